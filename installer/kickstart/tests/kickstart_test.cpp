// Kickstart files: what the reader keeps, the windows for bad lines, and the
// post-installation script run inside a private root.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using qntest::inPrivateRoot;
using qntest::readFile;
using qntest::runCommand;
using qntest::shellQuote;
using qntest::TempDir;
using qntest::writeFile;

namespace {

std::string driver() { return shellQuote(qntest::toolPath("kickstart-driver")); }

TEST(KickstartFile, WhatTheReaderKeepsAndTheWindowsOfBadLines) {
    TempDir dir;
    std::string ks = dir / "ks.cfg";
    struct Case {
        const char *name;
        std::string file;
        std::string output;
    } cases[] = {
        {"commands in file order, walked per code, with quoted words",
         "lang fr\r\n   # a comment after blanks\n\ndevice ethernet ne --opts \"io=0x300 irq=5\"\n"
         "device scsi aic7xxx\ncdrom\n",
         "read=0\ncommand 13: [cdrom]\n"
         "command 14: [device] [ethernet] [ne] [--opts] [io=0x300 irq=5]\n"
         "command 14: [device] [scsi] [aic7xxx]\ncommand 15: [lang] [fr]\nhas lang: 1\n"},
        {"unknown command",
         "cdroms\nlang de\n",
         "Kickstart Error: Unknown command cdroms on line 1 of kickstart file " + ks + ".\n"
         "read=0\ncommand 15: [lang] [de]\nhas lang: 1\n"},
        {"a line popt cannot split (a backslash at its end)",
         "nfs --server x\\\nskipx\n",
         "Kickstart Error: Error on line 1 of kickstart file " + ks + ".\n"
         "read=0\ncommand 24: [skipx]\nhas lang: 0\n"},
        {"a line without words", "\"\"\nskipx\n",
         "Kickstart Error: Error on line 1 of kickstart file " + ks + ".\n"
         "read=0\ncommand 24: [skipx]\nhas lang: 0\n"},
        {"command words are case-sensitive",
         "Lang fr\n",
         "Kickstart Error: Unknown command Lang on line 1 of kickstart file " + ks + ".\n"
         "read=0\nhas lang: 0\n"},
        {"packages and groups",
         "cdrom\n%packages\n@ Base\n@\n@Dialup\nvim\nlang fr\n",
         "read=0\ncommand 13: [cdrom]\npackage group [Base]\npackage group [Dialup]\n"
         "package [vim]\npackage [lang fr]\nhas lang: 0\n"},
        {"post ends the file", "reboot\n%post\n%packages\nlang fr\n",
         "read=0\ncommand 22: [reboot]\nhas lang: 0\n"},
        {"a zero byte ends the text", std::string("skipx\n\0lang fr\n", 15),
         "read=0\ncommand 24: [skipx]\nhas lang: 0\n"},
    };
    for (const Case &c : cases) {
        writeFile(ks, c.file);
        qntest::CommandResult r = runCommand(driver() + " " + shellQuote(ks));
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
    // A name that is no file (a share may hold a pipe, which would wait for
    // a writer for ever) is refused at once; the time-out only stops a read
    // that would never end.
    runCommand("mkfifo " + shellQuote(dir / "pipe.cfg") + " && mkdir " + shellQuote(dir / "dir.cfg"));
    struct Unreadable {
        const char *name, *reason;
    } unreadable[] = {{"missing.cfg", "No such file or directory"},
                      {"pipe.cfg", "not a regular file"},
                      {"dir.cfg", "Is a directory"}};
    for (const Unreadable &u : unreadable) {
        qntest::CommandResult r =
            runCommand("timeout 60 " + driver() + " " + shellQuote(dir / u.name));
        EXPECT_EQ(r.output, "Kickstart Error: Error opening: kickstart file " + (dir / u.name) +
                                ": " + u.reason + "\nread=1\nhas lang: 0\n");
    }
}

TEST(KickstartFile, AnUnknownWordTooLongForTheScreenIsShownCutToFit) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    // Hundreds of thousands of characters in one word: the window must come
    // up at once and stay inside the screen.
    std::string word = "cdroms" + std::string(300000, 'x');
    writeFile(dir / "ks.cfg", word + "\nlang de\n");
    qntest::TmuxSession screen(
        {driver() + " --screen out ks.cfg", dir.path(), {"LANG", "LC_ALL", "TERM=screen"}});
    ASSERT_TRUE(screen.waitFor("Kickstart Error")) << screen.lastScreen();
    ASSERT_TRUE(screen.waitFor("on line 1 of kickstart file ks.cfg.")) << screen.lastScreen();
    std::string text = qntest::screenText(screen.lastScreen());
    EXPECT_NE(text.find("Unknown command cdromsxxxx"), std::string::npos) << text;
    EXPECT_NE(text.find("xxx... on line 1"), std::string::npos) << text;
    // The whole window is on the screen: its title row ends in its corner.
    std::string shown = screen.lastScreen();
    size_t title = shown.find("Kickstart Error");
    ASSERT_NE(title, std::string::npos);
    std::string row = shown.substr(title, shown.find('\n', title) - title);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row.substr(row.size() - 3), "\u2510") << shown;  // the box's upper right corner
    screen.keys({"Enter"});
    ASSERT_EQ(screen.waitExit(), 0) << screen.lastScreen();
    EXPECT_EQ(readFile(dir / "out"), "read=0\ncommand 15: [lang] [de]\nhas lang: 1\n");
}

TEST(KickstartPost, TheScriptRunsInMntAndIsRemovedItsStatusIgnored) {
    QN_REQUIRE_ROOT();
    TempDir state;
    runCommand("mkdir -p " + state.path() + "/tmp");
    std::string post = "# keep me\n\necho ran > /tmp/ran\ncat \"$0\" > /tmp/copy\nexit 3\n";
    writeFile(state / "tmp/ks.cfg", "skipx\n%post\n" + post);
    qntest::CommandResult r = inPrivateRoot(
        state,
        "mkdir -p /mnt/tmp /mnt/usr && mount --bind /usr /mnt/usr && for d in bin lib lib64; do "
        "ln -s usr/$d /mnt/$d; done && " +
            driver() +
            " --run-post /tmp/ks.cfg && cat /mnt/tmp/ran && cp /mnt/tmp/copy /tmp/copy && "
            "test ! -e /mnt/tmp/ks.script && echo removed");
    EXPECT_EQ(r.output, "read=0\nrc=0\nran\nremoved\n");
    // The script is the text after "%post", byte for byte, after "#!/bin/sh".
    EXPECT_EQ(readFile(state / "tmp/copy"), "#!/bin/sh\n" + post);
    EXPECT_NE(readFile(state / "tty3").find("* running kickstart post-install script\n"),
              std::string::npos);

    // Without a script nothing runs.
    writeFile(state / "tmp/ks.cfg", "skipx\n%post\n");
    r = inPrivateRoot(state, driver() + " --run-post /tmp/ks.cfg; test ! -e /mnt/tmp/ks.script");
    EXPECT_EQ(r.output, "read=0\nrc=0\n");
}

}  // namespace
