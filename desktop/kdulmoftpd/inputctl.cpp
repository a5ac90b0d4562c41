// Labelled input controls: layout, enabling and the choosers behind the button.
#include "inputctl.h"

#include "kdesk.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The most the field takes, as the access file's values once were held.
constexpr int fieldLimit = 1024;

} // namespace

// Builds a labelled line edit and, around it, a variant with a button that fills the field from a
// chooser. Constructors give the children their heights and fixed widths first, then call layOut,
// which shares out the remaining width and relies on those sizes. Text passes straight through to
// the line edit, which holds the only copy.
InputCtl::InputCtl(const char *label, const char *text, QWidget *parent, const char *name)
    : Relayout(parent, name) {
    edit_ = new QLineEdit(this);
    if (label) {
        // As high as the field, so that the text of both stands on one line.
        label_ = new QLabel(kTranslate(label), this);
        label_->setGeometry(0, 0, label_->sizeHint().width(), edit_->sizeHint().height());
        // The label's accelerator letter moves the focus to the field.
        label_->setBuddy(edit_);
    }
    // Set before the text, so that a longer initial text is cut to the limit too.
    edit_->setMaxLength(fieldLimit);
    if (text)
        edit_->setText(QString::fromUtf8(text));
    edit_->resize(edit_->width(), edit_->sizeHint().height());
    layOut();
}

InputCtl::~InputCtl() = default;

void InputCtl::setText(const QString &text) { edit_->setText(text); }
QString InputCtl::text() const { return edit_->text(); }
void InputCtl::setValidator(const QValidator *validator) { edit_->setValidator(validator); }
void InputCtl::setEnabled(bool on) { edit_->setEnabled(on); }

void InputCtl::layOut() {
    const int x = label_ ? label_->width() : 0;
    // A label 60 wide in a control of 300 leaves the field 240, starting at 60.
    edit_->setGeometry(x, 0, width() - x, edit_->height());
}

InputFileCtl::InputFileCtl(const char *label, const char *text, bool directory, const char *button, QWidget *parent,
                           const char *name)
    : Relayout(parent, name), directory_(directory) {
    input_ = new InputCtl(label, text, this);
    button_ = new QPushButton(kTranslate(button ? button : "&Select"), this);
    // layOut reads this width and the input's height, so both are set before it runs.
    button_->resize(button_->sizeHint());
    input_->resize(input_->width(), input_->lineEdit()->height());
    layOut();
    connect(button_, &QPushButton::clicked, this, &InputFileCtl::selectPressed);
}

InputFileCtl::~InputFileCtl() = default;

void InputFileCtl::setText(const QString &text) { input_->setText(text); }
QString InputFileCtl::text() const { return input_->text(); }

void InputFileCtl::setEnabled(bool on) {
    input_->setEnabled(on);
    button_->setEnabled(on);
}

void InputFileCtl::layOut() {
    // With a width of 300 and a button of 80, the input gets 215 and the button starts at 220.
    input_->resize(width() - button_->width() - 5, input_->height());
    button_->move(input_->width() + 5, 0);
}

void InputFileCtl::selectPressed() {
    QString name;
    if (directory_) {
        name = kGetExistingDirectory(QStringLiteral("."), this);
        // A cancelled chooser leaves the field's text as it was.
        if (name.isEmpty())
            return;
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
    } else {
        name = kGetOpenFileName();
        if (name.isEmpty())
            return;
    }
    setText(name);
}
