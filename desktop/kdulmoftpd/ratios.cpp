// The ratios and directories tabs and the dialog that adds a freely
// downloadable file or directory.
#include "ratios.h"

#include "dialogrow.h"
#include "ftpaccess.h"
#include "inputctl.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <climits>

namespace {

// The four rows of the ratios tab, in order.
struct RateRow {
    const char *label;
    // The spin box's upper end, its lower end being 1. QSpinBox holds an int, so INT_MAX is the
    // highest possible although the model's field is a long long.
    int maximum;
    // Null for a row without a unit, which then gets no label; units_ is tested for that in
    // layOut.
    const char *unit;
    const char *anonymous, *guest;
    const char *anonymousTip, *guestTip;
    // Pointers to members let one loop load and store all four limits, each row naming its own
    // number and its own scope bits.
    long long ftpaccess::*value;
    uint16_t ftpaccess::*kind;
};
// The index of a row here is also its index in labels_, values_, units_, anonymous_, guest_ and
// shown_. The loops count to four, so a new row needs those arrays and bounds enlarged as well.
const RateRow rateRows[] = {
    {"&Upload/download ratio: 1:", 9999, nullptr, "for &anonymous users", "for &guest users",
     "If enabled, an anonymous user can download only [x] bytes per uploaded byte.",
     "If enabled, a guest can download only [x] bytes per uploaded byte.", &ftpaccess::ulDlRate, &ftpaccess::ulDlRateKind},
    {"&Time limit:", 99999, "minutes", "for a&nonymous users", "for g&uest users", nullptr, nullptr,
     &ftpaccess::limitTime, &ftpaccess::limitTimeKind},
    {"U&pload limit:", INT_MAX, "bytes", "for an&onymous users", "for gu&est users", nullptr, nullptr,
     &ftpaccess::limitUpload, &ftpaccess::limitUploadKind},
    {"&Download limit:", INT_MAX, "bytes", "for anon&ymous users", "for gue&st users", nullptr, nullptr,
     &ftpaccess::limitDownload, &ftpaccess::limitDownloadKind},
};


} // namespace

Ratios::Ratios(QWidget *parent, const char *name) : Relayout(parent, name) {
    for (int r = 0; r < 4; r++) {
        const RateRow &row = rateRows[r];
        labels_[r] = new QLabel(kTranslate(row.label), this);
        values_[r] = new QSpinBox(this);
        // The box cannot show 0. Whether a limit applies to a group of users is told by the two
        // check boxes, not by the number.
        values_[r]->setRange(1, row.maximum);
        labels_[r]->setBuddy(values_[r]);
        units_[r] = row.unit ? new QLabel(kTranslate(row.unit), this) : nullptr;
        anonymous_[r] = tipped(new QCheckBox(kTranslate(row.anonymous), this), row.anonymousTip);
        guest_[r] = tipped(new QCheckBox(kTranslate(row.guest), this), row.guestTip);
    }
    filesLabel_ = new QLabel(kTranslate("Freely downloadable files:"), this);
    files_ = new ListBox(this, "Files");
    dirsLabel_ = new QLabel(kTranslate("Freely downloadable directories:"), this);
    dirs_ = new ListBox(this, "Directories");
    addFile_ = button("&Add", this);
    removeFile_ = button("&Remove", this);
    addDir_ = button("A&dd", this);
    removeDir_ = button("Remo&ve", this);
    connect(addFile_, &QPushButton::clicked, this, &Ratios::dlFreeAddPressed);
    connect(removeFile_, &QPushButton::clicked, this, &Ratios::dlFreeRmPressed);
    connect(addDir_, &QPushButton::clicked, this, &Ratios::dlFreeDirAddPressed);
    connect(removeDir_, &QPushButton::clicked, this, &Ratios::dlFreeDirRmPressed);
    fitPage(this);
}

