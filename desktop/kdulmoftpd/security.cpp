// The security tab and the dialog that adds a non-retrievable name.
#include "security.h"

#include "dialogrow.h"
#include "ftpaccess.h"
#include "inputctl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// The permission grid's rows, in the model's order.
struct PermissionRow {
    const char *command;
    // A pointer to member: the row names which mask of a model it stands for, so ftpaccessLoaded
    // and update read and write through one table and cannot disagree on a row.
    uint16_t ftpaccess::*mask;
};
// A row's index here is also its first index in permissions_ and in the row headings. A row added
// or moved needs the array size in the class, the loops to 5 and the grid's line counts changed
// with it.
const PermissionRow permissionRows[] = {
    {"chmod", &ftpaccess::chmodMask},         {"delete", &ftpaccess::deleteMask},
    {"overwrite", &ftpaccess::overwriteMask}, {"rename", &ftpaccess::renameMask},
    {"umask", &ftpaccess::umaskMask},
};
// The grid's columns in order: index k here is the second index of permissions_, and its heading
// is heads[k + 1].
const uint16_t kindBits[] = {KIND_ANONYMOUS, KIND_GUEST, KIND_REAL};

// The parent owns the line, so the caller only gives it its place.
QFrame *sunkenLine(QWidget *parent, bool vertical) {
    auto *line = new QFrame(parent);
    line->setFrameStyle((vertical ? QFrame::VLine : QFrame::HLine) | QFrame::Sunken);
    return line;
}

} // namespace

