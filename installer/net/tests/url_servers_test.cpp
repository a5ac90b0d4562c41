// The FTP and HTTP client against real servers from Debian, each run inside a
// private root of its own (its own network namespace, so two builds' tests
// never meet on a port): vsftpd for anonymous and account logins in passive
// mode, tinyproxy as the HTTP proxy, and a small "user@host" FTP proxy of the
// tests in front of vsftpd. The client runs as url-driver beside them.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;
using qntest::writeFile;

namespace {

const char *const vsftpdConf =
    "listen=YES\nlisten_address=127.0.0.1\nbackground=NO\n"
    "anonymous_enable=YES\nanon_root=/tmp/ftproot\nno_anon_password=YES\n"
    "local_enable=YES\nwrite_enable=NO\npasv_enable=YES\n"
    // The sandbox's kernel features are not the server's business here.
    "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
    "secure_chroot_dir=/run/vsftpd/empty\npam_service_name=vsftpd\n"
    "vsftpd_log_file=/tmp/vsftpd.log\nxferlog_enable=YES\nxferlog_std_format=NO\n"
    "log_ftp_protocol=YES\n"
    // An abort stops a running transfer, as the client's urgent data asks.
    "async_abor_enable=YES\n";

const char *const tinyproxyConf =
    "User nobody\nGroup nogroup\nPort 8888\nListen 127.0.0.1\nTimeout 60\n"
    "LogFile \"/tmp/tinyproxy.log\"\nLogLevel Info\nMaxClients 10\nAllow 127.0.0.1\n";

std::string driver() { return shellQuote(qntest::toolPath("url-driver")); }

std::string server(const std::string &script) {
    return "python3 " + shellQuote(qntest::sourcePath("installer/net/tests/servers/" + script));
}

// A private root's /tmp with the servers' files: /tmp/ftproot/pub holds
// "small" and "image" (random bytes) and "huge" (200 MB of zeros, sparse).
void prepare(const TempDir &state) {
    runCommand("mkdir -p " + state.path() + "/tmp/ftproot/pub && cd " + state.path() +
               "/tmp/ftproot/pub && echo small file > small && head -c 700000 /dev/urandom > image "
               "&& truncate -s 200M huge");
    writeFile(state / "tmp/vsftpd.conf", vsftpdConf);
    writeFile(state / "tmp/tinyproxy.conf", tinyproxyConf);
}

// Shell text that starts a server in the background; the servers are
// stopped when the root's command ends (they would outlive it otherwise).
std::string serve(const std::string &command) {
    return command + " & pids=\"$pids $!\"; ";
}
const std::string stopServersAtExit = "pids=; trap 'kill $pids 2>/dev/null; wait' EXIT; ";
// Ends the root's commands: the shell would otherwise replace itself with its
// last command and never run the trap.
const std::string thenExit = "; rc=$?; exit $rc";

// Shell text that starts vsftpd (and an account "ftpuser" with password
// "secret", made in the root only).
const std::string startVsftpd =
    "mkdir -p /run/vsftpd/empty; useradd -m -s /bin/sh ftpuser && echo ftpuser:secret | chpasswd; " +
    serve("vsftpd /tmp/vsftpd.conf");

std::string waitFor(int port) { return driver() + " wait-port " + std::to_string(port) + " && "; }

qntest::CommandResult inRoot(const TempDir &state, const std::string &commands) {
    return qntest::inPrivateRoot(state, "cd /tmp && " + stopServersAtExit + commands + thenExit);
}

bool sameFile(const std::string &a, const std::string &b) {
    return runCommand("cmp " + shellQuote(a) + " " + shellQuote(b)).status == 0;
}

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST(Vsftpd, AnonymousAndAccountLoginsPassiveModeAndAMissingFile) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    qntest::CommandResult r = inRoot(
        state, startVsftpd + waitFor(21) + driver() +
                   " fetch ftp://127.0.0.1/pub/small s1 ftp://127.0.0.1/pub/image i1 "
                   "ftp://127.0.0.1/pub/missing m1; " +
                   driver() + " fetch ftp://ftpuser:secret@127.0.0.1/tmp/ftproot/pub/image i2; " +
                   driver() + " fetch ftp://ftpuser:wrong@127.0.0.1/tmp/ftproot/pub/small w; " +
                   driver() + " fetch ftp://127.0.0.1:2100/pub/small c");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output,
              "rc=0 Success\nrc=0 Success\nrc=-100 (not opened)\n"
              "rc=0 Success\n"
              "rc=-100 (not opened)\n"
              "rc=-100 (not opened)\n")
        << r.output;
    EXPECT_TRUE(sameFile(state / "tmp/s1", state / "tmp/ftproot/pub/small"));
    EXPECT_TRUE(sameFile(state / "tmp/i1", state / "tmp/ftproot/pub/image"));
    EXPECT_TRUE(sameFile(state / "tmp/i2", state / "tmp/ftproot/pub/image"));
    EXPECT_FALSE(qntest::fileExists(state / "tmp/m1"));
    EXPECT_FALSE(qntest::fileExists(state / "tmp/w"));

    std::string log = readFile(state / "tmp/vsftpd.log");
    // Three files of one server and account: one control connection (of
    // four: the wait for the server, the two accounts and that one).
    EXPECT_EQ(count(log, "CONNECT: Client"), 4) << log;
    EXPECT_EQ(count(log, "\"USER anonymous\""), 1) << log;
    EXPECT_EQ(count(log, "\"PASV\""), 4) << log;
    EXPECT_NE(log.find("[ftp] FAIL DOWNLOAD: Client \"127.0.0.1\", \"/pub/missing\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[ftpuser] OK DOWNLOAD"), std::string::npos) << log;
    EXPECT_NE(log.find("[ftpuser] FAIL LOGIN"), std::string::npos) << log;
}