// Lays the four limits out as a table, each text column as wide as its widest entry in any row, so
// that the boxes line up. The two lists below fill the height left above the bottom buttons.
void Ratios::layOut() {
    int labelW = 0, unitW = 0, anonW = 0, guestW = 0;
    for (int r = 0; r < 4; r++) {
        labelW = std::max(labelW, widthFor(labels_[r]));
        if (units_[r])
            unitW = std::max(unitW, widthFor(units_[r]));
        anonW = std::max(anonW, widthFor(anonymous_[r]));
        guestW = std::max(guestW, widthFor(guest_[r]));
    }
    const int rowH = values_[0]->sizeHint().height();
    const int spinX = 5 + labelW + 6, spinW = 110;
    const int unitX = spinX + spinW + 6;
    // Room for the unit is kept in the row without one too. With labelW 120 and unitW 45, spinX is
    // 131, unitX 247 and anonX 298.
    const int anonX = unitX + unitW + 6;
    for (int r = 0; r < 4; r++) {
        const int y = 5 + r * (rowH + 4);
        labels_[r]->setGeometry(5, y, labelW, rowH);
        values_[r]->setGeometry(spinX, y, spinW, rowH);
        if (units_[r])
            units_[r]->setGeometry(unitX, y, unitW, rowH);
        anonymous_[r]->setGeometry(anonX, y, anonW, rowH);
        guest_[r]->setGeometry(anonX + anonW + 6, y, guestW, rowH);
    }
    // With rowH 24 the rows are 28 apart, and this is 5 + 112 + 4 = 121.
    int y = 5 + 4 * (rowH + 4) + 4;
    filesLabel_->setGeometry(5, y, 310, filesLabel_->sizeHint().height());
    dirsLabel_->setGeometry(325, y, 310, dirsLabel_->sizeHint().height());
    y += filesLabel_->height() + 2;
    const int buttonH = addFile_->sizeHint().height();
    const int buttonY = height() - 5 - buttonH;
    files_->setGeometry(5, y, 310, buttonY - 6 - y);
    dirs_->setGeometry(325, y, 310, buttonY - 6 - y);
    // Two buttons of 155 fill the 310 of the list above them, 5 to 315 and 325 to 635.
    const int x[] = {5, 160, 325, 480};
    QPushButton *buttons[] = {addFile_, removeFile_, addDir_, removeDir_};
    for (int i = 0; i < 4; i++)
        buttons[i]->setGeometry(x[i], buttonY, 155, buttonH);
}

void Ratios::ftpaccessLoaded(ftpaccess *model) {
    model_ = model;
    for (int r = 0; r < 4; r++) {
        // Every line of the four gives a scope: without one, the number
        // is the model's default, which no box shows.
        const uint16_t kind = model->*rateRows[r].kind;
        shown_[r].show(values_[r], model->*rateRows[r].value, kind != SCOPE_OFF);
        anonymous_[r]->setChecked(kind & SCOPE_ANONYMOUS);
        guest_[r]->setChecked(kind & SCOPE_GUEST);
    }
    // These point into the model itself, so they have to be set again on each load; those of a
    // replaced model would dangle.
    dlFree_ = &model->dlFreeList;
    dlFreeDir_ = &model->dlFreeDirList;
    files_->setRows(rowsOf(*dlFree_));
    dirs_->setRows(rowsOf(*dlFreeDir_));
}

// Stores the numbers and scopes only. The two lists of free files and directories are changed in
// the model as soon as the user adds or removes an entry.
void Ratios::update() {
    if (!model_)
        return;
    for (int r = 0; r < 4; r++) {
        model_->*rateRows[r].value = shown_[r].value(values_[r]);
        uint16_t &kind = model_->*rateRows[r].kind;
        // Sets or clears just this one bit and leaves the others in kind alone: SCOPE_GUEST with
        // the anonymous box ticked becomes SCOPE_GUEST | SCOPE_ANONYMOUS.
        kind = static_cast<uint16_t>(anonymous_[r]->isChecked() ? kind | SCOPE_ANONYMOUS : kind & ~SCOPE_ANONYMOUS);
        kind = static_cast<uint16_t>(guest_[r]->isChecked() ? kind | SCOPE_GUEST : kind & ~SCOPE_GUEST);
    }
}

void Ratios::dlFreeAddPressed() {
    auto *dialog = new AddDlFree(false);
    connect(dialog, &AddDlFree::dlFreeAdded, this, &Ratios::dlFreeAdded);
}

// Differs from dlFreeAddPressed only in the flag, which the dialog sends back so that dlFreeAdded
// can serve both lists.
void Ratios::dlFreeDirAddPressed() {
    auto *dialog = new AddDlFree(true);
    connect(dialog, &AddDlFree::dlFreeAdded, this, &Ratios::dlFreeAdded);
}

