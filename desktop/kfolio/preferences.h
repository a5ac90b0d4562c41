// kfolio's preferences dialog: the mixer command (kept in the
// configuration as MixerCommand) and the sound device of the audio player
// (kept only while the program runs).
#ifndef QN_DESKTOP_KFOLIO_PREFERENCES_H
#define QN_DESKTOP_KFOLIO_PREFERENCES_H

#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;

class Preferences : public QDialog {
    Q_OBJECT
public:
    explicit Preferences(QWidget *parent = nullptr);

    QString mixerCommand;
    int32_t soundDevice = 0;  // 0 "Default", 1 "Device 1", 2 "Device 2"

    QTabWidget *tabs;
    QLineEdit *mixerEdit;
    QRadioButton *device[3];
    QLabel *note;

public slots:
    void slotShow();
    void slotOk();
    void slotApply();
    void slotCancel();

signals:
    void optionsApply();

private:
    // Apply's work; false when the mixer command could not be saved (the
    // user is told, and the dialog stays for another try).
    bool apply();
};

#endif
