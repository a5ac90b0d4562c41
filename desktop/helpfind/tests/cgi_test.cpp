// helpfind as the help browser runs it: a CGI program with QUERY_STRING in
// its environment, against a fixture documentation tree (found through
// XDG_DATA_DIRS) and a fixture manual tree indexed by mandb (MANPATH),
// searched by the real grep and apropos; the exact pages. Once more behind
// Python's CGI server on loopback, fetched over a socket.
#include "testsupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct CgiRun {
    int status = -1;
    std::string out;
};

// The fixture trees, made once for the suite.
class Trees {
public:
    Trees() {
        share = dir / "share";
        html = share + "/doc/HTML";
        man = dir / "man";
        const std::string en = html + "/en";
        // The name a&b<c> must come out escaped in links, and no expected page lists anything
        // under .hidden.
        for (const std::string &d : {en + "/kfolio", en + "/kedit", en + "/.hidden", en + "/zz", en + "/a&b<c>",
                                     man + "/man1", man + "/man8", dir / "home"})
            mkdirs(d);
        // Has both search words but lies outside en, and no expected page lists it.
        qntest::writeFile(html + "/top.html", "<TITLE>Top</TITLE>\nhello world\nhello\n");
        qntest::writeFile(en + "/kfolio/index.html", "<HTML><HEAD><TITLE>KFolio Handbook</TITLE></HEAD>\n"
                                                     "hello there\nHello again\nworld, see frobnicate(1)\n</HTML>\n");
        qntest::writeFile(en + "/kfolio/UPPER.HTML", "hello\nhello\n");
        // The title is broken over two lines, and the expected link text joins it with a single
        // blank.
        qntest::writeFile(en + "/kedit/index.html", "<title>KEdit\n Handbook</title>\nhello\nhello\nhello\n</html>\n");
        qntest::writeFile(en + "/kedit/other.html", "world only\nline\n");
        qntest::writeFile(en + "/.hidden/secret.html", "hello\nhello\n");
        // The title stands on the last line here, and the expected link shows the path in its
        // place.
        qntest::writeFile(en + "/zz/last.html", "hello\n<TITLE>Last</TITLE>\n");
        qntest::writeFile(en + "/a&b<c>/q\"x'.html", "<TITLE>Amp & co</TITLE>\nhello\n.\n");
        qntest::writeFile(en + "/notes.txt", "hello\nhello\n");
        // A link back up the tree, and a pipe grep would wait on forever.
        EXPECT_EQ(symlink("..", (en + "/loop").c_str()), 0);
        EXPECT_EQ(mkfifo((en + "/fifo.html").c_str(), 0644), 0);

        qntest::writeFile(man + "/man1/frobnicate.1",
                          ".TH FROBNICATE 1\n.SH NAME\nfrobnicate \\- twist the frob <b> & co\n.SH DESCRIPTION\nx\n");
        // The description holds one reference without a blank before the parenthesis and one with
        // it. Together with the page's own name, one line of apropos output must give three links.
        qntest::writeFile(man + "/man8/frobctl.8", ".TH FROBCTL 8\n.SH NAME\nfrobctl \\- control frobs, see "
                                                   "frobnicate(1) and ls (1)\n.SH DESCRIPTION\nx\n");
        // The manual pages must be written by now, since apropos answers from the index that mandb
        // builds here.
        const auto indexed = qntest::runCommand("MANPATH=" + qntest::shellQuote(man) + " mandb -q " +
                                                qntest::shellQuote(man) + " 2>&1");
        EXPECT_EQ(indexed.status, 0) << indexed.output;
    }

