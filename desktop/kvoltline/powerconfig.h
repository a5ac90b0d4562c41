// The "&Power" page: what the battery daemon's inactivity watchdog does
// after the machine has been idle, on mains and on battery.
#ifndef QN_KVOLTLINE_POWERCONFIG_H
#define QN_KVOLTLINE_POWERCONFIG_H

#include "kconfigwidget.h"

class QButtonGroup;
class QLineEdit;
class QRadioButton;

class PowerConfig : public KConfigWidget {
    Q_OBJECT
public:
    PowerConfig(QWidget *parent = nullptr, const char *name = nullptr, bool init = false);

    void readConfig() override { load(); }
    bool saveConfig() override { return save(); }
    void resetDefaults() override;
    // A wait that is a number below 0 (text that is no number counts as 0).
    QWidget *refusedEntry(QString *why) const override;

    void setActions(int powered, int notPowered);
    int powerAction() const;
    int noPowerAction() const;
    int powerWait() const;
    int noPowerWait() const;

protected:
    void resizeEvent(QResizeEvent *) override {}

private:
    void load();
    // Writes the group and syncs; false when the file could not be written.
    bool save();
    void buildControls();

    QButtonGroup *noPowerGroup = nullptr;
    QRadioButton *noStandby = nullptr, *noSuspend = nullptr, *noOff = nullptr;
    QButtonGroup *powerGroup = nullptr;
    QRadioButton *standby = nullptr, *suspend = nullptr, *off = nullptr;
    QLineEdit *noPowerWaitEdit = nullptr;
    QLineEdit *powerWaitEdit = nullptr;
    QString PowerWait, NoPowerWait;
    int PowerSuspend = 0, NoPowerSuspend = 1;
    int usable = 0;
    bool guiMode = false;
};

#endif
