// kfolio as built, as a user runs it, on an X display of the test's own:
// with no icon path set and no installed data, the Play/Pause button shows
// the pictures built into the program (the plain one without a player, the
// playing one once the stand-in plays); a title the slave writes as markup
// shows as plain text and leaves the window's width. In this process, on
// the same display: a title with line breaks stays on one line and leaves
// the window's size, and once the window and the preferences are active,
// with the desktop libraries' accelerator manager at work, none of their
// texts gains or moves a letter. Preferences on a full disk are told and
// saved once there is room. The windows are kept as screenshots.
#include "kfolio_fixture.h"
#include "scratchdisk.h"
#include "testsupport.h"
#include "xsession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

inline void PrintTo(const QSize &s, std::ostream *os) { *os << s.width() << "x" << s.height(); }

namespace {

using namespace kdesktest;

std::string skipReason;
std::string mountsReason;
Display *dpy = nullptr;

bool until(const std::function<bool()> &condition) { return kdesktest::until(dpy, condition); }

QImage ownPicture(const char *name) {
    return QImage(QString::fromStdString(qntest::sourcePath("desktop/kfolio/pics/")) + name);
}

QSize sizeOf(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) ? QSize(a.width, a.height) : QSize();
}

// Pixels of a red text, in a window that draws nothing red of its own.
int reddish(const QImage &shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); y++)
        for (int x = 0; x < shot.width(); x++) {
            const QRgb c = shot.pixel(x, y);
            n += qRed(c) > 160 && qGreen(c) < 90 && qBlue(c) < 90;
        }
    return n;
}

// Where a one-coloured picture shows in the shot in any one colour (a
// disabled button draws it greyed): each of its drawn pixels has that
// colour there and none of the others in its square does. The top left
// corner, or (-1, -1) when it shows nowhere.
QPoint findShape(const QImage &shot, const QImage &picture) {
    const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    std::vector<QPoint> drawn, blank;
    for (int y = 0; y < pic.height(); y++)
        for (int x = 0; x < pic.width(); x++) {
            const QRgb c = pic.pixel(x, y);
            (qAlpha(c) == 255 && (c & 0xffffff) != 0xffffff ? drawn : blank).emplace_back(x, y);
        }
    if (drawn.empty())
        return QPoint(-1, -1);
    for (int top = 0; top + pic.height() <= screen.height(); top++)
        for (int left = 0; left + pic.width() <= screen.width(); left++) {
            const QPoint at(left, top);
            const QRgb colour = screen.pixel(at + drawn[0]) & 0xffffff;
            bool shows = true;
            for (const QPoint &p : drawn)
                shows = shows && (screen.pixel(at + p) & 0xffffff) == colour;
            for (const QPoint &p : blank)
                shows = shows && (screen.pixel(at + p) & 0xffffff) != colour;
            if (shows)
                return at;
        }
    return QPoint(-1, -1);
}

class KfolioDisplay : public testing::Test {
protected:
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        const char *standIn = getenv("KFOLIO_STANDIN");
        ASSERT_NE(standIn, nullptr) << "KFOLIO_STANDIN names the stand-in player";
        for (const char *d : {"bin", "music", "home", "config", "share", "run"})
            ASSERT_EQ(mkdir((dir / d).c_str(), 0700), 0) << d;
        for (const char *name : {"sonvex", "tunelo", "loopkeel"})
            ASSERT_EQ(symlink(standIn, (dir / "bin/" + name).c_str()), 0);
    }

    std::vector<std::string> environment(const std::string &title) {
        return {"PATH=" + dir / "bin" + ":" + getenv("PATH"),
                "HOME=" + dir / "home",
                "XDG_CONFIG_HOME=" + dir / "config",
                "XDG_DATA_HOME=" + dir / "share",
                "XDG_DATA_DIRS=" + dir / "share",
                "XDG_RUNTIME_DIR=" + dir / "run",
                "QT_QPA_PLATFORM=xcb",
                "QT_ACCESSIBILITY=0",
                "KFOLIO_STANDIN_LOG=" + dir / "log",
                "KFOLIO_STANDIN_TITLE=" + title,
                "KDESK_ICON_PATH"};
    }

    // The program's window, once it shows; None when it does not.
    static Window windowOf(XProgram &kfolio) {
        Window w = None;
        until([&] {
            w = shownWindowOf(dpy, kfolio.pid(), [](Window c) { return nameOf(dpy, c) == "kfolio"; });
            return w != None;
        });
        return w;
    }

    qntest::TempDir dir;
};

