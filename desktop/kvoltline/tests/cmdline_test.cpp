// kvoltline's command line, run as built: a bad page key (usage, then the
// start-up role), "-init" returning at once while its child saves every
// group and starts or stops the daemon, and "-daemon" after "-init".
#include "process_fixture.h"

namespace {

using CommandLine = ProcessTest;

std::string expectedDefaults() {
    return readFile(std::string(std::getenv("KVOLTLINE_FIXTURES")) + "/init-defaults.rc");
}

TEST_F(CommandLine, ABadKeyPrintsTheUsageAndRunsTheStartUpRole) {
    const pid_t panel = spawn({"bogus"});
    EXPECT_EQ(waitExit(panel), 0);
    EXPECT_NE(outputOf(panel).find("usage: kvoltline [-init | {pcmcia,power,warning,critical,battery}]\n"),
              std::string::npos)
        << outputOf(panel);
    EXPECT_EQ(readFile(rc), expectedDefaults());
    // Defaults beep and notify, so the daemon is wanted.
    EXPECT_GT(lockedDaemon(), 1);
}

TEST_F(CommandLine, InitReturnsAtOnceAndItsChildDoesTheWork) {
    const pid_t init = spawn({"-init"});
    EXPECT_EQ(waitExit(init), 0);
    const pid_t daemon = lockedDaemon();
    ASSERT_GT(daemon, 1);
    // The child that did the work ended well; only the daemon is left.
    for (int status : reapAllBut(daemon))
        EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(rc), expectedDefaults());
    EXPECT_NE(daemon, init);
}

TEST_F(CommandLine, InitStopsTheDaemonWithoutApm) {
    const pid_t daemon = spawn({"-daemon"});
    ASSERT_EQ(lockedDaemon(), daemon);
    const pid_t init = spawn({"-init"}, {"QN_APM_PROC=" + root + "/no-apm"});
    EXPECT_EQ(waitExit(init), 0);
    EXPECT_EQ(waitExit(daemon), 128 + SIGKILL);
    reapAllBut(0);
    EXPECT_FALSE(fileExists(lock));
    EXPECT_EQ(readFile(rc), expectedDefaults());
}

TEST_F(CommandLine, DaemonAfterInitRunsInTheForkedChild) {
    const pid_t parent = spawn({"-init", "-daemon"});
    EXPECT_EQ(waitExit(parent), 0);
    const pid_t daemon = lockedDaemon();
    ASSERT_GT(daemon, 1);
    EXPECT_NE(daemon, parent);
    EXPECT_NE(readFile("/proc/" + std::to_string(daemon) + "/cmdline").find(std::string("-init\0-daemon", 13)),
              std::string::npos);
    // The start-up role never ran: nothing was saved.
    EXPECT_FALSE(fileExists(rc));
}

} // namespace
