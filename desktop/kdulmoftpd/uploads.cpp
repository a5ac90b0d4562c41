// The uploads tab, the dialog that edits one upload rule, and the widget
// that shows its file mode.
#include "uploads.h"

#include "dialogrow.h"
#include "ftpaccess.h"
#include "inputctl.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>

// ---- Uploads

Uploads::Uploads(QWidget *parent, const char *name) : Relayout(parent, name) {
    // layOut() dereferences the list and the three buttons, so all four must exist before anything
    // lays the page out.
    rules_ = new ListBox(this, "Uploadlist");
    add_ = button("&Add", this);
    edit_ = button("&Edit", this);
    remove_ = button("&Remove", this);
    connect(add_, &QPushButton::clicked, this, &Uploads::addUploadPressed);
    connect(edit_, &QPushButton::clicked, this, &Uploads::editUploadPressed);
    connect(remove_, &QPushButton::clicked, this, &Uploads::rmUploadPressed);
    fitPage(this);
}

void Uploads::layOut() {
    // Counts up from the bottom edge: with a height of 300 and buttons 30 high, the buttons start
    // at 265 and the list gets 259. The three buttons adjoin from 5 to 635, together as wide as
    // the list.
    const int buttonH = add_->sizeHint().height();
    const int buttonY = height() - 5 - buttonH;
    rules_->setGeometry(5, 0, 630, buttonY - 6);
    const int x[] = {5, 215, 425};
    QPushButton *buttons[] = {add_, edit_, remove_};
    for (int i = 0; i < 3; i++)
        buttons[i]->setGeometry(x[i], buttonY, 210, buttonH);
}

// Open dialogs stay on screen but lose their rule. A dialog that builds a new rule is not in
// editors_ and is left alone: its rule goes into whichever model is set when OK is pressed.
void Uploads::ftpaccessLoaded(ftpaccess *model) {
    model_ = model;
    // Rules being edited belonged to the model that is gone.
    for (const QPointer<EditUpload> &e : editors_)
        if (e)
            e->ruleGone();
    editors_.clear();
    refresh();
}

// Rows follow the order of uploadTable, which is what lets the other methods pass a row number to
// uploadAt() and removeUploadAt(). Without a model the list is empty.
void Uploads::refresh() {
    std::vector<QByteArray> rows;
    if (model_)
        for (const auto &u : model_->uploadTable)
            rows.emplace_back(QByteArray::fromStdString(u->text()));
    rules_->setRows(rows);
}

// The tab's own controls hold no pending edits, since a confirmed dialog has already changed the
// rule, so there is nothing to collect and the rows are just rebuilt.
void Uploads::update() { refresh(); }

void Uploads::addUploadPressed() {
    // A null rule makes the dialog create and own one. It stays out of editors_ because no load or
    // removal can take away a rule that no model holds.
    auto *dialog = new EditUpload(nullptr);
    connect(dialog, &EditUpload::EditUploadDone, this, &Uploads::UploadAdded);
}

void Uploads::editUploadPressed() {
    const int row = rules_->firstSelected();
    ftpupload *rule = model_ && row >= 0 ? model_->uploadAt(row) : nullptr;
    if (!rule)
        return;
    // A QPointer turns null when its dialog is destroyed; dropping those entries keeps the list
    // from growing with every edit.
    editors_.removeAll(nullptr);
    auto *dialog = new EditUpload(rule);
    connect(dialog, &EditUpload::EditUploadDone, this, &Uploads::UploadEdited);
    editors_ << dialog;
}

void Uploads::rmUploadPressed() {
    const int row = rules_->firstSelected();
    ftpupload *rule = model_ && row >= 0 ? model_->uploadAt(row) : nullptr;
    if (!rule)
        return;
    // The loop does not stop at a match, as one rule may be open in several dialogs. Each must let
    // go before the model drops the rule, or its OK would write through a stale pointer.
    for (const QPointer<EditUpload> &e : editors_)
        if (e && e->rule() == rule)
            e->ruleGone();
    model_->removeUploadAt(row);
    refresh();
}

