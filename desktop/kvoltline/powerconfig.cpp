// The power page. Actions: 0 none, 1 standby, 2 suspend.
#include "powerconfig.h"

#include "kdesk.h"
#include "laptopsettings.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Loads two idle actions and two waits from one settings group, shows them in a box for battery
// and a box for mains, and writes them back. The constructor decides whether the controls exist:
// in the start-up role, or where APM cannot be used, the widget pointers stay null and the values
// live in the members alone. Loading, saving and resetting test those pointers, so the same code
// serves both cases. Saving without controls writes back what was loaded, which puts the assumed
// values in place of missing keys.
const char *const group = "LaptopPower";

// The button is made without a parent; adding it to the grid, which already belongs to the box,
// gives it one. It spans both columns because the wait's label and entry share the row below the
// buttons.
QRadioButton *radio(const char *text, const char *name, QButtonGroup *buttons, QGridLayout *grid, int row) {
    auto *b = new QRadioButton(kTranslate(text));
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(b->sizeHint());
    buttons->addButton(b);
    grid->addWidget(b, row, 0, 1, 2);
    return b;
}

// Switches all three off, then the one for action on (none for other values).
void showAction(QButtonGroup *buttons, QRadioButton *off, QRadioButton *standby, QRadioButton *suspend, int action) {
    // An exclusive group does not let its checked button be switched off, so exclusiveness is
    // lifted while all three are cleared.
    buttons->setExclusive(false);
    for (QRadioButton *b : {off, standby, suspend})
        b->setChecked(false);
    buttons->setExclusive(true);
    QRadioButton *on = action == 0 ? off : action == 1 ? standby : action == 2 ? suspend : nullptr;
    if (on)
        on->setChecked(true);
}

// The reverse of showAction. Suspend is what remains when neither other button is checked, so a
// group with nothing checked also gives 2.
int actionShown(const QRadioButton *off, const QRadioButton *standby) {
    if (off->isChecked())
        return 0;
    if (standby->isChecked())
        return 1;
    return 2;
}

} // namespace

PowerConfig::PowerConfig(QWidget *parent, const char *name, bool init)
    : KConfigWidget(parent, name), guiMode(!init) {
    usable = apmPresent();
    if (guiMode) {
        if (!usable) {
            showExplanation(this, noApmExplanation);
        } else if (!apmUsable()) {
            // Clearing this makes powerAction and noPowerAction answer with the stored values, as
            // they do where there is no APM.
            usable = 0;
            showExplanation(this, "Automatic suspend/standby functionality is only\nenabled if you have installed "
                                  "the apmd package and\nyou have set /usr/bin/apm as setuid root - to do\nthis log "
                                  "on as root and issue the shell command\n'chown root /usr/bin/apm;chmod +s "
                                  "/usr/bin/apm' ");
        } else {
            buildControls();
        }
    }
    // Comes after buildControls, since it also fills the entries and buttons when they exist.
    load();
}

void PowerConfig::buildControls() {
    auto *top = pageLayout(this);
    auto *boxes = new QHBoxLayout;
    top->addLayout(boxes);

    // The widget pointers are taken by reference, so each call fills the members of one box.
    // Suspend, standby and off take rows 0 to 2 and the wait row 3.
    auto makeBox = [&](const char *title, const char *groupName, const char *suspendName, const char *standbyName,
                       const char *offName, QButtonGroup *&buttons, QRadioButton *&s, QRadioButton *&sb,
                       QRadioButton *&o, QLineEdit *&wait) {
        auto *box = new QGroupBox(kTranslate(title), this);
        box->setObjectName(QLatin1String(groupName));
        buttons = new QButtonGroup(box);
        auto *grid = new QGridLayout(box);
        grid->setSpacing(5);
        s = radio("Suspend", suspendName, buttons, grid, 0);
        sb = radio("Standby", standbyName, buttons, grid, 1);
        o = radio("Off", offName, buttons, grid, 2);
        auto *label = new QLabel(kTranslate("Wait for (mins):"));
        label->setMinimumSize(label->sizeHint());
        grid->addWidget(label, 3, 0);
        wait = new QLineEdit;
        wait->setMinimumSize(wait->sizeHint());
        grid->addWidget(wait, 3, 1);
        boxes->addWidget(box);
    };
    makeBox("Not Powered:", "disconnect", "nosuspend", "nostandby", "nooff", noPowerGroup, noSuspend, noStandby,
            noOff, noPowerWaitEdit);
    makeBox("Powered:", "connect", "suspend", "standby", "off", powerGroup, suspend, standby, off, powerWaitEdit);

    for (const char *text :
         {"This panel configures the behaviour of the automatic\npower-down feature - it works as a sort of "
          "extreme\nscreen-saver, you can configure different timeouts\nand behaviours depending on whether or "
          "not your\nlaptop is plugged in to the power.\n",
          "Different laptops may respond to 'standby' in\ndifferent ways - in many it's only a temporary\nstate and "
          "may not be usefull for you."}) {
        auto *label = new QLabel(kTranslate(text), this);
        label->setMinimumSize(label->sizeHint());
        top->addWidget(label);
    }
    top->addStretch(1);
    addVersionRow(top);
}

