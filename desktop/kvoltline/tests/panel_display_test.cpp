// The control panel on a real X display of the test's own (1024 x 768),
// with the desktop libraries' automatic accelerator manager at work as it
// is in the program: once the panel is active, no page, tab or button
// gains or moves a letter, and a letter the texts do not give opens
// nothing. A card text as long as the PCMCIA page takes leaves the panel,
// its buttons among it, on the screen: in this process and as built. Each
// page as the screen shows it is kept.
#include "kinputapplication.h"
#include "panel_launch.h"
#include "process_fixture.h"
#include "xsession.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <X11/Xlib.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace kdesktest;

std::string skipReason;
XSession *session = nullptr;
Display *dpy = nullptr;

const QSize screenSize(1024, 768);

bool until(const std::function<bool()> &condition) { return kdesktest::until(dpy, condition); }

// Lets the events of a moment be handled.
void settle() {
    kdesktest::until(dpy, [] { return false; }, 200);
}


// The window's place on the screen, as the X server has it.
QRect onScreen(Window w) {
    XWindowAttributes a;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(dpy, w, &a) ||
        !XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, a.width, a.height);
}

// A card text of the longest kind the page takes: 255 characters without a
// blank in the first slot, words in the second.
std::string longCards() {
    std::string words;
    while (words.size() < 255)
        words += "Ethernet ";
    return "Socket 0: " + std::string(255, 'W') + "\nSocket 1: " + words.substr(0, 255) + "\n";
}

class PanelOnDisplay : public ProcessTest, protected PanelLaunch {
protected:
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ProcessTest::SetUp();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        mkdir((home + "/.config").c_str(), 0700);
        stab = root + "/stab";
        setenv("QN_PCMCIA_STAB", stab.c_str(), 1);
    }
    void TearDown() override {
        app.reset();
        ProcessTest::TearDown();
        unsetenv("QN_PCMCIA_STAB");
    }
    bool spared(pid_t p) const override { return session->owns(p); }

    KInputApplication &open(const std::vector<std::string> &args) {
        PanelLaunch::open(args);
        app->setTitle("Laptop Control Panels");
        return *app;
    }

    std::string stab;
};

TEST_F(PanelOnDisplay, NoLetterIsAddedOrMovedOnAnyPage) {
    writeFile(stab, "Socket 0: empty\nSocket 1: Ethernet card\n");
    open({});
    KControlDialog *panel = app->getDialog();
    QTabWidget *tabs = panel->tabs();
    const QMap<QString, QString> given = windowTexts(panel);
    ASSERT_TRUE(activateWindow(panel));
    const char *const pages[] = {"battery", "pcmcia", "power", "warning", "critical"};
    for (int i = 0; i < tabs->count(); i++) {
        tabs->setCurrentIndex(i);
        settle();
        EXPECT_TRUE(keepPicture(grab(panel->winId()), "KVOLTLINE_SCREENSHOTS", QString("display-panel-") + pages[i]));
    }
    const QMap<QString, QString> shown = windowTexts(panel);
    for (auto it = given.begin(); it != given.end(); ++it)
        EXPECT_EQ(shown.value(it.key()), it.value()) << it.key().toStdString();

    // Alt+E opens nothing: no text gives the letter. Alt+W, given to
    // "&Warning", comes after it and says when it has been handled.
    tabs->setCurrentIndex(0);
    QList<int> opened;
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [&](int i) { opened << i; });
    ASSERT_TRUE(activateWindow(panel));
    ASSERT_TRUE(xdotool("key --clearmodifiers alt+e alt+w"));
    EXPECT_TRUE(until([&] { return opened.contains(3); })) << "Alt+W did not open the Warning page";
    EXPECT_EQ(opened, QList<int>({3}));
}

TEST_F(PanelOnDisplay, TheLongestCardTextsLeaveThePanelOnTheScreen) {
    writeFile(stab, longCards());
    open({"pcmcia"});
    KControlDialog *panel = app->getDialog();
    ASSERT_TRUE(until([&] { return panel->isVisible() && onScreen(panel->winId()).width() > 0; }));
    settle();
    const QRect screen(QPoint(0, 0), screenSize);
    const QRect window = onScreen(panel->winId());
    EXPECT_TRUE(screen.contains(window)) << window.x() << "," << window.y() << " " << window.width() << "x"
                                         << window.height();
    for (const char *name : {"help", "defaults", "ok", "apply", "cancel"}) {
        auto *b = panel->findChild<QPushButton *>(name);
        ASSERT_NE(b, nullptr) << name;
        const QRect at(b->mapTo(panel, QPoint(0, 0)) + window.topLeft(), b->size());
        EXPECT_TRUE(screen.contains(at)) << name;
    }
    // Each card's whole text is on the page, inside the window.
    for (const char *name : {"card0", "card1"}) {
        auto *card = panel->findChild<QLabel *>(name);
        ASSERT_NE(card, nullptr) << name;
        EXPECT_EQ(card->text().size(), 255) << name;
        EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(QRect(card->mapTo(panel, QPoint(0, 0)), card->size())))
            << name;
    }
    EXPECT_TRUE(keepPicture(grab(panel->winId()), "KVOLTLINE_SCREENSHOTS", "display-panel-pcmcia-long"));
}

TEST_F(PanelOnDisplay, ThePanelAsBuiltFitsTheScreenWithTheLongestCardTexts) {
    writeFile(stab, longCards());
    const pid_t panel = spawn({"pcmcia"});
    Window w = None;
    ASSERT_TRUE(until([&] {
        w = shownWindowOf(dpy, panel, [](Window c) { return nameOf(dpy, c) == "Laptop Control Panels"; });
        return w != None;
    })) << outputOf(panel);
    const QRect window = onScreen(w);
    EXPECT_TRUE(QRect(QPoint(0, 0), screenSize).contains(window))
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Each case makes its own application object on this display.
    XSession display;
    session = &display;
    skipReason = display.start(false, "1024x768x24");
    dpy = display.display();
    if (skipReason.empty() && std::system("command -v xdotool >/dev/null 2>&1") != 0)
        skipReason = "xdotool is not installed";
    return RUN_ALL_TESTS();
}