// Builds the widgets, then places them by hand. What depends on the page's height is left to
// layOut, which needs the list, both buttons and listTop_ set up here.
Security::Security(QWidget *parent, const char *name) : Relayout(parent, name) {
    const char *noRetTip = "Files and Directories that can't be retrieved";
    auto *noRetLabel = tipped(new QLabel(kTranslate("&Noretrieves:"), this), noRetTip);
    noRetList_ = tipped(new ListBox(this, "Noretrieves"), noRetTip);
    noRetLabel->setBuddy(noRetList_);
    add_ = button("&Add", this);
    remove_ = button("&Remove", this);
    connect(add_, &QPushButton::clicked, this, &Security::addNoRetPressed);
    connect(remove_, &QPushButton::clicked, this, &Security::delNoRetPressed);

    auto *failsLabel = new QLabel(kTranslate("Number of allo&wed failed logins:"), this);
    loginFails_ = new QSpinBox(this);
    loginFails_->setObjectName(QStringLiteral("LoginFails"));
    failsLabel->setBuddy(loginFails_);
    siteGroup_ = new QCheckBox(kTranslate("Permit SITE &GROUP"), this);
    auto *commandsLabel = new QLabel(kTranslate("Permit the following commands to users:"), this);

    // Entry 0 stays null because the first grid column holds the command names and has no heading.
    // The index is thus the column's number, and loops over the headings start at 1.
    QLabel *heads[4] = {nullptr, new QLabel(kTranslate("Anonymous"), this), new QLabel(kTranslate("Guest"), this),
                        new QLabel(kTranslate("Real"), this)};
    QLabel *rowHeads[5];
    for (int r = 0; r < 5; r++) {
        rowHeads[r] = new QLabel(QLatin1String(permissionRows[r].command), this);
        for (int k = 0; k < 3; k++) {
            permissions_[r][k] = new QCheckBox(this);
            permissions_[r][k]->setObjectName(QLatin1String(permissionRows[r].command) + QLatin1Char('-') +
                                              QString::number(k));
        }
    }

    auto *passwdLabel = new QLabel(kTranslate("Check password for anonymous:"), this);
    none_ = tipped(new QRadioButton(kTranslate("&No"), this), "Don't check password given for anonymous/ftp at all");
    trivial_ = tipped(new QRadioButton(kTranslate("&trivial"), this),
                      "Password for anonymous/ftp must contain an @ character");
    rfc822_ = tipped(new QRadioButton(kTranslate("&RFC822"), this),
                     "Make sure password for anonymous/ftp is a valid e-mail address\naccording to RFC822");
    // The group keeps the three buttons exclusive, which update relies on when it takes RFC822 as
    // the remaining case. enforce_ stays out of it, since it combines with whichever is chosen.
    auto *level = new QButtonGroup(this);
    for (QRadioButton *b : {none_, trivial_, rfc822_})
        level->addButton(b);
    enforce_ = tipped(new QCheckBox(kTranslate("Enf&orce"), this),
                      "If this is checked, people using something other than an e-mail address\nas anonymous "
                      "password will not be allowed to log in.\n\nIf this is not checked, they will just be "
                      "warned and told to use their\ne-mail address as password next time.");

    // The noretrieve column (the list and its buttons follow the page's
    // height, in layOut).
    const int rowH = loginFails_->sizeHint().height();
    noRetLabel->setGeometry(5, 0, widthFor(noRetLabel, 120), noRetLabel->sizeHint().height());
    // Set once, as the label above never moves; layOut starts the list here at each resize.
    listTop_ = noRetLabel->height() + 2;

    // Right of it: logins, SITE GROUP, the grid and the password check.
    const int x = 5 + 120 + 6;
    // y runs down the right side: each block is placed at y, then y moves past its height and a
    // small gap.
    int y = 0;
    failsLabel->setGeometry(x, y, widthFor(failsLabel), rowH);
    loginFails_->setGeometry(failsLabel->geometry().right() + 6, y, std::max(60, loginFails_->sizeHint().width()), rowH);
    y += rowH + 2;
    siteGroup_->setGeometry(x, y, widthFor(siteGroup_), siteGroup_->sizeHint().height());
    y += siteGroup_->height() + 2;
    commandsLabel->setGeometry(x, y, widthFor(commandsLabel), commandsLabel->sizeHint().height());
    y += commandsLabel->height() + 4;

    int cellW = 80;
    // All four columns share one width, at least 80, that holds the widest heading and
    // "overwrite", the longest command name.
    for (QLabel *l : {heads[1], heads[2], heads[3], rowHeads[2]})
        cellW = std::max(cellW, widthFor(l) + 10);
    const int cellH = std::max(permissions_[0][0]->sizeHint().height(), heads[1]->sizeHint().height()) + 4;
    for (int c = 1; c < 4; c++) {
        heads[c]->setAlignment(Qt::AlignCenter);
        heads[c]->setGeometry(x + c * cellW + 2, y + 2, cellW - 4, cellH - 4);
    }
    for (int r = 0; r < 5; r++) {
        // The headings take grid row 0, so command r sits in row r + 1.
        const int rowY = y + (r + 1) * cellH;
        rowHeads[r]->setGeometry(x + 5, rowY + 2, cellW - 7, cellH - 4);
        for (int k = 0; k < 3; k++) {
            QCheckBox *b = permissions_[r][k];
            const int w = b->sizeHint().width();
            // Centres the box, which has no text, in its cell: with a cell of 80 and a box of 20
            // it starts (80 - 20) / 2 = 30 from the cell's left edge.
            b->setGeometry(x + (k + 1) * cellW + (cellW - w) / 2, rowY + 2, w, cellH - 4);
        }
    }
    // Five lines bound four columns. The last is moved in by its own width of 2 to stay inside the
    // grid: with cells of 80 they stand at 0, 80, 160, 240 and 318 from x.
    for (int c = 0; c <= 4; c++)
        sunkenLine(this, true)->setGeometry(x + c * cellW - (c == 4 ? 2 : 0), y, 2, 6 * cellH);
    // Seven lines bound the heading row and five command rows; the last is moved up by 2 for the
    // same reason.
    for (int r = 0; r <= 6; r++)
        sunkenLine(this, false)->setGeometry(x, y + r * cellH - (r == 6 ? 2 : 0), 4 * cellW, 2);
    y += 6 * cellH + 10;

    passwdLabel->setGeometry(x, y, widthFor(passwdLabel), rowH);
    // QRect's right() is the last pixel inside the rectangle, so adding 6 leaves a gap of 5. Each
    // control below then starts from the one before it, whatever the width of the translated
    // texts.
    int px = passwdLabel->geometry().right() + 6;
    for (QWidget *w : std::initializer_list<QWidget *>{none_, trivial_, rfc822_, enforce_}) {
        w->setGeometry(px, y, widthFor(w), rowH);
        px = w->geometry().right() + 4;
    }
    fitPage(this);
}

// Runs at each resize. The list gets what the label, two buttons and the gaps leave: with height
// 400, listTop_ 20 and buttons of 25 it is 400 - 20 - 60 - 5 = 315 high, the buttons start at 340
// and 370, and 5 pixels stay free at the bottom.
void Security::layOut() {
    const int buttonH = add_->sizeHint().height();
    noRetList_->setGeometry(5, listTop_, 120, height() - listTop_ - 2 * (buttonH + 5) - 5);
    add_->setGeometry(5, noRetList_->geometry().bottom() + 6, 120, buttonH);
    remove_->setGeometry(5, add_->geometry().bottom() + 6, 120, buttonH);
}

