// kDulmoFTPD's window and dialogs on a real X display of the test's own,
// driven by keys sent with xdotool, with the desktop libraries' automatic
// accelerator manager at work as it is in the program: no text of the
// window, on any tab, or of a dialog has its letter moved once the window
// is active, and Return or keypad Enter typed into a dialog presses its
// "&OK"; a named pipe chosen from the File menu is refused at once; a
// long name refused for its blank shows where the blank is. Each tab as
// the screen shows it is kept.
#include "ftpwidgets.h"
#include "kdulmoftpd_fixture.h"
#include "pipe_guard.h"
#include "ratios.h"
#include "security.h"
#include "xsession.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QTemporaryDir>

namespace {

using namespace kdesktest;

std::string skipReason;
Display *dpy = nullptr;

bool until(const std::function<bool()> &condition) { return kdesktest::until(dpy, condition); }

// Lets the events of a moment be handled.
void settle() {
    kdesktest::until(dpy, [] { return false; }, 200);
}

std::string id(QWidget *w) { return std::to_string(w->winId()); }

// Every text with an accelerator letter in the window.
QMap<QString, QString> lettered(QWidget *window) {
    QMap<QString, QString> texts = windowTexts(window);
    for (auto it = texts.begin(); it != texts.end();)
        it = it.value().contains(QLatin1Char('&')) ? std::next(it) : texts.erase(it);
    return texts;
}

class OnDisplay : public EditorTest {
protected:
    void SetUp() override {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        EditorTest::SetUp();
    }
};

TEST_F(OnDisplay, NoLetterMovesOnAnyTab) {
    open(write("empty", ""));
    const QMap<QString, QString> given = lettered(window.get());
    ASSERT_FALSE(given.isEmpty());
    ASSERT_TRUE(activateWindow(window.get()));
    auto *tabs = find<QTabWidget>(window.get(), "kDulmoFTPD");
    // Each page shown on the active window, as the screen shows it.
    const char *const names[] = {"user-classes", "directories", "security", "messages",
                                 "logging",      "ratios",      "uploads"};
    for (int i = 0; i < 7; i++) {
        tabs->setCurrentIndex(i);
        settle();
        EXPECT_TRUE(keepPicture(grab(window->winId()), "KDULMOFTPD_SCREENSHOTS", QString("display-tab-") + names[i]));
    }
    EXPECT_EQ(lettered(window.get()), given);
    // A tab's letter brings it up.
    tabs->setCurrentIndex(0);
    ASSERT_TRUE(xdotool("key --clearmodifiers alt+s"));
    EXPECT_TRUE(until([&] { return tabs->currentIndex() == 2; })) << tabs->currentIndex();
}

TEST_F(OnDisplay, ReturnOrEnterTypedIntoADialogPressesOk) {
    open(write("empty", ""));
    ASSERT_TRUE(activateWindow(window.get()));
    const struct {
        const char *tabKey, *buttonKey, *typed, *key, *row;
    } cases[] = {
        {"alt+s", "alt+a", "/etc/zz", "Return", "/etc/zz"},
        {"alt+m", "alt+e", ".msg", "KP_Enter", ".msg (login)"},
    };
    for (const auto &r : cases) {
        ASSERT_TRUE(activateWindow(window.get()));
        const QWidgetList before = QApplication::topLevelWidgets();
        ASSERT_TRUE(xdotool(std::string("key --clearmodifiers ") + r.tabKey + " " + r.buttonKey));
        QWidget *d = nullptr;
        ASSERT_TRUE(until([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (!before.contains(w) && w->isVisible() && w->testAttribute(Qt::WA_DeleteOnClose))
                    d = w;
            return d != nullptr;
        })) << r.buttonKey << " opened no dialog";
        const QMap<QString, QString> given = lettered(d);
        QPointer<QWidget> open(d);
        ASSERT_TRUE(activateWindow(d));
        // A click into the dialog's first field, then the text.
        QLineEdit *field = d->findChild<QLineEdit *>();
        const QPoint at = field->mapTo(d, field->rect().center());
        ASSERT_TRUE(xdotool("mousemove --window " + id(d) + " " + std::to_string(at.x()) + " " +
                            std::to_string(at.y()) + " click 1"));
        EXPECT_TRUE(until([&] { return field->hasFocus(); }));
        ASSERT_TRUE(xdotool(std::string("type --delay 20 ") + r.typed));
        EXPECT_TRUE(until([&] { return field->text() == r.typed; }));
        EXPECT_EQ(lettered(d), given);
        ASSERT_TRUE(xdotool(std::string("key --clearmodifiers ") + r.key));
        EXPECT_TRUE(until([&] { return open.isNull() || !open->isVisible(); })) << r.key << " left the dialog open";
        QStringList shown;
        for (ListBox *list : window->findChildren<ListBox *>())
            shown << rows(list);
        EXPECT_TRUE(shown.contains(r.row)) << r.row;
    }
}

TEST_F(OnDisplay, ANamedPipeChosenFromTheFileMenuIsRefusedAtOnce) {
    // Nobody opens the pipe's other end: the window never waits for it.
    // The load and the save are each refused with an Error box naming the
    // pipe, and the model is the one loaded before.
    open(write("start", "banner /kept\n"));
    ASSERT_TRUE(activateWindow(window.get()));
    auto fileMenuShows = [this] {
        for (QMenu *m : window->findChildren<QMenu *>())
            if (m->isVisible())
                return true;
        return false;
    };
    const struct {
        const char *pipe, *key;
        int peer;
        QString *answer;
        QString text;
    } cases[] = {
        {"in", "o", O_WRONLY, &openAnswer,
         "The file was not loaded:\n\"" + dir.path() + "/in\" is not a regular file"},
        {"out", "t", O_RDONLY, &saveAnswer,
         "An error occured while trying to save.\nCannot write \"" + dir.path() + "/out\": not a regular file"},
    };
    for (const auto &c : cases) {
        PipeGuard pipe((dir.path() + "/" + c.pipe).toStdString(), c.peer);
        ASSERT_TRUE(pipe.made());
        *c.answer = dir.path() + "/" + c.pipe;
        boxes.clear();
        ASSERT_TRUE(xdotool("key --clearmodifiers alt+f"));
        ASSERT_TRUE(until(fileMenuShows));
        ASSERT_TRUE(xdotool(std::string("key --clearmodifiers ") + c.key));
        EXPECT_TRUE(until([&] { return !boxes.isEmpty(); })) << c.pipe;
        pipe.release();
        EXPECT_FALSE(pipe.waited()) << "the window waited on the pipe " << c.pipe;
        ASSERT_EQ(boxes.size(), 1) << c.pipe;
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].text, c.text);
    }
    saveAnswer = dir.path() + "/saved";
    EXPECT_TRUE(saveOther().contains("\nbanner /kept\n"));
}