    // The CGI environment: the query (none when null) and the trees.
    std::vector<std::string> environment(const char *query) const {
        std::vector<std::string> env;
        for (char **e = environ; *e; e++) {
            const std::string v = *e;
            // Inherited values are dropped and not merely followed by new ones: with two entries
            // of one name, a lookup could return the old one. Each name includes its "=", so a
            // longer variable name is not caught.
            for (const char *drop : {"QUERY_STRING=", "XDG_DATA_DIRS=", "XDG_DATA_HOME=", "MANPATH="})
                if (v.rfind(drop, 0) == 0)
                    goto skip;
            env.push_back(v);
        skip:;
        }
        // A null query leaves the variable out altogether, which main treats differently from an
        // empty one.
        if (query)
            env.push_back(std::string("QUERY_STRING=") + query);
        env.push_back("XDG_DATA_DIRS=" + share);
        // Points to an empty directory, so that documentation installed for the user running the
        // tests cannot get into the pages.
        env.push_back("XDG_DATA_HOME=" + (dir / "home"));
        env.push_back("MANPATH=" + man);
        return env;
    }

    // The quoting matters for a&b<c>, whose & and < the shell would otherwise act on. Parent
    // directories are made as well.
    static void mkdirs(const std::string &d) { qntest::runCommand("mkdir -p " + qntest::shellQuote(d)); }

    qntest::TempDir dir;
    std::string share, html, man;
};

