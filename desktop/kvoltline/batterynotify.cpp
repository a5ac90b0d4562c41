// The battery notice dialog.
#include "batterynotify.h"

#include "kdesk.h"
#include "laptopsettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the notice in which a battery warning shows its reading and waits for an answer. The
// constructor lays out the picture, the texts and the buttons; KBattery then runs the dialog with
// exec(). Both buttons end in accept(), so the result does not tell which was pressed. Suspending
// happens in dosusp(), before the dialog closes.
KBatteryNotify::KBatteryNotify(int value, int isPercent) : QDialog(nullptr) {
    setModal(true);
    setWindowIcon(QIcon(kLoadIcon(QStringLiteral("laptop_battery.xpm"))));
    setWindowTitle(kTranslate("Battery Power is running out!"));
    resize(0, 0);
    // Its buttons have no letters: the accelerator manager would give them
    // some once the notice is active.
    kKeepAccelerators(this);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(12, 12, 12, 12);
    auto *row = new QHBoxLayout;
    top->addLayout(row);
    auto *picture = new QLabel(this);
    QPixmap battery = kLoadIcon(QStringLiteral("battery.xpm"));
    if (battery.width() > largestPicture || battery.height() > largestPicture)
        battery = battery.scaled(largestPicture, largestPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture->setPixmap(battery);
    // The size hint follows the pixmap, so the size is fixed only after the picture is set.
    picture->setFixedSize(picture->sizeHint());
    row->addWidget(picture);
    auto *texts = new QVBoxLayout;
    row->addLayout(texts);
    auto *title = new QLabel(kTranslate("Battery Power is running out!"), this);
    QFont bold = font();
    bold.setWeight(QFont::Bold);  // 75
    title->setFont(bold);
    texts->addWidget(title);
    // The translated text is a format, looked up as it stands ("%%%d" puts
    // the percent sign before the number) and filled without trusting it.
    const QString format = kTranslate(isPercent ? "Charge Left: %%%d" : "Minutes Left: %d");
    // A value of 12 reads "Charge Left: %12" when isPercent is not 0, else "Minutes Left: 12".
    auto *left = new QLabel(kFormat(format, {value}), this);
    left->setObjectName(QStringLiteral("left"));
    texts->addWidget(left);

    auto *buttons = new QHBoxLayout;
    top->addLayout(buttons);
    buttons->addStretch(1);
    auto *ok = new QPushButton(kTranslate("Continue"), this);
    ok->setObjectName(QStringLiteral("continue"));
    // Enter presses Continue, so a hasty key press does not suspend the machine.
    ok->setDefault(true);
    ok->setFixedSize(ok->sizeHint());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    // The button exists only where apm can be used; otherwise the two stretches centre Continue
    // alone.
    if (apmUsable()) {
        auto *suspendNow = new QPushButton(kTranslate("Suspend Now"), this);
        suspendNow->setObjectName(QStringLiteral("suspend"));
        suspendNow->setFixedSize(suspendNow->sizeHint());
        connect(suspendNow, &QPushButton::clicked, this, &KBatteryNotify::dosusp);
        buttons->addWidget(suspendNow);
        buttons->addStretch(1);
    }
}

void KBatteryNotify::dosusp() {
    runApm("--suspend");
    accept();
}