void PowerConfig::load() {
    KConfigGroup g(kAppConfig(), group);
    // With no stored keys the machine stands by after 5 minutes on battery (1, "5") and does
    // nothing on mains (0, "20"). The waits are kept as text, so an entry shows again just as it
    // was typed.
    NoPowerSuspend = kReadNumEntry(g, "NoPowerSuspend", 1);
    PowerSuspend = kReadNumEntry(g, "PowerSuspend", 0);
    PowerWait = kReadEntry(g, "PowerWait", QStringLiteral("20"));
    NoPowerWait = kReadEntry(g, "NoPowerWait", QStringLiteral("5"));
    if (powerWaitEdit) {
        powerWaitEdit->setText(PowerWait);
        noPowerWaitEdit->setText(NoPowerWait);
        setActions(PowerSuspend, NoPowerSuspend);
    }
}

bool PowerConfig::save() {
    // One entry stands for all the controls, as buildControls makes both boxes together.
    if (powerWaitEdit) {
        PowerSuspend = powerAction();
        NoPowerSuspend = noPowerAction();
        PowerWait = powerWaitEdit->text();
        NoPowerWait = noPowerWaitEdit->text();
    }
    KConfigGroup g(kAppConfig(), group);
    g.writeEntry("NoPowerSuspend", NoPowerSuspend);
    g.writeEntry("PowerSuspend", PowerSuspend);
    g.writeEntry("PowerWait", PowerWait);
    g.writeEntry("NoPowerWait", NoPowerWait);
    return kSyncAppConfig();
}

void PowerConfig::resetDefaults() {
    // The reverse of the values assumed for missing keys; the stored
    // actions change only when the page is saved.
    setActions(1, 0);
    // Unlike the actions, the wait texts change in the members at once, so powerWait() gives 20
    // before the page is saved.
    PowerWait = QStringLiteral("20");
    NoPowerWait = QStringLiteral("5");
    if (powerWaitEdit) {
        powerWaitEdit->setText(PowerWait);
        noPowerWaitEdit->setText(NoPowerWait);
    }
}

// Changes the buttons and not the stored actions; without controls it does nothing.
void PowerConfig::setActions(int powered, int notPowered) {
    if (!usable || !noOff)
        return;
    showAction(noPowerGroup, noOff, noStandby, noSuspend, notPowered);
    showAction(powerGroup, off, standby, suspend, powered);
}

// The action as the buttons show it now, saved or not; without controls, the stored one.
int PowerConfig::powerAction() const {
    if (guiMode && usable && off)
        return actionShown(off, standby);
    return PowerSuspend;
}

int PowerConfig::noPowerAction() const {
    if (guiMode && usable && noOff)
        return actionShown(noOff, noStandby);
    return NoPowerSuspend;
}

// The first refused entry, with the battery box checked before the mains box. With "5" there and
// "-3" on mains, the mains entry is returned. Entries that were not built are skipped, so a page
// without controls refuses nothing.
QWidget *PowerConfig::refusedEntry(QString *why) const {
    const struct {
        QLineEdit *edit;
        const char *box;
    } waits[] = {{noPowerWaitEdit, "Not Powered:"}, {powerWaitEdit, "Powered:"}};
    for (const auto &w : waits)
        if (w.edit && !numberFits(w.edit->text(), 0, false,
                                  kTranslate(w.box) + QLatin1Char(' ') + kTranslate("Wait for (mins):"), why))
            return w.edit;
    return nullptr;
}

// Reads the text last loaded, saved or reset, not what is being typed, whereas powerAction follows
// the buttons.
int PowerConfig::powerWait() const { return kTextToInt(PowerWait); }

int PowerConfig::noPowerWait() const { return kTextToInt(NoPowerWait); }
