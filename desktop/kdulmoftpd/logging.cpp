// The logging tab and the dialog that adds an upload-notice recipient.
#include "logging.h"

#include "dialogrow.h"
#include "ftpaccess.h"
#include "inputctl.h"
#include "validators.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Each row spells the same three words with the mnemonic on another letter, so no two of the
// twelve boxes share one: N, G, R, then O, U, E, then Y, S, A, then M, T, L. A changed or
// translated text has to keep them distinct.
const char *const boxTexts[4][3] = {
    {"A&nonymous", "&Guest", "&Real"},
    {"An&onymous", "G&uest", "R&eal"},
    {"Anon&ymous", "Gue&st", "Re&al"},
    {"Anony&mous", "Gues&t", "Rea&l"},
};
// The order is that of the columns in boxTexts and kinds_. Loading and bitsOf both index it by
// column, so the three have to change together.
const uint16_t kindBits[] = {KIND_ANONYMOUS, KIND_GUEST, KIND_REAL};

// Folds one row of boxes into a mask: guest and real ticked give KIND_GUEST | KIND_REAL, and an
// empty row gives 0.
uint16_t bitsOf(QCheckBox *const row[3]) {
    uint16_t bits = 0;
    for (int k = 0; k < 3; k++)
        if (row[k]->isChecked())
            bits |= kindBits[k];
    return bits;
}

} // namespace

Logging::Logging(QWidget *parent, const char *name) : Relayout(parent, name) {
    // The third row has no label of its own because both transfer rows stand under "Log
    // transfers:" and are told apart by inbound_ and outbound_. Its null entry is tested wherever
    // rowLabels_ is walked.
    static const char *const labels[4] = {"Log commands:", "Log transfers:", nullptr, "Security log:"};
    for (int r = 0; r < 4; r++) {
        rowLabels_[r] = labels[r] ? new QLabel(kTranslate(labels[r]), this) : nullptr;
        for (int k = 0; k < 3; k++)
            kinds_[r][k] = new QCheckBox(kTranslate(boxTexts[r][k]), this);
    }
    inbound_ = new QLabel(kTranslate("Inbound:"), this);
    outbound_ = new QLabel(kTranslate("Outbound:"), this);
    syslog_ = new QCheckBox(kTranslate("Redirect lo&g to syslog"), this);
    mail_ = new QCheckBox(kTranslate("E-&mail ftpadmin on uploads:"), this);
    // clicked comes from the user's action and not from setChecked, so code that sets the box has
    // to call mailAdminPressed itself.
    connect(mail_, &QCheckBox::clicked, this, &Logging::mailAdminPressed);
    mailFrom_ = new InputCtl("&Send mail as", nullptr, this, "Mailfrom");
    mailServer_ = new InputCtl("Mail ser&ver", nullptr, this, "Mailserver");
    recipientsLabel_ = new QLabel(kTranslate("&Send mail to:"), this);
    recipients_ = new ListBox(this, "Recipients");
    recipientsLabel_->setBuddy(recipients_);
    add_ = button("&Add", this);
    remove_ = button("&Remove", this);
    connect(add_, &QPushButton::clicked, this, &Logging::addRecipientPressed);
    connect(remove_, &QPushButton::clicked, this, &Logging::rmRecipientPressed);
    // The box starts unticked, so this greys out the mail controls until a model or the user turns
    // it on.
    mailAdminPressed();
    fitPage(this);
}

void Logging::layOut() {
    const int rowH = kinds_[0][0]->sizeHint().height() + 2;
    int labelW = 0;
    for (QLabel *l : rowLabels_)
        if (l)
            labelW = std::max(labelW, widthFor(l));
    const int directionX = 5 + widthFor(rowLabels_[1]) + 6;
    const int directionW = std::max(widthFor(inbound_), widthFor(outbound_));
    // The boxes clear both the widest row label and the inbound/outbound column. With labelW 100,
    // a transfer label of 80 and directionW 60, directionX is 91 and boxesX is max(111, 157) =
    // 157.
    const int boxesX = std::max(5 + labelW + 6, directionX + directionW + 6);
    int boxW = 0;
    for (auto &row : kinds_)
        for (QCheckBox *b : row)
            boxW = std::max(boxW, widthFor(b));
    for (int r = 0; r < 4; r++) {
        const int y = 5 + r * rowH;
        if (rowLabels_[r])
            rowLabels_[r]->setGeometry(5, y, widthFor(rowLabels_[r]), rowH);
        for (int k = 0; k < 3; k++)
            kinds_[r][k]->setGeometry(boxesX + k * (boxW + 6), y, boxW, rowH);
    }
    inbound_->setGeometry(directionX, 5 + rowH, directionW, rowH);
    outbound_->setGeometry(directionX, 5 + 2 * rowH, directionW, rowH);

    // Continues below the four rows: with rowH 22 they start at 5, 27, 49 and 71, and this gives
    // 101.
    int y = 5 + 4 * rowH + 8;
    syslog_->setGeometry(5, y, widthFor(syslog_), rowH);
    y += rowH + 4;
    mail_->setGeometry(5, y, widthFor(mail_), rowH);
    // QRect's right() is left + width - 1, so adding 6 leaves a gap of five pixels.
    const int x = mail_->geometry().right() + 6;
    const int fieldH = mailFrom_->lineEdit()->sizeHint().height();
    mailFrom_->setGeometry(x, y, width() - 5 - x, fieldH);
    mailServer_->setGeometry(x, y + fieldH + 4, width() - 5 - x, fieldH);
    y += 2 * fieldH + 8;
    recipientsLabel_->setGeometry(x, y, widthFor(recipientsLabel_), recipientsLabel_->sizeHint().height());
    y += recipientsLabel_->height() + 2;
    const int buttonW = std::max(widthFor(add_, 90), widthFor(remove_, 90));
    // The list takes what the button column and the margins leave: at a width of 640 with x 200
    // and buttonW 90 it is 339 wide.
    recipients_->setGeometry(x, y, width() - 5 - 6 - buttonW - x, height() - 5 - y);
    add_->setGeometry(width() - 5 - buttonW, y, buttonW, add_->sizeHint().height());
    remove_->setGeometry(width() - 5 - buttonW, add_->geometry().bottom() + 5, buttonW, remove_->sizeHint().height());
}

