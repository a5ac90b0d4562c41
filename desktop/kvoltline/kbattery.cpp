// The battery monitor: APM readings, the icon and its charge fill, the
// warnings and their actions, docking and the menus.
#include "kbattery.h"

#include "apm.h"
#include "batteryconfig.h"
#include "batterynotify.h"
#include "batterywarning.h"
#include "kapplication.h"
#include "kaudio.h"
#include "kdesk.h"
#include "kdock.h"
#include "kvoltclock.h"
#include "laptopsettings.h"
#include "powerconfig.h"

#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

bool isWhite(QRgb c) { return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255; }

const QRgb opaqueRed = 0xffff0000;

const int defaultPollSeconds = 20;

} // namespace

int fillCharge(QImage &image, int percent) {
    if (image.isNull())
        return 0;
    long long white = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            white += isWhite(image.pixel(x, y));
    long long paint = white * percent / 100;
    if (percent != 100 && paint == white)
        paint = white - 1;
    if (paint <= 0)
        return 0;

    uint value = opaqueRed;
    if (image.depth() <= 8) {
        // One more colour in the table, red, unless the table is full.
        if (image.format() != QImage::Format_Indexed8)
            image = image.convertToFormat(QImage::Format_Indexed8);
        if (image.colorCount() < 256) {
            value = static_cast<uint>(image.colorCount());
            image.setColor(image.colorCount(), qRgb(255, 0, 0));
        } else {
            image = image.convertToFormat(QImage::Format_ARGB32);
        }
    } else if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
               image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    const long long total = paint;
    for (int y = image.height() - 1; y >= 0; y--)
        for (int x = 0; x < image.width(); x++)
            if (isWhite(image.pixel(x, y))) {
                image.setPixel(x, y, value);
                if (--paint == 0)
                    return static_cast<int>(total);
            }
    return static_cast<int>(total - paint);
}

KBattery::KBattery(PowerConfig *power, BatteryWarning *low, BatteryWarning *critical, BatteryConfig *battery,
                   QWidget *parent)
    : QLabel(parent), powerPage(power), lowPage(low), criticalPage(critical), batteryPage(battery) {
    setMargin(0);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWindowTitle(QCoreApplication::applicationName());
    audio = new KAudio(this);
    audioAvailable = audio->serverStatus() == 0;
    // The daemon lives on without a visible window: closing a notice while
    // the monitor is hidden must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Tool tips show on hover: a docked monitor's window is never active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Its menus show their items' letters as given, should the window ever
    // be active.
    kKeepAccelerators(this);
    // Queued, so that the poll timer's event is over before a reading can
    // open a notice: Qt fires no timer again while its own event is being
    // handled, and polling, with the critical warning and its suspend, must
    // go on while a notice waits for an answer.
    connect(this, &KBattery::signal_checkBattery, this, &KBattery::checkBatteryNow, Qt::QueuedConnection);
    initDefaults();
    setUpWatchdog();
}

KBattery::~KBattery() {
    if (interrupts)
        std::fclose(interrupts);
}

void KBattery::initDefaults() {
    for (int i = 0; i < 2; i++) {
        systemBeep[i] = true;
        runCommand[i] = false;
        commandPath[i].clear();
        playSound[i] = false;
        soundPath[i].clear();
        notify[i] = true;
        standby[i] = false;
        suspend[i] = i == 1;
    }
    noBatteryIcon = QStringLiteral("laptop_nobattery.xpm");
    chargeIcon = QStringLiteral("laptop_charge.xpm");
    noChargeIcon = QStringLiteral("laptop_nocharge.xpm");
    docked = true;
    pollSeconds = defaultPollSeconds;
    lowTrigger = 15;
    criticalTrigger = 5;
    applySettings();
    start();
}

void KBattery::applySettings() {
    noBatteryIcon = batteryPage->noBatteryPixmap();
    noChargeIcon = batteryPage->noChargePixmap();
    chargeIcon = batteryPage->chargePixmap();
    // A Poll of no time would read on every pass of the event loop, one
    // below it never (Qt starts no such timer): neither reads the battery
    // as the warnings and the critical suspend need, so the default stands in.
    pollSeconds = batteryPage->pollSeconds();
    if (pollSeconds < 1)
        pollSeconds = defaultPollSeconds;
    docked = batteryPage->docked();
    enabled = batteryPage->enabled();
    if (!enabled)
        docked = false;

    BatteryWarning *pages[2] = {lowPage, criticalPage};
    for (int i = 0; i < 2; i++) {
        systemBeep[i] = pages[i]->systemBeep();
        runCommand[i] = pages[i]->runCommand();
        commandPath[i] = pages[i]->runCommandPath();
        playSound[i] = pages[i]->playSound();
        soundPath[i] = pages[i]->playSoundPath();
        notify[i] = pages[i]->notify();
        suspend[i] = pages[i]->suspend();
        standby[i] = pages[i]->standby();
    }
    // A trigger below 0 could never be met: it warns at the end instead.
    lowTrigger = std::max(0, lowPage->lowValue());
    criticalTrigger = std::max(0, criticalPage->lowValue());
    haveTime = lowPage->haveTime();

    // Only docking shows the monitor at start-up.
    if (docked)
        updateDocking();
    start();
}

