// The control-panel application and the program's roles.
#include "kinputapplication.h"

#include "batteryconfig.h"
#include "batterywarning.h"
#include "daemon.h"
#include "standard_descriptors.h"
#include "kdesk.h"
#include "kmsgbox.h"
#include "kvoltclock.h"
#include "laptopsettings.h"
#include "pcmciaconfig.h"
#include "powerconfig.h"

#include <QTabWidget>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

KInputApplication::KInputApplication(int &argc, char **argv, const QString &name)
    : KControlApplication(argc, argv, name) {
    daemon_ = std::make_unique<DaemonControl>();
    if (initOnly())
        return;

    const QStringList *names = getPageList();
    auto wanted = [names](const char *key) { return !names || names->contains(QLatin1String(key)); };
    KControlDialog *dialog = getDialog();
    // The pages, tabs and buttons show the letters their texts give: the
    // accelerator manager would add some ("Show Battery Monitor") and move
    // others ("&Power" to "Pow&er", beside "&Pcmcia") once the panel is
    // active.
    kKeepAccelerators(dialog);
    bool built = false;
    // The page table: key, page, title, help file.
    if (wanted("battery")) {
        battery = new BatteryConfig(dialog, "battery");
        addPage(battery, kTranslate("&Battery"), QStringLiteral("laptop-3.html"));
        built = true;
    }
    if (wanted("pcmcia")) {
        pcmcia = new PcmciaConfig(dialog, "pcmcia");
        addPage(pcmcia, kTranslate("&Pcmcia"), QStringLiteral("laptop-5.html"));
        built = true;
    }
    if (wanted("power")) {
        power = new PowerConfig(dialog, "power");
        addPage(power, kTranslate("&Power"), QStringLiteral("laptop-6.html"));
        built = true;
    }
    if (wanted("warning")) {
        warning = new BatteryWarning(0, dialog, "warning");
        addPage(warning, kTranslate("&Warning"), QStringLiteral("laptop-4.html"));
        built = true;
    }
    if (wanted("critical")) {
        critical = new BatteryWarning(1, dialog, "critical");
        addPage(critical, kTranslate("&Critical"), QStringLiteral("laptop-4.html"));
        built = true;
    }
    if (!built) {
        std::fputs(kTranslate("usage: kvoltline [-init | {pcmcia,power,warning,critical,battery}]\n")
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        setInitOnly(true);
        return;
    }
    dialog->show();
}

KInputApplication::~KInputApplication() {
    // Pages in the dialog go with it; those made for the daemon decision
    // belong to the application.
    for (QWidget *page : std::initializer_list<QWidget *>{battery, warning, critical, power})
        if (page && !page->parent())
            delete page;
}

void KInputApplication::runInit() {
    kvoltPause(10);
    // Saving writes every key with its stored or default value. Nothing is
    // lost when that fails: the pages hold what the file holds.
    delete new PcmciaConfig(nullptr, nullptr, true);
    power = new PowerConfig(nullptr, nullptr, true);
    bool saved = power->saveConfig();
    warning = new BatteryWarning(0, nullptr, nullptr, true);
    saved = warning->saveConfig() && saved;
    critical = new BatteryWarning(1, nullptr, nullptr, true);
    saved = critical->saveConfig() && saved;
    battery = new BatteryConfig(nullptr, nullptr, true);
    saved = battery->saveConfig() && saved;
    if (!saved)
        std::fprintf(stderr, "kvoltline: %s\n", kAppConfigNotSaved().toLocal8Bit().constData());
    updateDaemon();
    delete power;
    delete warning;
    delete critical;
    delete battery;
    power = nullptr;
    warning = critical = nullptr;
    battery = nullptr;
}

bool KInputApplication::applyPages() {
    const std::initializer_list<KConfigWidget *> pages{battery, pcmcia, power, warning, critical};
    // Nothing is saved while a page refuses what it shows: the user is
    // shown where, and the panel stays for the mend.
    for (KConfigWidget *page : pages) {
        QString why;
        if (QWidget *entry = page ? page->refusedEntry(&why) : nullptr) {
            getDialog()->tabs()->setCurrentWidget(page);
            entry->setFocus();
            kMessage(getDialog(), kTranslate("Error"), why, KMsgExclamation, kTranslate("&OK"));
            return false;
        }
    }
    bool saved = true;
    for (KConfigWidget *page : pages)
        if (page)
            saved = page->saveConfig() && saved;
    if (!saved) {
        kMessage(getDialog(), kTranslate("Error"), kAppConfigNotSaved(), KMsgExclamation, kTranslate("&OK"));
        return false;
    }
    updateDaemon();
    return true;
}

void KInputApplication::resetPages() {
    for (KConfigWidget *page : std::initializer_list<KConfigWidget *>{battery, pcmcia, power, warning, critical})
        if (page)
            page->resetDefaults();
}

void KInputApplication::updateDaemon() {
    if (!battery)
        battery = new BatteryConfig(nullptr, nullptr, true);
    if (!warning)
        warning = new BatteryWarning(0, nullptr, nullptr, true);
    if (!critical)
        critical = new BatteryWarning(1, nullptr, nullptr, true);
    if (!power)
        power = new PowerConfig(nullptr, nullptr, true);

    bool wanted = battery->enabled() || power->powerAction() != 0 || power->noPowerAction() != 0;
    for (BatteryWarning *w : {critical, warning})
        wanted = wanted || w->runCommand() || w->playSound() || w->systemBeep() || w->notify() || w->suspend() ||
                 w->standby();
    if (apmPresent() && wanted)
        daemon_->restart();
    else
        daemon_->stop();
}

int kvoltlineMain(int argc, char **argv) {
    qn::holdStandardDescriptors();
    // The pictures built into the program, the icon loader's last resort:
    // a static library's resources are linked only when asked for.
    Q_INIT_RESOURCE(kvoltline);
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-daemon") == 0)
            daemonMain(argc, argv);
        if (std::strcmp(argv[i], "-init") == 0) {
            const pid_t child = ::fork();
            if (child < 0) {
                std::fprintf(stderr, "kvoltline: -init: cannot fork: %s\n", std::strerror(errno));
                return 1;
            }
            if (child > 0)
                return 0;
        }
    }
    KInputApplication app(argc, argv, QLatin1String(kvoltlineAppName));
    app.setTitle(kTranslate("Laptop Control Panels"));
    if (app.initOnly()) {
        app.init();
        return 0;
    }
    return app.exec();
}
