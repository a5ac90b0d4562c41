// The file-dialog module's 1002 while the server goes on serving: requests
// that arrive while the dialog runs (the harness sends none then), and a
// dialog nobody could answer. Drives the built wsx-pathpick as the server
// does, through messageHandler, with the server's transport recording what
// the module sends.
#include <gtest/gtest.h>

#include <KFileWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "kdynamiclibrary.h"
#include "kfiledialog.h"
#include "pobject.h"
#include "privatehome.h"
#include "serverprotocol.h"
#include "settle.h"
#include "tevocontroller.h"

namespace {

struct Sent {
    int fd;
    int32_t command;
    int32_t windowId;
    QByteArray text;
};

// Longer than any run that ends by itself takes on a busy machine: a dialog
// still up then is one nobody would ever answer.
const int blockedMs = 60000;

class PathpickRun : public ::testing::Test {
protected:
    void SetUp() override {
        QByteArray dir = qgetenv("QN_LIB");
        if (dir.isEmpty())
            dir = WSX_MODULE_DIR;
        void *module = KDynamicLibrary::loadLibrary(QString::fromLocal8Bit(dir + "/wsx-pathpick.so.0"),
                                                   KDynamicLibrary::ResolveNow);
        auto create = reinterpret_cast<CreateWidgetFunction>(
            KDynamicLibrary::getSymbol(module, TEVO_CREATE_WIDGET_SYMBOL));
        ASSERT_NE(create, nullptr) << KDynamicLibrary::last_error->toStdString();
        controller.setTransport([this](int fd, const TevoMessage &m) {
            sent.push_back({fd, m.command, m.windowId, QByteArray(m.cArg, m.cArg ? m.textSize : 0)});
        });
        widgetId id{5, 80};
        WidgetCreateArgs args{&controller, &id, nullptr, nullptr, nullptr};
        p = create(&args);
        controller.registerObject(p);
        dialog = qobject_cast<KFileBaseDialog *>(p->widget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(tree.isValid());
        QFile file(tree.filePath("a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        send(WS_FILEDIALOG_SET_DIR, tree.path().toUtf8());
        send(WS_FILEDIALOG_SET_SELECTION, "a.txt");
        ASSERT_EQ(sent.size(), 2u);
        selected = sent.back().text;
        ASSERT_EQ(selected, QDir(tree.path()).filePath("a.txt").toUtf8());
        sent.clear();
    }
    void TearDown() override {
        delete p.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void send(int32_t command, const QByteArray &text = QByteArray(), int fd = 5, int32_t windowId = 80) {
        QByteArray copy = text;
        TevoMessage m{0, command, windowId, 0, int32_t(copy.size()), text.isNull() ? nullptr : copy.data()};
        p->messageHandler(fd, &m);
    }

    // Sends 1002 and, once the dialog shows, does what a client or user does
    // meanwhile. A dialog still up after the bound is cancelled, so that the
    // test fails instead of blocking. True when 1002 came back by itself.
    bool run(std::function<void()> meanwhile) {
        bool blocked = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            blocked = true;
            if (dialog)
                dialog->reject();
        });
        watchdog.start(blockedMs);
        ShowWatch watch(dialog, std::move(meanwhile));
        send(WS_WIDGET_SHOW, QByteArray(), 9, 82);
        return !blocked;
    }

    // Runs f in the dialog's own event loop once the dialog is shown.
    class ShowWatch : public QObject {
    public:
        ShowWatch(QObject *dialog, std::function<void()> f) : f(std::move(f)) {
            if (dialog)
                dialog->installEventFilter(this);
        }
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Show && f)
                QTimer::singleShot(0, this, std::exchange(f, nullptr));
            return false;
        }

    private:
        std::function<void()> f;
    };

    void clickOk() {
        dialog->fileWidget()->okButton()->click();
    }

    QTemporaryDir tree;
    TevoController controller;
    std::vector<Sent> sent;
    QPointer<PObject> p;
    QPointer<KFileBaseDialog> dialog;
    QByteArray selected;
};

// Only OK chooses a file; the event goes to the dialog's own connection with
// the request's window id, once for each run.
TEST_F(PathpickRun, OkChoosesTheSelection) {
    ASSERT_TRUE(run([this] { clickOk(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fd, 5);
    EXPECT_EQ(sent[0].command, WS_FILEDIALOG_SELECTED);
    EXPECT_EQ(sent[0].windowId, 82);
    EXPECT_EQ(sent[0].text, selected);
}

// A 1002 while the dialog runs starts no second loop and sends nothing: the
// one event comes with the user's answer.
TEST_F(PathpickRun, ARunWhileItRunsSendsNothing) {
    ASSERT_TRUE(run([this] {
        send(WS_WIDGET_SHOW);
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(dialog->isVisible());
        clickOk();
    }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, selected);
}

// Closed otherwise than by OK (the client hides it), the dialog chose
// nothing, whatever its selection was.
TEST_F(PathpickRun, HiddenByTheClientItChoosesNothing) {
    ASSERT_TRUE(run([this] { send(WS_WIDGET_HIDE); }));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().command, WS_FILEDIALOG_SELECTED);
    EXPECT_EQ(sent.back().text, QByteArray(""));
}

// The dialog destroyed while it runs: the event carries no file. The
// P-object destroyed: nothing is sent.
TEST_F(PathpickRun, WhatGoesWhileItRuns) {
    ASSERT_TRUE(run([this] { delete dialog.data(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, QByteArray(""));
    sent.clear();
    auto *other = new KFileDialog(tree.path(), QString(), nullptr, "other", true, true);
    p->setWidget(other);  // which the P-object then takes with it
    dialog = other;
    ASSERT_TRUE(run([this] { delete p.data(); }));
    EXPECT_TRUE(sent.empty());
}

// A dialog nobody can answer is not run: one inside another widget (never
// shown), or a disabled one. The event reports no file at once.
TEST_F(PathpickRun, ADialogNobodyCanAnswerIsNotRun) {
    QWidget page;  // as a tab page that is not shown
    dialog->setParent(&page);
    ASSERT_FALSE(dialog->isWindow());
    ASSERT_TRUE(run([this] { clickOk(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, QByteArray(""));
    sent.clear();

    dialog->setParent(nullptr, Qt::Dialog);
    ASSERT_TRUE(dialog->isWindow());
    dialog->setEnabled(false);
    ASSERT_TRUE(run([this] { clickOk(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, QByteArray(""));
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    if (!usePrivateHome(home))
        return 2;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    wsxSettleEvents();
    return status;
}
