// kvoltline's control panel: the laptop pages in the desktop's tabbed
// control-panel dialog, the start-up role "-init" that saves every page's
// settings once, and the rule that decides whether the battery daemon runs.
#ifndef QN_KVOLTLINE_KINPUTAPPLICATION_H
#define QN_KVOLTLINE_KINPUTAPPLICATION_H

#include "kcontrolapplication.h"

#include <memory>

class BatteryConfig;
class BatteryWarning;
class DaemonControl;
class PcmciaConfig;
class PowerConfig;

class KInputApplication : public KControlApplication {
    Q_OBJECT
public:
    KInputApplication(int &argc, char **argv, const QString &name);
    ~KInputApplication() override;

    void init() override { runInit(); }
    bool apply() override { return applyPages(); }
    void defaultValues() override { resetPages(); }

    void runInit();
    // Saves the pages and then decides about the daemon; when the settings
    // could not be written the user is told, the daemon is left as it is
    // (it runs the settings the file still holds) and false is returned.
    bool applyPages();
    void resetPages();
    void updateDaemon();

    DaemonControl *daemon() const { return daemon_.get(); }

private:
    PcmciaConfig *pcmcia = nullptr;
    PowerConfig *power = nullptr;
    BatteryWarning *warning = nullptr;
    BatteryWarning *critical = nullptr;
    BatteryConfig *battery = nullptr;
    std::unique_ptr<DaemonControl> daemon_;
};

// The program: "-daemon" anywhere runs the daemon; "-init" forks, the
// parent returning at once; otherwise the panel, or the start-up role.
int kvoltlineMain(int argc, char **argv);

#endif
