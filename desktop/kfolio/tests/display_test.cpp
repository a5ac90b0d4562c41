// kfolio as built, as a user runs it, on an X display of the test's own:
// with no icon path set and no installed data, the Play/Pause button shows
// the pictures built into the program (the plain one without a player, the
// playing one once the stand-in plays); a title the slave writes as markup
// shows as plain text and leaves the window's width. The windows are kept
// as screenshots.
#include "testsupport.h"
#include "xsession.h"

#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

using namespace kdesktest;

std::string skipReason;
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

// Where a one-colour picture (a bitmap) shows in any single colour: the
// style draws a disabled button's picture grey, an enabled one's black. Every
// set pixel has that colour and no clear pixel of the picture's box has it,
// so only the picture's own shape matches.
QPoint findShape(const QImage &shot, const QImage &bitmap) {
    const QImage pic = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    std::vector<QPoint> set, clear;
    for (int y = 0; y < pic.height(); y++)
        for (int x = 0; x < pic.width(); x++) {
            const QRgb c = pic.pixel(x, y);
            (qAlpha(c) == 255 && (c & 0xffffff) != 0xffffff ? set : clear).emplace_back(x, y);
        }
    if (set.empty())
        return QPoint(-1, -1);
    for (int top = 0; top + pic.height() <= screen.height(); top++)
        for (int left = 0; left + pic.width() <= screen.width(); left++) {
            const QPoint at(left, top);
            const QRgb colour = screen.pixel(at + set.front()) & 0xffffff;
            auto is = [&](const QPoint &p) { return (screen.pixel(at + p) & 0xffffff) == colour; };
            if (std::all_of(set.begin(), set.end(), is) && std::none_of(clear.begin(), clear.end(), is))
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
    // Without a player nothing can be done, so the button is disabled once
    // the first status poll has run; its picture shows either way.
    QImage shot;
    EXPECT_TRUE(until([&] {
        shot = grab(w);
        return findShape(shot, plain).x() >= 0;
    })) << kfolio.output();
    EXPECT_TRUE(keepPicture(shot, "KFOLIO_SCREENSHOTS", "idle"));
}

} // namespace

int main(int argc, char **argv) { return runDisplayTests(argc, argv, false, "640x480x24", skipReason, dpy); }