TEST_F(OnDisplay, ALongNameRefusedForItsBlankShowsWhereTheBlankIs) {
    // The desktop's own box cuts a line too wide for it in its middle: the
    // blank in the middle of a long name stays shown, with its place.
    const QByteArray name = "/" + QByteArray(150, 'a') + " " + QByteArray(150, 'b');
    open(write("long", ""));
    window->model()->noretrieveList.append(name.constData());
    kSetMessageBoxHandler(nullptr);
    QStringList shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == "KMsgBox" && t->isVisible()) {
                look.stop();
                settle();
                EXPECT_TRUE(keepPicture(grab(t->winId()), "KDULMOFTPD_SCREENSHOTS", "not-saved-long-name"));
                // What the labels show, as cut for the box.
                for (QLabel *l : t->findChildren<QLabel *>())
                    shown << l->text();
                t->close();
            }
    });
    look.start(20);
    saveOther();
    EXPECT_TRUE(shown.join('\n').contains(
        "The blank is character 152 of 302: \"...aaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb...\"."))
        << shown.join('\n').toStdString();
}

} // namespace

int main(int argc, char **argv) {
    // The desktop libraries read their settings from a home of our own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("kDulmoFTPD"));
    // Room for the whole window on the screen, which is what a grab shows.
    return runDisplayTests(argc, argv, false, "1024x768x24", skipReason, dpy);
}
