// The slave players: which one a file gets, their command lines as the
// stand-in receives them, the file name in the connection, stop and quit,
// a player that is missing or never ends, the mixer, the preferences' sound
// device and mixer command, and the reaper that takes only our children.
#include "kfolio_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChoiceRow {
    const char *name;
    Player player;
};

void PrintTo(const ChoiceRow &r, std::ostream *os) { *os << '"' << r.name << '"'; }

class Choice : public testing::TestWithParam<ChoiceRow> {};

TEST_P(Choice, ByTheFilesName) { EXPECT_EQ(int(playerFor(GetParam().name)), int(GetParam().player)); }

INSTANTIATE_TEST_SUITE_P(
    Names, Choice,
    testing::Values(ChoiceRow{"song.MID", Player::Tunelo}, ChoiceRow{"a.mid", Player::Tunelo},
                    ChoiceRow{"x.mod.gz", Player::Loopkeel}, ChoiceRow{"mod.intro", Player::Loopkeel},
                    ChoiceRow{"/music/MOD.Intro", Player::Loopkeel}, ChoiceRow{"/music/x.Mod", Player::Loopkeel},
                    ChoiceRow{"mod.gz", Player::Loopkeel}, ChoiceRow{"/mod.x/a.wav", Player::Sonvex},
                    ChoiceRow{"a.wav", Player::Sonvex}, ChoiceRow{"a.mp3", Player::Sonvex},
                    ChoiceRow{"mod.x.mid", Player::Tunelo}, ChoiceRow{"x.ab", Player::None},
                    ChoiceRow{".mod", Player::None}, ChoiceRow{"", Player::None}));

struct StartRow {
    const char *file;
    const char *command;  // the stand-in's start line; "ID" stands for the connection id
};

void PrintTo(const StartRow &r, std::ostream *os) { *os << '"' << r.file << '"'; }

class Started : public KfolioTest, public testing::WithParamInterface<StartRow> {};

TEST_P(Started, WithItsCommandLineAndTheFileName) {
    KFolioWin *w = newWindow();
    const QByteArray file = GetParam().file;
    w->launchPlayer(file);
    FileNameSet(w->fnamChunk(), file.constData());
    std::string command = GetParam().command;
    command.replace(command.find("ID"), 2, id(w));
    ASSERT_TRUE(waitForLine("start " + command)) << logText();
    EXPECT_TRUE(waitForLine("fnam " + file.toStdString())) << logText();
    EXPECT_TRUE(w->isPlayerRunning());
}

INSTANTIATE_TEST_SUITE_P(Players, Started,
                         testing::Values(StartRow{"/music/song.MID", "tunelo -m ID"},
                                         StartRow{"/music/x.mod.gz", "loopkeel -media ID"},
                                         StartRow{"/music/mod.intro", "loopkeel -media ID"},
                                         StartRow{"/music/a.wav", "sonvex -media ID -devnum 0"}));

TEST_F(KfolioTest, UnknownMediaTypeStartsNothing) {
    KFolioWin *w = newWindow();
    w->launchPlayer("x.ab");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Kfolio");
    EXPECT_EQ(boxes[0].text, "Unknown media type");
    EXPECT_EQ(boxes[0].buttons, QStringList{"OK"});
    EXPECT_FALSE(w->isPlayerRunning());
    EXPECT_TRUE(logLines().empty()) << logText();
}

// A new file stops the player first: quit is raised, the stand-in
// publishes Exited and goes, and only then the next one starts.
TEST_F(KfolioTest, NextFileStopsThePlayerFirst) {
    KFolioWin *w = newWindow();
    w->launchPlayer("/music/a.wav");
    ASSERT_TRUE(waitForLine("start sonvex -media " + id(w) + " -devnum 0")) << logText();
    const std::string first = starter("sonvex -media " + id(w) + " -devnum 0");
    testing::internal::CaptureStderr();
    w->launchPlayer("/music/b.mid");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Player does not quit"), std::string::npos) << err;
    ASSERT_TRUE(waitForLine("start tunelo -m " + id(w))) << logText();
    const auto lines = logLines();
    const auto exitAt = std::find(lines.begin(), lines.end(), first + " exit");
    const auto nextAt = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string &l) { return l.find("start tunelo") != std::string::npos; });
    EXPECT_TRUE(exitAt < nextAt) << logText();
    EXPECT_TRUE(w->isPlayerRunning());
    // Stop by itself raises the stop key only.
    w->stopClicked();
    EXPECT_TRUE(waitForLine("stop=1")) << logText();
    EXPECT_TRUE(w->stopPlayer());
    EXPECT_FALSE(w->isPlayerRunning());
    EXPECT_TRUE(w->stopPlayer()) << "nothing left to stop";
}

