// The battery warning pages: level 0, the low warning ("&Warning", group
// BatteryLow), and level 1, the critical warning ("&Critical", group
// BatteryCritical): when each fires and what happens then.
#ifndef QN_KVOLTLINE_BATTERYWARNING_H
#define QN_KVOLTLINE_BATTERYWARNING_H

#include "kconfigwidget.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class BatteryWarning : public KConfigWidget {
    Q_OBJECT
public:
    BatteryWarning(int level, QWidget *parent = nullptr, const char *name = nullptr, bool init = false);

    void readConfig() override { load(true); }
    bool saveConfig() override { return save(); }
    void resetDefaults() override;
    // A trigger that is a number below 0 (text that is no number counts as
    // 0): the warning, and the critical suspend, would never come.
    QWidget *refusedEntry(QString *why) const override;

    // false: reads the group into the fields; true: shows the fields.
    void load(bool toWidgets);

    int haveTime() const { return HaveTime; }
    bool runCommand() const { return RunCommand; }
    bool playSound() const { return PlaySound; }
    bool systemBeep() const { return SystemBeep; }
    bool notify() const { return Notify; }
    bool suspend() const { return Suspend; }
    bool standby() const { return Standby; }
    int lowValue() const;
    QString runCommandPath() const { return RunCommandPath; }
    QString playSoundPath() const { return PlaySoundPath; }

public slots:
    void enableRunCommand(bool on);
    void enablePlaySound(bool on);
    void browseRunCommand();
    void browsePlaySound();

protected:
    void resizeEvent(QResizeEvent *) override {}

private:
    // Writes the group and syncs; false when the file could not be written.
    bool save();
    void buildControls();
    bool defaultNotify() const { return level == 0 || !usable; }
    bool defaultSuspend() const { return level == 1 && usable; }
    const char *group() const { return level == 1 ? "BatteryCritical" : "BatteryLow"; }
    const char *defaultLowVal() const { return level == 1 ? "5" : "15"; }

    QLineEdit *runCommandPathEdit = nullptr, *playSoundPathEdit = nullptr, *lowValEdit = nullptr;
    QLabel *triggerLabel = nullptr;
    QCheckBox *runCommandBox = nullptr, *playSoundBox = nullptr, *systemBeepBox = nullptr, *notifyBox = nullptr,
              *suspendBox = nullptr, *standbyBox = nullptr;
    QPushButton *browseSound = nullptr, *browseCommand = nullptr;
    bool apm = false;
    bool RunCommand = false, PlaySound = false, SystemBeep = true, Notify = true, Suspend = false, Standby = false;
    QString RunCommandPath, LowVal, PlaySoundPath;
    int HaveTime = 2;
    int level;
    bool guiMode;
    bool usable = false;
};

#endif
