// The desktop layer's dialogs: the message box and the three file choosers
// as real dialogs on Qt's offscreen platform (answered by pressing their
// buttons) and through the stand-ins tests put in their place, and the
// standard help menu.
#include "kdesk.h"
#include "kdeskhelp.h"
#include "kmsgbox.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Runs `answer` on the modal dialog that the next call opens, once it
// shows; a dialog answered before may linger a moment and is passed over.
void whenModal(std::function<void(QWidget *)> answer) {
    // Shared by every call, so that a dialog still closing from the row before is not answered
    // twice. QPointer turns null when its dialog is deleted, so a new dialog at the same address
    // is not taken for the old one.
    static QList<QPointer<QWidget>> answered;
    auto *timer = new QTimer;
    // The call under test blocks in the dialog's own event loop, and this timer fires inside that
    // loop. That is why whenModal has to come before the call that opens the dialog.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || answered.contains(w))
            return;
        // Marked and stopped before answering: the answer may run events itself, and a further
        // tick would then call it again. The timer goes by deleteLater because this code runs
        // inside its own signal.
        answered << w;
        timer->stop();
        timer->deleteLater();
        answer(w);
    });
    timer->start(20);
}

// Types a name into a file dialog as a user does: selecting it by name
// would wait for the dialog's listing, which comes a moment later.
void typeName(QFileDialog *d, const QString &name) {
    // The object name Qt gives the name field of its own file dialog; a native dialog has no such
    // child, hence the attribute set in the chooser test.
    auto *edit = d->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Texts keep their "&" marks, so they compare directly with the labels passed in. The order is
// that of the child objects, not of the buttons on screen.
QStringList buttonTexts(QWidget *w) {
    QStringList texts;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        texts << b->text();
    return texts;
}

// The text must match in full; one matching label is enough, whatever other labels the box holds.
bool showsLabel(QWidget *w, const QString &text) {
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text() == text)
            return true;
    return false;
}

TEST(KDeskMessageBox, RealBoxShowsCaptionTextAndButtonsAndAnswersThePressedOne) {
    // Buttons count from 1, and the answer is that same number: press 2 in {"&Yes", "&No"} clicks
    // buttons[1], "&No", and 2 is expected. Escape on a single "&Close" is expected to give 0,
    // which tells it from pressing the button.
    struct Row {
        QStringList buttons;
        int press;  // 0: Escape
        int answer;
    } rows[] = {
        {{"&Close"}, 1, 1},
        {{"&Yes", "&No"}, 2, 2},
        {{"&Yes", "&No"}, 1, 1},
        {{"One", "Two", "Three"}, 3, 3},
        {{"&Close"}, 0, 0},
    };
    for (const Row &r : rows) {
        QStringList seen;
        QString caption;
        bool label = false;
        // Capturing locals by reference works because kMessageBox returns only after the box has
        // been answered, so they are filled before the checks below read them.
        whenModal([&](QWidget *w) {
            caption = w->windowTitle();
            seen = buttonTexts(w);
            label = showsLabel(w, "Something went wrong.");
            if (r.press == 0) {
                QTest::keyClick(w, Qt::Key_Escape);
                return;
            }
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->text() == r.buttons[r.press - 1])
                    b->click();
        });
        int got = kMessageBox(nullptr, "Error", "Something went wrong.", KMsgExclamation, r.buttons);
        EXPECT_EQ(got, r.answer) << r.buttons.join('/').toStdString() << " press " << r.press;
        EXPECT_EQ(caption, "Error");
        EXPECT_TRUE(label);
        QStringList want = r.buttons;
        // A style may arrange the buttons in an order of its own, so both lists are sorted and
        // only the set of labels counts.
        seen.sort();
        want.sort();
        EXPECT_EQ(seen, want);
    }
}

// With a handler set no box opens, so these calls return at once and need no whenModal.
TEST(KDeskMessageBox, HandlerSeesEveryRequestAndAnswers) {
    QList<KMessage> calls;
    int answer = 1;
    // `answer` is captured by reference, so the change further down takes effect without setting
    // the handler again: 1 makes kYesNo true, 2 makes it false.
    kSetMessageBoxHandler([&](const KMessage &m) {
        calls << m;
        return answer;
    });
    QWidget parent;
    kMessage(&parent, "Error", "An error.", KMsgExclamation, "&Close");
    EXPECT_TRUE(kYesNo(nullptr, "Error", "Assume?"));
    answer = 2;
    EXPECT_FALSE(kYesNo(nullptr, "Error", "Assume?", "Ja", "Nein"));
    // The handler refers to this test's locals, so it is taken out before they go and before an
    // ASSERT can leave the test early.
    kSetMessageBoxHandler(nullptr);

    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].parent, &parent);
    EXPECT_EQ(calls[0].caption, "Error");
    EXPECT_EQ(calls[0].text, "An error.");
    EXPECT_EQ(calls[0].kind, KMsgExclamation);
    EXPECT_EQ(calls[0].buttons, QStringList({"&Close"}));
    EXPECT_EQ(calls[1].kind, KMsgQuestion);
    // No labels were given for this question, so these are the defaults; the next call shows that
    // given labels replace both.
    EXPECT_EQ(calls[1].buttons, QStringList({"&Yes", "&No"}));
    EXPECT_EQ(calls[2].buttons, QStringList({"Ja", "Nein"}));
}

