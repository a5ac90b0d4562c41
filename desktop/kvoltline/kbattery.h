// The battery monitor, the one window of kvoltline's battery daemon: a
// small label showing a battery icon filled in red as far as the battery is
// charged, docked in the panel or on its own. It reads APM every Poll
// seconds, fires the low and critical warnings with their actions, offers
// its menus, and hosts the inactivity watchdog that suspends or stands the
// machine by after a configured idle time.
#ifndef QN_KVOLTLINE_KBATTERY_H
#define QN_KVOLTLINE_KBATTERY_H

#include <QImage>
#include <QLabel>
#include <QString>
#include <cstdio>
#include <ctime>

class BatteryConfig;
class BatteryWarning;
class KAudio;
class PowerConfig;
class QMenu;
class QTimer;

// "/proc/interrupts": $QN_INTERRUPTS_PROC, else that file.
const char *interruptsPath();

// The mouse and keyboard activity of one reading of "/proc/interrupts":
// per class the largest sum of counts among its lines; found is false when
// no line names a mouse or a keyboard.
struct InterruptActivity {
    long long mouse = 0;
    long long keyboard = 0;
    bool found = false;
};
InterruptActivity readInterruptActivity(FILE *interrupts);

// A picture's charge fill: paints percent of its pure white pixels red,
// from the bottom row up (the picture is full only at exactly 100).
// Returns how many pixels were painted.
int fillCharge(QImage &image, int percent);

class KBattery : public QLabel {
    Q_OBJECT
public:
    KBattery(PowerConfig *power, BatteryWarning *low, BatteryWarning *critical, BatteryConfig *battery,
             QWidget *parent = nullptr);
    ~KBattery() override;

    void initDefaults();
    void applySettings();
    void updateDocking();
    void showMenu(bool actions);
    bool activityChanged();
    void openInterrupts();

    // What tests look at.
    int chargePercent() const { return percent; }
    int minutesLeft() const { return minutes; }
    bool isPresent() const { return present != 0; }
    bool isOnMains() const { return onMains != 0; }
    bool isDocked() const { return docked; }
    // Not QWidget::isEnabled: whether the monitor is to be shown at all.
    bool monitorEnabled() const { return enabled; }
    int haveTimeValue() const { return haveTime; }
    bool lowWarned() const { return lowWarn != 0; }
    bool criticalWarned() const { return criticalWarn != 0; }
    const QString &iconFile() const { return currentIconFile; }
    int powerState() const { return iconState; }
    bool hasWatchdog() const { return watchdog != nullptr; }
    bool watchdogActed() const { return acted; }
    time_t watchdogDeadline() const { return deadline; }
    bool interruptsOpen() const { return interrupts != nullptr; }
    int pollInterval() const { return pollSeconds; }

signals:
    void signal_checkBattery();

public slots:
    void invokeStandby();
    void invokeSuspend();
    void displayPixmap();
    void do_dock();
    void quit();
    void noop();
    void haveBatteryLow(const int level, const int value, const int unit);
    void setup();
    void checkBatteryNow();
    void start();
    void timerDone();

protected:
    void timerEvent(QTimerEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    void redraw(bool examineWarnings);
    void storeHaveTime();
    void loadIcon();
    void examineWarnings();
    void showToolTip();
    QMenu *buildMenu(bool actions);
    void setUpWatchdog();
    time_t deadlineAfter(time_t now, int waitMinutes) const;
    int waitOfState() const;
    int actionOfState() const;

    bool audioAvailable = false;
    KAudio *audio;
    int percent = 0;
    int present = 0;
    int onMains = 0;
    int minutes = 0;
    int lowWarn = 0, criticalWarn = 0;
    int previousPercent = 0, previousPresent = 0, previousOnMains = 0;
    int changed = 0;
    bool systemBeep[2], runCommand[2];
    QString commandPath[2];
    bool playSound[2];
    QString soundPath[2];
    bool notify[2], suspend[2], standby[2];
    int pollSeconds = 20, lowTrigger = 15, criticalTrigger = 5;
    int pollTimer = 0;
    // The watchdog.
    QTimer *watchdog = nullptr;
    bool acted = false;
    time_t deadline = 0;
    time_t lastTick = 0;
    FILE *interrupts = nullptr;
    bool activityUnknown = false;
    int powerAction = 0, noPowerAction = 0, powerWait = 0, noPowerWait = 0;

    bool docked = true, enabled = false;
    QString noBatteryIcon, chargeIcon, noChargeIcon;
    PowerConfig *powerPage;
    BatteryWarning *lowPage, *criticalPage;
    BatteryConfig *batteryPage;
    QImage icon;
    QString currentIconFile;
    int iconState = 0;
    int haveTime = 2;
};

#endif