void Logging::ftpaccessLoaded(ftpaccess *model) {
    model_ = model;
    syslog_->setChecked(model->logSyslog);
    // logTransfers packs two masks, inbound in the low bits and outbound three bits higher. A
    // value of KIND_REAL | (KIND_GUEST << 3) ticks real in the inbound row and guest in the
    // outbound row.
    const uint16_t rows[4] = {model->logCommands, static_cast<uint16_t>(model->logTransfers & KIND_ALL),
                              static_cast<uint16_t>((model->logTransfers >> 3) & KIND_ALL), model->logSecurity};
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 3; k++)
            kinds_[r][k]->setChecked(rows[r] & kindBits[k]);
    mail_->setChecked(model->mailOnUpload);
    mailFromShown_.show(mailFrom_, model->mailFrom);
    mailServerShown_.show(mailServer_, model->mailServer);
    mailAdminPressed();
    recipients_->setRows(rowsOf(model->incmailList));
}

void Logging::mailAdminPressed() {
    const bool on = mail_->isChecked();
    mailFrom_->setEnabled(on);
    mailServer_->setEnabled(on);
    recipients_->setEnabled(on);
    add_->setEnabled(on);
    remove_->setEnabled(on);
}

// Copies the controls into the model, and does nothing before the first load. The recipients are
// not copied, since adding and removing them changes incmailList at once.
void Logging::update() {
    if (!model_)
        return;
    model_->logSyslog = syslog_->isChecked();
    model_->logCommands = bitsOf(kinds_[0]);
    // Reverses the split made in ftpaccessLoaded, so the shift has to be the same in both.
    model_->logTransfers = static_cast<uint16_t>(bitsOf(kinds_[1]) | (bitsOf(kinds_[2]) << 3));
    model_->logSecurity = bitsOf(kinds_[3]);
    model_->mailOnUpload = mail_->isChecked();
    // With the box off the model keeps the sender and server it had, whatever the greyed fields
    // show.
    if (mail_->isChecked()) {
        mailFromShown_.store(model_->mailFrom, mailFrom_->text());
        mailServerShown_.store(model_->mailServer, mailServer_->text());
    }
}

void Logging::addRecipientPressed() {
    auto *dialog = new AddRCPT;
    // Connecting after the constructor has shown the dialog is in time, because a click on OK is
    // handled only once control is back in the event loop.
    connect(dialog, &AddRCPT::RCPTAdded, this, &Logging::RCPTAdded);
}

// Appends to the list box and to the model together, which keeps row n equal to entry n.
// rmRecipientPressed depends on that.
void Logging::RCPTAdded(char *address) {
    if (!model_)
        return;
    recipients_->addRow(address);
    model_->incmailList.append(address);
}

void Logging::rmRecipientPressed() {
    const int row = recipients_->firstSelected();
    if (row < 0 || !model_)
        return;
    // takeItem only detaches the item, so it has to be deleted here.
    delete recipients_->takeItem(row);
    model_->incmailList.remove(static_cast<unsigned>(row));
}

// ---- AddRCPT

AddRCPT::AddRCPT(QWidget *parent, const char *name) : QWidget(parent) {
    startDialog(this, name, kTranslate("Add recipient for upload-notification"));
    address_ = new InputCtl("&Address:", nullptr, this);
    address_->setValidator(new MailValidator(address_));
    oneFieldDialog(this, address_, address_->lineEdit()->sizeHint().height(), ok_, cancel_);
    show();
}

// An empty field adds nothing, and the dialog closes all the same.
void AddRCPT::okButtonPressed() {
    if (!address_->text().isEmpty()) {
        // The bytes need a named owner because the signal carries a bare char pointer. It is valid
        // only during the emit, so a queued connection would receive a dangling one.
        QByteArray address = toBytes(address_->text());
        emit RCPTAdded(address.data());
    }
    close();
}

void AddRCPT::cancelButtonPressed() { close(); }
