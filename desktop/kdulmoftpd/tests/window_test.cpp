// The main window: its tabs, menus, loading and saving, and the help menu.
#include "ftpwidgets.h"
#include "inputctl.h"
#include "kdeskhelp.h"
#include "kdulmoftpd_fixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>

namespace {

using Window = EditorTest;

TEST_F(Window, TabsInOrderWithNamesAndLabels) {
    window = std::make_unique<kDulmoFTPD>();
    EXPECT_EQ(window->windowTitle(), QCoreApplication::applicationName());
    // Fixed, and larger than 640 x 380 only where the texts need it.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_GE(window->width(), 640);
    EXPECT_GE(window->height(), 380);
    EXPECT_FALSE(window->windowIcon().isNull());
    auto *tabs = find<QTabWidget>(window.get(), "kDulmoFTPD");
    auto *bar = window->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(tabs->y(), bar->height());
    EXPECT_EQ(tabs->width(), window->width());
    EXPECT_EQ(tabs->height(), window->height() - bar->height());
    ASSERT_EQ(tabs->count(), 7);
    const char *names[] = {"User Classes", "Directories", "Security", "Messages", "Logging", "Ratios", "Uploads"};
    const char *labels[] = {"User &Classes", "&Directories", "&Security", "&Messages", "&Logging", "Rat&ios", "&Uploads"};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(tabs->widget(i)->objectName(), names[i]);
        EXPECT_EQ(tabs->tabText(i), labels[i]);
    }
    for (int i = 0; i < 7; i++) {
        tabs->setCurrentIndex(i);
        // Every tab fits in the room the window leaves it: its minimum is
        // what its texts need (a page is never made smaller than that, so
        // it is its room that shows whether it is cut off).
        QWidget *page = tabs->widget(i);
        EXPECT_LE(page->minimumWidth(), page->parentWidget()->width()) << names[i];
        EXPECT_LE(page->minimumHeight(), page->parentWidget()->height()) << names[i];
        QString shot = QString("tab-") + names[i];
        shot.replace(QLatin1Char(' '), QLatin1Char('-'));
        screenshot(window.get(), shot.toLower().toLocal8Bit().constData());
    }
}

TEST_F(Window, MenusWithTheirItems) {
    window = std::make_unique<kDulmoFTPD>();
    auto *bar = window->findChild<QMenuBar *>();
    QStringList top;
    for (QAction *a : bar->actions())
        top << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(top, QStringList({"&File", "-", "&Help"}));
    QMenu *file = bar->actions()[0]->menu();
    QStringList items;
    for (QAction *a : file->actions())
        items << (a->isSeparator() ? QString("-") : a->text() + "=" + a->data().toString());
    EXPECT_EQ(items, QStringList({"&Load /etc/ftpaccess=1", "Load &other file=2", "-", "&Save /etc/ftpaccess=3",
                                  "Save o&ther file=4", "-", "&Quit=5"}));

    // The help menu's about box and help, through their seams.
    QStringList helped;
    kSetHelpInvoker([&](const QString &, const QString &app) { helped << app; });
    QMenu *help = bar->actions()[2]->menu();
    QAction *about = nullptr;
    for (QAction *a : help->actions())
        if (a->isVisible() && a->text().startsWith("&About") && !a->text().contains("KDE") &&
            !a->text().contains("Qt"))
            about = a;
    ASSERT_NE(about, nullptr);
    about->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "About " + QCoreApplication::applicationName());
    EXPECT_TRUE(boxes[0].text.startsWith("kDulmoFTPD - the KDE DulmoFTPD configurator\n"));
    help->actions()[0]->trigger();
    EXPECT_EQ(helped, QStringList({QCoreApplication::applicationName()}));
    kSetHelpInvoker(nullptr);
}

TEST_F(Window, LoadingRefillsTheTabsEvenWhenItFails) {
    open(fixture("messages.ftpaccess"));
    auto *banner = find<InputFileCtl>(tab("Messages"), "Banner");
    banner->setText("/edited");
    // A file that cannot be read: no message, the model as it was, the
    // edits in the tabs dropped.
    loadOther(dir.path() + "/no-such-file");
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(banner->text(), "/etc/ftpbanner");
    EXPECT_STREQ(window->model()->banner, "/etc/ftpbanner");
    // Another file replaces everything.
    loadOther(fixture("security.ftpaccess"));
    EXPECT_EQ(banner->text(), "");
    EXPECT_EQ(window->model()->noretrieveList.count(), 4u);
}

