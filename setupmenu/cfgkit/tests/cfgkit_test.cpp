// The six cfgkit objects as built (build/lib/cfgkit-*.o), linked with the
// stand-in base library: the button image read back with gd, the help
// field drawn into a curses window and read back, the guarded opener, the
// deferred message entries, and the checklist and yes/no dialogs on a tmux
// screen through the cfgkit-try tool.
#include "absentnote.h"
#include "objects.h"

#include "testsupport.h"

#include <gd.h>
#include <gdfontmb.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using qntest::shellQuote;
using qntest::TempDir;
using qntest::TmuxSession;

namespace {

// ---- cfgkit-knobimage

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb at(gdImagePtr image, int x, int y) {
    int c = gdImageGetPixel(image, x, y);
    return {gdImageRed(image, c), gdImageGreen(image, c), gdImageBlue(image, c)};
}

const Rgb WHITE{255, 255, 255}, BLACK{0, 0, 0}, GREY{150, 150, 150};

gdImagePtr buttonFor(const char *text) {
    FILE *f = std::tmpfile();
    button_text2gif(text, f);
    std::rewind(f);
    gdImagePtr image = gdImageCreateFromGif(f);
    std::fclose(f);
    return image;
}

TEST(KnobImage, ButtonReadBackWithGd) {
    struct Case {
        const char *text;
        int x;
    } cases[] = {{"X", 46}, {"OK", 43}, {"Apply settings", 1}, {"Save", 36}, {"", 50}};
    for (const Case &c : cases) {
        gdImagePtr image = buttonFor(c.text);
        ASSERT_NE(image, nullptr) << c.text;
        EXPECT_EQ(gdImageSX(image), 100);
        EXPECT_EQ(gdImageSY(image), 30);
        EXPECT_FALSE(gdImageTrueColor(image));
        // The palette in the order allocated.
        ASSERT_GE(gdImageColorsTotal(image), 3);
        EXPECT_EQ((Rgb{gdImageRed(image, 0), gdImageGreen(image, 0), gdImageBlue(image, 0)}), WHITE);
        EXPECT_EQ((Rgb{gdImageRed(image, 1), gdImageGreen(image, 1), gdImageBlue(image, 1)}), BLACK);
        EXPECT_EQ((Rgb{gdImageRed(image, 2), gdImageGreen(image, 2), gdImageBlue(image, 2)}), GREY);
        // Lit from the top left: white on the top and left two lines, black
        // at the bottom and right, grey inside.
        for (int y = 0; y < 30; y++) {
            EXPECT_EQ(at(image, 0, y), WHITE) << y;
            EXPECT_EQ(at(image, 99, y), y == 0 ? WHITE : BLACK) << y;
        }
        EXPECT_EQ(at(image, 50, 0), WHITE);
        EXPECT_EQ(at(image, 50, 1), WHITE);
        EXPECT_EQ(at(image, 1, 5), WHITE);
        EXPECT_EQ(at(image, 50, 29), BLACK);
        EXPECT_EQ(at(image, 50, 28), BLACK);
        EXPECT_EQ(at(image, 98, 15), BLACK);
        EXPECT_EQ(at(image, 50, 5), GREY);

        // The text is gd's medium bold at (x, 10): the inside matches a grey
        // field with just that text drawn on it.
        gdImagePtr expected = gdImageCreate(100, 30);
        gdImageColorAllocate(expected, 150, 150, 150);
        int black = gdImageColorAllocate(expected, 0, 0, 0);
        gdImageString(expected, gdFontGetMediumBold(), c.x, 10,
                      reinterpret_cast<unsigned char *>(const_cast<char *>(c.text)), black);
        int differing = 0;
        for (int y = 2; y < 28; y++)
            for (int x = 2; x < 98; x++)
                differing += !(at(image, x, y) == at(expected, x, y));
        EXPECT_EQ(differing, 0) << c.text;
        gdImageDestroy(expected);
        gdImageDestroy(image);
    }
}

// ---- cfgkit-hintfield

// A curses screen in memory: the windows are read back, nothing is shown.
class CursesScreen : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        screen_ = newterm(const_cast<char *>("xterm"), out_, in_);
        if (!screen_)
            GTEST_SKIP() << "no terminal description for xterm";
        window = newwin(5, 40, 0, 0);
    }
    void TearDown() override {
        if (screen_) {
            delwin(window);
            endwin();
            delscreen(screen_);
        }
        std::fclose(out_);
        std::fclose(in_);
    }
    // The characters of a row, from column x, as text.
    std::string row(int y, int x, int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += static_cast<char>(mvwinch(window, y, x + i) & A_CHARTEXT);
        return s;
    }
    WINDOW *window = nullptr;

