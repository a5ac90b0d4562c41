// The modal notice shown when a battery warning fires with Notify on: how
// much charge or time is left, and a way to suspend at once.
#ifndef QN_KVOLTLINE_BATTERYNOTIFY_H
#define QN_KVOLTLINE_BATTERYNOTIFY_H

#include <QDialog>

class KBatteryNotify : public QDialog {
    Q_OBJECT
public:
    // value: the charge in percent when isPercent is not 0, else minutes left.
    KBatteryNotify(int value, int isPercent);

public slots:
    void dosusp();
};

#endif