// The null-terminated vector of pointers execve takes.
std::vector<char *> pointersTo(const std::vector<std::string> &strings) {
    // The pointers lead into the caller's strings, which must stay alive and unchanged for as long
    // as the vector is in use.
    std::vector<char *> p;
    for (const std::string &s : strings)
        p.push_back(const_cast<char *>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

// Runs the built program with that environment; its standard output. One
// that has not ended after two minutes is killed (status -1).
CgiRun runHelpfind(const std::vector<std::string> &env) {
    // The environment and the path are prepared before the fork, which leaves the child little
    // more to do than move descriptors and call execve.
    std::vector<char *> envp = pointersTo(env);
    const std::string program = qntest::binPath("helpfind");
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const char *argv[] = {program.c_str(), nullptr};
        execve(program.c_str(), const_cast<char **>(argv), envp.data());
        // Reached when execve fails. _exit skips the exit handlers and the buffered output that
        // the child has copied from the test process.
        _exit(127);
    }
    // While the parent held this write end open, read would never report the end of the output,
    // even after the child had gone.
    close(fds[1]);
    CgiRun r;
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        // The time left is worked out anew in each round, so a program that keeps writing small
        // pieces does not extend the two minutes. A poll that fails is treated like one that ran
        // out of time.
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(fds[0]);
            return r;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    // An exit gives its own code, a signal 128 plus its number: a program ended by SIGKILL (9)
    // reads as 137 and is not confused with the status 1 of a missing query.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// GoogleTest calls the two static functions once for each test suite, so the Pages suite and the
// plain Cgi tests each build and delete their own trees through the one pointer. Tests in a suite
// share the trees and must leave their contents as they are.
class Cgi : public testing::Test {
protected:
    static void SetUpTestSuite() { trees = new Trees; }
    static void TearDownTestSuite() {
        delete trees;
        trees = nullptr;
    }
    static Trees *trees;
};
Trees *Cgi::trees = nullptr;

// "@" in an expected page stands for the documentation directory.
std::string expand(const std::string &page, const std::string &html) {
    // Each "@" is replaced, so an expected page cannot contain a literal one. The directory goes
    // in unescaped and must therefore have no character that htmlEscape would change.
    std::string out;
    for (char c : page)
        out += c == '@' ? html : std::string(1, c);
    return out;
}

struct PageRow {
    const char *what;
    const char *query;
    const char *page;  // after the header and the <HTML> line; "@": the documentation directory
    // Written as the page shows it, decoded and escaped: for "Search=hello+world" it is "hello
    // world".
    const char *search;  // the title's text
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its description
// instead of dumping its pointers.
void PrintTo(const PageRow &r, std::ostream *os) { *os << r.what; }

// apropos's answer for "frob", its references made links.
#define MANUAL_FROB                                                                   \
    "<H2>Online Manuals</H2>\n"                                                        \
    "<a href=\"man:frobctl (8)\">frobctl (8)</a>\n"                                 \
    "          - control frobs, see <a href=\"man:frobnicate(1)\">frobnicate(1)</a>\n" \
    " and <a href=\"man:ls (1)\">ls (1)</a>\n"                                        \
    "\n<br>\n"                                                                        \
    "<a href=\"man:frobnicate (1)\">frobnicate (1)</a>\n"                           \
    "       - twist the frob &lt;b&gt; &amp; co\n<br>\n"

// The first row's order fits a score of one plus the matching lines, multiplied over the words:
// kedit/index.html gets 4 * 1 = 4, while zz/last.html, kedit/other.html and the page in a&b<c> get
// 2 each and appear in reverse order of path. In the row of malformed percent sequences, "%4G"
// stops at the G and gives the byte 4, "%GG" has the value 0 and adds nothing, and the last "%"
// has no characters to take, so the search text is the single byte \x04.
const PageRow pageRows[] = {
    {"two words, product scores, later first among equals", "Search=hello+world&Category=KDE",
     "<H2>KDE Applications</h2>\n"
     "<a href=\"file:@/en/kfolio/index.html\">KFolio Handbook</a><br>\n"
     "<a href=\"file:@/en/kedit/index.html\">KEdit Handbook</a><br>\n"
     "<a href=\"file:@/en/zz/last.html\">@/en/zz/last.html</a><br>\n"
     "<a href=\"file:@/en/kedit/other.html\">@/en/kedit/other.html</a><br>\n"
     "<a href=\"file:@/en/a&amp;b&lt;c&gt;/q&quot;x&#39;.html\">Amp & co</a><br>\n",
     "hello world"},
    {"both sections, documentation first", "Category=man&Category=kde&Search=frob",
     "<H2>KDE Applications</h2>\n<a href=\"file:@/en/kfolio/index.html\">KFolio Handbook</a><br>\n" MANUAL_FROB,
     "frob"},
    {"manual references as links", "Category=man&Search=frob", MANUAL_FROB, "frob"},
    {"no search text", "Category=KDE", "", ""},
    {"only blanks", "Search=+++&Category=KDE", "", "   "},
    {"no category", "Search=hello", "", "hello"},
    {"info only", "Search=hello&Category=info", "", "hello"},
    {"malformed percent sequences", "Search=%4G%GG%&Category=KDE", "<H2>KDE Applications</h2>\nNo Matches\n",
     "\x04"},
    {"word 20 is not searched",
     "Category=KDE&Search=w1+w2+w3+w4+w5+w6+w7+w8+w9+w10+w11+w12+w13+w14+w15+w16+w17+w18+w19+hello+w21+w22+w23+w24+w25",
     "<H2>KDE Applications</h2>\nNo Matches\n",
     "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 hello w21 w22 w23 w24 w25"},
    {"word 19 is",
     "Category=KDE&Search=w1+w2+w3+w4+w5+w6+w7+w8+w9+w10+w11+w12+w13+w14+w15+w16+w17+w18+frobnicate",
     "<H2>KDE Applications</h2>\n<a href=\"file:@/en/kfolio/index.html\">KFolio Handbook</a><br>\n",
     "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 frobnicate"},
    {"hostile search text", "Search=%3Cscript%3Ealert(1)%3C/script%3E+%22%27%26&Category=man&Category=KDE",
     "<H2>KDE Applications</h2>\nNo Matches\n<H2>Online Manuals</H2>\n",
     "&lt;script&gt;alert(1)&lt;/script&gt; &quot;&#39;&amp;"},
    {"a word that looks like an option", "Search=--version&Category=man&Category=KDE",
     "<H2>KDE Applications</h2>\nNo Matches\n<H2>Online Manuals</H2>\n", "--version"},
    {"grep's option as a word", "Search=-v&Category=KDE", "<H2>KDE Applications</h2>\nNo Matches\n", "-v"},
};

// Cgi already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class Pages : public Cgi, public testing::WithParamInterface<PageRow> {};

TEST_P(Pages, Exactly) {
    const PageRow &r = GetParam();
    const CgiRun run = runHelpfind(trees->environment(r.query));
    EXPECT_EQ(run.status, 0);
    const std::string search = r.search;
    // The parts common to all rows are added here, so a row states just its sections and the
    // search text.
    EXPECT_EQ(run.out, "Content-type: text/html\n\n<HTML><HEAD><TITLE>Search Results: " + search +
                           "</TITLE></HEAD><BODY>\n<H1>Search Results: " + search + "</H1>\n" +
                           expand(r.page, trees->html) + "</BODY></HTML>\n");
}

INSTANTIATE_TEST_SUITE_P(Queries, Pages, testing::ValuesIn(pageRows));

// main returns before it builds a page, so not even the Content-type header is written.
TEST_F(Cgi, WithoutQueryNothingAndStatusOne) {
    const CgiRun run = runHelpfind(trees->environment(nullptr));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// execve gets helpfind by its path, so the changed PATH affects just the programs that helpfind
// starts. Both headings still appear, because searchManuals writes its own before it tries
// apropos, and the documentation section reports no matches.
TEST_F(Cgi, WithoutDocumentationOrSearchProgramsSectionsStayEmpty) {
    std::vector<std::string> env = trees->environment("Search=hello&Category=KDE&Category=man");
    for (std::string &e : env) {
        if (e.rfind("XDG_DATA_DIRS=", 0) == 0)
            e = "XDG_DATA_DIRS=" + (trees->dir / "nowhere");
        if (e.rfind("PATH=", 0) == 0)
            e = "PATH=" + (trees->dir / "nowhere");
    }
    const CgiRun run = runHelpfind(env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Content-type: text/html\n\n<HTML><HEAD><TITLE>Search Results: hello</TITLE></HEAD><BODY>\n"
                       "<H1>Search Results: hello</H1>\n<H2>KDE Applications</h2>\nNo Matches\n"
                       "<H2>Online Manuals</H2>\n</BODY></HTML>\n");
}

// The environment with grep and apropos stand-ins of `bin` first on the
// search path, and a wait of one second for the request's programs.
std::vector<std::string> withStandIns(std::vector<std::string> env, const qntest::TempDir &bin) {
    for (std::string &e : env)
        if (e.rfind("PATH=", 0) == 0)
            e = "PATH=" + bin.path() + ":" + e.substr(5);
    env.push_back("QN_HELPFIND_WAIT=1");
    return env;
}

TEST_F(Cgi, SearchProgramsThatNeverEndAreStoppedInTime) {
    // grep held by a file on a stalled disk, apropos by a stalled database:
    // each is stopped after its time, and the page comes without what they
    // did not say.
    qntest::TempDir bin;
    // exec puts sleep in the place of the shell, under the same process id, so the kill reaches
    // the process that holds the pipe and leaves no sleeping child behind.
    for (const char *program : {"grep", "apropos"})
        qntest::writeFile(bin / program, "#!/bin/sh\nexec sleep 100000 2>/dev/null\n", 0755);
    const CgiRun run = runHelpfind(withStandIns(trees->environment("Search=hello&Category=KDE&Category=man"), bin));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Content-type: text/html\n\n<HTML><HEAD><TITLE>Search Results: hello</TITLE></HEAD><BODY>\n"
                       "<H1>Search Results: hello</H1>\n<H2>KDE Applications</h2>\nNo Matches\n"
                       "<H2>Online Manuals</H2>\n</BODY></HTML>\n");
}

TEST_F(Cgi, TheRequestHasOneBoundWhateverTheNumberOfFiles) {
    // A dozen documents on a stalled disk: the first grep takes the whole
    // request's time, and nothing is started after it (a wait for each
    // file would make a tree of hundreds take hours).
    qntest::TempDir bin, tree;
    const std::string html = tree / "share/doc/HTML/en/app";
    Trees::mkdirs(html);
    for (int i = 0; i < 12; i++)
        qntest::writeFile(html + "/page" + std::to_string(i) + ".html", "<TITLE>Page</TITLE>\nhello\n\n");
    // Each start appends the program's name to the file "started", which thus records how many
    // programs ran and in what order.
    for (const char *program : {"grep", "apropos"})
        qntest::writeFile(bin / program,
                          std::string("#!/bin/sh\necho ") + program + " >> '" + (bin / "started") +
                              "'\nexec sleep 100000 2>/dev/null\n",
                          0755);
    std::vector<std::string> env = withStandIns(trees->environment("Search=hello+world&Category=KDE&Category=man"), bin);
    for (std::string &e : env)
        if (e.rfind("XDG_DATA_DIRS=", 0) == 0)
            e = "XDG_DATA_DIRS=" + (tree / "share");
    const CgiRun run = runHelpfind(env);
    EXPECT_EQ(run.status, 0);
    // One line is expected: the documentation is searched first, its first grep spends the shared
    // second, and ProgramOutput starts nothing once that end has passed. The second word, the
    // other eleven files and apropos therefore add no line.
    EXPECT_EQ(qntest::readFile(bin / "started"), "grep\n");
    EXPECT_EQ(run.out,
              "Content-type: text/html\n\n<HTML><HEAD><TITLE>Search Results: hello world</TITLE></HEAD><BODY>\n"
              "<H1>Search Results: hello world</H1>\n<H2>KDE Applications</h2>\nNo Matches\n"
              "<H2>Online Manuals</H2>\n</BODY></HTML>\n");
}

TEST_F(Cgi, AProgramThatClosesItsOutputAndRunsOnIsStopped) {
    // Each says its line, closes its output and runs on: the bound covers
    // its whole life, and what it said counts.
    qntest::TempDir bin;
    // "exec >&-" closes the shell's output, so helpfind sees the end of the pipe while the process
    // lives on. It then waits for the process alone until the second is over, and keeps the text
    // read so far.
    qntest::writeFile(bin / "grep", "#!/bin/sh\necho 2\nexec >&-\nexec sleep 100000 2>/dev/null\n", 0755);
    // In this line the parenthesis is at 5, the name ends at 4 and begins at 0, so "frob (1)"
    // becomes the link and " - twist" follows as text.
    qntest::writeFile(bin / "apropos", "#!/bin/sh\necho 'frob (1) - twist'\nexec >&-\nexec sleep 100000 2>/dev/null\n", 0755);
    const struct {
        const char *query;
        const char *section;
    } rows[] = {
        // The first document (by the walk's order) scores 1 + 2; its grep
        // takes the request's whole time.
        {"Search=x&Category=KDE", "<H2>KDE Applications</h2>\n"
                                  "<a href=\"file:@/en/a&amp;b&lt;c&gt;/q&quot;x&#39;.html\">Amp & co</a><br>\n"},
        {"Search=x&Category=man", "<H2>Online Manuals</H2>\n<a href=\"man:frob (1)\">frob (1)</a>\n - twist\n<br>\n"},
    };
    for (const auto &r : rows) {
        const CgiRun run = runHelpfind(withStandIns(trees->environment(r.query), bin));
        EXPECT_EQ(run.status, 0) << r.query;
        EXPECT_EQ(run.out, "Content-type: text/html\n\n<HTML><HEAD><TITLE>Search Results: x</TITLE></HEAD><BODY>\n"
                           "<H1>Search Results: x</H1>\n" +
                               expand(r.section, trees->html) + "</BODY></HTML>\n")
            << r.query;
    }
}

// Python's CGI server on loopback runs the program for a request. Run as
// root, the server runs CGI programs as nobody: the program, the trees and
// the sanitizers' suppressions then lie where nobody reaches them.
TEST_F(Cgi, BehindAnHttpServer) {
    qntest::TempDir root;
    // Python's server treats /cgi-bin as a directory of programs to run, so the name has to be
    // this one.
    ASSERT_EQ(mkdir((root / "cgi-bin").c_str(), 0755), 0);
    const std::string program = root / "cgi-bin/helpfind";
    ASSERT_EQ(qntest::runCommand("cp " + qntest::shellQuote(qntest::binPath("helpfind")) + " " +
                                 qntest::shellQuote(program))
                  .status,
              0);
    // No query is set here, as the server gives QUERY_STRING to the program from the request's
    // address.
    std::vector<std::string> env = trees->environment(nullptr);
    for (std::string &e : env)
        if (e.rfind("LSAN_OPTIONS=", 0) == 0 && getenv("QN_BUILD_DIR")) {
            const std::string supp = root / "lsan.supp";
            qntest::writeFile(supp, qntest::readFile(std::string(getenv("QN_BUILD_DIR")) + "/lsan.supp"));
            e = "LSAN_OPTIONS=suppressions=" + supp + ":print_suppressions=0";
        }
    for (const std::string &d : {root.path(), trees->dir.path()})
        ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    std::vector<char *> envp = pointersTo(env);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t server = fork();
    if (server == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(root.path().c_str()) != 0)
            _exit(127);
        // Port 0 lets the system choose a free port, which the banner then tells. With -u the
        // banner comes through the pipe at once instead of waiting in a buffer.
        const char *argv[] = {"python3", "-u", "-m", "http.server", "--cgi", "--bind", "127.0.0.1", "0", nullptr};
        execvpe("python3", const_cast<char **>(argv), envp.data());
        _exit(127);
    }
    close(fds[1]);
    // Stops and reaps the server on every return from here on, including those made by a failing
    // ASSERT. The pointer's value is never used; it has to be non-null because unique_ptr does not
    // call its deleter for null.
    std::unique_ptr<void, std::function<void(void *)>> stop(reinterpret_cast<void *>(1), [server](void *) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    });
    // "Serving HTTP on 127.0.0.1 port N (...)"
    std::string banner;
    char c;
    // Reads up to the first newline, which also waits until the server has its port. If the server
    // ends early, read returns 0 and the check for " port " fails with what was read.
    while (banner.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1)
        banner += c;
    close(fds[0]);
    const size_t at = banner.find(" port ");
    ASSERT_NE(at, std::string::npos) << banner;
    // " port " has six characters, and stoi stops at the blank behind the digits: "port 8000 ("
    // gives 8000.
    const int port = std::stoi(banner.substr(at + 6));

    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const std::string request = "GET /cgi-bin/helpfind?Search=hello+world&Category=KDE HTTP/1.0\r\n\r\n";
    ASSERT_EQ(write(s, request.data(), request.size()), ssize_t(request.size()));
    std::string reply;
    char buf[4096];
    ssize_t n;
    // The request is HTTP/1.0, so the server closes the connection after the reply and that ends
    // the loop.
    while ((n = read(s, buf, sizeof buf)) > 0)
        reply.append(buf, size_t(n));
    close(s);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200", 0), 0u) << reply;
    // The server puts its status line and headers before the program's output, so the comparison
    // starts at the program's own header.
    const size_t header = reply.find("Content-type: text/html\n\n");
    ASSERT_NE(header, std::string::npos) << reply;
    EXPECT_EQ(reply.substr(header), runHelpfind(trees->environment("Search=hello+world&Category=KDE")).out);
    // The comparison above would also hold for two equally empty pages; this makes sure that a
    // document was found.
    EXPECT_NE(reply.find("KFolio Handbook"), std::string::npos);
}

}  // namespace
