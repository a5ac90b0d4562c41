// The control-panel application and its tabbed dialog.
#include "kcontrolapplication.h"

#include "kdesk.h"
#include "kdeskhelp.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTabWidget>

// The dialog does no settings work itself: Help, Default, OK and Apply go out as signals, which
// KControlApplication's constructor ties to its hooks. Cancel alone is wired straight to closing.
KControlDialog::KControlDialog() : QDialog(nullptr) {
    auto *top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    top->addWidget(tabs_, 1);

    auto *row = new QHBoxLayout;
    top->addLayout(row);
    auto button = [this, row](const char *text, const char *name) {
        auto *b = new QPushButton(kTranslate(text), this);
        b->setObjectName(QLatin1String(name));
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
        // focused one; with this off, it presses OK.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    connect(button("&Help", "help"), &QPushButton::clicked, this, &KControlDialog::helpPressed);
    connect(button("&Default", "defaults"), &QPushButton::clicked, this, &KControlDialog::defaultsPressed);
    row->addStretch(1);
    QPushButton *ok = button("&OK", "ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &KControlDialog::okPressed);
    connect(button("&Apply", "apply"), &QPushButton::clicked, this, &KControlDialog::applyPressed);
    connect(button("&Cancel", "cancel"), &QPushButton::clicked, this, &QDialog::reject);
}

KControlApplication::KControlApplication(int &argc, char **argv, const QString &name)
    : KApplication(argc, argv, name) {
    for (int i = 1; i < argc; i++) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("-init"))
            initOnly_ = true;
        else
            pageList_ << arg;
    }
    // dialog_ stays null from here on, which is why the methods below test it; a later
    // setInitOnly(false) builds no dialog.
    if (initOnly_)
        return;
    dialog_ = new KControlDialog;
    // The hooks are virtual and run only on a click, after construction, so a derived class's
    // version is the one called.
    connect(dialog_, &KControlDialog::helpPressed, this, [this] { help(); });
    connect(dialog_, &KControlDialog::defaultsPressed, this, [this] { defaultValues(); });
    connect(dialog_, &KControlDialog::okPressed, this, [this] {
        if (apply())
            dialog_->accept();
    });
    connect(dialog_, &KControlDialog::applyPressed, this, [this] { apply(); });
}

// Deleted here because widgets must go before the QApplication base does.
KControlApplication::~KControlApplication() { delete dialog_; }

void KControlApplication::addPage(QWidget *page, const QString &title, const QString &helpFile) {
    if (!dialog_)
        return;
    dialog_->tabs()->addTab(page, title);
    // Entry i belongs to tab i, so tabs must be added only through addPage and never reordered.
    helpFiles_ << helpFile;
}

void KControlApplication::setTitle(const QString &title) {
    if (dialog_)
        dialog_->setWindowTitle(title);
}

QString KControlApplication::currentHelpFile() const {
    if (!dialog_)
        return QString();
    // Without tabs the index is -1, for which value() gives an empty string.
    return helpFiles_.value(dialog_->tabs()->currentIndex());
}

void KControlApplication::help() { kInvokeHelp(currentHelpFile(), applicationName()); }
