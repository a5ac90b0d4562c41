// The FTP and HTTP source through its windows (tmux): the server and account
// dialogs with their checks, the check box that clears the account and
// proxy, kickstart "url" commands that skip both dialogs, the retrieve error
// window, and the terminal password prompt. Test mode runs against the
// tests' scripted servers on loopback (test mode reads, it only writes
// nothing); the real-mode roads are in url_roads_test.cpp.
#include "servers/serverprocess.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using installertest::ServerProcess;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

const std::vector<std::string> environment = {"LANG", "LC_ALL", "LINGUAS", "DEBUG=1",
                                              "TERM=screen"};

std::string driver() { return shellQuote(qntest::toolPath("sources-driver")); }

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The driver in test mode on a screen of its own, in a fresh directory that
// also holds the tree the scripted servers serve ("tree/pub/Quenrith/...").
class Source {
public:
    explicit Source(const std::string &arguments, const std::string &kickstart = "") {
        std::string options = " --test --out out";
        if (!kickstart.empty()) {
            writeFile(dir_ / "ks.cfg", kickstart);
            options += " --ks ks.cfg";
        }
        screen_.reset(new TmuxSession({driver() + options + " " + arguments, dir_.path(),
                                       environment}));
    }
    TmuxSession &screen() { return *screen_; }
    std::string result() { return readFile(dir_ / "out"); }
    std::string log() { return readFile(dir_ / "debug.log"); }
    const TempDir &dir() const { return dir_; }

    static void makeTree(const TempDir &dir) {
        runCommand("mkdir -p " + dir.path() + "/tree/pub/Quenrith/base && echo image > " +
                   dir.path() + "/tree/pub/Quenrith/base/stage2.img");
    }

private:
    TempDir dir_;
    std::unique_ptr<TmuxSession> screen_;
};

TEST(UrlServerDialog, TheCheckBoxClearsTheAccountProxyAndTheirMacros) {
    QN_REQUIRE_TMUX();
    Source s("--define _ftpproxy=gate --define _ftpport=21 --define _httpproxy=web "
             "--define _httpport=80 server ftp me pw gate 21");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("FTP Setup")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("o the name or IP number of your FTP server"));
    EXPECT_TRUE(t.waitFor("FTP site name: mirror.example"));
    // An account or proxy set: the box starts ticked.
    EXPECT_TRUE(t.waitFor("[*] Use non-anonymous ftp or a proxy server")) << t.lastScreen();
    t.keys({"Tab", "Tab", "Space"});
    EXPECT_TRUE(t.waitFor("[ ] Use non-anonymous ftp or a proxy server")) << t.lastScreen();
    t.keys({"Tab", "Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    EXPECT_EQ(s.result(),
              "rc=0 more=  server=mirror.example directory=pub/quenrith login= password= proxy= "
              "proxyport= url=ftp://mirror.example/pub/quenrith _ftpproxy=%{_ftpproxy} "
              "_ftpport=%{_ftpport} _httpproxy=%{_httpproxy} _httpport=%{_httpport}\n"
              "links:\nmounts:\n");
}