// The dialog gave up ownership before it emitted, so with no model to take the rule it has to be
// deleted here.
void Uploads::UploadAdded(ftpupload *rule) {
    if (!model_) {
        delete rule;
        return;
    }
    if (!model_->addUpload(rule))
        errorBox(this, "The access file holds at most 1024 upload rules: this one was not added.", "&Close");
    refresh();
}

// The dialog wrote into the very object the table holds; only the row's text is out of date.
void Uploads::UploadEdited(ftpupload *) { refresh(); }

// ---- Permissions

namespace {

const char *const columnHeads[4] = {"Special:", "Owner:", "Group:", "Other:"};
// Indexed [column][row] like modeBits and boxes_. The marked letters differ among all twelve
// texts, so each box has its own shortcut within the grid.
const char *const boxTexts[4][3] = {
    {"Set&UID", "Set&GID", "Stick&y"},
    {"&Read", "&Write", "&Execute"},
    {"Re&ad", "Wr&ite", "E&xecute"},
    {"Rea&d", "Wri&te", "Exe&cute"},
};
// Together these make up 07777, one bit per box. Mode 0644, for example, checks Owner Read (0400)
// and Write (0200), Group Read (040) and Other Read (04).
const uint16_t modeBits[4][3] = {
    {04000, 02000, 01000},
    {0400, 0200, 0100},
    {040, 020, 010},
    {04, 02, 01},
};

} // namespace

Permissions::Permissions(uint16_t mode, QWidget *parent, const char *name) : Relayout(parent, name) {
    for (int c = 0; c < 4; c++) {
        heads_[c] = new QLabel(kTranslate(columnHeads[c]), this);
        for (int r = 0; r < 3; r++) {
            boxes_[c][r] = new QCheckBox(kTranslate(boxTexts[c][r]), this);
            // Four octal digits padded with zeros, so the box for 040 is named "mode0040".
            boxes_[c][r]->setObjectName(QStringLiteral("mode%1").arg(modeBits[c][r], 4, 8, QLatin1Char('0')));
        }
    }
    for (QFrame *&line : lines_) {
        line = new QFrame(this);
        // The pointer difference is the line's index: 0 to 4 are horizontal and 5 to 9 vertical,
        // the split layOut() relies on.
        line->setFrameStyle((&line - lines_ < 5 ? QFrame::HLine : QFrame::VLine) | QFrame::Sunken);
    }
    setMode(mode);
    // Wide enough for the longest text in each quarter.
    int cell = 0, rowH = heads_[0]->sizeHint().height();
    for (auto &column : boxes_)
        for (QCheckBox *b : column) {
            cell = std::max(cell, b->sizeHint().width());
            rowH = std::max(rowH, b->sizeHint().height());
        }
    // Four columns and four rows, the heading being one, plus 2 for the closing line. A cell of 80
    // and a row of 20 give 340 x 90; layOut() then gets a quarter of 85 and boxes exactly 80 wide.
    setMinimumSize(4 * (cell + 5), 4 * (rowH + 2) + 2);
    layOut();
}

// Bits outside 07777 have no box and are ignored; whoever needs them must keep them, as EditUpload
// does.
void Permissions::setMode(uint16_t mode) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 3; r++)
            boxes_[c][r]->setChecked(mode & modeBits[c][r]);
}

uint16_t Permissions::value() const {
    uint16_t mode = 0;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 3; r++)
            if (boxes_[c][r]->isChecked())
                mode |= modeBits[c][r];
    return mode;
}

// QWidget's own version is not virtual, so a call through a QWidget pointer bypasses this one and
// disables the headings too.
void Permissions::setEnabled(bool on) {
    for (auto &column : boxes_)
        for (QCheckBox *b : column)
            b->setEnabled(on);
}