void KBattery::start() {
    if (pollTimer)
        killTimer(pollTimer);
    // A huge interval is cut to what a timer holds. The timer runs before
    // the first reading, which may open a notice.
    const long long ms = static_cast<long long>(pollSeconds) * 1000;
    pollTimer = startTimer(static_cast<int>(std::min<long long>(ms, INT_MAX)));
    checkBatteryNow();
    displayPixmap();
}

void KBattery::timerEvent(QTimerEvent *e) {
    if (e->timerId() == pollTimer)
        emit signal_checkBattery();
    else
        QLabel::timerEvent(e);
}

void KBattery::checkBatteryNow() {
    apm_info info;
    if (apm_read(&info) == 0 && !(info.apm_flags & 0x20)) {
        onMains = info.ac_line_status & 1;
        percent = info.battery_percentage;
        // A time the APM reports in seconds is turned into minutes.
        minutes = info.using_minutes || info.battery_time < 0 ? info.battery_time : info.battery_time / 60;
        present = 1;
    } else {
        onMains = present = percent = minutes = 0;
    }
    if (watchdog && onMains != previousOnMains)
        deadline = deadlineAfter(kvoltNow(), waitOfState());

    changed = onMains != previousOnMains || present != previousPresent || percent != previousPercent;
    previousOnMains = onMains;
    previousPresent = present;
    previousPercent = percent;
    if (changed)
        displayPixmap();
}

void KBattery::displayPixmap() { redraw(true); }

void KBattery::redraw(bool warnings) {
    const int state = !present ? 1 : onMains ? 3 : 2;
    storeHaveTime();
    if (iconState == 0 || state != iconState) {
        iconState = state;
        loadIcon();
    }
    QImage filled = icon;
    fillCharge(filled, percent);
    setPixmap(QPixmap::fromImage(filled));
    // Sized to the picture, and no smaller: a tray takes the window's
    // minimum size for the room it gives. The label's size hint is never
    // below its minimum size, which is let go first so that a smaller
    // picture than the one before gives a smaller window.
    setMinimumSize(0, 0);
    setFixedSize(sizeHint());
    if (warnings)
        examineWarnings();
    showToolTip();
}

void KBattery::storeHaveTime() {
    if (haveTime != 2 || present != 1 || onMains)
        return;
    haveTime = minutes >= 0 ? 1 : 0;
    KConfigGroup(kAppConfig(), "BatteryLow").writeEntry("HaveTime", haveTime);
    // Stored once per run: the monitor goes on with what it found.
    if (!kSyncAppConfig())
        std::fprintf(stderr, "kvoltline: %s\n", kAppConfigNotSaved().toLocal8Bit().constData());
}

void KBattery::loadIcon() {
    QString name = iconState == 1 ? noBatteryIcon : iconState == 2 ? noChargeIcon : chargeIcon;
    QStringList dirs = kIconSearchPath();
    // A picked icon is kept as its file's path: its own directory is then
    // the one searched, small variants included.
    if (QFileInfo(name).isAbsolute()) {
        const QFileInfo picked(name);
        dirs = QStringList{picked.path()};
        name = picked.fileName();
    }
    // Only regular files count: a named pipe's open would wait for a
    // writer, and the monitor with its warnings would wait on it.
    auto usable = [](const QString &file) { return QFileInfo(file).isFile(); };
    QString chosen;
    for (const QString &dir : dirs) {
        const QString normal = dir + QLatin1Char('/') + name;
        chosen = normal;
        if (docked) {
            QString small = dir + QLatin1String("/mini/") + name;
            if (!usable(small))
                small = dir + QLatin1String("/mini-") + name;
            if (usable(small)) {
                chosen = small;
                break;
            }
        }
        if (usable(normal))
            break;
    }
    currentIconFile = chosen;
    icon = usable(chosen) ? QImage(chosen) : QImage();
    // Pixels are picked, not blended, so that white stays pure white for
    // the charge fill.
    if (icon.width() > largestPicture || icon.height() > largestPicture)
        icon = icon.scaled(largestPicture, largestPicture, Qt::KeepAspectRatio, Qt::FastTransformation);
}

