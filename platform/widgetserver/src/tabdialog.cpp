// WsxTabDialog: the tab dialog the widget server offers its clients.
#include "tabdialog.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

// Builds an empty tab widget above an OK button; addTab later hands each page to that tab widget,
// which shows them in the order added.
WsxTabDialog::WsxTabDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags f)
    : QDialog(parent, f) {
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    auto *layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // OK closes the dialog with the Accepted result, whichever page is showing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

WsxTabDialog::~WsxTabDialog() = default;

void WsxTabDialog::addTab(QWidget *page, const QString &label) { tabs->addTab(page, label); }
