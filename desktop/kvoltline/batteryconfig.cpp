// The battery page.
#include "batteryconfig.h"

#include "kdesk.h"
#include "kiconloaderbutton.h"
#include "laptopsettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const char *const group = "BatteryDefault";
// The icon names stand here once because load() and resetDefaults() both use them: a missing entry
// and a reset must give the same pictures.
const char *const defaultNoBattery = "laptop_nobattery.xpm";
const char *const defaultNoCharge = "laptop_nocharge.xpm";
const char *const defaultCharge = "laptop_charge.xpm";

// The page's fixed sizes, widened where a font or a translation needs more
// room, so that no text is cut.
void fixSize(QWidget *w, int width, int height) { w->setFixedSize(QSize(width, height).expandedTo(w->sizeHint())); }

} // namespace

// With init true the page has no controls and just reads its settings. Otherwise it shows either
// the controls or, without APM, the explanation. The controls must be built before load(), because
// load() ends by filling them.
BatteryConfig::BatteryConfig(QWidget *parent, const char *name, bool init)
    : KConfigWidget(parent, name), guiMode(!init) {
    apm = apmPresent();
    if (guiMode) {
        if (!apm)
            showExplanation(this, "Your computer doesn't have the Linux APM (Advanced\nPower Management) software "
                                  "installed, or doesn't have\nthe APM kernel drivers installed - click the 'Help'\n"
                                  "button below for more information on how to obtain\nthis software");
        else
            buildControls();
    }
    load();
}

void BatteryConfig::buildControls() {
    auto *top = pageLayout(this);

    auto *grid = new QGridLayout;
    // The third column holds nothing and takes all the spare width, so the labels and the field
    // stay together at the left.
    grid->setColumnStretch(2, 1);
    top->addLayout(grid);
    enableBox = new QCheckBox(kTranslate("Show Battery Monitor"));
    enableBox->setObjectName(QStringLiteral("Enable"));
    fixSize(enableBox, 200, 24);
    grid->addWidget(enableBox, 0, 0);
    dockedBox = new QCheckBox(kTranslate("Dock in panel"));
    dockedBox->setObjectName(QStringLiteral("Docked"));
    fixSize(dockedBox, 200, 24);
    grid->addWidget(dockedBox, 1, 0);
    auto *pollLabel = new QLabel(kTranslate("Poll (sec):"));
    fixSize(pollLabel, 200, 24);
    grid->addWidget(pollLabel, 2, 0);
    pollEdit = new QLineEdit;
    pollEdit->setObjectName(QStringLiteral("Poll"));
    pollEdit->setFixedSize(60, 24);
    grid->addWidget(pollEdit, 2, 1);

    auto *iconRow = new QHBoxLayout;
    top->addLayout(iconRow);
    auto *icons = new QGroupBox(kTranslate("Icons:"), this);
    iconRow->addWidget(icons);
    // The stretch keeps the group box at its natural width at the left of the row.
    iconRow->addStretch(1);
    // One column for the three labels, so that the buttons line up even
    // where a label's text is wider than the others.
    auto *iconLines = new QGridLayout(icons);
    iconLines->setColumnStretch(2, 1);
    int row = 0;
    // Adds one label and its button and returns the button. The row counter is captured by
    // reference and raised with the second addWidget, so both land in the same row and the next
    // call starts a new one: rows 0, 1 and 2.
    auto iconLine = [&](const char *text, const char *name) {
        auto *label = new QLabel(kTranslate(text));
        // The width may grow with the text from 100 upwards, while the height is fixed at 24 or at
        // what the font needs, whichever is more.
        label->setMinimumSize(QSize(100, 24).expandedTo(label->sizeHint()));
        label->setFixedHeight(std::max(24, label->sizeHint().height()));
        iconLines->addWidget(label, row, 0);
        auto *button = new KIconLoaderButton(icons);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(50, 50);
        iconLines->addWidget(button, row++, 1);
        return button;
    };
    // The object names are the same words as the configuration keys in load() and save().
    noBatteryButton = iconLine("No Battery:", "NoBatteryPixmap");
    noChargeButton = iconLine("Not Charging:", "NoChargePixmap");
    chargeButton = iconLine("Charging:", "ChargePixmap");

    auto *explanation = new QLabel(
        kTranslate("This panel controls whether the battery status\nmonitor appears in the dock and what it looks like"));
    explanation->setMinimumSize(explanation->sizeHint());
    top->addWidget(explanation);
    // The stretch goes in before the version row and so pushes that row to the bottom of the page.
    top->addStretch(1);
    addVersionRow(top);
}