// Appends to the list box and the model's list as a pair, so that a row number stays valid as an
// index into the entries.
void Ratios::dlFreeAdded(bool directory, char *name) {
    if (!model_)
        return;
    (directory ? dirs_ : files_)->addRow(name);
    (directory ? dlFreeDir_ : dlFree_)->append(name);
}

// Removes the same index from the list box and from its entries, so the two arguments have to
// belong together.
void Ratios::removeSelected(ListBox *list, ftpstrlist *entries) {
    const int row = list->firstSelected();
    // entries is null as long as no model was loaded, and a negative row means no selection.
    if (row < 0 || !entries)
        return;
    // The detached item belongs to the caller and is deleted at once.
    delete list->takeItem(row);
    entries->remove(static_cast<unsigned>(row));
}

void Ratios::dlFreeRmPressed() { removeSelected(files_, dlFree_); }
void Ratios::dlFreeDirRmPressed() { removeSelected(dirs_, dlFreeDir_); }

// ---- AddDlFree

AddDlFree::AddDlFree(bool directory, QWidget *parent, const char *name) : QWidget(parent), directory_(directory) {
    startDialog(this, name,
                kTranslate(directory ? "Add freely downloadable directory" : "Add freely downloadable file"));
    name_ = new InputFileCtl("&Filename:", nullptr, directory, nullptr, this);
    oneFieldDialog(this, name_, name_->button()->sizeHint().height(), ok_, cancel_);
    show();
}

// An empty name is dropped without notice and the dialog closes.
void AddDlFree::okButtonPressed() {
    if (!name_->text().isEmpty()) {
        // Keeps the bytes alive for the emit. The pointer is invalid afterwards, so a receiver has
        // to be called directly and not through a queue.
        QByteArray name = toBytes(name_->text());
        emit dlFreeAdded(directory_, name.data());
    }
    close();
}

void AddDlFree::cancelButtonPressed() { close(); }

// ---- Directories

namespace {

struct DirectoryRow {
    const char *label;
    // Makes the control pick a directory instead of a file.
    bool directory;
    const char *button;
    const char *name;
};
// ftpaccessLoaded and update go by the same positions, so a reordered table needs the values and
// the setters there reordered too.
const DirectoryRow directoryRows[] = {
    {"Root directory for &anonymous users:", true, "&Select", "AnonymousRoot"},
    {"Root directory for &guest users:", true, "S&elect", "GuestRoot"},
    {"&Passwd file:", false, "Se&lect", "Passwd"},
    {"&Shadow passwd file:", false, "Sele&ct", "Shadow"},
};

} // namespace

// Places its controls once, at fixed positions, and has no layOut to run again later.
Directories::Directories(QWidget *parent, const char *name) : QWidget(parent) {
    if (name)
        setObjectName(QLatin1String(name));
    int y = 5;
    for (int i = 0; i < 4; i++) {
        const DirectoryRow &row = directoryRows[i];
        controls_[i] = new InputFileCtl(row.label, nullptr, row.directory, row.button, this, row.name);
        controls_[i]->setGeometry(5, y, 630, controls_[i]->button()->sizeHint().height());
        y += controls_[i]->height() + 6;
    }
    // y is now below the last row, and the page grows if the rows need more than pageHeight. With
    // buttons 30 high, y is 5 + 4 * 36 = 149.
    setMinimumSize(pageWidth, std::max(pageHeight, y));
}

void Directories::ftpaccessLoaded(ftpaccess *model) {
    model_ = model;
    // In the order of directoryRows: entry i fills control i.
    const char *values[] = {model->anonymousRoot, model->guestRoot, model->passwdFile, model->shadowFile};
    for (int i = 0; i < 4; i++)
        shown_[i].show(controls_[i], values[i]);
}

// Does nothing before the first load. The values go in through the model's setters, one for each
// row of the table.
void Directories::update() {
    if (!model_)
        return;
    model_->setAnonymousRoot(shown_[0].value(controls_[0]->text()));
    model_->setGuestRoot(shown_[1].value(controls_[1]->text()));
    model_->setPasswd(shown_[2].value(controls_[2]->text()));
    model_->setShadow(shown_[3].value(controls_[3]->text()));
}