private:
    FILE *out_ = nullptr;
    FILE *in_ = nullptr;
    SCREEN *screen_ = nullptr;
};

// Records the list being posted.
class ListedField : public FIELD_STRING_HELP {
public:
    using FIELD_STRING_HELP::FIELD_STRING_HELP;
    int post_list(WINDOW *) override {
        posted++;
        return 7;
    }
    int posted = 0;
};

TEST_F(CursesScreen, HelpFieldDrawsItsMarkAndPostsItsList) {
    std::string value = "eth0";
    ListedField field("Device", value);
    field.setbox(1, 2, 30);
    field.drawtxt(window);
    EXPECT_EQ(row(1, 2, 29), "eth0" + std::string(25, ' '));
    chtype mark = mvwinch(window, 1, 31);
    EXPECT_EQ(mark & (A_CHARTEXT | A_ALTCHARSET), ACS_DARROW & (A_CHARTEXT | A_ALTCHARSET));
    EXPECT_EQ(mark & A_BOLD, attributes[CFGKIT_ATTR_HELP_MARK] & A_BOLD);
    EXPECT_NE(mvwinch(window, 1, 2) & A_UNDERLINE, 0u);  // the base field's own look

    FIELD_MSG msg;
    EXPECT_EQ(field.dokey(window, 24, msg), 7);
    EXPECT_EQ(field.posted, 1);
    // Other keys edit the string as the base field does.
    EXPECT_EQ(field.dokey(window, ':', msg), 0);
    EXPECT_EQ(field.dokey(window, '1', msg), 0);
    EXPECT_EQ(value, "eth0:1");
    EXPECT_EQ(field.dokey(window, KEY_BACKSPACE, msg), 0);
    EXPECT_EQ(value, "eth0:");
}

TEST_F(CursesScreen, ReadOnlyHelpFieldHasNoMarkAndIgnoresItsKey) {
    std::string value = "eth0";
    ListedField field("Device", value);
    field.set_readonly(true);
    field.setbox(2, 0, 30);
    field.drawtxt(window);
    EXPECT_EQ(row(2, 0, 30), "eth0" + std::string(26, ' '));
    EXPECT_EQ(mvwinch(window, 2, 29) & A_ALTCHARSET, 0u);
    FIELD_MSG msg;
    EXPECT_EQ(field.dokey(window, 24, msg), 0);
    EXPECT_EQ(field.posted, 0);
    EXPECT_EQ(field.dokey(window, 'x', msg), -1);
    EXPECT_EQ(value, "eth0");
}

TEST_F(CursesScreen, WithoutAListTheBaseAnswers) {
    std::string value;
    FIELD_STRING_HELP field("Device", value);
    EXPECT_EQ(field.width(), 30);
    FIELD_MSG msg;
    EXPECT_EQ(field.dokey(window, 24, msg), -1);
}

// ---- cfgkit-streamgate

class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "conf";
        qntest::writeFile(path, "x=1\n");
        xconf_fopencfg_bypass(false);
    }
    void TearDown() override {
        xconf_fopencfg_bypass(false);
        cfgkit_steer_privilege(CfgkitPrivilege::Machine);
    }
    // Opens, and closes again; errno of a failure.
    int open(const char *mode) {
        errno = 0;
        FILE *f = xconf_fopencfg(&priv, path.c_str(), mode);
        if (!f)
            return errno;
        std::fclose(f);
        return 0;
    }
    TempDir dir;
    std::string path;
    PRIVILEGE priv{"netconf"};
};

