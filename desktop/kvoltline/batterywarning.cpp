// The low and critical battery warning pages.
#include "batterywarning.h"

#include "kdesk.h"
#include "laptopsettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds the settings of one warning level and, in the control panel, the page that edits them. The
// fields stand between the configuration group and the widgets: load(false) fills them from the
// group, load(true) shows them, and save() takes them back from the widgets before writing. The
// daemon builds both levels with init true, which creates no controls, and KBattery reads the
// fields through the accessors. The level picks the group, the default values and the texts.
QCheckBox *checkBox(const char *text, const char *name) {
    auto *b = new QCheckBox(kTranslate(text));
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(b->sizeHint());
    return b;
}

QPushButton *browseButton(const char *name) {
    auto *b = new QPushButton(kTranslate("Browse"));
    b->setObjectName(QLatin1String(name));
    // At least 75 x 25, at most its preferred size (or 75 x 25 when that
    // is smaller).
    b->setMinimumSize(75, 25);
    // Width and height are compared separately: a preferred size of 60 x 28 gives a maximum of 75
    // x 28.
    b->setMaximumSize(b->sizeHint().expandedTo(QSize(75, 25)));
    return b;
}

QLineEdit *lineEdit(const char *name) {
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setMinimumSize(e->sizeHint());
    return e;
}

} // namespace

// The order matters. The defaults that load(false) falls back on depend on usable, and
// buildControls() picks the trigger's unit by HaveTime, so both must be known first. The closing
// load(true) fills the new widgets and does nothing when there are none.
BatteryWarning::BatteryWarning(int lvl, QWidget *parent, const char *name, bool init)
    : KConfigWidget(parent, name), level(lvl), guiMode(!init) {
    apm = apmPresent();
    usable = apmUsable();
    load(false);
    if (guiMode) {
        if (!apm)
            showExplanation(this, noApmExplanation);
        else
            buildControls();
    }
    load(true);
}

void BatteryWarning::buildControls() {
    auto *top = pageLayout(this, 10);
    auto *grid = new QGridLayout;
    grid->setSpacing(5);
    grid->setColumnMinimumWidth(2, 5);
    grid->setColumnMinimumWidth(5, 5);
    top->addLayout(grid);

    // Only 1 means that minutes are known; 0 and 2 both give percent. Level 0 with HaveTime 2 is
    // labelled "Low trigger (percent):". The label is chosen once, when the page is built.
    const bool minutes = HaveTime == 1;
    const char *trigger = level == 1 ? (minutes ? "Critical trigger (minutes):" : "Critical trigger (percent):")
                                     : (minutes ? "Low trigger (minutes):" : "Low trigger (percent):");
    triggerLabel = new QLabel(kTranslate(trigger));
    triggerLabel->setObjectName(QStringLiteral("trigger"));
    triggerLabel->setMinimumSize(triggerLabel->sizeHint());
    grid->addWidget(triggerLabel, 0, 0);
    lowValEdit = lineEdit("LowVal");
    grid->addWidget(lowValEdit, 0, 1);
    runCommandBox = checkBox("Run Command", "RunCommand");
    grid->addWidget(runCommandBox, 1, 0);
    runCommandPathEdit = lineEdit("RunCommandPath");
    grid->addWidget(runCommandPathEdit, 2, 0);
    browseCommand = browseButton("browseCommand");
    grid->addWidget(browseCommand, 2, 1);
    playSoundBox = checkBox("Play Sound", "PlaySound");
    grid->addWidget(playSoundBox, 3, 0);
    playSoundPathEdit = lineEdit("PlaySoundPath");
    grid->addWidget(playSoundPathEdit, 4, 0);
    browseSound = browseButton("browseSound");
    grid->addWidget(browseSound, 4, 1);

    systemBeepBox = checkBox("System Beep", "SystemBeep");
    top->addWidget(systemBeepBox);
    notifyBox = checkBox("Notify", "Notify");
    top->addWidget(notifyBox);
    // Without a usable apm both pointers stay null, so load() and save() test them before use.
    if (usable) {
        suspendBox = checkBox("Suspend", "Suspend");
        top->addWidget(suspendBox);
        standbyBox = checkBox("Standby", "Standby");
        top->addWidget(standbyBox);
    }
    auto *description = new QLabel(kTranslate(
        level == 1 ? "This panel controls how and when you receive warnings\nthat your battery power is going to "
                     "run out VERY VERY soon"
                   : "This panel controls how and when you receive warnings\nthat your battery power is about to "
                     "run out"));
    description->setMinimumSize(description->sizeHint());
    top->addWidget(description);
    if (!usable) {
        auto *hint = new QLabel(kTranslate("\nIf you make /usr/bin/apm setuid then you will also\nbe able to choose "
                                           "'susspend' and 'standby' in the\nabove dialog - check out the help button "
                                           "below to\nfind out how to do this"));
        hint->setObjectName(QStringLiteral("hint"));
        hint->setMinimumSize(hint->sizeHint());
        top->addWidget(hint);
    }
    top->addStretch(1);
    addVersionRow(top);

    connect(browseSound, &QPushButton::clicked, this, &BatteryWarning::browsePlaySound);
    connect(browseCommand, &QPushButton::clicked, this, &BatteryWarning::browseRunCommand);
    connect(playSoundBox, &QCheckBox::toggled, this, &BatteryWarning::enablePlaySound);
    connect(runCommandBox, &QCheckBox::toggled, this, &BatteryWarning::enableRunCommand);
}