void Permissions::layOut() {
    const int quarter = width() / 4;
    int rowH = heads_[0]->sizeHint().height();
    for (auto &column : boxes_)
        for (QCheckBox *b : column)
            rowH = std::max(rowH, b->sizeHint().height());
    for (int c = 0; c < 4; c++) {
        heads_[c]->setGeometry(c * quarter + 5, 2, quarter - 5, rowH);
        for (int r = 0; r < 3; r++)
            boxes_[c][r]->setGeometry(c * quarter + 5, (r + 1) * (rowH + 2) + 2, quarter - 5, rowH);
    }
    const int gridH = 4 * (rowH + 2) + 2;
    // With rows 20 high the lines lie at 0, 22, 44, 66 and 88, and each row of text starts 2 below
    // its line.
    for (int r = 0; r < 5; r++)
        lines_[r]->setGeometry(0, r * (rowH + 2), width() - 2, 2);
    // The last line is placed from the width, not at four quarters, so the remainder of the
    // division leaves no gap: a width of 403 gives 0, 100, 200, 300 and 401.
    const int xs[] = {0, quarter, 2 * quarter, 3 * quarter, width() - 2};
    for (int c = 0; c < 5; c++)
        lines_[5 + c]->setGeometry(xs[c], 0, 2, gridH);
}

// ---- EditUpload

EditUpload::EditUpload(ftpupload *rule, QWidget *parent, const char *name)
    : QWidget(parent), rule_(rule ? rule : new ftpupload), owned_(!rule) {
    startDialog(this, name, kTranslate("Edit upload"));
    const int width = 480, height = 390;

    root_ = new InputFileCtl("For users with root d&irectory:", nullptr, true, nullptr, this, "Root");
    directory_ = new InputFileCtl("&Directory (may be globbed):", nullptr, true, "Se&lect", this, "Directory");
    permit_ = new QCheckBox(kTranslate("&Permit uploads; permissions:"), this);
    chown_ = new QCheckBox(kTranslate("&Change owner of uploaded files:"), this);
    chgrp_ = new QCheckBox(kTranslate("C&hange group of uploaded files:"), this);
    dirs_ = new QCheckBox(kTranslate("Permit creating new d&irectories"), this);
    // Only the twelve bits that have boxes are passed on; okButtonPressed() puts any higher ones
    // back.
    permissions_ = new Permissions(rule_->mode & 07777, this, "Permissions");
    owners_ = new ListBox(this, "Owners");
    groups_ = new ListBox(this, "Groups");
    int boxW = 0;
    for (QCheckBox *b : {permit_, chown_, chgrp_})
        boxW = std::max(boxW, widthFor(b));
    const int right = std::max(width - 5, 5 + boxW + 6 + permissions_->minimumWidth());
    const int x = 5 + boxW + 6;
    int y = 5;
    for (InputFileCtl *c : {root_, directory_}) {
        c->setGeometry(5, y, right - 5, c->button()->sizeHint().height());
        y += c->height() + 6;
    }
    const int boxH = permit_->sizeHint().height();
    const int buttonH = boxH + 8;

    permit_->setGeometry(5, y, boxW, boxH);
    permissions_->setGeometry(x, y, right - x, permissions_->minimumHeight());
    y += permissions_->height() + 6;
    // The two lists share what the rows below them leave, but get at least 60 each. With y at 180,
    // boxH 22 and buttonH 30, 135 remain and each list gets 67.
    const int listH = std::max(60, (height - 5 - buttonH - 6 - boxH - 6 - y - 6) / 2);
    chown_->setGeometry(5, y, boxW, boxH);
    owners_->setGeometry(x, y, right - x, listH);
    y += listH + 6;
    chgrp_->setGeometry(5, y, boxW, boxH);
    groups_->setGeometry(x, y, right - x, listH);
    y += listH + 6;
    dirs_->setGeometry(5, y, widthFor(dirs_), boxH);
    y += boxH + 6;
    // If the lists were raised to their minimum, y can pass the usual button position; the row
    // then moves down instead of covering them.
    okCancelRow(this, ok_, cancel_, right + 5, std::max(y, height - 5 - buttonH));
    fixDialogSize(this, width, height);

    rootShown_.show(root_, rule_->root);
    directoryShown_.show(directory_, rule_->directory);
    permit_->setChecked(rule_->permit);
    chown_->setChecked(rule_->owner);
    chgrp_->setChecked(rule_->group);
    dirs_->setChecked(rule_->dirs);
    for (const QByteArray &u : systemUserNames())
        owners_->addRow(u);
    if (rule_->owner)
        owners_->selectName(rule_->owner.get());
    for (const QByteArray &g : systemGroupNames())
        groups_->addRow(g);
    if (rule_->group)
        groups_->selectName(rule_->group.get());
    // Read after the rule's names are selected: chosenName() compares with these rows to tell an
    // untouched selection from a new one.
    ownerRowsShown_ = owners_->selectedRows();
    groupRowsShown_ = groups_->selectedRows();
    // Connected after the filling, so selections made above do not reach the slots. Both lists
    // start enabled even if their box is unchecked, which lets a picked name check the box.
    connect(chown_, &QCheckBox::clicked, this, &EditUpload::chownPressed);
    connect(chgrp_, &QCheckBox::clicked, this, &EditUpload::chgrpPressed);
    connect(owners_, &ListBox::highlighted, this, &EditUpload::chownToPressed);
    connect(groups_, &ListBox::highlighted, this, &EditUpload::chgrpToPressed);
    show();
}

