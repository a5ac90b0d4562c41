// The preferences dialog, laid out at fixed places.
#include "preferences.h"

#include "kdesk.h"
#include "kmsgbox.h"

#include <KConfigGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// The Players page: the mixer's line edit reaches to 9 pixels before the
// page's right edge, whatever width the tab control gives the page.
class PlayersPage : public QWidget {
public:
    PlayersPage(QLineEdit *&edit) {
        label = new QLabel(kTranslate("Mixer"), this);
        label->move(10, 10);
        label->resize(label->sizeHint());
        edit = line = new QLineEdit(this);
        line->setObjectName(QStringLiteral("Mixer"));
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place() {
        const int x = label->x() + label->width() + 15;
        line->setGeometry(x, 10, std::max(1, width() - 9 - x), line->sizeHint().height());
    }
    QLabel *label;
    QLineEdit *line;
};

} // namespace

Preferences::Preferences(QWidget *parent) : QDialog(parent) {
    setModal(false);
    // None of its texts has a letter: the accelerator manager would give
    // them some ("&Players", "O&K") once the dialog is active.
    kKeepAccelerators(this);
    tabs = new QTabWidget(this);
    tabs->setGeometry(10, 10, 300, 200);

    tabs->addTab(new PlayersPage(mixerEdit), kTranslate("Players"));

    auto *options = new QWidget;
    auto *group = new QGroupBox(kTranslate("Use sound device"), options);
    group->setGeometry(10, 10, tabs->width() - 19, 100);
    const char *const names[] = {"Default", "Device 1", "Device 2"};
    for (int i = 0; i < 3; i++) {
        device[i] = new QRadioButton(kTranslate(names[i]), group);
        device[i]->move(10, 15 + 25 * i);
        device[i]->resize(device[i]->sizeHint());
    }
    device[0]->setChecked(true);
    note = new QLabel(options);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int noteHeight = note->sizeHint().height();
    note->setGeometry(10, 120 - noteHeight / 2, tabs->width() - 40, noteHeight);
    tabs->addTab(options, kTranslate("Options"));

    const struct {
        const char *text;
        int x;
        void (Preferences::*slot)();
    } buttons[] = {{"OK", 50, &Preferences::slotOk},
                   {"Apply", 140, &Preferences::slotApply},
                   {"Cancel", 230, &Preferences::slotCancel}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(kTranslate(b.text), this);
        button->setObjectName(QString::fromLatin1(b.text));
        button->setGeometry(b.x, 220, 80, 25);
        connect(button, &QPushButton::clicked, this, b.slot);
    }
    setFixedSize(320, 255);
    setWindowTitle(kTranslate("KFolio Preferences"));
}

void Preferences::slotShow() { show(); }

void Preferences::slotApply() { apply(); }

bool Preferences::apply() {
    soundDevice = 0;
    if (device[1]->isChecked())
        soundDevice = 1;
    if (device[2]->isChecked())
        soundDevice = 2;
    mixerCommand = mixerEdit->text();
    KConfigGroup group(kAppConfig(), QString());
    group.writeEntry("MixerCommand", mixerCommand);
    // The new values hold while the program runs, saved or not.
    const bool saved = kSyncAppConfig();
    if (!saved)
        kMessage(this, kTranslate("Error"), kAppConfigNotSaved(), KMsgExclamation, kTranslate("OK"));
    emit optionsApply();
    return saved;
}

void Preferences::slotOk() {
    if (apply())
        hide();
}

void Preferences::slotCancel() { hide(); }