TEST_F(Opener, WritingNeedsThePrivilege) {
    cfgkit_steer_privilege(CfgkitPrivilege::Deny);
    int asked = cfgkit_privilege_asks();
    EXPECT_EQ(open("r"), 0);
    EXPECT_EQ(cfgkit_privilege_asks(), asked);  // reading never asks
    struct Case {
        const char *mode;
    } writing[] = {{"a"}, {"w"}, {"r+"}, {"rb+"}, {"a+"}};
    for (const Case &c : writing) {
        EXPECT_EQ(open(c.mode), EPERM) << c.mode;
        EXPECT_EQ(cfgkit_privilege_asks(), ++asked) << c.mode;
        EXPECT_EQ(cfgkit_privilege_question(), "write the configuration file " + path);
    }
    EXPECT_EQ(qntest::readFile(path), "x=1\n");  // nothing was touched

    cfgkit_steer_privilege(CfgkitPrivilege::Grant);
    FILE *f = xconf_fopencfg(&priv, path.c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs("y=2\n", f);
    std::fclose(f);
    EXPECT_EQ(qntest::readFile(path), "x=1\ny=2\n");
}

TEST_F(Opener, BypassWritesWithoutAsking) {
    cfgkit_steer_privilege(CfgkitPrivilege::Deny);
    EXPECT_TRUE(xconf_fopencfg_bypass(true));
    int asked = cfgkit_privilege_asks();
    EXPECT_EQ(open("w"), 0);
    EXPECT_EQ(open("r+"), 0);
    EXPECT_EQ(cfgkit_privilege_asks(), asked);
    EXPECT_FALSE(xconf_fopencfg_bypass(false));
    EXPECT_EQ(open("w"), EPERM);
}

// A tool started without standard output (`netconf 1>&-`) or error: the
// configuration file must not take the free descriptor, or whatever the
// tool prints afterwards would be written into the file. Each mode, in a
// child that starts so.
TEST_F(Opener, FileNeverTakesAClosedStandardDescriptor) {
    cfgkit_steer_privilege(CfgkitPrivilege::Grant);
    struct Case {
        int closed;
        const char *mode;
        const char *kept;
    } cases[] = {{1, "w", "y=2\n"}, {1, "a", "x=1\ny=2\n"}, {2, "r+", "y=2\n"}, {0, "w", "y=2\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.closed) + " " + c.mode);
        qntest::writeFile(path, "x=1\n");
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(c.closed);
            FILE *f = xconf_fopencfg(&priv, path.c_str(), c.mode);
            if (!f)
                _exit(2);
            // What the tool says next goes to its standard output or error.
            (void)!write(c.closed, "stray\n", 6);
            std::fputs("y=2\n", f);
            _exit(std::fclose(f) == 0 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(qntest::readFile(path), c.kept);
    }
}

TEST_F(Opener, FailuresOfTheFileItself) {
    cfgkit_steer_privilege(CfgkitPrivilege::Grant);
    EXPECT_EQ(xconf_fopencfg(&priv, (dir / "missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(xconf_fopencfg(&priv, nullptr, "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(xconf_fopencfg(&priv, path.c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// ---- cfgkit-absentnote

TEST(AbsentNote, TextIsLookedUpWhenAsked) {
    const char **table = nullptr;  // not loaded yet
    TRANS_NOTLOAD entry(table, 1);
    EXPECT_STREQ(entry.get(), "");
    const char *texts[] = {"zero", "one"};
    table = texts;
    EXPECT_STREQ(entry.get(), "one");
    texts[1] = "eins";  // a table text changed after the entry was made
    EXPECT_STREQ(entry.get(), "eins");
    const char *other[] = {"null", "un"};
    table = other;
    EXPECT_STREQ(entry.get(), "un");
}

// In a child of its own, so that its exit handlers run: entries with static,
// automatic and heap lifetimes, notload_freeall by hand and at exit, and
// entries made after the list was emptied. Nothing is freed twice and
// nothing leaks (the sanitizers would fail the child).
TEST(AbsentNote, FreeAllAndExitFreeOnlyWhatNewMade) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static const char *texts[] = {"a", "b", "c"};
        static const char **table = texts;
        static TRANS_NOTLOAD kept(table, 0);
        TRANS_NOTLOAD *made = new_trans_notload(table, 1);
        {
            TRANS_NOTLOAD scoped(table, 2);  // leaves the list when its scope ends
        }
        bool ok = std::strcmp(made->get(), "b") == 0 && std::strcmp(kept.get(), "a") == 0;
        notload_freeall();
        // The list is empty; new entries register again and go at exit.
        TRANS_NOTLOAD *again = new_trans_notload(table, 2);
        ok = ok && std::strcmp(again->get(), "c") == 0;
        static TRANS_NOTLOAD later(table, 1);
        std::exit(ok ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- cfgkit-ticklist and cfgkit-setupshim on a terminal

// cfgkit-try on a screen; its answer goes to dir/answer (what a program
// prints just before it ends may never reach the captured screen), its
// standard error to dir/err.
TmuxSession::Options tryOn(const std::string &arguments, const TempDir &dir) {
    TmuxSession::Options o;
    o.command = shellQuote(CFGKIT_TRY) + " --answer " + shellQuote(dir / "answer") + " " + arguments + " 2>" +
                shellQuote(dir / "err");
    o.env = {"LANG", "LC_ALL", "LANGUAGE", "TERM=screen"};
    return o;
}

const std::string SERVICES = "4 nfs 'NFS server' ON sshd 'SSH daemon' off cron Cron On";

TEST(CheckList, OnItemsArePreselectedAndReported) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    TmuxSession screen(tryOn("checklist " + SERVICES, dir));
    ASSERT_TRUE(screen.waitFor("Pick the services to start")) << screen.lastScreen();
    std::string shown = screen.lastScreen();
    EXPECT_NE(shown.find("[X] nfs  NFS server"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[ ] sshd  SSH daemon"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[X] cron  Cron"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Services"), std::string::npos) << shown;
    screen.keys({"Enter"});
    EXPECT_EQ(screen.waitExit(), 0);
    EXPECT_EQ(qntest::readFile(dir / "answer"), "result 0\n");
    EXPECT_EQ(qntest::readFile(dir / "err"), "\"nfs\" \"cron\" ");
}

TEST(CheckList, ChangedChoicesAreReportedInItemOrder) {
    QN_REQUIRE_TMUX();
    TempDir dir;
    TmuxSession screen(tryOn("checklist " + SERVICES, dir));
    ASSERT_TRUE(screen.waitFor("[X] cron")) << screen.lastScreen();
    screen.keys({"Down", "Space", "Down", "Space"});
    ASSERT_TRUE(screen.waitFor("[X] sshd")) << screen.lastScreen();
    screen.keys({"Enter"});
    EXPECT_EQ(screen.waitExit(), 0);
    EXPECT_EQ(qntest::readFile(dir / "answer"), "result 0\n");
    EXPECT_EQ(qntest::readFile(dir / "err"), "\"nfs\" \"sshd\" ");
}

TEST(CheckList, CancelledIsSilent) {
    QN_REQUIRE_TMUX();
    struct Case {
        std::vector<std::string> keys;
    } cases[] = {{{"Escape"}}, {{"Tab", "Tab", "Enter"}}};
    for (const Case &c : cases) {
        TempDir dir;
        TmuxSession screen(tryOn("checklist " + SERVICES, dir));
        ASSERT_TRUE(screen.waitFor("[X] cron")) << screen.lastScreen();
        screen.keys(c.keys);
        EXPECT_EQ(screen.waitExit(), 0);
        EXPECT_EQ(qntest::readFile(dir / "answer"), "result 1\n");
        EXPECT_EQ(qntest::readFile(dir / "err"), "");
    }
}

TEST(YesNo, QuestionsWithTheirTableTexts) {
    QN_REQUIRE_TMUX();
    struct Case {
        std::string arguments;
        std::vector<std::string> shows;
        std::vector<std::string> keys;
        std::string answer;
    } cases[] = {
        {"quitwosave", {"Quit without saving", "Some changes were not saved.", "Quit anyway?"}, {"y"}, "yes"},
        {"quitwosave", {"Quit without saving"}, {"Escape"}, "no"},
        {"delok", {"Are you sure?", "Do you really want to delete this record?"}, {"n"}, "no"},
        {"areyousure 'Drop the route?'", {"Are you sure?", "Drop the route?", "< Yes >", "< No >"}, {"Enter"}, "yes"},
        {"yesno Title 'Go on?'", {"Title", "Go on?"}, {"Tab", "Enter"}, "answer 11"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        TmuxSession screen(tryOn(c.arguments, dir));
        for (const std::string &text : c.shows)
            ASSERT_TRUE(screen.waitFor(text)) << c.arguments << "\n" << screen.lastScreen();
        screen.keys(c.keys);
        EXPECT_EQ(screen.waitExit(), 0) << c.arguments;
        EXPECT_EQ(qntest::readFile(dir / "answer"), c.answer + "\n") << c.arguments;
    }
}

}  // namespace