EditUpload::~EditUpload() {
    if (owned_)
        delete rule_;
}

// A rule the dialog owns is in no model and cannot leave one, so it is kept.
void EditUpload::ruleGone() {
    if (!owned_)
        rule_ = nullptr;
}

// OK reads the list's selection and not this box, so clearing the selection is what removes the
// owner.
void EditUpload::chownPressed() {
    owners_->setEnabled(chown_->isChecked());
    if (!chown_->isChecked())
        owners_->clearSelection();
}

void EditUpload::chownToPressed(const char *) { chown_->setChecked(true); }

void EditUpload::chgrpPressed() {
    groups_->setEnabled(chgrp_->isChecked());
    if (!chgrp_->isChecked())
        groups_->clearSelection();
}

void EditUpload::chgrpToPressed(const char *) { chgrp_->setChecked(true); }

namespace {

// The name a list gives: the rule's own while the selection is the one
// shown, else the first selected row's; none when nothing is selected.
QByteArray chosenName(const ListBox *list, const QList<int> &shown, const ftpstr &original) {
    const QList<int> now = list->selectedRows();
    if (now.isEmpty())
        return QByteArray();
    // Keeps the rule's own bytes when the user changed nothing. If row 3 was shown and is still
    // selected, the original is returned; a move to row 5 returns that row's name.
    if (now == shown && original)
        return QByteArray(original.get());
    return list->rowBytes(now.first());
}

// An empty control stores no value.
const char *orNull(const char *s) { return s && *s ? s : nullptr; }

} // namespace

void EditUpload::okButtonPressed() {
    if (!rule_) {
        close();
        return;
    }
    // Both names are copied out before the rule's own strings are assigned below.
    const QByteArray owner = chosenName(owners_, ownerRowsShown_, rule_->owner);
    const QByteArray group = chosenName(groups_, groupRowsShown_, rule_->group);
    // Bits above the twelve survive: a mode of 0100644 with the boxes set to 0755 becomes 0100755.
    const long long mode = (rule_->mode & ~07777LL) | permissions_->value();
    // The file holds the mode and the directory part only behind an owner
    // and a group: without them they would read back as 0600 and nodirs.
    if ((owner.isEmpty() || group.isEmpty()) && (mode != 0600 || dirs_->isChecked())) {
        // Nothing has been written to the rule so far, so it stays intact and the dialog stays
        // open. Mode 0644 with an owner but no group ends here; 0600 with dirs_ unchecked passes.
        errorBox(this,
                 "The permissions and the creating of directories are kept only when the owner and the group "
                 "of uploaded files are changed too.",
                 "&Cancel");
        return;
    }
    rule_->root = orNull(rootShown_.value(root_->text()));
    rule_->directory = orNull(directoryShown_.value(directory_->text()));
    rule_->permit = permit_->isChecked();
    rule_->owner = owner.isEmpty() ? nullptr : owner.constData();
    rule_->group = group.isEmpty() ? nullptr : group.constData();
    rule_->mode = mode;
    rule_->dirs = dirs_->isChecked();
    // Must precede the signal: UploadAdded() may delete the rule, and the destructor would
    // otherwise delete it again. After the signal rule_ is not touched.
    owned_ = false;
    emit EditUploadDone(rule_);
    close();
}

void EditUpload::cancelButtonPressed() { close(); }