// Entries missing from the file get the values that resetDefaults() sets, so a change to one
// method's defaults needs the same change in the other. Poll is kept as text, just as the user
// typed it.
void BatteryConfig::load() {
    KConfigGroup g(kAppConfig(), group);
    Poll = kReadEntry(g, "Poll", QStringLiteral("20"));
    Docked = kReadBoolEntry(g, "Docked", true);
    Enable = kReadBoolEntry(g, "Enable", false);
    NoBatteryPixmap = kReadEntry(g, "NoBatteryPixmap", QLatin1String(defaultNoBattery));
    NoChargePixmap = kReadEntry(g, "NoChargePixmap", QLatin1String(defaultNoCharge));
    ChargePixmap = kReadEntry(g, "ChargePixmap", QLatin1String(defaultCharge));
    showFields();
}

// Returns early when there are no controls, so load() and resetDefaults() can be called in either
// mode; the members are set all the same.
void BatteryConfig::showFields() {
    if (!guiMode || !apm || !pollEdit)
        return;
    pollEdit->setText(Poll);
    noChargeButton->setIcon(NoChargePixmap);
    chargeButton->setIcon(ChargePixmap);
    noBatteryButton->setIcon(NoBatteryPixmap);
    dockedBox->setChecked(Docked);
    enableBox->setChecked(Enable);
}

bool BatteryConfig::save() {
    // Without controls the members still hold what load() or resetDefaults() put there, and those
    // values are written. With controls the fields are read first. Poll is taken as typed; its
    // range is checked in refusedEntry().
    if (guiMode && apm && pollEdit) {
        Poll = pollEdit->text();
        Docked = dockedBox->isChecked();
        Enable = enableBox->isChecked();
        NoBatteryPixmap = noBatteryButton->icon();
        NoChargePixmap = noChargeButton->icon();
        ChargePixmap = chargeButton->icon();
    }
    KConfigGroup g(kAppConfig(), group);
    g.writeEntry("Enable", Enable);
    g.writeEntry("Poll", Poll);
    g.writeEntry("Docked", Docked);
    g.writeEntry("NoBatteryPixmap", NoBatteryPixmap);
    g.writeEntry("ChargePixmap", ChargePixmap);
    g.writeEntry("NoChargePixmap", NoChargePixmap);
    // writeEntry leaves the values in the KConfig object; the sync is the step that puts them on
    // disk, and its result is what the caller gets.
    return kSyncAppConfig();
}

// Changes the members and the fields shown. The file keeps its old values until save() is called.
void BatteryConfig::resetDefaults() {
    Poll = QStringLiteral("20");
    Docked = true;
    Enable = false;
    NoBatteryPixmap = QLatin1String(defaultNoBattery);
    NoChargePixmap = QLatin1String(defaultNoCharge);
    ChargePixmap = QLatin1String(defaultCharge);
    showFields();
}

// Returns the field whose text is not accepted, or null when nothing stands against saving;
// numberFits is handed why for the reason. The lower bound is 1, so "0" is refused. A page without
// controls has nothing to refuse.
QWidget *BatteryConfig::refusedEntry(QString *why) const {
    // No time between two readings would read without end, less than none
    // never: the warnings and the critical suspend would not come.
    if (pollEdit && !numberFits(pollEdit->text(), 1, true, kTranslate("Poll (sec):"), why))
        return pollEdit;
    return nullptr;
}

// Converts the text from the last load, save or reset, not what stands in the field at the moment.
// The default "20" gives 20.
int BatteryConfig::pollSeconds() const { return kTextToInt(Poll); }
