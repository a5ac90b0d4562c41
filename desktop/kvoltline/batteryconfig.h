// The "&Battery" page: whether the battery monitor shows, whether it is
// docked, how often it reads the battery and which icons it shows.
#ifndef QN_KVOLTLINE_BATTERYCONFIG_H
#define QN_KVOLTLINE_BATTERYCONFIG_H

#include "kconfigwidget.h"

class KIconLoaderButton;
class QCheckBox;
class QLineEdit;

class BatteryConfig : public KConfigWidget {
    Q_OBJECT
public:
    BatteryConfig(QWidget *parent = nullptr, const char *name = nullptr, bool init = false);

    void readConfig() override { load(); }
    bool saveConfig() override { return save(); }
    void resetDefaults() override;
    // A Poll that is no number of seconds from 1 up.
    QWidget *refusedEntry(QString *why) const override;

    bool enabled() const { return Enable; }
    bool docked() const { return Docked; }
    QString noBatteryPixmap() const { return NoBatteryPixmap; }
    QString noChargePixmap() const { return NoChargePixmap; }
    QString chargePixmap() const { return ChargePixmap; }
    int pollSeconds() const;

protected:
    void resizeEvent(QResizeEvent *) override {}

private:
    void load();
    // Writes the group and syncs; false when the file could not be written.
    bool save();
    void buildControls();
    void showFields();

    QLineEdit *pollEdit = nullptr;
    QCheckBox *dockedBox = nullptr, *enableBox = nullptr;
    KIconLoaderButton *noBatteryButton = nullptr, *noChargeButton = nullptr, *chargeButton = nullptr;
    bool Enable = false;
    QString NoBatteryPixmap, NoChargePixmap, ChargePixmap;
    bool Docked = true;
    bool apm = false;
    QString Poll;
    bool guiMode;
};

#endif
