// Set-up shared by the battery monitor's tests: an APM state file, an
// interrupts file and stand-ins for the apm program and the sound player of
// the test's own, all recording into one log in the order things happen;
// the beep counted into the same log; the daemon's clock in the test's hand.
#ifndef QN_KVOLTLINE_TESTS_MONITOR_FIXTURE_H
#define QN_KVOLTLINE_TESTS_MONITOR_FIXTURE_H

#include "batteryconfig.h"
#include "batterywarning.h"
#include "kapplication.h"
#include "kbattery.h"
#include "kvoltclock.h"
#include "kvoltline_fixture.h"
#include "laptopsettings.h"
#include "powerconfig.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <memory>

class MonitorTest : public KvoltlineTest {
public:
    // The table rows' set-ups change the state through these.
    using KvoltlineTest::useApm;

protected:
    void SetUp() override {
        KvoltlineTest::SetUp();
        apmFile = dir.path() + "/proc-apm";
        interruptsFile = dir.path() + "/interrupts";
        qputenv("QN_APM_PROC", apmFile.toLocal8Bit());
        qputenv("QN_INTERRUPTS_PROC", interruptsFile.toLocal8Bit());
        onBattery(57, -1);
        // The process's one APM reading for the pages: on battery with the
        // time unknown, so that no page takes HaveTime for known.
        apmPresent();
        interruptsText("  1:     100   XT-PIC  keyboard\n 12:      50   XT-PIC  PS/2 Mouse\n");
        // The apm stand-in of the page fixture already logs into `log`; the
        // sound player does the same.
        player = dir.path() + "/player";
        writeScript(player, "echo play \"$@\" >> '" + log + "'\n");
        qputenv("KDESK_SOUND_PLAYER", player.toLocal8Bit());
        kSetBeepHandler([this] { note("beep"); });
        kvoltSetClock([this] { return now; }, [](int) {});
        // No notice unless a test asks for one: it would wait for a click.
        start("[BatteryLow]\nNotify=false\n[BatteryCritical]\nNotify=false\n");
    }

    void TearDown() override {
        timers.reset();
        monitor.reset();
        pages.reset();
        kSetBeepHandler(nullptr);
        kvoltSetClock(nullptr, nullptr);
        qunsetenv("KDESK_SOUND_PLAYER");
        KvoltlineTest::TearDown();
    }

public:
    static QString apmLine(int ac, int percent, int time, const char *unit = "min", int flags = 0x03) {
        return QString::asprintf("1.16 1.2 0x%02x 0x%02x 0x00 0x01 %d%% %d %s\n", flags, ac, percent, time, unit);
    }
    void apmText(const QString &text) { writeFile(apmFile, text.toLocal8Bit()); }
    void onBattery(int percent, int minutes) { apmText(apmLine(0, percent, minutes)); }
    void onMains(int percent, int minutes) { apmText(apmLine(1, percent, minutes)); }
    void noApm() { QFile::remove(apmFile); }
    void interruptsText(const char *text) { writeFile(interruptsFile, text); }

    static void writeFile(const QString &path, const QByteArray &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(text);
    }
    static void writeScript(const QString &path, const QString &body) {
        writeFile(path, ("#!/bin/sh\n" + body).toLocal8Bit());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void note(const QString &line) {
        QFile f(log);
        if (f.open(QIODevice::Append))
            f.write((line + "\n").toLocal8Bit());
    }
    // What happened, one event a line.
    QStringList events() { return recordedApm().split('\n', Qt::SkipEmptyParts); }
    void forgetEvents() { QFile::remove(log); }

protected:
    // The daemon's four pages, read from the configuration as it is now.
    struct Pages {
        PowerConfig power{nullptr, nullptr, true};
        BatteryWarning low{0, nullptr, nullptr, true};
        BatteryWarning critical{1, nullptr, nullptr, true};
        BatteryConfig battery{nullptr, nullptr, true};
    };
    KBattery *makeMonitor() {
        monitor.reset();
        kAppConfig()->reparseConfiguration();
        pages = std::make_unique<Pages>();
        for (KConfigWidget *p : std::initializer_list<KConfigWidget *>{&pages->power, &pages->low,
                                                                        &pages->critical, &pages->battery})
            p->readConfig();
        monitor = std::make_unique<KBattery>(&pages->power, &pages->low, &pages->critical, &pages->battery);
        return monitor.get();
    }

    // Answers the notice that the next warning opens: notes its text and
    // presses "Continue".
    void answerNotices() {
        auto *timer = new QTimer(monitorParent());
        QObject::connect(timer, &QTimer::timeout, [this] {
            auto *notice = QApplication::activeModalWidget();
            if (!notice || !notice->isVisible())
                return;
            auto *left = notice->findChild<QLabel *>("left");
            note("notice " + (left ? left->text() : QString("?")));
            notice->findChild<QPushButton *>("continue")->click();
        });
        timer->start(10);
    }
    QObject *monitorParent() {
        if (!timers)
            timers = std::make_unique<QObject>();
        return timers.get();
    }

    QString apmFile, interruptsFile, player;
    time_t now = 1000000;
    std::unique_ptr<QObject> timers;
    std::unique_ptr<Pages> pages;
    std::unique_ptr<KBattery> monitor;
};

#endif