TEST(Vsftpd, ErrorTextsOfFailedOpens) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    qntest::CommandResult r = inRoot(
        state, startVsftpd + waitFor(21) + driver() + " read ftp://127.0.0.1/pub/missing 1; " +
                   driver() + " read ftp://ftpuser:wrong@127.0.0.1/x 1; " + driver() +
                   " read ftp://127.0.0.1:2100/pub/small 1; " + driver() +
                   " read ftp://no-such-host.invalid/pub/small 1; " + driver() +
                   " read http://127.0.0.1 1; " + driver() + " read ftp://127.0.0.1:21x/pub/small 1");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output,
              "open failed: File not found on server\n"
              "open failed: Bad server response\n"
              "open failed: Failed to connect to server\n"
              "open failed: Unable to lookup server host name\n"
              "open failed: Malformed URL\n"
              "open failed: Malformed URL\n")
        << r.output;
    // The log of the last run, the one with the port.
    EXPECT_NE(readFile(state / "tmp/debug.log").find("* url port must be a number\n"),
              std::string::npos);
}

TEST(Vsftpd, AnAbortMidTransferAndTheNextFetch) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    qntest::CommandResult r = inRoot(state, startVsftpd + waitFor(21) + driver() +
                                                " read ftp://127.0.0.1/pub/huge 100000 && " +
                                                driver() + " fetch ftp://127.0.0.1/pub/image i1");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output, "read 100000 bytes, close rc=0\nrc=0 Success\n") << r.output;
    EXPECT_TRUE(sameFile(state / "tmp/i1", state / "tmp/ftproot/pub/image"));
    std::string log = readFile(state / "tmp/vsftpd.log");
    EXPECT_NE(log.find("ABOR\""), std::string::npos) << log;
    EXPECT_NE(log.find("[ftp] FAIL DOWNLOAD: Client \"127.0.0.1\", \"/pub/huge\""),
              std::string::npos)
        << log;
}

// A server that closed the idle control connection while the file was
// read to its end: closing the stream fails its abort quietly (no SIGPIPE)
// and the next fetch logs in again.
TEST(Vsftpd, ASessionTheServerClosedWhileIdleIsClosedQuietly) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    writeFile(state / "tmp/vsftpd.conf", std::string(vsftpdConf) + "idle_session_timeout=2\n");
    qntest::CommandResult r = inRoot(state, startVsftpd + waitFor(21) + driver() +
                                                " read ftp://127.0.0.1/pub/image 700000 4; echo "
                                                "status $?; " +
                                                driver() + " fetch ftp://127.0.0.1/pub/image i1");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output, "read 700000 bytes, close rc=0\nstatus 0\nrc=0 Success\n") << r.output;
    EXPECT_TRUE(sameFile(state / "tmp/i1", state / "tmp/ftproot/pub/image"));
}

// A failed fetch into a device or a file that was there leaves it as it was;
// only a file the fetch made itself goes again.
TEST(HttpTargets, AFailedFetchRemovesOnlyWhatItMade) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    std::string base = "http://127.0.0.1:8080/";
    qntest::CommandResult r = inRoot(
        state, serve(server("http_server.py") + " /tmp/ftproot /tmp/http.log 8080 > /dev/null") +
                   waitFor(8080) + "echo before > /tmp/old; " + driver() + " fetch " + base +
                   "pub/image /dev/full; " + driver() + " fetch " + base +
                   "short/pub/image /tmp/old; " + driver() + " fetch " + base +
                   "short/pub/image /tmp/new; test -c /dev/full && echo device kept; "
                   "cat /tmp/old; ls /tmp | grep -c '^old\\.' ; test -e /tmp/new || echo no new file");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output,
              "rc=-7 IO error to local file\nrc=-2 Server IO error\nrc=-2 Server IO error\n"
              "device kept\nbefore\n0\nno new file\n")
        << r.output;
}

