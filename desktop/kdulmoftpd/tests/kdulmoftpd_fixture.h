// Shared set-up of kDulmoFTPD's tests on Qt's offscreen platform: the main
// window with the file choosers answered by the test (a fixture file to
// load, a file of the test's own to save to), every message box recorded
// and answered, and helpers that find, click and photograph widgets.
#ifndef QN_KDULMOFTPD_TESTS_FIXTURE_H
#define QN_KDULMOFTPD_TESTS_FIXTURE_H

#include "ftpaccess.h"
#include "kdesk.h"
#include "kdulmoftpd.h"
#include "kmsgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class EditorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kSetMessageBoxHandler([this](const KMessage &m) {
            boxes << m;
            return answers.isEmpty() ? 1 : answers.takeFirst();
        });
        kSetOpenFileChooser([this](const KFileRequest &) { return openAnswer; });
        kSetSaveFileChooser([this](const KFileRequest &) { return saveAnswer; });
        kSetDirectoryChooser([this](const KFileRequest &r) {
            asked << r;
            return directoryAnswer;
        });
        saveAnswer = dir.path() + "/saved";
    }

    void TearDown() override {
        window.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parentWidget() && w->testAttribute(Qt::WA_DeleteOnClose))
                delete w;
        kSetMessageBoxHandler(nullptr);
        kSetOpenFileChooser(nullptr);
        kSetSaveFileChooser(nullptr);
        kSetDirectoryChooser(nullptr);
    }

    static QString fixture(const char *name) {
        return QString::fromLocal8Bit(qgetenv("KDULMOFTPD_FIXTURES")) + "/" + name;
    }

    static QByteArray slurp(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QString write(const char *name, const QByteArray &text) {
        const QString file = dir.path() + "/" + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return file;
    }

    // The main window, then a file loaded through "Load &other file".
    kDulmoFTPD *open(const QString &file) {
        window = std::make_unique<kDulmoFTPD>();
        loadOther(file);
        return window.get();
    }

    void loadOther(const QString &file) {
        openAnswer = file;
        window->handleMenu(kDulmoFTPD::LoadOther);
    }

    // Saves through "Save o&ther file" and gives the text written.
    QByteArray saveOther() {
        QFile::remove(saveAnswer);
        window->handleMenu(kDulmoFTPD::SaveOther);
        return slurp(saveAnswer);
    }

    // The text of a save that showed no box.
    QByteArray saved() {
        const QByteArray text = saveOther();
        EXPECT_TRUE(boxes.isEmpty()) << lastBox().toStdString();
        return text;
    }

    // The saved text against the expected fixture, byte for byte.
    void expectSaved(const char *expected) { EXPECT_EQ(saved(), slurp(fixture(expected))) << expected; }

    template <class T = QWidget>
    T *find(QWidget *in, const QString &name) {
        T *w = in->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    template <class T = QAbstractButton>
    T *byText(QWidget *in, const QString &text) {
        for (T *w : in->findChildren<T *>())
            if (w->text() == text)
                return w;
        ADD_FAILURE() << "no widget with the text " << text.toStdString();
        return nullptr;
    }

    QWidget *tab(const char *name) { return find(window.get(), name); }

    // The open top-level windows of that class (dialogs), in no order.
    template <class T>
    static QList<T *> dialogs() {
        QList<T *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
                found << d;
        return found;
    }
    // The one open dialog of that class, or null.
    template <class T>
    static T *dialog() {
        return dialogs<T>().value(0, nullptr);
    }

    // The dialog that a button of a tab opened, beside those open before.
    template <class T>
    T *openedBy(QWidget *tab, const char *button) {
        const QList<T *> before = dialogs<T>();
        click(byText<QPushButton>(tab, button));
        for (T *d : dialogs<T>())
            if (!before.contains(d))
                return d;
        ADD_FAILURE() << button << " opened no dialog";
        return nullptr;
    }

    // Clicks a button as the user does (check boxes on their indicator).
    static void click(QAbstractButton *b) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
    }

    // Clicks a list's row.
    static void clickRow(QListWidget *list, int row) {
        ASSERT_NE(list, nullptr);
        ASSERT_LT(row, list->count());
        QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }

    static QStringList rows(QListWidget *list) {
        QStringList texts;
        for (int i = 0; list && i < list->count(); i++)
            texts << list->item(i)->text();
        return texts;
    }
    static QStringList selectedRows(QListWidget *list) {
        QStringList texts;
        for (int i = 0; list && i < list->count(); i++)
            if (list->item(i)->isSelected())
                texts << list->item(i)->text();
        return texts;
    }
    // The first row with that text, -1 when none has it.
    static int rowOf(QListWidget *list, const QString &text) { return rows(list).indexOf(text); }

    // Keeps a picture of the widget beside the test results.
    static void screenshot(QWidget *w, const char *name) {
        const QString where = qEnvironmentVariable("KDULMOFTPD_SCREENSHOTS");
        if (where.isEmpty() || !w)
            return;
        QDir().mkpath(where);
        EXPECT_TRUE(w->grab().save(where + "/" + name + ".png")) << name;
    }

    QString lastBox() const { return boxes.isEmpty() ? QString() : boxes.last().text; }

    QTemporaryDir dir;
    std::unique_ptr<kDulmoFTPD> window;
    QList<KMessage> boxes;
    QList<int> answers;
    QList<KFileRequest> asked;
    QString openAnswer, saveAnswer, directoryAnswer;
};

#endif
