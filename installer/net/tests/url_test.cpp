// The FTP and HTTP client and the URL layer in this process: reply reading
// over real sockets, the PASV address, URL parsing, the record cache and
// proxy macros, masked passwords, and whole transfers against scripted FTP
// and HTTP servers (Python standard library) on loopback.
#include "net/macros.h"
#include "net/urls.h"
#include "servers/serverprocess.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using installertest::ServerProcess;
using qntest::readFile;
using qntest::TempDir;
using qntest::writeFile;

namespace {

// A connected socket pair: the test writes the server's side.
struct SocketPair {
    int ours = -1, theirs = -1;
    SocketPair() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
            ours = pair[0];
            theirs = pair[1];
        }
    }
    ~SocketPair() {
        close(ours);
        if (theirs >= 0)
            close(theirs);
    }
    void send(const std::string &bytes) {
        ASSERT_EQ(write(theirs, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void hangUp() {
        close(theirs);
        theirs = -1;
    }
    std::string rest() {
        hangUp();
        std::string out;
        char c;
        while (read(ours, &c, 1) == 1)
            out += c;
        return out;
    }
};

// writeFile, with the directories on the way made first.
void writeTreeFile(const std::string &path, const std::string &content) {
    qntest::runCommand("mkdir -p " + qntest::shellQuote(path.substr(0, path.rfind('/'))));
    writeFile(path, content);
}

std::string url(const char *scheme, int port, const std::string &path) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

// Signals that interrupt calls (no SA_RESTART, like the screen library's
// resize handler) arrive every `micros` microseconds while `work` runs.
template <typename Work> void underSignals(long micros, Work work) {
    struct sigaction action {}, saved{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
    itimerval every{{0, micros}, {0, micros}}, off{};
    setitimer(ITIMER_REAL, &every, nullptr);
    work();
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
}

TEST(ServerReplies, EachReplyEndsWhereItsKindSays) {
    struct Case {
        std::string bytes;
        int code;
        std::string text;  // the reply text handed back
        std::string left;  // what stays unread on the socket
    } cases[] = {
        {"220 ready\r\n", 220, "220 ready", ""},
        // A multi-line reply ends only at its code and a blank.
        {"220-Welcome\r\n220-more\r\n  220 indented\r\n220 ready\r\n331 next\r\n", 220, "220 ready",
         "331 next\r\n"},
        {"230-a\n999 other\n230 done\n", 230, "230 done", ""},
        // HTTP: the status line gives the code, the blank line ends the
        // headers, and the body stays where it was.
        {"HTTP/1.0 200 OK\r\nServer: x\r\nContent-Length: 4\r\n\r\nbody", 200, "", "body"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404, "", ""},
        {"HTTP/1.0 abc\r\n\r\n", 0, "", ""},
        // A line longer than the buffer is dropped; the reply goes on.
        {std::string(5000, 'x') + "\r\n150 ok\r\n", 150, "150 ok", ""},
        {"220-" + std::string(9000, 'y') + "\r\n220 ready\r\n", 220, "220 ready", ""},
        {"5\r\n", 5, "5", ""},
    };
    for (const Case &c : cases) {
        SocketPair pair;
        pair.send(c.bytes);
        int code = -1;
        char *text = nullptr;
        EXPECT_EQ(readServerReply(pair.ours, 5, &code, &text), 0) << c.bytes.substr(0, 40);
        EXPECT_EQ(code, c.code) << c.bytes.substr(0, 40);
        EXPECT_EQ(std::string(text), c.text) << c.bytes.substr(0, 40);
        EXPECT_EQ(pair.rest(), c.left) << c.bytes.substr(0, 40);
    }
}

TEST(ServerReplies, SilenceHangUpAndServerErrors) {
    {
        SocketPair pair;
        pair.send("220-partial line without its end");
        int code;
        EXPECT_EQ(readServerReply(pair.ours, 0, &code, nullptr), -1);  // nothing more in time
    }
    {
        SocketPair pair;
        pair.send("220-Welcome\r\n");
        pair.hangUp();
        EXPECT_EQ(readServerReply(pair.ours, 5, nullptr, nullptr), -2);
    }
    struct Case {
        std::string reply;
        int result;
    } cases[] = {
        {"550 Failed to open file.\r\n", FTPERR_FILE_NOT_FOUND},
        {"552 Aborted.\r\n", FTPERR_NIC_ABORT_IN_PROGRESS},
        {"530 Login incorrect.\r\n", FTPERR_BAD_SERVER_RESPONSE},
        {"421 Timeout.\r\n", FTPERR_BAD_SERVER_RESPONSE},
        {"331 Password.\r\n", 0},
        {"150 Here it comes.\r\n", 0},
    };
    for (const Case &c : cases) {
        SocketPair pair;
        pair.send(c.reply);
        UrlParts parts;
        parts.controlSocket = pair.ours;
        EXPECT_EQ(checkFtpReply(&parts, nullptr), c.result) << c.reply;
    }
}

// The time-out bounds a whole reply: header lines that keep coming (as fast
// as the reader takes them) never end it, and the reader stops once the time
// is up.
TEST(ServerReplies, AReplyWithoutEndIsBoundedAsAWhole) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::thread sender([writer = pair[1]] {
        const std::string status = "HTTP/1.0 200 OK\r\n";
        send(writer, status.data(), status.size(), MSG_NOSIGNAL);
        // Until the reader hangs up (or a minute has passed).
        time_t end = time(nullptr) + 60;
        for (int n = 0; time(nullptr) < end; n++) {
            std::string line = "X-Line: " + std::to_string(n) + "\r\n";
            if (send(writer, line.data(), line.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        close(writer);
    });
    int code = -1;
    EXPECT_EQ(readServerReply(pair[0], 1, &code, nullptr), -1);
    close(pair[0]);
    sender.join();
}

TEST(ServerReplies, PassiveAddresses) {
    struct Case {
        std::string text;
        int result;
        std::string address;
        int port;
    } cases[] = {
        {"227 Entering Passive Mode (192,168,1,2,19,137).", 0, "192.168.1.2", 5001},
        {"227 =(10,0,0,1,0,21) trailing", 0, "10.0.0.1", 21},
        {"227 Entering Passive Mode 192,168,1,2,19,137", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (192,168,1,2,19,137", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (192,168,1,19,137)", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (192,168,1,2,19)", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (192,168,1,2,x,137)", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (192,168,1,2,19,1370)", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (host,1,2,3,19,137)", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 (,,)", FTPERR_PASSIVE_ERROR, "", 0},
        {"227 ()", FTPERR_PASSIVE_ERROR, "", 0},
    };
    for (const Case &c : cases) {
        in_addr address{};
        int port = 0;
        EXPECT_EQ(parsePassiveReply(c.text.c_str(), &address, &port), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(std::string(inet_ntoa(address)), c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// A TCP connection on loopback whose far end the test holds.
struct TcpPair {
    int ours = -1, theirs = -1;
    TcpPair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            ours = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(ours, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                theirs = accept(listener, nullptr, nullptr);
        }
        close(listener);
    }
    ~TcpPair() {
        close(ours);
        if (theirs >= 0)
            close(theirs);
    }
};

// SIGPIPE keeps its default action in this test: a write that raised it
// would end the test program.
TEST(FtpAbort, AServerThatHungUpGivesAnErrorInsteadOfEndingTheProgram) {
    for (bool unreadReply : {false, true}) {
        TcpPair control;
        ASSERT_GE(control.theirs, 0);
        if (unreadReply)
            ASSERT_EQ(write(control.theirs, "421 Timeout.\r\n", 14), 14);
        close(control.theirs);
        control.theirs = -1;
        UrlParts record;
        record.controlSocket = control.ours;
        TcpPair data;
        DataStream stream;
        stream.url = &record;
        stream.fd = dup(data.ours);
        close(data.theirs);
        data.theirs = -1;
        int rc = 0;
        // The first urgent byte may still go out; the far end's reset
        // fails what follows.
        for (int attempt = 0; attempt < 3 && rc == 0; attempt++)
            rc = abortFtpTransfer(&stream);
        EXPECT_EQ(rc, FTPERR_SERVER_IO_ERROR) << unreadReply;
        if (stream.fd >= 0)
            close(stream.fd);
        record.controlSocket = -1;
    }
}

TEST(ErrorTexts, TheTableAndItsFallback) {
    EXPECT_STREQ(ftpErrorString(0), "Success");
    EXPECT_STREQ(ftpErrorString(-3), "Server timeout");
    EXPECT_STREQ(ftpErrorString(-5), "Unable to lookup server host name");
    EXPECT_STREQ(ftpErrorString(-11), "Abort in progress");
    EXPECT_STREQ(ftpErrorString(-100), "Unknown or unexpected error");
    EXPECT_STREQ(ftpErrorString(-12), "Unknown or unexpected error");
    EXPECT_STREQ(ftpErrorString(7), "Unknown or unexpected error");
}

TEST(Hosts, DottedAddressesAndNames) {
    in_addr address;
    EXPECT_EQ(resolveHostAddress("127.0.0.1", &address), 0);
    EXPECT_EQ(resolveHostAddress("1.2.3.4.5", &address), FTPERR_BAD_HOST_ADDR);
    EXPECT_EQ(resolveHostAddress("999.1.1.1", &address), FTPERR_BAD_HOST_ADDR);
    EXPECT_EQ(resolveHostAddress("no-such-host.invalid", &address), FTPERR_BAD_HOSTNAME);
    EXPECT_EQ(openTcpConnection("no-such-host.invalid", 21, 5), FTPERR_BAD_HOSTNAME);
}

TEST(Urls, KindsByPrefix) {
    struct Case {
        const char *text;
        UrlKind kind;
    } cases[] = {{"file:///etc/motd", URL_FILE}, {"ftp://h/p", URL_FTP},
                 {"http://h/p", URL_HTTP},       {"-", URL_DASH},
                 {"-x", URL_DASH},               {"/tmp/x", URL_PATH},
                 {"FTP://h/p", URL_PATH},        {"https://h/p", URL_PATH}};
    for (const Case &c : cases)
        EXPECT_EQ(urlKindOf(c.text), c.kind) << c.text;
}

TEST(Urls, PartsOfParsedUrls) {
    struct Case {
        const char *text;
        const char *scheme, *user, *password, *host, *portText, *path;
        int port;
    } cases[] = {
        {"ftp://user:secret@host.example:2121/pub/quenrith", "ftp", "user", "secret",
         "host.example", "2121", "/pub/quenrith", 2121},
        {"ftp://mirror/quenrith", "ftp", nullptr, nullptr, "mirror", nullptr, "/quenrith", 21},
        {"http://web.example/a/b/c", "http", nullptr, nullptr, "web.example", nullptr, "/a/b/c", 80},
        {"http://h:0x50/x", "http", nullptr, nullptr, "h", "0x50", "/x", 80},
        {"ftp://h:025/x", "ftp", nullptr, nullptr, "h", "025", "/x", 21},
        {"ftp://a:b:c@h/x", "ftp", "a:b", "c", "h", nullptr, "/x", 21},
        {"ftp://:pass@h/x", "ftp", nullptr, "pass", "h", nullptr, "/x", 21},
        {"ftp://h:/x", "ftp", nullptr, nullptr, "h", nullptr, "/x", 21},
        {"ftp://h:65535/x", "ftp", nullptr, nullptr, "h", "65535", "/x", 65535},
        {"file:///tmp/image", "file", nullptr, nullptr, nullptr, nullptr, "/tmp/image", -1},
        {"host/path", nullptr, nullptr, nullptr, "host", nullptr, "/path", -1},
    };
    auto same = [](const char *a, const char *b) { return !compareOptionalText(a, b); };
    for (const Case &c : cases) {
        UrlParts *parts = newUrlParts();
        ASSERT_EQ(splitUrl(c.text, parts), 0) << c.text;
        EXPECT_TRUE(same(parts->scheme, c.scheme)) << c.text;
        EXPECT_TRUE(same(parts->user, c.user)) << c.text;
        EXPECT_TRUE(same(parts->password, c.password)) << c.text;
        EXPECT_TRUE(same(parts->host, c.host)) << c.text;
        EXPECT_TRUE(same(parts->portText, c.portText)) << c.text;
        EXPECT_STREQ(parts->path, c.path) << c.text;
        EXPECT_EQ(parts->port, c.port) << c.text;
        EXPECT_STREQ(parts->url, c.text);
        freeUrlParts(parts);
    }
    for (const char *bad : {"http://host", "no-slash-at-all", "ftp://h:21x/p", "ftp://h:x/p",
                            "ftp://h:0x/p", "ftp://h:-1/p", "",
                            // Past the last port: it would wrap to another one.
                            "ftp://h:70000/p", "ftp://h:65536/p", "http://h:0x10000/p",
                            "ftp://h:99999999999/p",
                            "ftp://h/pub\r\nDELE x", "http://h/a\nb", "ftp://u\r:pw@h/x"}) {
        UrlParts *parts;
        EXPECT_EQ(parseUrl(bad, &parts), -1) << bad;
        EXPECT_STREQ(urlErrorText(bad), "Malformed URL") << bad;
    }
}

TEST(Urls, OptionalTextsCompare) {
    EXPECT_EQ(compareOptionalText(nullptr, nullptr), 0);
    EXPECT_NE(compareOptionalText(nullptr, "a"), 0);
    EXPECT_NE(compareOptionalText("a", nullptr), 0);
    EXPECT_EQ(compareOptionalText("a", "a"), 0);
    EXPECT_NE(compareOptionalText("a", "b"), 0);
}

TEST(Urls, PasswordsAreMaskedWhole) {
    struct Case {
        const char *text;
        const char *masked;
    } cases[] = {
        {"ftp://user:secret@host.example:2121/pub/quenrith",
         "ftp://user:[PASSWORD]@host.example:2121/pub/quenrith"},
        {"ftp://mirror/quenrith/Quenrith/base/stage2.img",
         "ftp://mirror/quenrith/Quenrith/base/stage2.img"},
        {"ftp://user@mirror/quenrith", "ftp://user@mirror/quenrith"},
        // Without an account, everything from the port on.
        {"http://web:8080/quenrith", "http://web:[PASSWORD]"},
        // Passwords holding "@", ":" or "/" never show, not even in part.
        {"ftp://me:p@ss@host/dir", "ftp://me:[PASSWORD]@host/dir"},
        {"ftp://me:pa:ss@host/dir", "ftp://me:[PASSWORD]@host/dir"},
        {"ftp://me:pa/s@s@host/dir", "ftp://me:[PASSWORD]@host/dir"},
        {"ftp://:only@host/dir", "ftp://:[PASSWORD]@host/dir"},
        {"no slash: here", "no slash: here"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(hidePassword(c.text), c.masked) << c.text;
    EXPECT_EQ(hidePassword(nullptr), nullptr);

    std::string longUrl = "ftp://user:secret@host/" + std::string(400, 'd');
    std::string masked = hidePassword(longUrl.c_str());
    EXPECT_EQ(masked.size(), 255u);
    EXPECT_EQ(masked.rfind("ftp://user:[PASSWORD]@host/ddd", 0), 0u);
    std::string longAccount = "ftp://" + std::string(300, 'u') + ":secret@host/d";
    masked = hidePassword(longAccount.c_str());
    EXPECT_EQ(masked.size(), 255u);
    EXPECT_EQ(masked.find("secret"), std::string::npos);
}

TEST(Macros, DefineDeleteAndTheUndefinedForm) {
    defineMacro("_testhost", "proxy.example");
    defineMacro("_testport", "3128");
    struct Case {
        const char *text;
        const char *expanded;
    } cases[] = {
        {"%{_testhost}", "proxy.example"},
        {"%_testhost:%{_testport}", "proxy.example:3128"},
        {"%{_undefined}", "%{_undefined}"},
        {"%_undefined", "%_undefined"},
        {"100%%", "100%"},
        {"%{unclosed", "%{unclosed"},
        {"%", "%"},
        {"plain", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expandMacros(c.text), c.expanded) << c.text;
    deleteMacro("_testhost");
    EXPECT_EQ(expandMacros("%{_testhost}"), "%{_testhost}");
    defineMacro("_testport", "8080");
    EXPECT_EQ(expandMacros("%{_testport}"), "8080");
    deleteMacro("_testport");
}

TEST(Urls, OneRecordPerServerAndAccountWithTheProxyOfTheMacros) {
    UrlParts *first, *second, *other;
    ASSERT_EQ(parseUrl("ftp://cache.example/a/one", &first), 0);
    ASSERT_EQ(parseUrl("ftp://cache.example/b/two", &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second->path, "/b/two");
    EXPECT_STREQ(second->url, "ftp://cache.example/b/two");
    ASSERT_EQ(parseUrl("ftp://someone:pw@cache.example/a/one", &other), 0);
    EXPECT_NE(other, first);
    ASSERT_EQ(parseUrl("ftp://cache.example:21/a/one", &other), 0);
    EXPECT_NE(other, first);  // the port text is part of the key

    defineMacro("_ftpproxy", "gate.example");
    defineMacro("_ftpport", "2121");
    ASSERT_EQ(parseUrl("ftp://cache.example/c", &first), 0);
    EXPECT_STREQ(first->proxyHost, "gate.example");
    EXPECT_STREQ(first->proxyUser, "anonymous@cache.example");
    EXPECT_EQ(first->proxyPort, 2121);
    ASSERT_EQ(parseUrl("ftp://someone:pw@cache.example/c", &other), 0);
    EXPECT_STREQ(other->proxyUser, "someone@cache.example");
    defineMacro("_ftpport", "21a");
    ASSERT_EQ(parseUrl("ftp://cache.example/c", &first), 0);
    EXPECT_EQ(first->proxyPort, -1);
    // Past the last port it would wrap to another one: refused.
    for (const char *port : {"65557", "0x10015", "99999999999"}) {
        defineMacro("_ftpport", port);
        EXPECT_EQ(parseUrl("ftp://cache.example/c", &first), -1) << port;
        EXPECT_STREQ(urlErrorText("ftp://cache.example/c"), "Malformed URL") << port;
    }
    defineMacro("_ftpport", "65535");
    ASSERT_EQ(parseUrl("ftp://cache.example/c", &first), 0);
    EXPECT_EQ(first->proxyPort, 65535);
    deleteMacro("_ftpproxy");
    deleteMacro("_ftpport");
    // Without the macros the record goes straight to the server again.
    ASSERT_EQ(parseUrl("ftp://cache.example/c", &first), 0);
    EXPECT_EQ(first->proxyHost, nullptr);
    EXPECT_EQ(first->proxyUser, nullptr);
    EXPECT_EQ(first->proxyPort, -1);

    defineMacro("_httpproxy", "web-gate");
    defineMacro("_httpport", "0x1f90");
    ASSERT_EQ(parseUrl("http://cache.example/c", &first), 0);
    EXPECT_STREQ(first->proxyHost, "web-gate");
    EXPECT_EQ(first->proxyPort, 8080);
    EXPECT_EQ(first->proxyUser, nullptr);
    deleteMacro("_httpproxy");
    deleteMacro("_httpport");
}

// Whole transfers against the scripted FTP server.
class ScriptedFtp : public ::testing::Test {
protected:
    void SetUp() override {
        writeTreeFile(root / "pub/Quenrith/base/stage2.img", content);
        writeTreeFile(root / "pub/other.txt", "a second file\n");
        ftpTimeout = 60;
    }
    void TearDown() override { ftpTimeout = 60; }
    std::string fetch(const std::string &from, int *rc) {
        std::string local = root / "fetched";
        unlink(local.c_str());
        *rc = urlDownloadTo(from.c_str(), local.c_str());
        return qntest::fileExists(local) ? readFile(local) : "(no file)";
    }
    ServerProcess start(const std::vector<std::string> &options = {}) {
        std::vector<std::string> args = {root.path(), root / "log"};
        args.insert(args.end(), options.begin(), options.end());
        return ServerProcess("ftp_server.py", args);
    }
    TempDir root;
    std::string content = std::string(300000, 'q') + "end of the image\n";
};

// Runs as root in CI, so the anonymous password is the fixed name.
TEST_F(ScriptedFtp, AnonymousLoginPassiveModeAndTwoFilesOverOneConnection) {
    ServerProcess server = start({"--greeting", "220-Welcome\\n220-second line\\n220 ready"});
    ASSERT_GT(server.port(), 0);
    int rc;
    EXPECT_EQ(fetch(url("ftp", server.port(), "/pub/Quenrith/base/stage2.img"), &rc), content);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fetch(url("ftp", server.port(), "/pub/other.txt"), &rc), "a second file\n");
    EXPECT_EQ(rc, 0);
    std::string log = readFile(root / "log");
    if (geteuid() == 0)
        EXPECT_EQ(log.rfind("CONNECT\nUSER anonymous\nPASS root@\nTYPE I\nPASV\n"
                            "RETR /pub/Quenrith/base/stage2.img\nPASV\nRETR /pub/other.txt\n",
                            0),
                  0u)
            << log;
    EXPECT_EQ(log.find("CONNECT", 1), std::string::npos) << log;
}

// A failed open ends the copy with -100; the URL's record keeps the cause.
// An ordinary user's anonymous password is its login name and "@" (the
// tests run as root, so the driver becomes "nobody" for this).
TEST_F(ScriptedFtp, TheAnonymousPasswordOfAnOrdinaryUserIsItsLoginName) {
    ServerProcess server = start();
    ASSERT_GT(server.port(), 0);
    std::string command = qntest::shellQuote(qntest::toolPath("url-driver")) + " fetch " +
                          url("ftp", server.port(), "/pub/other.txt") + " /dev/null";
    std::string name = "nobody";
    if (geteuid() == 0) {
        command = "cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups " + command;
    } else {
        name = qntest::runCommand("id -un").output;
        name.pop_back();
    }
    qntest::CommandResult r = qntest::runCommand(command);
    EXPECT_EQ(r.output, "rc=0 Success\n");
    EXPECT_NE(readFile(root / "log").find("USER anonymous\nPASS " + name + "@\n"), std::string::npos)
        << readFile(root / "log");
}

TEST_F(ScriptedFtp, OverLongRepliesAndPassiveVariants) {
    struct Case {
        std::vector<std::string> options;
        const char *text;
    } cases[] = {
        {{"--long-reply", "6000"}, "Success"},
        {{"--pasv", "227 Entering Passive Mode ({h},{p})"}, "Success"},
        {{"--pasv", "227 ok={h},{p}"}, "Error setting remote server to passive mode"},
        {{"--pasv", "227 ({p})"}, "Error setting remote server to passive mode"},
        {{"--pasv", "502 no passive mode here"}, "Error setting remote server to passive mode"},
        // An address nobody listens on.
        {{"--pasv", "227 (127,0,0,2,{p})"}, "Failed to establish data connection to server"},
        {{"--retr-code", "550"}, "File not found on server"},
        {{"--greeting", "421 Too many users"}, "Bad server response"},
    };
    for (const Case &c : cases) {
        ServerProcess server = start(c.options);
        ASSERT_GT(server.port(), 0);
        std::string from = url("ftp", server.port(), "/pub/other.txt");
        int rc;
        std::string got = fetch(from, &rc);
        bool good = std::string(c.text) == "Success";
        EXPECT_EQ(rc, good ? 0 : FTPERR_UNKNOWN) << c.options[1];
        EXPECT_STREQ(urlErrorText(from.c_str()), c.text) << c.options[1];
        EXPECT_EQ(got, good ? "a second file\n" : "(no file)") << c.options[1];
    }
}

TEST_F(ScriptedFtp, AMissingFileAndSilentServersEndWithTheirErrors) {
    ServerProcess server = start();
    int rc;
    std::string missing = url("ftp", server.port(), "/pub/missing");
    EXPECT_EQ(fetch(missing, &rc), "(no file)");
    EXPECT_EQ(rc, FTPERR_UNKNOWN);
    EXPECT_STREQ(urlErrorText(missing.c_str()), "File not found on server");

    ftpTimeout = 1;
    ServerProcess mute = start({"--stall-greeting"});
    std::string greeting = url("ftp", mute.port(), "/pub/other.txt");
    EXPECT_EQ(fetch(greeting, &rc), "(no file)");
    EXPECT_EQ(rc, FTPERR_UNKNOWN);
    EXPECT_STREQ(urlErrorText(greeting.c_str()), "Bad server response");

    ServerProcess stalled = start({"--stall-data"});
    std::string data = url("ftp", stalled.port(), "/pub/Quenrith/base/stage2.img");
    EXPECT_EQ(fetch(data, &rc), "(no file)");  // a part is never left behind
    EXPECT_EQ(rc, FTPERR_SERVER_TIMEOUT);
    EXPECT_STREQ(urlErrorText(data.c_str()), "Server timeout");
}

// The control connection, and then the data connection, to a listener
// whose accept queue stays full until the client has waited a second:
// signals all through the connects end neither.
TEST_F(ScriptedFtp, ConnectsThatTakeTimeGoOnThroughSignals) {
    for (const char *option : {"--full-queue", "--full-data-queue"}) {
        SCOPED_TRACE(option);
        ServerProcess server = start({option, "1"});
        ASSERT_GT(server.port(), 0);
        std::string from = url("ftp", server.port(), "/pub/Quenrith/base/stage2.img");
        int rc;
        std::string got;
        underSignals(1000, [&] { got = fetch(from, &rc); });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(got == content) << got.size();
        UrlParts *record;
        ASSERT_EQ(parseUrl(from.c_str(), &record), 0);
        DataStream session{-1, record};
        closeFtpSession(&session);
    }
}

// A command line far larger than the socket buffers is cut short on the
// control connection: the open fails and keeps no data connection.
TEST_F(ScriptedFtp, ARetrieveCommandCutShortFailsTheOpen) {
    ServerProcess server = start();
    ASSERT_GT(server.port(), 0);
    std::string from = url("ftp", server.port(), "/" + std::string(16 << 20, 'p'));
    DataStream *stream = urlStreamOpen(from.c_str(), O_RDONLY, 0);
    EXPECT_EQ(stream, nullptr);
    if (stream)
        urlStreamClose(stream);
    EXPECT_STREQ(urlErrorText(from.c_str()), "Server IO error");
}

TEST_F(ScriptedFtp, ClosingAStreamAbortsTheTransfer) {
    ServerProcess server = start();
    std::string from = url("ftp", server.port(), "/pub/Quenrith/base/stage2.img");
    DataStream *stream = urlStreamOpen(from.c_str(), O_RDONLY, 0);
    ASSERT_NE(stream, nullptr);
    char buffer[1000];
    EXPECT_EQ(read(stream->fd, buffer, sizeof buffer), ssize_t(sizeof buffer));
    UrlParts *record = stream->url;
    EXPECT_EQ(urlStreamClose(stream), 0);
    EXPECT_EQ(record->controlSocket, -1);
    // A session of its own, closed without a transfer.
    int rc;
    EXPECT_EQ(fetch(url("ftp", server.port(), "/pub/other.txt"), &rc), "a second file\n");
    UrlParts *other;
    ASSERT_EQ(parseUrl(url("ftp", server.port(), "/pub/other.txt").c_str(), &other), 0);
    EXPECT_GE(other->controlSocket, 0);
    DataStream session{-1, other};
    EXPECT_EQ(closeFtpSession(&session), 0);
    EXPECT_EQ(other->controlSocket, -1);
    // The next open logs in again and gets the whole file.
    EXPECT_EQ(fetch(from, &rc), content);
    std::string log = readFile(root / "log");
    EXPECT_NE(log.find("RETR /pub/Quenrith/base/stage2.img\nABOR\nCONNECT\n"), std::string::npos)
        << log;
}

// A server that names the file's size in its "150" reply, sends half of it
// and calls it complete: the copy is refused as cut short, and the server's
// next, whole answer is taken.
TEST_F(ScriptedFtp, ACopyShortOfTheSizeTheServerNamedFails) {
    ServerProcess server = start({"--short-first", "--state-size"});
    ASSERT_GT(server.port(), 0);
    std::string from = url("ftp", server.port(), "/pub/Quenrith/base/stage2.img");
    int rc;
    EXPECT_TRUE(fetch(from, &rc) == "(no file)");
    EXPECT_EQ(rc, FTPERR_SERVER_IO_ERROR);
    EXPECT_TRUE(fetch(from, &rc) == content);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(statedTransferSize("150 Opening BINARY mode data connection for /x (300017 bytes)."),
              300017);
    EXPECT_EQ(statedTransferSize("150 Here (it comes) (12 bytes)"), 12);
    EXPECT_EQ(statedTransferSize("150 Opening BINARY mode data connection."), -1);
    UrlParts *record;
    ASSERT_EQ(parseUrl(from.c_str(), &record), 0);
    DataStream session{-1, record};
    closeFtpSession(&session);
}

// A stream read to its end, then its final reply: "226" finishes it (and
// the close then aborts nothing), "426" is a failure the record keeps.
TEST_F(ScriptedFtp, AStreamReadToItsEndIsFinishedByItsFinalReply) {
    for (bool aborted : {false, true}) {
        SCOPED_TRACE(aborted);
        unlink((root / "log").c_str());
        ServerProcess server = aborted ? start({"--abort-first"}) : start({"--state-size"});
        ASSERT_GT(server.port(), 0);
        std::string from = url("ftp", server.port(), "/pub/Quenrith/base/stage2.img");
        DataStream *stream = urlStreamOpen(from.c_str(), O_RDONLY, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->length, aborted ? -1 : long(content.size()));
        std::string got;
        char buffer[65536];
        for (ssize_t n; (n = read(stream->fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(n));
        EXPECT_EQ(got.size(), aborted ? content.size() / 2 : content.size());
        EXPECT_EQ(urlStreamFinish(stream), aborted ? FTPERR_BAD_SERVER_RESPONSE : 0);
        EXPECT_STREQ(urlErrorText(from.c_str()), aborted ? "Bad server response" : "Success");
        EXPECT_EQ(urlStreamClose(stream), 0);
        std::string log = readFile(root / "log");
        EXPECT_EQ(log.find("ABOR"), std::string::npos) << log;
    }
}

// A server that hangs up early (its "421" in the middle of a file, or right
// after "226"): closing the stream fails its abort quietly, and the next
// open logs in again and gets the whole file.
TEST_F(ScriptedFtp, AServerThatHangsUpEarlyLeavesTheClientWorking) {
    for (const char *option : {"--cut-first", "--close-after-226"}) {
        SCOPED_TRACE(option);
        ServerProcess server = start({option});
        ASSERT_GT(server.port(), 0);
        std::string from = url("ftp", server.port(), "/pub/Quenrith/base/stage2.img");
        DataStream *stream = urlStreamOpen(from.c_str(), O_RDONLY, 0);
        ASSERT_NE(stream, nullptr);
        std::string got;
        char buffer[65536];
        for (ssize_t n; (n = read(stream->fd, buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(n));
        EXPECT_EQ(got.size(), std::string(option) == "--cut-first" ? content.size() / 2
                                                                   : content.size());
        UrlParts *record = stream->url;
        // The server is gone for certain before the abort is written.
        usleep(100000);
        urlStreamClose(stream);
        EXPECT_EQ(record->controlSocket, -1);
        int rc;
        EXPECT_EQ(fetch(from, &rc), content);
        EXPECT_EQ(rc, 0);
        UrlParts *again;
        ASSERT_EQ(parseUrl(from.c_str(), &again), 0);
        DataStream session{-1, again};
        closeFtpSession(&session);
    }
}

class ScriptedHttp : public ::testing::Test {
protected:
    void SetUp() override {
        writeTreeFile(root / "tree/Quenrith/base/stage2.img", content);
        server = std::make_unique<ServerProcess>("http_server.py",
                                                 std::vector<std::string>{root / "tree", root / "log"});
        ASSERT_GT(server->port(), 0);
    }
    std::string fetch(const std::string &from, int *rc) {
        std::string local = root / "fetched";
        unlink(local.c_str());
        *rc = urlDownloadTo(from.c_str(), local.c_str());
        return qntest::fileExists(local) ? readFile(local) : "(no file)";
    }
    TempDir root;
    std::string content = std::string(200000, 'h') + "end\n";
    std::unique_ptr<ServerProcess> server;
};

TEST_F(ScriptedHttp, StatusesAsTheClientTreatsThem) {
    struct Case {
        std::string path;
        const char *text;
        int rc;
        int timeout = 0;  // the client's waits for this case (0: as they are)
    } cases[] = {
        {"/Quenrith/base/stage2.img", "Success", 0},
        {"/Quenrith/base/missing.img", "File not found on server", FTPERR_UNKNOWN},
        // A redirect is not followed: the file is not there.
        {"/moved/Quenrith/base/stage2.img", "File not found on server", FTPERR_UNKNOWN},
        {"/close-early", "Server IO error", FTPERR_UNKNOWN},
        // A body shorter than the length its header stated (in any case)
        // is a transfer cut short.
        {"/short/Quenrith/base/stage2.img", "Server IO error", FTPERR_SERVER_IO_ERROR},
        {"/short-lower/Quenrith/base/stage2.img", "Server IO error", FTPERR_SERVER_IO_ERROR},
        // A body that reached its stated length is whole, whether or not
        // the server closes the connection after it; one that stops short
        // of it on an open connection runs into the time-out.
        {"/keep-open/Quenrith/base/stage2.img", "Success", 0},
        {"/stall/Quenrith/base/stage2.img", "Server timeout", FTPERR_SERVER_TIMEOUT, 2},
    };
    for (const Case &c : cases) {
        std::string from = url("http", server->port(), c.path);
        int rc;
        int savedFtp = ftpTimeout, savedHttp = httpTimeout;
        if (c.timeout)
            ftpTimeout = httpTimeout = c.timeout;
        std::string got = fetch(from, &rc);
        ftpTimeout = savedFtp;
        httpTimeout = savedHttp;
        bool good = c.rc == 0;
        EXPECT_EQ(rc, c.rc) << c.path;
        EXPECT_EQ(got, good ? content : "(no file)") << c.path;
        EXPECT_STREQ(urlErrorText(from.c_str()), c.text) << c.path;
    }
    std::string log = readFile(root / "log");
    EXPECT_NE(log.find("GET /Quenrith/base/stage2.img HTTP/1.0\n"), std::string::npos) << log;
}

TEST_F(ScriptedHttp, AProxyGetsTheFullUrl) {
    defineMacro("_httpproxy", "127.0.0.1");
    defineMacro("_httpport", std::to_string(server->port()).c_str());
    std::string from = "http://far.example/Quenrith/base/stage2.img";
    int rc;
    EXPECT_EQ(fetch(from, &rc), content);
    EXPECT_EQ(rc, 0);
    deleteMacro("_httpproxy");
    deleteMacro("_httpport");
    EXPECT_NE(readFile(root / "log").find("GET " + from + " HTTP/1.0\n"), std::string::npos);
}

TEST_F(ScriptedHttp, StandardInputAndLocalFilesAreStreamsToo) {
    std::string source = root / "tree/Quenrith/base/stage2.img";
    int rc;
    EXPECT_EQ(fetch("file://" + source, &rc), content);
    EXPECT_EQ(rc, 0);
    // A plain path is not copied, and nothing is created for it.
    EXPECT_EQ(fetch(source, &rc), "(no file)");
    EXPECT_EQ(rc, FTPERR_UNKNOWN);
    int saved = dup(0);
    int in = open(source.c_str(), O_RDONLY);
    dup2(in, 0);
    EXPECT_EQ(fetch("-", &rc), content);
    dup2(saved, 0);
    close(in);
    close(saved);
}

// A failed fetch leaves its target as it was: a file that was there keeps
// its bytes (and its mode), a new one is not left behind; a good fetch
// replaces the file's bytes.
TEST_F(ScriptedHttp, AFailedFetchLeavesItsTargetAsItWas) {
    std::string target = root / "kept";
    std::string missing = url("http", server->port(), "/Quenrith/base/missing.img");
    std::string cut = url("http", server->port(), "/short/Quenrith/base/stage2.img");
    std::string good = url("http", server->port(), "/Quenrith/base/stage2.img");
    for (const std::string &from : {missing, cut}) {
        writeFile(target, "what was there before\n");
        chmod(target.c_str(), 0640);
        EXPECT_NE(urlDownloadTo(from.c_str(), target.c_str()), 0) << from;
        EXPECT_EQ(readFile(target), "what was there before\n") << from;
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << from;
        std::string fresh = root / "fresh";
        EXPECT_NE(urlDownloadTo(from.c_str(), fresh.c_str()), 0) << from;
        EXPECT_FALSE(qntest::fileExists(fresh)) << from;
    }
    // Through a link, the file it names is replaced and the link stays.
    std::string link = root / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(urlDownloadTo(good.c_str(), link.c_str()), 0);
    EXPECT_TRUE(readFile(target) == content);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // No temporary file is left beside the target.
    EXPECT_EQ(qntest::runCommand("ls -A " + qntest::shellQuote(root.path())).output,
              "kept\nlink\nlog\ntree\n");
}

// Signals all through a slow transfer: it still completes.
TEST_F(ScriptedHttp, SignalsDuringASlowTransferDoNotFailIt) {
    int rc;
    std::string got;
    underSignals(2000, [&] {
        got = fetch(url("http", server->port(), "/slow/Quenrith/base/stage2.img"), &rc);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, content);
}

// A server whose accept queue is full drops the connection requests until
// the client has waited a second: the connect takes that long (the kernel
// sends the request again), with signals arriving all the while, and goes on.
TEST_F(ScriptedHttp, AConnectThatTakesTimeGoesOnThroughSignals) {
    ServerProcess busy("http_server.py",
                       {root / "tree", root / "busy.log", "--full-queue", "1"});
    ASSERT_GT(busy.port(), 0);
    int rc;
    std::string got;
    underSignals(1000, [&] {
        got = fetch(url("http", busy.port(), "/Quenrith/base/stage2.img"), &rc);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(got == content) << got.size();
    EXPECT_EQ(readFile(root / "busy.log"), "GET /Quenrith/base/stage2.img HTTP/1.0\n");
}

TEST_F(ScriptedHttp, ProgressNotices) {
    struct Notice {
        int kind;
        unsigned long amount, total;
    };
    std::vector<Notice> notices;
    setTransferCallback(
        [](int kind, unsigned long amount, unsigned long total, void *data) {
            static_cast<std::vector<Notice> *>(data)->push_back({kind, amount, total});
        },
        &notices, 65536);
    int rc;
    fetch(url("http", server->port(), "/Quenrith/base/stage2.img"), &rc);
    setTransferCallback(nullptr, nullptr, 0);
    ASSERT_GE(notices.size(), 5u);
    EXPECT_EQ(notices.front().kind, 2);
    EXPECT_EQ(notices.front().amount, 0u);
    EXPECT_EQ(notices.back().kind, 2);
    EXPECT_EQ(notices.back().amount, content.size());
    EXPECT_EQ(notices.back().total, content.size());
    // One notice each time the count passes a multiple of the step.
    int steps = 0;
    for (const Notice &n : notices)
        steps += n.kind == 0;
    EXPECT_EQ(steps, int(content.size() / 65536));
}

}  // namespace