TEST(Proxies, TinyproxyGetsTheFullUrlAndTheFtpProxyTheUserAtHost) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    qntest::CommandResult r = inRoot(
        state,
        startVsftpd + "touch tinyproxy.log && chmod 666 tinyproxy.log; " +
            serve("tinyproxy -d -c /tmp/tinyproxy.conf") +
            serve(server("http_server.py") + " /tmp/ftproot /tmp/http.log 80 > /dev/null") +
            serve(server("ftp_proxy.py") + " 2121 /tmp/proxy.log > /dev/null") + waitFor(21) +
            waitFor(80) + waitFor(8888) + waitFor(2121) + driver() +
            " --define _httpproxy=127.0.0.1 --define _httpport=8888 fetch "
            "http://localhost/pub/image h1 http://localhost/pub/missing h2; " +
            driver() +
            " --define _ftpproxy=127.0.0.1 --define _ftpport=2121 fetch ftp://127.0.0.1/pub/image "
            "f1 ftp://ftpuser:secret@127.0.0.1/tmp/ftproot/pub/small f2");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output, "rc=0 Success\nrc=-100 (not opened)\nrc=0 Success\nrc=0 Success\n")
        << r.output;
    EXPECT_TRUE(sameFile(state / "tmp/h1", state / "tmp/ftproot/pub/image"));
    EXPECT_TRUE(sameFile(state / "tmp/f1", state / "tmp/ftproot/pub/image"));
    EXPECT_TRUE(sameFile(state / "tmp/f2", state / "tmp/ftproot/pub/small"));
    std::string tiny = readFile(state / "tmp/tinyproxy.log");
    EXPECT_NE(tiny.find("GET http://localhost/pub/image HTTP/1.0"), std::string::npos) << tiny;
    // The proxy asked the server for the path alone.
    EXPECT_NE(readFile(state / "tmp/http.log").find("GET /pub/image HTTP/1.0"), std::string::npos);
    EXPECT_EQ(readFile(state / "tmp/proxy.log"),
              "USER anonymous@127.0.0.1\nUSER ftpuser@127.0.0.1\n");
    std::string log = readFile(state / "tmp/vsftpd.log");
    EXPECT_NE(log.find("[ftpuser] OK DOWNLOAD"), std::string::npos) << log;
}

// Shell text that waits (bounded) until the server whose standard output
// goes to `file` says it listens: a full accept queue answers no test
// connection, and a trickling server would take one as its client.
std::string awaitListening(const std::string &file) {
    return "for i in $(seq 600); do grep -q port " + file + " 2>/dev/null && break; sleep 0.1; "
           "done; ";
}

// Shell text for url-driver runs side by side, each bounded: their outputs
// and exit statuses (124 for one still waiting after 90 seconds), in order.
std::string boundedRuns(const std::vector<std::string> &runs) {
    std::string text = "runs=; ";
    for (size_t i = 0; i < runs.size(); i++) {
        std::string out = "/tmp/run." + std::to_string(i);
        text += "(timeout 90 " + driver() + " " + runs[i] + " > " + out + " 2>&1; echo \"exit $?\" >> " +
                out + ") & runs=\"$runs $!\"; ";
    }
    text += "wait $runs; ";
    for (size_t i = 0; i < runs.size(); i++)
        text += "cat /tmp/run." + std::to_string(i) + "; ";
    return text;
}

// The time-out bounds a whole reply and every connect: servers that trickle
// a header line or a greeting line each second, and listeners whose accept
// queues stay full (their connection requests are dropped, as by a
// firewall), end the open within the time-out rather than after minutes.
TEST(Timeouts, TricklingRepliesAndUnansweredConnectsEndWithinTheTimeOut) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    std::string ftp = server("ftp_server.py") + " /tmp/ftproot /tmp/ftp.log ";
    qntest::CommandResult r = inRoot(
        state,
        serve(server("http_server.py") + " /tmp/ftproot /tmp/http.log 8080 > /tmp/p8080") +
            serve(server("http_server.py") +
                  " /tmp/ftproot /tmp/http.log 8081 --full-queue -1 > /tmp/p8081") +
            serve(ftp + "--port 2121 --trickle-greeting > /tmp/p2121") +
            serve(ftp + "--port 2122 --full-queue -1 > /tmp/p2122") +
            serve(ftp + "--port 2123 --full-data-queue -1 > /tmp/p2123") +
            awaitListening("/tmp/p8080") + awaitListening("/tmp/p8081") +
            awaitListening("/tmp/p2121") + awaitListening("/tmp/p2122") +
            awaitListening("/tmp/p2123") +
            boundedRuns({"--timeout 4 read http://127.0.0.1:8080/trickle 1",
                         "--timeout 4 read ftp://127.0.0.1:2121/pub/small 1",
                         "--timeout 4 read http://127.0.0.1:8081/pub/small 1",
                         "--timeout 4 read ftp://127.0.0.1:2122/pub/small 1",
                         "--timeout 4 read ftp://127.0.0.1:2123/pub/small 1"}) +
            "true");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output,
              "open failed: Bad server response\nexit 1\n"
              "open failed: Bad server response\nexit 1\n"
              "open failed: Failed to connect to server\nexit 1\n"
              "open failed: Failed to connect to server\nexit 1\n"
              "open failed: Failed to establish data connection to server\nexit 1\n")
        << r.output;
    // The trickling server did send its lines meanwhile.
    EXPECT_NE(readFile(state / "tmp/http.log").find("GET /trickle HTTP/1.0"), std::string::npos);
}

