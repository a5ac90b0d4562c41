// The main window: its start, menus, loading and saving, and the help menu.
#include "kdulmoftpd_fixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

namespace {

using Window = EditorTest;

TEST_F(Window, TabsInOrderWithNamesAndLabels) {
    window = std::make_unique<kDulmoFTPD>();
    EXPECT_EQ(window->windowTitle(), QCoreApplication::applicationName());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_GE(window->width(), 640);
    EXPECT_GE(window->height(), 380);
    EXPECT_FALSE(window->windowIcon().isNull());
    auto *tabs = find<QTabWidget>(window.get(), "kDulmoFTPD");
    ASSERT_EQ(tabs->count(), 7);
    const char *names[] = {"User Classes", "Directories", "Security", "Messages", "Logging", "Ratios", "Uploads"};
    const char *labels[] = {"User &Classes", "&Directories", "&Security", "&Messages", "&Logging", "Rat&ios", "&Uploads"};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(tabs->widget(i)->objectName(), names[i]);
        EXPECT_EQ(tabs->tabText(i), labels[i]);
        std::cerr << names[i] << " " << tabs->widget(i)->minimumWidth() << "x" << tabs->widget(i)->minimumHeight() << "\n";
    }
    std::cerr << "bar " << tabs->tabBar()->sizeHint().width() << " window " << window->width() << "x" << window->height() << "\n";
    for (int i = 0; i < 7; i++) {
        tabs->setCurrentIndex(i);
        QString shot = QString("tab-") + names[i];
        shot.replace(QLatin1Char(' '), QLatin1Char('-'));
        screenshot(window.get(), shot.toLower().toLocal8Bit().constData());
    }
}

} // namespace
