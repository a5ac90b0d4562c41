// KRProgress: the chat client's progress dialog.
#include "krprogress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Stacks a label, a progress bar, a second label and a Cancel button in one column. The other
// methods hand values straight to those children, so the children hold the state.
KRProgress::KRProgress(QWidget *parent, const char *name) : QWidget(parent) {
    if (name)
        setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(this);
    top = new QLabel(this);
    bottom = new QLabel(this);
    bar = new QProgressBar(this);
    cancelBtn = new QPushButton(tr("Cancel"), this);
    layout->addWidget(top);
    layout->addWidget(bar);
    layout->addWidget(bottom);
    layout->addWidget(cancelBtn);
    // The click is passed on to cancel; nothing here hides or resets the widget.
    connect(cancelBtn, &QPushButton::clicked, this, &KRProgress::cancel);
}

KRProgress::~KRProgress() = default;

void KRProgress::setRange(int from, int to) { bar->setRange(from, to); }
void KRProgress::setTopText(const QString &text) { top->setText(text); }
void KRProgress::setBottomText(const QString &text) { bottom->setText(text); }
// QProgressBar ignores a value outside its range, so set the range first: with 0 to 10, a value of
// 20 changes nothing.
void KRProgress::setValue(int value) { bar->setValue(value); }

int KRProgress::minimum() const { return bar->minimum(); }
int KRProgress::maximum() const { return bar->maximum(); }
int KRProgress::value() const { return bar->value(); }
QString KRProgress::topText() const { return top->text(); }
QString KRProgress::bottomText() const { return bottom->text(); }