// Each chooser is run once accepted and once rejected with the same name typed in, so the empty
// answer comes from the rejection and not from an empty field.
TEST(KDeskChoosers, RealDialogsAnswerTheChosenName) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/chosen.wav";
    QDir().mkpath(dir.path() + "/sub");
    // Qt's own dialogs, so that they can be answered here.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    struct Row {
        std::function<QString()> ask;
        QString select;
        bool accept;
        QString want;
    } rows[] = {
        {[&] { return kGetSaveFileName(dir.path()); }, file, true, file},
        {[&] { return kGetSaveFileName(dir.path()); }, file, false, QString()},
        {[&] { return kGetExistingDirectory(dir.path()); }, dir.path() + "/sub", true, dir.path() + "/sub"},
        {[&] { return kGetExistingDirectory(dir.path()); }, dir.path() + "/sub", false, QString()},
    };
    for (const Row &r : rows) {
        whenModal([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(d, nullptr);
            typeName(d, r.select);
            // QFileDialog's accept() is protected, so it is called by name through the
            // meta-object; reject() is public.
            if (r.accept)
                QMetaObject::invokeMethod(d, "accept");
            else
                d->reject();
        });
        EXPECT_EQ(r.ask(), r.want) << r.select.toStdString();
    }
    // Created only now: an open dialog needs a file that exists, while the save rows above ran
    // without one, so no question about overwriting could come between.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    whenModal([&](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(d, nullptr);
        // Checked while the dialog is open, as the filter cannot be seen in the returned name.
        EXPECT_EQ(d->nameFilters(), QStringList({"*.wav"}));
        typeName(d, file);
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(kGetOpenFileName(dir.path(), "*.wav"), file);
    // The attribute belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
}

TEST(KDeskChoosers, StandInsSeeWhatWasAsked) {
    QList<KFileRequest> asked;
    // One function serves all three choosers, so the order and the kinds in `asked` show that each
    // call reached the right one.
    auto standIn = [&](const KFileRequest &r) {
        asked << r;
        return QString("/picked");
    };
    kSetOpenFileChooser(standIn);
    kSetSaveFileChooser(standIn);
    kSetDirectoryChooser(standIn);
    QWidget parent;
    EXPECT_EQ(kGetOpenFileName(QString(), "*.wav"), "/picked");
    EXPECT_EQ(kGetSaveFileName(), "/picked");
    EXPECT_EQ(kGetExistingDirectory(".", &parent), "/picked");
    kSetOpenFileChooser(nullptr);
    kSetSaveFileChooser(nullptr);
    kSetDirectoryChooser(nullptr);

    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].kind, KFileRequest::OpenFile);
    EXPECT_EQ(asked[0].filter, "*.wav");
    EXPECT_EQ(asked[0].parent, nullptr);
    EXPECT_EQ(asked[1].kind, KFileRequest::SaveFile);
    EXPECT_EQ(asked[1].start, QString());
    EXPECT_EQ(asked[2].kind, KFileRequest::Directory);
    EXPECT_EQ(asked[2].start, ".");
    EXPECT_EQ(asked[2].parent, &parent);
}

TEST(KDeskHelp, StandardMenuWithAboutBoxAndHelpSeam) {
    QList<KMessage> boxes;
    // Answers 1 at once, so that triggering the About entry below does not wait in a real box.
    kSetMessageBoxHandler([&](const KMessage &m) {
        boxes << m;
        return 1;
    });
    QStringList helped;
    kSetHelpInvoker([&](const QString &anchor, const QString &app) { helped << app + "#" + anchor; });

    QWidget window;
    QMenu *menu = kHelpMenu(&window, true, "The tester\nby us");
    // Hidden entries and separators are left out, so an index into `visible` need not be the same
    // index in menu->actions().
    QStringList visible;
    for (QAction *a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            visible << a->text();
    const QString app = QCoreApplication::applicationName();
    ASSERT_EQ(visible.size(), 4) << visible.join('|').toStdString();
    // Either wording of the first entry is accepted; the order of the four is fixed.
    EXPECT_TRUE(visible[0].contains("Handbook") || visible[0].contains("Contents")) << visible[0].toStdString();
    EXPECT_TRUE(visible[1].contains("About")) << visible[1].toStdString();
    EXPECT_TRUE(visible[2].contains("KDE")) << visible[2].toStdString();
    EXPECT_EQ(visible[3], "About &Qt...");

    menu->actions()[0]->trigger();
    // The anchor is empty for the menu's own help entry, so app + "#" + anchor ends in "#".
    EXPECT_EQ(helped, QStringList({app + "#"}));
    // Found by its text rather than by index, since the positions in the two lists can differ.
    for (QAction *a : menu->actions())
        if (a->isVisible() && a->text() == visible[1])
            a->trigger();
    ASSERT_EQ(boxes.size(), 1);
    // The caption is built from the application's name, while the text is the one passed to
    // kHelpMenu, its line break kept.
    EXPECT_EQ(boxes[0].caption, "About " + app);
    EXPECT_EQ(boxes[0].text, "The tester\nby us");
    EXPECT_EQ(boxes[0].kind, KMsgInformation);
    EXPECT_EQ(boxes[0].buttons, QStringList({"&OK"}));
    kSetMessageBoxHandler(nullptr);
    kSetHelpInvoker(nullptr);
}

} // namespace