// The child says it could not start the player; the parent learns it too
// and waits for nothing at the next file.
TEST_F(KfolioTest, MissingPlayerIsNotWaitedFor) {
    ASSERT_EQ(unlink((bin + "/sonvex").c_str()), 0);
    KFolioWin *w = newWindow();
    testing::internal::CaptureStderr();
    w->launchPlayer("/music/a.wav");
    EXPECT_FALSE(w->isPlayerRunning());
    w->launchPlayer("/music/b.wav");
    EXPECT_FALSE(w->isPlayerRunning());
    // Each child wrote its line before the parent learnt of the failure.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Could not start sonvex!\nCould not start sonvex!\n");
    w->launchPlayer("/music/c.mid");
    EXPECT_TRUE(w->isPlayerRunning());
    EXPECT_TRUE(waitForLine("start tunelo -m " + id(w))) << logText();
}

// A slave that never publishes Exited: four one-second waits, the
// message, and the next player starts all the same.
TEST_F(KfolioTest, SlaveThatNeverEndsIsPassedOver) {
    setenv("KFOLIO_STANDIN_STUCK", "1", 1);
    KFolioWin *w = newWindow();
    w->launchPlayer("/music/a.wav");
    ASSERT_TRUE(waitForLine("start sonvex -media " + id(w) + " -devnum 0")) << logText();
    unsetenv("KFOLIO_STANDIN_STUCK");
    testing::internal::CaptureStderr();
    w->launchPlayer("/music/b.mid");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Player does not quit!!!\n");
    EXPECT_TRUE(hasLine("quit ignored")) << logText();
    ASSERT_TRUE(waitForLine("start tunelo -m " + id(w))) << logText();
    EXPECT_TRUE(w->isPlayerRunning());
}

TEST_F(KfolioTest, MixerStartsAsItsOwnArgumentZeroAndIsReaped) {
    useConfig("MixerCommand=qnmixer\n");
    KFolioWin *w = newWindow();
    EXPECT_EQ(w->preferences()->mixerCommand, "qnmixer");
    w->launchMixer();
    ASSERT_TRUE(waitForLine("mixer qnmixer")) << logText();
    const pid_t mixer = std::stoi(pidOf(logLines().back()));
    // Reaped by our handler: no zombie is left.
    EXPECT_TRUE(waitFor([mixer] { return kill(mixer, 0) != 0; })) << "mixer " << mixer << " left as a zombie";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KfolioTest, MissingMixerSaysSoInTheChild) {
    useConfig("MixerCommand=no-such-mixer\n");
    KFolioWin *w = newWindow();
    testing::internal::CaptureStderr();
    w->launchMixer();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Starting mixer failed.\n");
}

TEST_F(KfolioTest, DefaultMixerIsBalvo) {
    KFolioWin *w = newWindow();
    EXPECT_EQ(w->preferences()->mixerCommand, "balvo");
    EXPECT_EQ(w->preferences()->mixerEdit->text(), "balvo");
}

TEST_F(KfolioTest, EmptyMixerAsksForOne) {
    KFolioWin *w = newWindow();
    w->preferences()->mixerEdit->clear();
    w->preferences()->slotOk();
    w->launchMixer();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Please set mixer in preferences first.");
    EXPECT_EQ(boxes[0].buttons, QStringList{"OK"});
}

// Device 2 reaches the next audio player; after a restart the device is 0
// again while the mixer command was kept.
TEST_F(KfolioTest, SoundDeviceLastsTheRunMixerCommandIsKept) {
    KFolioWin *w = newWindow();
    Preferences *p = w->preferences();
    p->device[2]->setChecked(true);
    p->mixerEdit->setText("qnmixer");
    p->slotApply();
    EXPECT_EQ(p->soundDevice, 2);
    w->launchPlayer("/music/a.wav");
    EXPECT_TRUE(waitForLine("start sonvex -media " + id(w) + " -devnum 2")) << logText();
    delete w;

    KConfig stored(QString::fromStdString(rc), KConfig::SimpleConfig);
    EXPECT_EQ(KConfigGroup(&stored, QString()).entryMap(), (QMap<QString, QString>{{"MixerCommand", "qnmixer"}}));
    useConfig(qntest::readFile(rc).c_str());
    KFolioWin *again = newWindow();
    EXPECT_EQ(again->preferences()->soundDevice, 0);
    EXPECT_EQ(again->preferences()->mixerCommand, "qnmixer");
    again->launchPlayer("/music/b.wav");
    EXPECT_TRUE(waitForLine("start sonvex -media " + id(again) + " -devnum 0")) << logText();
}

// The handler takes our players and mixers, and leaves a child that
// somebody else in the process started to its own waitpid.
TEST_F(KfolioTest, ReaperTakesOnlyOurChildren) {
    useConfig("MixerCommand=qnmixer\n");
    KFolioWin *w = newWindow();
    const pid_t other = fork();
    if (other == 0)
        _exit(7);
    // The other child has ended before ours do: every SIGCHLD from now on
    // finds it there to be taken.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(other), &info, WEXITED | WNOWAIT), 0);
    w->launchMixer();
    ASSERT_TRUE(waitForLine("mixer qnmixer")) << logText();
    const pid_t mixer = std::stoi(pidOf(logLines().back()));
    ASSERT_TRUE(waitFor([mixer] { return kill(mixer, 0) != 0; }));
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, 0), other) << "taken by the handler";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

}  // namespace