void KBattery::examineWarnings() {
    int value, unit;
    if (minutes >= 0) {
        value = minutes;
        unit = 0;
    } else if (haveTime == 1) {
        return;
    } else {
        value = percent;
        unit = 1;
    }
    const bool draining = present && !onMains;
    if (!lowWarn) {
        if (draining && value <= lowTrigger) {
            lowWarn = 1;
            haveBatteryLow(0, value, unit);
        }
        return;
    }
    if (!criticalWarn && draining && value <= criticalTrigger) {
        criticalWarn = 1;
        haveBatteryLow(1, value, unit);
    }
    if (value > static_cast<long long>(criticalTrigger) + 1)
        criticalWarn = 0;
    if (value > lowTrigger)
        lowWarn = 0;
}

void KBattery::showToolTip() {
    QString tip;
    if (!present) {
        tip = kTranslate("APM not available");
    } else {
        const QString state = kTranslate(onMains ? "Plugged in" : "Running on batteries");
        if (onMains && percent == 100)
            tip = kFormat(QStringLiteral("%s - %s"), {state, kTranslate("fully charged")});
        else if (minutes < 0)
            tip = kFormat(QStringLiteral("%s - %d%% %s"), {state, percent, kTranslate("charged")});
        else
            tip = kFormat(QStringLiteral("%s - %d%% %s (%d:%02d %s)"),
                          {state, percent, kTranslate("charged"), minutes / 60, minutes % 60, kTranslate("minutes")});
    }
    setToolTip(tip);
}

void KBattery::haveBatteryLow(const int level, const int value, const int unit) {
    if (level != 0 && level != 1)
        return;
    // Redrawn without looking at the warnings again: a critical warning
    // waits for a later redraw.
    redraw(false);
    if (systemBeep[level])
        KApplication::beep();
    if (runCommand[level] && !commandPath[level].isEmpty())
        // One program without arguments, never a shell command line; not
        // waited for.
        QProcess::startDetached(commandPath[level], QStringList());
    if (suspend[level])
        invokeSuspend();
    if (standby[level])
        invokeStandby();
    // Played, not waited for: a sound may never end (a named pipe, a
    // stalled device), and the notice and the next warning must come.
    if (playSound[level] && audioAvailable && !soundPath[level].isEmpty())
        audio->play(soundPath[level]);
    if (notify[level]) {
        KBatteryNotify notice(value, unit);
        notice.exec();
    }
}

void KBattery::invokeSuspend() { runApm("--suspend"); }

void KBattery::invokeStandby() { runApm("--standby"); }

void KBattery::noop() {}

void KBattery::setup() {
    // The control panel, found on the command search path through the
    // shell. Not waited for: while it is open the monitor goes on polling,
    // so that the warnings and the critical suspend still come (its Apply
    // restarts the daemon anyway).
    QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec kvoltline")});
}

void KBattery::do_dock() {
    docked = !docked;
    updateDocking();
}

void KBattery::quit() {
    enabled = false;
    if (docked) {
        docked = false;
        updateDocking();
    }
    hide();
}

void KBattery::updateDocking() {
    if (isVisible()) {
        // A window once embedded in the tray is not taken back: a new one
        // is made for the new place.
        hide();
        destroy(true, false);
        create();
    }
    if (docked)
        kSetDockWindow(this);
    setVisible(enabled);
    displayPixmap();
}

void KBattery::mousePressEvent(QMouseEvent *e) { showMenu(e->button() == Qt::RightButton); }

void KBattery::showMenu(bool actions) { buildMenu(actions)->popup(QCursor::pos()); }

QMenu *KBattery::buildMenu(bool actions) {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("popup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (actions) {
        menu->addAction(kTranslate(docked ? "&UnDock" : "&Dock"), this, &KBattery::do_dock);
        if (apmUsable()) {
            menu->addAction(kTranslate("Setup..."), this, &KBattery::setup);
            menu->addSeparator();
            menu->addAction(kTranslate("Standby..."), this, &KBattery::invokeStandby);
            menu->addAction(kTranslate("&Suspend..."), this, &KBattery::invokeSuspend);
        } else {
            menu->addAction(kTranslate("&Setup..."), this, &KBattery::setup);
        }
        menu->addSeparator();
        menu->addSeparator();
        menu->addAction(kTranslate("&Quit..."), this, &KBattery::quit);
        return menu;
    }
    if (!present) {
        menu->addAction(kTranslate("APM Manager Not Found"), this, &KBattery::noop);
        return menu;
    }
    // Formatted first, then the whole text looked up in the catalogue.
    const QString text = minutes < 0
                             ? kFormat(QStringLiteral("%%%d %s"), {percent, kTranslate("charged")})
                             : kFormat(QStringLiteral("%d:%02d %s"),
                                       {minutes / 60, minutes % 60, kTranslate("minutes left")});
    menu->addAction(kTranslate(text.toUtf8().constData()), this, &KBattery::noop)->setEnabled(false);
    menu->addSeparator();
    menu->addAction(kTranslate(onMains ? "Charging" : "Not Charging"), this, &KBattery::noop);
    return menu;
}