// Fills the widgets from the model and keeps the pointer for the later slots, so the model must
// live as long as they may run.
void Security::ftpaccessLoaded(ftpaccess *model) {
    model_ = model;
    // loginFailsShown_ is also what update asks for the number, so the two calls belong together.
    loginFailsShown_.show(loginFails_, model->loginFails);
    siteGroup_->setChecked(model->privateEnabled);
    for (int r = 0; r < 5; r++)
        for (int k = 0; k < 3; k++)
            permissions_[r][k]->setChecked(model->*permissionRows[r].mask & kindBits[k]);
    // One button has to be chosen even if both bits are set: trivial then wins over RFC822, and
    // with neither bit set it is "No".
    if (model->passwdCheck & PASSWD_TRIVIAL)
        trivial_->setChecked(true);
    else if (model->passwdCheck & PASSWD_RFC822)
        rfc822_->setChecked(true);
    else
        none_->setChecked(true);
    enforce_->setChecked(model->passwdCheck & PASSWD_ENFORCE);
    refillNoRet();
}

// Rebuilds the whole list from the model, so that a row's number can serve as the entry's index in
// delNoRetPressed. Call it after each change to noretrieveList.
void Security::refillNoRet() {
    noRetList_->setRows(model_ ? rowsOf(model_->noretrieveList) : std::vector<QByteArray>());
}

// Writes the widgets' state back to the model, and does nothing before a model is loaded. The
// noretrieve names are not handled here, because adding and removing change the model at once.
void Security::update() {
    if (!model_)
        return;
    model_->loginFails = loginFailsShown_.value(loginFails_);
    model_->privateEnabled = siteGroup_->isChecked();
    for (int r = 0; r < 5; r++) {
        // Starts from zero so that an unticked box clears its bit: with Anonymous and Real ticked
        // the mask is KIND_ANONYMOUS | KIND_REAL.
        uint16_t mask = 0;
        for (int k = 0; k < 3; k++)
            if (permissions_[r][k]->isChecked())
                mask |= kindBits[k];
        model_->*permissionRows[r].mask = mask;
    }
    uint16_t check = none_->isChecked() ? PASSWD_NONE : trivial_->isChecked() ? PASSWD_TRIVIAL : PASSWD_RFC822;
    if (enforce_->isChecked())
        check |= PASSWD_ENFORCE;
    model_->passwdCheck = check;
}

// Does not wait for an answer: the dialog shows itself from its constructor, and a name comes
// later through noRetAdded.
void Security::addNoRetPressed() {
    auto *dialog = new AddNoRet;
    connect(dialog, &AddNoRet::noRetAdded, this, &Security::noRetAdded);
}

void Security::noRetAdded(const char *const name) {
    if (!model_)
        return;
    model_->noretrieveList.append(name);
    refillNoRet();
}

void Security::delNoRetPressed() {
    // A negative row means that nothing is selected; it must be ruled out before the cast to
    // unsigned, which would turn it into a huge index.
    const int row = noRetList_->firstSelected();
    if (row < 0 || !model_)
        return;
    model_->noretrieveList.remove(static_cast<unsigned>(row));
    refillNoRet();
}

// ---- AddNoRet

AddNoRet::AddNoRet(QWidget *parent, const char *name) : QWidget(parent) {
    startDialog(this, name, kTranslate("Add non-retrievable file/directory"));
    // The false makes the button choose a file, not a directory; a directory is marked by the
    // slash at the end of the text.
    file_ = tipped(new InputFileCtl("&Filename:", nullptr, false, nullptr, this),
                   "End the filename with a / to indicate it is\nan entire directory; no file in this directory\n"
                   "will be retrievable.");
    oneFieldDialog(this, file_, file_->button()->sizeHint().height(), ok_, cancel_);
    show();
}

void AddNoRet::okButtonPressed() {
    // The bytes belong to a temporary that ends with this statement, so a receiver may use the
    // pointer only during the signal. An empty field adds nothing, yet the dialog closes all the
    // same.
    if (!file_->text().isEmpty())
        emit noRetAdded(toBytes(file_->text()).constData());
    close();
}

void AddNoRet::cancelButtonPressed() { close(); }