// The two directions are separate so that resetDefaults() can show changed fields without reading
// the group again.
void BatteryWarning::load(bool toWidgets) {
    if (!toWidgets) {
        KConfigGroup g(kAppConfig(), group());
        // The trigger is kept as text, so the page shows it as it was entered; lowValue() converts
        // it when a number is needed.
        LowVal = kReadEntry(g, "LowVal", QLatin1String(defaultLowVal()));
        RunCommand = kReadBoolEntry(g, "RunCommand", false);
        PlaySound = kReadBoolEntry(g, "PlaySound", false);
        SystemBeep = kReadBoolEntry(g, "SystemBeep", true);
        Notify = kReadBoolEntry(g, "Notify", defaultNotify());
        Suspend = kReadBoolEntry(g, "Suspend", defaultSuspend());
        Standby = kReadBoolEntry(g, "Standby", false);
        RunCommandPath = kReadEntry(g, "RunCommandPath", QString());
        PlaySoundPath = kReadEntry(g, "PlaySoundPath", QString());
        // 2 means not yet known. The monitor replaces it in the BatteryLow group with 1 or 0 at
        // its first reading on battery power.
        HaveTime = kReadNumEntry(g, "HaveTime", 2);
        if (apmHasTime())
            HaveTime = 1;  // in the page only; the daemon stores it
        return;
    }
    if (!guiMode || !apm || !lowValEdit)
        return;
    runCommandBox->setChecked(RunCommand);
    playSoundBox->setChecked(PlaySound);
    systemBeepBox->setChecked(SystemBeep);
    notifyBox->setChecked(Notify);
    if (suspendBox)
        suspendBox->setChecked(Suspend);
    if (standbyBox)
        standbyBox->setChecked(Standby);
    runCommandPathEdit->setText(RunCommandPath);
    lowValEdit->setText(LowVal);
    playSoundPathEdit->setText(PlaySoundPath);
    // A toggled signal comes only when a box changes. A box that was off and stays off sends none,
    // so the path fields are set here directly.
    enableRunCommand(runCommandBox->isChecked());
    enablePlaySound(playSoundBox->isChecked());
}

// HaveTime is not written here, because the monitor stores it.
bool BatteryWarning::save() {
    // With no controls the fields are written as they were last loaded or reset.
    if (guiMode && apm && lowValEdit) {
        RunCommand = runCommandBox->isChecked();
        PlaySound = playSoundBox->isChecked();
        SystemBeep = systemBeepBox->isChecked();
        Notify = notifyBox->isChecked();
        // A missing box counts as off, so false is stored for it.
        Suspend = suspendBox && suspendBox->isChecked();
        Standby = standbyBox && standbyBox->isChecked();
        RunCommandPath = runCommandPathEdit->text();
        LowVal = lowValEdit->text();
        PlaySoundPath = playSoundPathEdit->text();
    }
    KConfigGroup g(kAppConfig(), group());
    g.writeEntry("LowVal", LowVal);
    g.writeEntry("RunCommand", RunCommand);
    g.writeEntry("PlaySound", PlaySound);
    g.writeEntry("SystemBeep", SystemBeep);
    g.writeEntry("Notify", Notify);
    g.writeEntry("Suspend", Suspend);
    g.writeEntry("Standby", Standby);
    g.writeEntry("RunCommandPath", RunCommandPath);
    g.writeEntry("PlaySoundPath", PlaySoundPath);
    return kSyncAppConfig();
}

// Changes the fields and the widgets only; the group keeps its old values until save(). The values
// match the fallbacks in load(): with a usable apm the critical level suspends and shows no
// notice, while the low level only notifies.
void BatteryWarning::resetDefaults() {
    RunCommand = false;
    PlaySound = false;
    SystemBeep = true;
    Notify = defaultNotify();
    Suspend = defaultSuspend();
    Standby = false;
    RunCommandPath.clear();
    LowVal = QLatin1String(defaultLowVal());
    PlaySoundPath.clear();
    load(true);
}

// The label's text goes along to name the entry in the reason. A page without controls has nothing
// to refuse.
QWidget *BatteryWarning::refusedEntry(QString *why) const {
    if (lowValEdit && !numberFits(lowValEdit->text(), 0, false, triggerLabel->text(), why))
        return lowValEdit;
    return nullptr;
}

// May be negative when the group holds such a number; KBattery raises it to 0 before comparing.
int BatteryWarning::lowValue() const { return kTextToInt(LowVal); }

// The slot is public and can be called on a page without controls, hence the test. The browse
// button is made together with the path field, so one test covers both.
void BatteryWarning::enableRunCommand(bool on) {
    if (!runCommandPathEdit)
        return;
    runCommandPathEdit->setEnabled(on);
    browseCommand->setEnabled(on);
}

void BatteryWarning::enablePlaySound(bool on) {
    if (!playSoundPathEdit)
        return;
    playSoundPathEdit->setEnabled(on);
    browseSound->setEnabled(on);
}

// An empty name leaves the old path in place. A chosen one goes into the widget only and reaches
// RunCommandPath in save().
void BatteryWarning::browseRunCommand() {
    QString name = kGetOpenFileName();
    if (!name.isEmpty() && runCommandPathEdit)
        runCommandPathEdit->setText(name);
}

// As with the command, the choice takes effect only once saved.
void BatteryWarning::browsePlaySound() {
    QString name = kGetOpenFileName();
    if (!name.isEmpty() && playSoundPathEdit)
        playSoundPathEdit->setText(name);
}