TEST_F(Window, WhatALoadCannotTakeIsToldAtOnce) {
    // More upload rules than the editor keeps: one box says how many will
    // not be kept; the first 1024 are there.
    QByteArray rules;
    for (int i = 0; i < 1030; i++)
        rules += "upload /home/ftp /in" + QByteArray::number(i) + " yes\n";
    open(write("many", rules));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].buttons, QStringList({"&Close"}));
    EXPECT_EQ(boxes[0].text, "The file holds 6 upload rules beyond the 1024 this editor keeps: they are not shown, "
                             "and a save will not write them.");
    EXPECT_EQ(find<ListBox>(tab("Uploads"), "Uploadlist")->count(), 1024);
    boxes.clear();
    loadOther(write("few", "upload /home/ftp /in yes\n"));
    EXPECT_TRUE(boxes.isEmpty());

    // A line beyond the bound (a wrong file) is refused with the line
    // named; a device (one without end among them) is no file to load.
    // The model is as it was.
    const struct {
        QString file, reason;
    } refused[] = {
        {write("long", "banner /b\nhostname " + QByteArray(ftpaccess::maxLineLength, 'x') + "\n"),
         "line 2 is longer than 1048576 bytes"},
        {"/dev/zero", "\"/dev/zero\" is not a regular file"},
    };
    for (const auto &r : refused) {
        boxes.clear();
        loadOther(r.file);
        ASSERT_EQ(boxes.size(), 1) << r.file.toStdString();
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].text, "The file was not loaded:\n" + r.reason);
        EXPECT_STREQ(window->model()->firstUpload()->directory, "/in");
        EXPECT_EQ(window->model()->banner.get(), nullptr);
    }
}

TEST_F(Window, CancelledChoosersDoNothing) {
    open(fixture("messages.ftpaccess"));
    auto *banner = find<InputFileCtl>(tab("Messages"), "Banner");
    banner->setText("/edited");
    openAnswer = "";
    window->handleMenu(kDulmoFTPD::LoadOther);
    EXPECT_EQ(banner->text(), "/edited");
    saveAnswer = "";
    window->handleMenu(kDulmoFTPD::SaveOther);
    // Not even the tabs' contents reached the model.
    EXPECT_STREQ(window->model()->banner, "/etc/ftpbanner");
    window->handleMenu(0);
    window->handleMenu(99);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(Window, AFailedSaveShowsOneErrorBox) {
    open(fixture("messages.ftpaccess"));
    auto *banner = find<InputFileCtl>(tab("Messages"), "Banner");
    banner->setText("/edited");
    saveAnswer = dir.path() + "/no/such/directory/ftpaccess";
    window->handleMenu(kDulmoFTPD::SaveOther);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].kind, KMsgInformation);
    EXPECT_EQ(boxes[0].buttons, QStringList({"&Close"}));
    EXPECT_TRUE(boxes[0].text.startsWith("An error occured while trying to save.\nCannot create "))
        << lastBox().toStdString();
    // The tabs and the model keep what was edited, to be saved elsewhere.
    EXPECT_EQ(banner->text(), "/edited");
    EXPECT_STREQ(window->model()->banner, "/edited");
    boxes.clear();
    saveAnswer = dir.path() + "/elsewhere";
    EXPECT_TRUE(saveOther().contains("\nbanner /edited\n"));
    EXPECT_TRUE(boxes.isEmpty());
}

// Runs the event loop until the program quits; a guard ends a loop that
// would never end (it measures no speed).
int runUntilQuit(const std::function<void()> &action) {
    bool hung = false;
    QTimer::singleShot(0, action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        hung = true;
        QCoreApplication::exit(2);
    });
    guard.start(120000);
    const int status = QApplication::exec();
    EXPECT_FALSE(hung);
    return status;
}

TEST_F(Window, ClosingTheWindowOrQuitEndsTheProgram) {
    // A dialog stays open, so the main window is not the last window.
    for (int how : {0, int(kDulmoFTPD::Quit)}) {
        window = std::make_unique<kDulmoFTPD>();
        click(byText<QPushButton>(tab("User Classes"), "Add &class"));
        EXPECT_EQ(runUntilQuit([&] { how ? window->handleMenu(how) : (void)window->close(); }), 0) << how;
    }
}

} // namespace