TEST(UrlServerDialog, AServerAndADirectoryMustBeGiven) {
    QN_REQUIRE_TMUX();
    Source s("server http");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("HTTP Setup")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("o the name or IP number of your web server"));
    EXPECT_TRUE(t.waitFor("Web site name:"));
    EXPECT_TRUE(t.waitFor("[ ] Use proxy server")) << t.lastScreen();
    t.keys({"C-u", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(t.waitFor("You must enter a server name.")) << t.lastScreen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("HTTP Setup")) << t.lastScreen();
    t.type("web.example");
    t.keys({"Tab", "C-u", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(t.waitFor("You must enter a directory.")) << t.lastScreen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Web site name: web.example")) << t.lastScreen();
    t.keys({"Tab"});
    t.type("/quenrith");
    t.keys({"Tab", "Space", "Tab", "Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    // A directory with its leading "/" gives a double slash.
    EXPECT_TRUE(contains(s.result(), "rc=0 more=* server=web.example directory=/quenrith "))
        << s.result();
    EXPECT_TRUE(contains(s.result(), " url=http://web.example//quenrith ")) << s.result();

    Source back("server ftp");
    ASSERT_TRUE(back.screen().waitFor("FTP Setup")) << back.screen().lastScreen();
    back.screen().keys({"Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_EQ(back.screen().waitExit(), 0);
    EXPECT_TRUE(contains(back.result(), "rc=-1 ")) << back.result();
}

TEST(UrlAccountDialog, AccountPasswordAndProxyMakeTheUrlAndTheMacros) {
    QN_REQUIRE_TMUX();
    Source s("account ftp");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Further FTP Setup")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("If you are using non anonymous ftp, enter the account name and "
                          "password you wish to use below."));
    EXPECT_TRUE(t.waitFor("FTP Proxy: old-proxy")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("FTP Proxy Port: 1"));
    t.type("me");
    t.keys({"Tab"});
    t.type("p@ss/w:rd");
    t.keys({"Tab", "C-u"});
    t.type("gate");
    t.keys({"Tab", "C-u"});
    t.type("2121");
    ASSERT_TRUE(t.waitFor("FTP Proxy Port: 2121")) << t.lastScreen();
    // The password entry shows none of what was typed.
    EXPECT_FALSE(contains(t.lastScreen(), "p@ss")) << t.lastScreen();
    t.keys({"Tab", "Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    EXPECT_EQ(s.result(),
              "rc=0 server=mirror.example directory=pub/quenrith login=me password=p@ss/w:rd "
              "proxy=gate proxyport=2121 url=ftp://me:p@ss/w:rd@mirror.example/pub/quenrith "
              "_ftpproxy=gate _ftpport=2121 _httpproxy=%{_httpproxy} _httpport=%{_httpport}\n"
              "links:\nmounts:\n");
}

TEST(UrlAccountDialog, HttpAsksForTheProxyOnlyAndAClearedProxyIsNoLongerUsed) {
    QN_REQUIRE_TMUX();
    Source s("--define _httpproxy=old-proxy --define _httpport=1 account http");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Further HTTP Setup")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("If you are using a HTTP proxy server enter the name of the HTTP proxy "
                          "server to use."));
    EXPECT_FALSE(contains(t.lastScreen(), "Account name:")) << t.lastScreen();
    t.keys({"C-u", "Tab", "C-u", "Tab", "Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    EXPECT_EQ(s.result(),
              "rc=0 server=mirror.example directory=pub/quenrith login= password= proxy= "
              "proxyport= url=http://mirror.example/pub/quenrith _ftpproxy=%{_ftpproxy} "
              "_ftpport=%{_ftpport} _httpproxy=%{_httpproxy} _httpport=%{_httpport}\n"
              "links:\nmounts:\n");

    Source cancel("account ftp");
    ASSERT_TRUE(cancel.screen().waitFor("Further FTP Setup")) << cancel.screen().lastScreen();
    cancel.screen().type("someone");
    cancel.screen().keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_EQ(cancel.screen().waitExit(), 0);
    EXPECT_TRUE(contains(cancel.result(), "rc=-1 server=mirror.example directory=pub/quenrith "
                                          "login= password= proxy=old-proxy proxyport=1 url= "))
        << cancel.result();
}

// Kickstart names an http:// URL, which the "FTP" row serves: the proxy
// settings go to the HTTP macros, and the request goes through the proxy
// (the tests' HTTP server, which serves a full URL by its path).
TEST(UrlKickstart, AnHttpUrlSkipsBothDialogsAndGoesThroughItsProxy) {
    QN_REQUIRE_TMUX();
    TempDir served;
    Source::makeTree(served);
    ServerProcess http("http_server.py", {served / "tree", served / "log"});
    ASSERT_GT(http.port(), 0);
    Source s("source ftp", "url --url http://far.example/pub --proxy 127.0.0.1 --proxyport " +
                               std::to_string(http.port()) + "\n");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Test mount")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("I would mount /dev/ram3 on /tmp/image using a(n) ext2 filesystem."));
    t.keys({"Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    std::string port = std::to_string(http.port());
    EXPECT_EQ(s.result(),
              "rc=0 ready=1\nHOST=(unset)\nPREFIX=(unset)\nURLPREFIX=http://far.example/pub\n"
              "LOGIN=(unset)\nPASSWORD=(unset)\nPROXY=127.0.0.1\nPROXYPORT=" + port +
                  "\nsaved server= directory= login= password= proxy=127.0.0.1 proxyport=" + port +
                  " url=http://far.example/pub _ftpproxy=%{_ftpproxy} _ftpport=%{_ftpport} "
                  "_httpproxy=127.0.0.1 _httpport=" + port + "\nlinks:\nmounts:\n");
    EXPECT_EQ(readFile(served / "log"),
              "GET http://far.example/pub/Quenrith/base/stage2.img HTTP/1.0\n");
    EXPECT_TRUE(contains(s.log(), "* transferring http://far.example/pub/Quenrith/base/stage2.img "
                                  "to a fd\n"))
        << s.log();
    EXPECT_FALSE(contains(t.lastScreen(), "Setup"));
}

// A proxy port past the last port would wrap to another one (here to the
// proxy's own): the URL is refused, the window says so, and nothing reaches
// the proxy. Back from the server dialog leads to the network, whose card
// is missing here.
TEST(UrlKickstart, AProxyPortPastTheLastIsRefused) {
    QN_REQUIRE_TMUX();
    TempDir served;
    Source::makeTree(served);
    ServerProcess http("http_server.py", {served / "tree", served / "log"});
    ASSERT_GT(http.port(), 0);
    Source s("source ftp", "url --url http://far.example/pub --proxy 127.0.0.1 --proxyport " +
                               std::to_string(http.port() + 65536) + "\n");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Unable to retrieve the second stage ramdisk: Malformed URL"))
        << t.lastScreen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("HTTP Setup")) << t.lastScreen();  // the URL's own scheme
    t.keys({"Tab", "Tab", "Tab", "Tab", "Enter"});            // Back
    ASSERT_TRUE(t.waitFor("The Ethernet probe failed to find a card")) << t.lastScreen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Which driver should I try?")) << t.lastScreen();
    t.keys({"Tab", "Tab", "Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    EXPECT_EQ(readFile(served / "log"), "");
    EXPECT_TRUE(contains(s.log(), "* httpport must be at most 65535\n")) << s.log();
}

TEST(UrlKickstart, IncompleteAndBadCommandsSayWhy) {
    QN_REQUIRE_TMUX();
    struct Case {
        const char *command;
        const char *window;
    } cases[] = {
        {"url --proxy gate", "url command incomplete"},
        {"url --url", "bad argument to kickstart url command --url: missing argument"},
    };
    for (const Case &c : cases) {
        Source s("source ftp", std::string(c.command) + "\n");
        TmuxSession &t = s.screen();
        ASSERT_TRUE(t.waitFor(c.window)) << t.lastScreen();
        EXPECT_TRUE(t.waitFor("url command"));
        t.keys({"Enter"});
        // Then the stages start with the network, which finds no card and
        // asks for its driver: leave that with its Back.
        ASSERT_TRUE(t.waitFor("The Ethernet probe failed to find a card")) << t.lastScreen();
        t.keys({"Enter"});
        ASSERT_TRUE(t.waitFor("Which driver should I try?")) << t.lastScreen();
        t.keys({"Tab", "Tab", "Enter"});
        ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
        EXPECT_TRUE(contains(s.result(), "rc=-1 ")) << s.result();
    }
}

// The kickstart "url" command against the scripted FTP server, which serves
// the tree "pub/Quenrith/base/stage2.img".
class ScriptedFtpKickstart : public ::testing::Test {
protected:
    void SetUp() override {
        QN_REQUIRE_TMUX();
        Source::makeTree(served);
        ftp.reset(new ServerProcess("ftp_server.py", {served / "tree", served / "log"}));
        ASSERT_GT(ftp->port(), 0);
        server = "127.0.0.1:" + std::to_string(ftp->port());
    }
    // The source with "url --url ftp://<account><server><path>".
    Source &start(const std::string &account, const std::string &path) {
        source.reset(new Source("source ftp", "url --url ftp://" + account + server + path + "\n"));
        return *source;
    }
    // The server dialog, given the scripted server and its tree.
    void askServer(TmuxSession &t) {
        ASSERT_TRUE(t.waitFor("FTP Setup")) << t.lastScreen();
        t.type(server);
        t.keys({"Tab"});
        t.type("pub");
        t.keys({"Tab", "Tab", "Enter"});
    }
    // Test mode's mount window, then the end of the source.
    void finish(TmuxSession &t) {
        ASSERT_TRUE(t.waitFor("Test mount")) << t.lastScreen();
        t.keys({"Enter"});
        ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    }
    std::string serverLog() { return readFile(served / "log"); }

    TempDir served;
    std::unique_ptr<ServerProcess> ftp;
    std::unique_ptr<Source> source;
    std::string server;
};

// A URL the server cannot serve: the error window names the cause, the
// server dialog follows and a good server ends the source; the composed URL
// and its parts go to the second stage.
TEST_F(ScriptedFtpKickstart, TheRetrieveErrorWindowLeadsToTheServerDialog) {
    Source &s = start("", "/missing");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Unable to retrieve the second stage ramdisk: File not found on server"))
        << t.lastScreen();
    EXPECT_TRUE(t.waitFor("FTP"));
    t.keys({"Enter"});
    askServer(t);
    finish(t);
    EXPECT_TRUE(contains(s.result(), "rc=0 ready=1\nHOST=" + server + "\nPREFIX=pub\nURLPREFIX=ftp://" +
                                         server + "/pub\nLOGIN=(unset)\n"))
        << s.result();
    EXPECT_TRUE(contains(serverLog(), "RETR /missing/Quenrith/base/stage2.img\n")) << serverLog();
    EXPECT_TRUE(contains(serverLog(), "RETR /pub/Quenrith/base/stage2.img\n")) << serverLog();
}

// An account without a password: it is asked on the terminal while the
// screen steps aside, and appears in no window and no log.
TEST_F(ScriptedFtpKickstart, ThePasswordOfAnAccountIsAskedOnTheTerminal) {
    Source &s = start("me@", "/pub");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Password for me@127.0.0.1:")) << t.lastScreen();
    t.type("s3cr@t");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Test mount")) << t.lastScreen();
    EXPECT_FALSE(contains(t.lastScreen(), "s3cr")) << t.lastScreen();
    finish(t);
    EXPECT_TRUE(contains(serverLog(), "USER me\nPASS s3cr@t\n"));
    EXPECT_TRUE(contains(s.log(), "* logging into 127.0.0.1 as me, pw xxxxxxxx\n")) << s.log();
    EXPECT_FALSE(contains(s.log(), "s3cr")) << s.log();
}

// The account is split at the first "@", so such a password makes a host
// that cannot be found; neither the log nor a window shows any of it.
TEST_F(ScriptedFtpKickstart, APasswordInTheUrlIsMaskedInTheLog) {
    Source &s = start("me:p@ss@", "/pub");
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Unable to retrieve the second stage ramdisk: Unable to lookup server "
                          "host name"))
        << t.lastScreen();
    t.keys({"Enter"});
    askServer(t);
    finish(t);
    EXPECT_TRUE(contains(s.log(), "* transferring ftp://me:[PASSWORD]@" + server +
                                      "/pub/Quenrith/base/stage2.img to a fd\n"))
        << s.log();
    EXPECT_TRUE(contains(s.log(), "* logging into 127.0.0.1 as me, pw xxxxxxxx\n")) << s.log();
    EXPECT_FALSE(contains(s.log(), "p@")) << s.log();
    EXPECT_FALSE(contains(s.log(), "ss@")) << s.log();
}

// A URL longer than the error window's 255 characters is cut, never overrun.
TEST_F(ScriptedFtpKickstart, AVeryLongUrlInTheRetrieveError) {
    Source &s = start("", "/" + std::string(400, 'd'));
    TmuxSession &t = s.screen();
    ASSERT_TRUE(t.waitFor("Unable to retrieve the second stage ramdisk: File not found on server"))
        << t.lastScreen();
    t.keys({"Enter"});
    askServer(t);
    finish(t);
}

// The fetch of one file with its progress window: a scale for a package
// whose size is known; a failure names the masked URL and the cause.
TEST(UrlDownload, OneFileWithItsScaleAndItsErrorWindow) {
    QN_REQUIRE_TMUX();
    TempDir served;
    runCommand("mkdir -p " + served.path() + "/tree/Quenrith/RPMS && head -c 3000000 /dev/urandom > " +
               served.path() + "/tree/Quenrith/RPMS/big.rpm");
    ServerProcess http("http_server.py", {served / "tree", served / "log"});
    ASSERT_GT(http.port(), 0);
    std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    Source s("download " + base + " RPMS/big.rpm big.rpm 3000000");
    ASSERT_EQ(s.screen().waitExit(), 0) << s.screen().lastScreen();
    EXPECT_TRUE(contains(s.result(), "rc=0\n")) << s.result();
    EXPECT_EQ(runCommand("cmp " + shellQuote(served / "tree/Quenrith/RPMS/big.rpm") + " " +
                         shellQuote(s.dir() / "big.rpm"))
                  .status,
              0);
    EXPECT_TRUE(contains(s.log(), "* transfering http://127.0.0.1:[PASSWORD] as big.rpm\n"))
        << s.log();

    Source failed("download ftp://me:secret@127.0.0.1:1/dist RPMS/gone.rpm gone.rpm 10");
    TmuxSession &t = failed.screen();
    ASSERT_TRUE(t.waitFor("RPMS/gone.rpm: Failed to connect to server")) << t.lastScreen();
    EXPECT_TRUE(t.waitFor("Error transferring file ftp://me:[PASSWORD]@127.0.0.1:"));
    EXPECT_FALSE(contains(t.lastScreen(), "secret"));
    t.keys({"Enter"});
    ASSERT_EQ(t.waitExit(), 0) << t.lastScreen();
    EXPECT_TRUE(contains(failed.result(), "rc=-100\n")) << failed.result();
    EXPECT_FALSE(qntest::fileExists(failed.dir() / "gone.rpm"));
}

}  // namespace