TEST_F(KfolioDisplay, PlayingShowsTheBuiltInPicturesAndAPlainTitle) {
    XProgram kfolio(qntest::binPath("kfolio"), {"song.wav"},
                    environment("<h1>Big</h1><font color=red>red</font>"), dir / "out", dir / "music");
    const Window w = windowOf(kfolio);
    ASSERT_NE(w, None) << kfolio.output();
    ASSERT_TRUE(until([&] { return qntest::readFile(dir / "log").find(" start sonvex") != std::string::npos; }))
        << kfolio.output();

    // The stand-in plays: the playing picture, on a window of its own size.
    const QImage playing = ownPicture("playpause_play.xpm");
    ASSERT_FALSE(playing.isNull());
    QImage shot;
    EXPECT_TRUE(untilPictureShows(dpy, w, playing, shot)) << kfolio.output();
    EXPECT_TRUE(keepPicture(shot, "KFOLIO_SCREENSHOTS", "playing"));
    EXPECT_EQ(sizeOf(w).width(), 225);
    EXPECT_EQ(reddish(shot), 0) << "the title's markup was obeyed";
}

TEST_F(KfolioDisplay, WithoutAPlayerThePlainPictureShows) {
    XProgram kfolio(qntest::binPath("kfolio"), {}, environment(""), dir / "out", dir / "music");
    const Window w = windowOf(kfolio);
    ASSERT_NE(w, None) << kfolio.output();
    const QImage plain = ownPicture("playpause.xbm");
    ASSERT_FALSE(plain.isNull());
    // Without a player the buttons are soon disabled, and draw it greyed.
    QImage shot;
    EXPECT_TRUE(until([&] {
        shot = grab(w);
        return findShape(shot, plain).x() >= 0;
    })) << kfolio.output();
    EXPECT_TRUE(keepPicture(shot, "KFOLIO_SCREENSHOTS", "idle"));
}

// Preferences as built on a disk that cannot take them (a full tmpfs in a
// mount namespace of the test's own): Apply tells the user, twice, the old
// file stays whole, and OK once the disk has room saves and closes.
TEST_F(KfolioDisplay, PreferencesOnAFullDiskAreToldAndSavedOnceThereIsRoom) {
    if (!mountsReason.empty())
        GTEST_SKIP() << mountsReason;
    ScratchDisk disk(dir / "config");
    ASSERT_EQ(disk.error(), "");
    const std::string rc = dir / "config/kfoliorc";
    qntest::writeFile(rc, "MixerCommand=oldmixer\n");
    ASSERT_TRUE(disk.fill());
    XProgram kfolio(qntest::binPath("kfolio"), {}, environment(""), dir / "out", dir / "music");
    const Window w = windowOf(kfolio);
    ASSERT_NE(w, None) << kfolio.output();
    auto shown = [&](const char *name) {
        return shownWindowOf(dpy, kfolio.pid(), [&](Window c) { return nameOf(dpy, c) == name; });
    };
    // Options, Preferences...; keys given before Qt counts the window
    // active are lost, so they are given again until the dialog shows.
    Window prefs = None;
    for (int i = 0; i < 60 && prefs == None; i++) {
        xdotool("windowfocus --sync " + std::to_string(w) + " key --clearmodifiers Escape alt+o p");
        kdesktest::until(dpy, [&] { return (prefs = shown("KFolio Preferences")) != None; }, 1000);
    }
    ASSERT_NE(prefs, None) << kfolio.output();
    auto click = [&](int x) {
        return xdotool("mousemove --window " + std::to_string(prefs) + " " + std::to_string(x) + " 232 click 1");
    };
    const int ok = 90, apply = 180;
    // A new mixer, typed into the Players page's field (right of its label,
    // below the tabs).
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(prefs) +
                        " 200 60 click 1 key --clearmodifiers ctrl+a type newmixer"));
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(click(apply));
        Window box = None;
        ASSERT_TRUE(until([&] { return (box = shown("Error")) != None; }))
            << "no box after Apply " << i + 1 << "; " << kfolio.output() << qntest::readFile(rc);
        // A moment to be painted, for the picture.
        kdesktest::until(dpy, [] { return false; }, 200);
        EXPECT_TRUE(keepPicture(grab(box), "KFOLIO_SCREENSHOTS", "preferences-not-saved"));
        ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(box) + " key Return"));
        ASSERT_TRUE(until([&] { return !viewable(dpy, box); }));
    }
    EXPECT_EQ(qntest::readFile(rc), "MixerCommand=oldmixer\n");
    EXPECT_TRUE(viewable(dpy, prefs));

    ASSERT_TRUE(disk.makeRoom());
    ASSERT_TRUE(click(ok));
    EXPECT_TRUE(until([&] { return !viewable(dpy, prefs); }));
    EXPECT_NE(qntest::readFile(rc).find("MixerCommand=newmixer\n"), std::string::npos) << qntest::readFile(rc);
    EXPECT_TRUE(kfolio.running());
}

// ---- the window in this process

// Lets the events of a moment be handled.
void settle() {
    kdesktest::until(dpy, [] { return false; }, 200);
}

