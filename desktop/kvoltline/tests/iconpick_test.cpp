// Icons picked through the Battery page's icon buttons: a theme icon is
// kept as its file's path, so the button, the saved setting and the monitor
// all show it; the three buttons stand in one column.
#include "kiconloaderbutton.h"
#include "monitor_fixture.h"

#include <QDir>
#include <QTest>

namespace {

class IconPick : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        // An icon theme of the test's own, and the icon loader's cache beside
        // it; set before the icon loader first runs in this process.
        const QString data = dir.path() + "/data";
        theme = data + "/icons/hicolor";
        QDir().mkpath(theme + "/48x48/apps");
        writeFile(theme + "/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                                          "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::white);
        ASSERT_TRUE(icon.save(theme + "/48x48/apps/qn-picked-battery.png"));
        qputenv("XDG_DATA_DIRS", data.toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir.path() + "/home-data").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toLocal8Bit());
    }
    void TearDown() override {
        kSetIconChooser(nullptr);
        MonitorTest::TearDown();
    }
    QString theme;
};

KIconLoaderButton *button(QWidget *page, const char *name) {
    auto *b = page->findChild<KIconLoaderButton *>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
}

TEST_F(IconPick, AThemeIconShowsOnTheButtonInTheMonitorAndAfterAReload) {
    const QString file = theme + "/48x48/apps/qn-picked-battery.png";
    kSetIconChooser([] { return QString("qn-picked-battery"); });
    {
        BatteryConfig page;
        KIconLoaderButton *charge = button(&page, "ChargePixmap");
        QTest::mouseClick(charge, Qt::LeftButton);
        EXPECT_EQ(charge->icon(), file);
        EXPECT_FALSE(charge->QPushButton::icon().isNull());
        page.saveConfig();
    }
    EXPECT_EQ(stored("BatteryDefault").value("ChargePixmap"), file);
    {
        kAppConfig()->reparseConfiguration();
        BatteryConfig page;
        EXPECT_EQ(button(&page, "ChargePixmap")->icon(), file);
        EXPECT_FALSE(button(&page, "ChargePixmap")->QPushButton::icon().isNull());
    }
    onMains(50, -1);
    KBattery *m = makeMonitor();
    EXPECT_EQ(m->iconFile(), file);
    EXPECT_EQ(m->pixmap(Qt::ReturnByValue).size(), QSize(48, 48));
}

TEST_F(IconPick, AFileAndACancelledPick) {
    const QString own = dir.path() + "/own.xpm";
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(Qt::white);
    ASSERT_TRUE(icon.save(own, "XPM"));
    BatteryConfig page;
    KIconLoaderButton *b = button(&page, "NoChargePixmap");
    kSetIconChooser([own] { return own; });
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(b->icon(), own);
    kSetIconChooser([] { return QString(); });
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(b->icon(), own);
    // A name no theme has stays as it was picked.
    kSetIconChooser([] { return QString("no-such-theme-icon"); });
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(b->icon(), "no-such-theme-icon");
    EXPECT_TRUE(b->QPushButton::icon().isNull());
}

TEST_F(IconPick, TheThreeButtonsStandInOneColumn) {
    BatteryConfig page;
    page.adjustSize();
    page.show();
    QList<int> x;
    for (const char *name : {"NoBatteryPixmap", "NoChargePixmap", "ChargePixmap"})
        x << button(&page, name)->mapTo(&page, QPoint(0, 0)).x();
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(x[1], x[2]);
}

} // namespace