// A proxy port past the last port would wrap to another one on the wire
// (65616 to 80, 65557 to 21): the URL is refused, as one with such a port
// of its own is, and nothing reaches the port it would have wrapped to.
TEST(Proxies, APortPastTheLastIsRefused) {
    QN_REQUIRE_ROOT();
    TempDir state;
    prepare(state);
    qntest::CommandResult r = inRoot(
        state,
        serve(server("http_server.py") + " /tmp/ftproot /tmp/http.log 80 > /tmp/p80") +
            serve(server("ftp_server.py") + " /tmp/ftproot /tmp/ftp.log --port 21 > /tmp/p21") +
            awaitListening("/tmp/p80") + awaitListening("/tmp/p21") +
            boundedRuns({// The last port is a port.
                         "--define _httpproxy=127.0.0.1 --define _httpport=65535 read "
                         "http://127.0.0.1:8080/pub/small 1",
                         "--define _httpproxy=127.0.0.1 --define _httpport=65616 read "
                         "http://127.0.0.1:8080/pub/small 1",
                         "--define _ftpproxy=127.0.0.1 --define _ftpport=65557 read "
                         "ftp://127.0.0.1:2121/pub/small 1"}) +
            // Alone: its log is the one left.
            boundedRuns({"--define _httpproxy=127.0.0.1 --define _httpport=0x10050 fetch "
                         "http://127.0.0.1:8080/pub/small s"}) +
            "true");
    if (r.status == 77)
        GTEST_SKIP() << r.output;
    EXPECT_EQ(r.output,
              "open failed: Failed to connect to server\nexit 1\n"
              "open failed: Malformed URL\nexit 1\n"
              "open failed: Malformed URL\nexit 1\n"
              "rc=-100 (not opened)\nexit 1\n")
        << r.output;
    EXPECT_EQ(readFile(state / "tmp/http.log"), "");
    EXPECT_EQ(readFile(state / "tmp/ftp.log"), "");
    EXPECT_FALSE(qntest::fileExists(state / "tmp/s"));
    EXPECT_NE(readFile(state / "tmp/debug.log").find("* httpport must be at most 65535\n"),
              std::string::npos)
        << readFile(state / "tmp/debug.log");
}

// An account without a password in the URL: the password is asked on the
// terminal and never shown; signals arriving while it is typed (their handler
// restarts no call, as the screen's resize handler) lose nothing of it.
TEST(Vsftpd, ThePasswordIsAskedOnTheTerminalWithoutEcho) {
    QN_REQUIRE_ROOT();
    QN_REQUIRE_TMUX();
    for (const char *options : {"", "--signals 1000 "}) {
        SCOPED_TRACE(options);
        TempDir state;
        if (qntest::inPrivateRoot(state, "true").status == 77)
            GTEST_SKIP() << "no private root here";
        prepare(state);
        TmuxSession screen(
            {shellQuote(qntest::toolPath("privroot")) + " --state " + shellQuote(state.path()) +
                 " --cwd /tmp -- sh -c " +
                 shellQuote(stopServersAtExit + startVsftpd + waitFor(21) + driver() + " " +
                            options +
                            "fetch ftp://ftpuser@127.0.0.1/tmp/ftproot/pub/small s > /tmp/out" +
                            thenExit),
             state.path(),
             {"TERM=screen"}});
        ASSERT_TRUE(screen.waitFor("Password for ftpuser@127.0.0.1:")) << screen.lastScreen();
        screen.type("secret");
        screen.keys({"Enter"});
        EXPECT_EQ(screen.waitExit(), 0) << screen.lastScreen();
        EXPECT_EQ(screen.lastScreen().find("secret"), std::string::npos) << screen.lastScreen();
        EXPECT_EQ(readFile(state / "tmp/out"), "rc=0 Success\n");
        EXPECT_TRUE(sameFile(state / "tmp/s", state / "tmp/ftproot/pub/small"));
    }
}

}  // namespace