// The slave's side of the window's connection, written from the test.
void publish(KFolioWin *w, uint32_t status, const char *title) {
    char *s = w->statChunk();
    MdSet32(s + MD_STAT_STATUS, status);
    MdSet32(s + MD_STAT_CAPS, 0x1af);
    MdSet32(s + MD_STAT_POSITION, 1);
    MdSet32(s + MD_STAT_LENGTH, 100);
    MdTextSet(s + MD_STAT_TITLE, MD_STAT_TITLE_SIZE, title);
}

class KfolioWindowOnDisplay : public KfolioTest {
protected:
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        KfolioTest::SetUp();
        // The stand-ins first, and xdotool after them.
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }

    // The window as the program makes it, shown and sized on the screen.
    KFolioWin *shownWindow() {
        KFolioWin *w = newWindow();
        w->show();
        EXPECT_TRUE(until([&] { return viewable(dpy, w->winId()) && sizeOf(w->winId()) == w->size(); }));
        return w;
    }
};

TEST_F(KfolioWindowOnDisplay, ATitleWithLineBreaksStaysOnOneLine) {
    // The breaks show as blanks; the window keeps its size on the screen.
    KFolioWin *w = shownWindow();
    const QSize before = w->size();
    auto *title = w->findChild<QLabel *>(QStringLiteral("status3"));
    ASSERT_NE(title, nullptr);
    std::string many;
    for (int i = 0; i < 127; i++)
        many += "x\n";
    const struct {
        const char *name;
        std::string title;
        QString shown;
    } rows[] = {
        {"six lines", "one\ntwo\nthree\nfour\nfive\nsix", "one two three four five six"},
        {"127 lines", many, QString("x ").repeated(127)},
        {"returns, a vertical tab and a form feed", "a\r\nb\vc\fd\re", "a  b c d e"},
        {"one line", "Stand-in", "Stand-in"},
    };
    for (const auto &r : rows) {
        publish(w, MD_STATUS_PLAYING, r.title.c_str());
        w->SlaveStatusQuery();
        // The label's and the window's layouts are done by posted events.
        for (int i = 0; i < 10; i++)
            QCoreApplication::sendPostedEvents();
        EXPECT_EQ(title->text(), r.shown) << r.name;
        EXPECT_EQ(w->size(), before) << r.name << ": " << w->width() << "x" << w->height();
        EXPECT_TRUE(until([&] { return sizeOf(w->winId()) == w->size(); })) << r.name;
        EXPECT_EQ(sizeOf(w->winId()), before) << r.name;
        if (r.title == many) {
            // Once painted: not all of one colour.
            QImage shot;
            EXPECT_TRUE(until([&] {
                shot = grab(w->winId());
                for (int y = 0; y < shot.height(); y++)
                    for (int x = 0; x < shot.width(); x++)
                        if (shot.pixel(x, y) != shot.pixel(0, 0))
                            return true;
                return false;
            }));
            EXPECT_TRUE(keepPicture(shot, "KFOLIO_SCREENSHOTS", "title-of-127-lines"));
        }
    }
}

TEST_F(KfolioWindowOnDisplay, TheWindowAndThePreferencesShowTheirTextsAsGiven) {
    KFolioWin *w = shownWindow();
    const QMap<QString, QString> window = windowTexts(w);
    ASSERT_TRUE(activateWindow(w));
    settle();
    EXPECT_EQ(windowTexts(w), window);

    Preferences *prefs = w->preferences();
    ASSERT_NE(prefs, nullptr);
    const QMap<QString, QString> given = windowTexts(prefs);
    w->showOpts();
    ASSERT_TRUE(activateWindow(prefs));
    for (int i = 0; i < prefs->tabs->count(); i++) {
        prefs->tabs->setCurrentIndex(i);
        settle();
        EXPECT_TRUE(keepPicture(grab(prefs->winId()), "KFOLIO_SCREENSHOTS", QString("display-preferences-%1").arg(i)));
    }
    const QMap<QString, QString> shown = windowTexts(prefs);
    for (auto it = given.begin(); it != given.end(); ++it)
        EXPECT_EQ(shown.value(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(KfolioWindowOnDisplay, AMessageBoxShowsItsButtonAsGiven) {
    // The desktop's own box, as the program shows it: "OK" gains no letter
    // once the box is active.
    KFolioWin *w = shownWindow();
    kSetMessageBoxHandler(nullptr);
    w->preferences()->mixerCommand.clear();
    QStringList seen;
    // The box is looked for while it runs; it is read once active, then
    // closed.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget *box = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == "KMsgBox" && t->isVisible())
                box = t;
        if (!box)
            return;
        look.stop();
        if (activateWindow(box)) {
            settle();
            for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
                seen << b->text();
        }
        box->close();
    });
    look.start(20);
    w->launchMixer();
    EXPECT_EQ(seen, QStringList({"OK"}));
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread starts: a process with threads cannot have a mount
    // namespace of its own.
    mountsReason = privateMounts();
    return runDisplayTests(argc, argv, false, "640x480x24", skipReason, dpy);
}
