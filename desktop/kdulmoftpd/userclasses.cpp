// The user classes tab and its two dialogs.
#include "userclasses.h"

#include "dialogrow.h"
#include "ftpaccess.h"
#include "inputctl.h"
#include "kdesk.h"
#include "kmsgbox.h"
#include "validators.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

namespace {

const char *const addressesHelp = "Specify the addresses for this user class here;\n"
                                  "may be globbed:\n"
                                  "* = any address\n"
                                  "*.example.com = any host of the domain example.com\n"
                                  "127.0.0.* = IPs 127.0.0.1-127.0.0.255\n"
                                  "...";
const char *const autogroupHelp = "Users from this class are automatically members\n"
                                  "of the group selected here.\n"
                                  "That way, you can (for example) grant local users\n"
                                  "anonymous access to files remote users\n"
                                  "can\u00b4t download.";

// The day boxes' bits, Monday to Sunday.
const uint16_t dayBoxBits[] = {DAY_MO, DAY_TU, DAY_WE, DAY_TH, DAY_FR, DAY_SA, DAY_SU};

// Indexed by the same kind number as the texts in kindBox(): 0 anonymous, 1 guest, 2 real.
const char *const kindTips[] = {"Anonymous users\n(login=ftp or anonymous)", "Guest users\n(chrooted real users)",
                                "Real users"};

// Used by both the tab and NewClass, so texts and tips agree. The kind must be 0, 1 or 2; it is
// not checked.
QCheckBox *kindBox(int kind, QWidget *parent) {
    static const char *const texts[] = {"&Anonymous", "&Guest", "&Real"};
    return tipped(new QCheckBox(kTranslate(texts[kind]), parent), kindTips[kind]);
}

} // namespace

// ---- the tab

UserClasses::UserClasses(QWidget *parent, const char *name) : Relayout(parent, name) {
    classList_ = new ListBox(this, "Classlist");
    // The slot stores the class shown so far before it fills the controls with the chosen one, so
    // a change of row loses no edits.
    connect(classList_, &ListBox::highlighted, this, &UserClasses::classSelected);
    anonymous_ = kindBox(0, this);
    guest_ = kindBox(1, this);
    real_ = kindBox(2, this);
    addressesLabel_ = tipped(new QLabel(kTranslate("A&ddresses:"), this), addressesHelp);
    addresses_ = tipped(new QLineEdit(this), addressesHelp);
    // A label cannot take the focus, so the shortcut letter in its text works through the buddy.
    addressesLabel_->setBuddy(addresses_);
    addClass_ = button("Add &class", this);
    connect(addClass_, &QPushButton::clicked, this, &UserClasses::newClassPressed);
    deleteClass_ = button("D&elete class", this);
    connect(deleteClass_, &QPushButton::clicked, this, &UserClasses::deleteClassPressed);
    autogroup_ = tipped(new QCheckBox(kTranslate("Aut&ogroup to:"), this), autogroupHelp);
    connect(autogroup_, &QCheckBox::clicked, this, &UserClasses::autogroupSelected);
    groupList_ = tipped(new ListBox(this, "Grouplist"), autogroupHelp);
    // The system's groups are read once, when the tab is built, and not again when a file is
    // loaded.
    for (const QByteArray &g : systemGroupNames())
        groupList_->addRow(g);
    connect(groupList_, &ListBox::highlighted, this, &UserClasses::groupSelected);
    limitsLabel_ = new QLabel(kTranslate("L&imits:"), this);
    // No slot follows this selection; selectedLimit() reads it when Edit or Delete is pressed.
    limitList_ = new ListBox(this, "Limitlist");
    limitsLabel_->setBuddy(limitList_);
    addLimit_ = button("Add &Limit", this);
    connect(addLimit_, &QPushButton::clicked, this, &UserClasses::addLimitPressed);
    editLimit_ = button("Edi&t Limit", this);
    connect(editLimit_, &QPushButton::clicked, this, &UserClasses::editLimitPressed);
    deleteLimit_ = button("Delete Li&mit", this);
    connect(deleteLimit_, &QPushButton::clicked, this, &UserClasses::deleteLimitPressed);
    fitPage(this);
}

// Columns 6 pixels apart: classes, the class's settings, the groups, the
// limits and the limit buttons.
void UserClasses::layOut() {
    // Each column starts where the one before it ends plus 6, so wider texts push the rest to the
    // right. With w2 at 110 and w3 at 120 the columns start at 5, 131, 247, 373 and 499.
    const int bottom = height() - 5;
    classList_->setGeometry(5, 5, 120, bottom - 5);

    const int x2 = 5 + 120 + 6;
    int w2 = 0;
    // The address field is not measured, as it has no fixed text to fit; it takes the width the
    // others need.
    for (QWidget *w : std::initializer_list<QWidget *>{anonymous_, guest_, real_, addressesLabel_, addClass_,
                                                      deleteClass_})
        w2 = std::max(w2, widthFor(w, 100));
    int y = 5;
    for (QWidget *w : std::initializer_list<QWidget *>{anonymous_, guest_, real_, addressesLabel_, addresses_,
                                                      addClass_, deleteClass_}) {
        w->setGeometry(x2, y, w2, w->sizeHint().height());
        y += w->height() + 4;
    }

    const int x3 = x2 + w2 + 6;
    const int w3 = widthFor(autogroup_, 120);
    autogroup_->setGeometry(x3, 5, w3, autogroup_->sizeHint().height());
    // Clears the taller of the check box and the label, so both lists start level: heights of 22
    // and 17 give 5 + 22 + 4 = 31.
    const int listTop = 5 + std::max(autogroup_->height(), limitsLabel_->sizeHint().height()) + 4;
    groupList_->setGeometry(x3, listTop, 120, bottom - listTop);

    const int x4 = x3 + w3 + 6;
    limitsLabel_->setGeometry(x4, 5, widthFor(limitsLabel_), autogroup_->height());
    limitList_->setGeometry(x4, listTop, 120, bottom - listTop);

    const int x5 = x4 + 120 + 6;
    int w5 = 0;
    for (QWidget *b : {addLimit_, editLimit_, deleteLimit_})
        w5 = std::max(w5, widthFor(b));
    y = listTop;
    for (QWidget *b : {addLimit_, editLimit_, deleteLimit_}) {
        b->setGeometry(x5, y, w5, b->sizeHint().height());
        y += b->height() + 4;
    }
}

// Looks the class up by name on each call instead of keeping a pointer, so a class that has been
// removed gives null and not a stale address. current_ counts only while hasCurrent_ is set.
ftpclass *UserClasses::currentClass() const {
    return model_ && hasCurrent_ ? model_->findClass(current_.constData()) : nullptr;
}

void UserClasses::ftpaccessLoaded(ftpaccess *model) {
    model_ = model;
    // Must come before refillClasses(): selecting a class runs update(), which would otherwise
    // write the old file's settings into a class of the same name in the new model.
    hasCurrent_ = false;
    // The dialogs hold raw pointers to limits and classes of the former model and must drop them.
    for (const QPointer<EditLimit> &e : editors_)
        if (e)
            e->recordsGone();
    editors_.clear();
    // Emptied here because classSelected() refills it only for a class it finds, and the new model
    // may have none.
    limitList_->clear();
    refillClasses();
}

// Selecting a row can lead to update(), so callers settle the current class first: classAdded()
// stores its edits, while ftpaccessLoaded() and deleteClassPressed() clear hasCurrent_.
void UserClasses::refillClasses() {
    classList_->setRows(classNames(model_));
    classList_->selectRow(0);
}

// The rows carry the exact text() of each limit, which selectedLimit() compares to find the limit
// again. The class must not be null.
void UserClasses::refillLimits(ftpclass *cls) {
    std::vector<QByteArray> texts;
    for (ftplimit *l = cls->limitHead; l; l = l->next)
        texts.emplace_back(QByteArray::fromStdString(l->text()));
    limitList_->setRows(texts);
}

void UserClasses::classSelected(const char *name) {
    // Copied at once, since the pointer is the caller's and the name is still needed after
    // update() and later as current_.
    const QByteArray chosen(name);
    // Has to run while the controls and current_ still belong to the previous class; once they are
    // overwritten its edits are lost.
    update();
    ftpclass *c = model_ ? model_->findClass(chosen.constData()) : nullptr;
    if (!c) {
        // With no current class, update() writes nothing, so the controls' leftover contents reach
        // no class.
        hasCurrent_ = false;
        return;
    }
    anonymous_->setChecked(c->isAnonymous());
    guest_->setChecked(c->isGuest());
    real_->setChecked(c->isReal());
    addressesShown_.show(addresses_, c->addresses());
    hasCurrent_ = true;
    current_ = chosen;
    // Comes before the group is selected and its row noted: groupRowsShown_ holds row numbers,
    // which a later removal could shift.
    groupList_->removeAddedRows();
    // Kept apart from the name because an empty autogroupShown_ alone would not say whether the
    // class had a group.
    autogroupChecked_ = c->autogroup() != nullptr;
    autogroupShown_ = autogroupChecked_ ? QByteArray(c->autogroup()) : QByteArray();
    autogroup_->setChecked(autogroupChecked_);
    if (autogroupChecked_)
        groupList_->selectName(autogroupShown_);
    else
        groupList_->clearSelection();
    // Noted once the selection is final, so update() can see whether the user moved it.
    groupRowsShown_ = groupList_->selectedRows();
    refillLimits(c);
}

// Carries the controls into the current class; without one it does nothing. It may run repeatedly,
// as it stores the same state each time.
void UserClasses::update() {
    ftpclass *c = currentClass();
    if (!c)
        return;
    c->setAnonymous(anonymous_->isChecked());
    c->setGuest(guest_->isChecked());
    c->setReal(real_->isChecked());
    c->setAddresses(addressesShown_.value(addresses_->text()));
    // Three cases. Unchecked removes the group. A class shown with its group in row 4 and still at
    // row 4 gets its original name back. Any other selection gives the first selected row's name,
    // or no group when no row is selected. The autogroupChecked_ test matters for a class that had
    // no group: checking the box without picking a row leaves the selection as shown, and an empty
    // name would be stored instead of none.
    if (!autogroup_->isChecked()) {
        c->setAutogroup(nullptr);
    } else if (autogroupChecked_ && groupList_->selectedRows() == groupRowsShown_) {
        c->setAutogroup(autogroupShown_.constData());
    } else {
        const int row = groupList_->firstSelected();
        c->setAutogroup(row >= 0 ? groupList_->rowBytes(row).constData() : nullptr);
    }
}

void UserClasses::newClassPressed() {
    // The dialog gets no pointer into the model, so it needs no entry in editors_ and outlasts a
    // load.
    auto *dialog = new NewClass;
    connect(dialog, &NewClass::classAdded, this, &UserClasses::classAdded);
}

void UserClasses::classAdded(ftpclass *cls) {
    if (!model_) {
        // The dialog passed the new class on with the signal and keeps no claim to it, so without
        // a model it is freed here.
        delete cls;
        return;
    }
    // Stores what was typed for the current class before the list is rebuilt and another row is
    // selected.
    update();
    model_->addClass(cls);
    refillClasses();
    // Moves on from row 0, which refillClasses() selected, to the class just added.
    classList_->selectRow(classList_->count() - 1);
}

void UserClasses::deleteClassPressed() {
    const int row = classList_->firstSelected();
    if (row < 0 || !model_)
        return;
    // The name is copied out of the list because it is needed for the dialogs and the removal
    // before the rows are rebuilt.
    const QByteArray name = classList_->rowBytes(row);
    // Limits being edited in a class that goes are not touched again.
    for (const QPointer<EditLimit> &e : editors_)
        if (e && e->limitClass() && e->limitClass()->name() && name == e->limitClass()->name())
            e->recordsGone();
    // Follows the loop above, since the dialogs' class and limit pointers are still read there.
    model_->removeClass(name.constData());
    // Without this the refill could run update() with the removed class's controls and write them
    // into another class of the same name.
    hasCurrent_ = false;
    refillClasses();
}

void UserClasses::classDeleted(const char *const) {}

// Picking a group implies the check box, and setChecked() emits no clicked signal, so
// autogroupSelected() does not run. The group goes to the class at once; with no class selected
// only the box changes.
void UserClasses::groupSelected(const char *group) {
    autogroup_->setChecked(true);
    const int row = classList_->firstSelected();
    if (row < 0 || !model_)
        return;
    if (ftpclass *c = model_->findClass(classList_->rowBytes(row).constData()))
        c->setAutogroup(group);
}

// Just the selection changes here; the class loses its group when update() next runs.
void UserClasses::autogroupSelected() {
    if (!autogroup_->isChecked())
        groupList_->clearSelection();
}

// Finds the limit by the row's text, not its number. If two limits have the same text, the first
// in the chain is taken. Null means no row is selected or no limit matches.
ftplimit *UserClasses::selectedLimit(ftpclass *cls) const {
    const int row = limitList_->firstSelected();
    if (row < 0)
        return nullptr;
    const QByteArray text = limitList_->rowBytes(row);
    for (ftplimit *l = cls->limitHead; l; l = l->next)
        if (text == QByteArray::fromStdString(l->text()))
            return l;
    return nullptr;
}

// New limits are tracked as well as existing ones, unlike new classes, because the dialog also
// holds a pointer to the class, which can be removed while it is open.
EditLimit *UserClasses::openEditLimit(ftplimit *limit, ftpclass *cls) {
    editors_.removeAll(nullptr);
    auto *dialog = new EditLimit(limit, cls);
    connect(dialog, &EditLimit::EditLimitOk, this, &UserClasses::limitChanged);
    editors_ << dialog;
    return dialog;
}

void UserClasses::addLimitPressed() {
    // The class is fixed when the dialog opens: if another one is selected meanwhile, the limit
    // still goes to this one.
    if (ftpclass *c = currentClass())
        openEditLimit(nullptr, c);
    else
        errorBox(this, "Limits are specific to user classes - create a class first.", "&Close");
}

// Sets cls in every case, and it is non-null whenever a limit is returned. Each null result has
// already been reported in a box, so callers just return.
ftplimit *UserClasses::chosenLimit(ftpclass *&cls, const char *withoutClass) {
    cls = currentClass();
    if (!cls) {
        errorBox(this, withoutClass, "&Close");
        return nullptr;
    }
    ftplimit *l = selectedLimit(cls);
    if (!l)
        errorBox(this, "You must select a limit first.", "&Close");
    return l;
}

void UserClasses::editLimitPressed() {
    ftpclass *c;
    if (ftplimit *l = chosenLimit(c, "Limits are specific to user classes - create a class first."))
        openEditLimit(l, c);
}

void UserClasses::deleteLimitPressed() {
    ftpclass *c;
    ftplimit *l = chosenLimit(c, "Select a class first.");
    if (!l)
        return;
    // Dialogs editing this limit must let go before it is removed. One that adds a new limit holds
    // a different pointer and stays usable.
    for (const QPointer<EditLimit> &e : editors_)
        if (e && e->limit() == l)
            e->recordsGone();
    c->removeLimit(l);
    refillLimits(c);
}

// Serves both new and edited limits. The pointer is searched in the class's chain: an edited limit
// is found and needs no adding, a new one is not and is handed to the class.
void UserClasses::limitChanged(ftplimit *limit, ftpclass *cls) {
    bool listed = false;
    for (ftplimit *l = cls->limitHead; l && !listed; l = l->next)
        listed = l == limit;
    if (!listed)
        cls->addLimit(limit);
    // The list shows the limits of the current class. If the dialog was opened for class A and B
    // is now selected, A gets the limit and B's rows stay.
    if (hasCurrent_ && cls->name() && current_ == cls->name())
        refillLimits(cls);
}

// ---- NewClass

NewClass::NewClass(QWidget *parent, const char *name) : QWidget(parent) {
    startDialog(this, name, kTranslate("Add new user class"));
    const int width = 320;
    const char *nameTip = "The name of your new user class -\nmay be anything, but may not contain whitespaces.";
    auto *nameLabel = tipped(new QLabel(kTranslate("New class &name:"), this), nameTip);
    name_ = tipped(new QLineEdit(this), nameTip);
    nameLabel->setBuddy(name_);
    const int rowH = name_->sizeHint().height();
    nameLabel->setGeometry(5, 5, widthFor(nameLabel), rowH);
    // In Qt right() is x + width - 1. A label at 5 that is 90 wide has right() 94, so the field
    // starts at 100 with a width of 320 - 94 - 11 = 215 and ends 5 before the edge.
    name_->setGeometry(nameLabel->geometry().right() + 6, 5, width - nameLabel->geometry().right() - 11, rowH);

    int y = 5 + rowH + 6;
    anonymous_ = kindBox(0, this);
    guest_ = kindBox(1, this);
    real_ = kindBox(2, this);
    int x = 5;
    for (QCheckBox *b : {anonymous_, guest_, real_}) {
        b->setGeometry(x, y, std::max(width / 3 - 5, widthFor(b)), b->sizeHint().height());
        // Thirds of the width unless a text needs more: the boxes start at 5, 111 and 217, but a
        // first box 130 wide pushes the second to 140.
        x = std::max(x + width / 3, b->geometry().right() + 6);
    }
    y += anonymous_->height() + 6;

    auto *addressesLabel = tipped(new QLabel(kTranslate("A&ddresses"), this), addressesHelp);
    addresses_ = tipped(new QLineEdit(this), addressesHelp);
    addressesLabel->setBuddy(addresses_);
    addressesLabel->setGeometry(5, y, widthFor(addressesLabel), rowH);
    addresses_->setGeometry(addressesLabel->geometry().right() + 6, y, width - addressesLabel->geometry().right() - 11,
                            rowH);
    y += rowH + 6;

    okCancelRow(this, ok_, cancel_, width, std::max(y, 130 - 5 - rowH));
    fixDialogSize(this, width, 130);
    show();
}

// All checks come before the class is created, so a refusal leaves nothing to free and the dialog
// stays open with its entries.
void NewClass::okButtonPressed() {
    const QString name = name_->text();
    if (name.isEmpty()) {
        errorBox(this, "Class name may not be empty.", "&Cancel");
        return;
    }
    if (name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('\t'))) {
        errorBox(this, "Class name may not contain whitespaces", "&Cancel");
        return;
    }
    if (!anonymous_->isChecked() && !guest_->isChecked() && !real_->isChecked()) {
        errorBox(this, "You must check at least one of Anonymous, Guest or Real!", "&Cancel");
        return;
    }
    if (addresses_->text().isEmpty()) {
        // No returns to the dialog for the addresses to be typed in; Yes goes on with the pattern
        // for any address.
        if (!kYesNo(this, kTranslate("Error"), kTranslate("Addresses can not be empty. Assume \u00b4*\u00b4?"),
                    kTranslate("&Yes"), kTranslate("&No")))
            return;
        // Written into the field because the class's addresses are read from there below.
        addresses_->setText(QStringLiteral("*"));
    }
    auto *c = new ftpclass(nullptr);
    c->setName(toBytes(name).constData());
    c->setAnonymous(anonymous_->isChecked());
    c->setGuest(guest_->isChecked());
    c->setReal(real_->isChecked());
    c->setAddresses(toBytes(addresses_->text()).constData());
    // Ownership passes to the receiver, which may delete the class at once; it is not used after
    // this.
    emit classAdded(c);
    close();
}

// No class exists before OK, so there is nothing to release.
void NewClass::cancelButtonPressed() { close(); }

// ---- EditLimit

EditLimit::EditLimit(ftplimit *limit, ftpclass *cls, QWidget *parent, const char *name)
    : QWidget(parent), limit_(limit), class_(cls), owned_(!limit) {
    // Reads the parameter, not limit_, to choose between Edit and Add. A missing class or one
    // without a name gives the short title.
    startDialog(this, name,
                cls && cls->name() ? kTranslate(limit ? "Edit limit for class" : "Add limit for class") +
                                         QLatin1Char(' ') + fromBytes(cls->name())
                                   : kTranslate(limit ? "Edit limit" : "Add limit"));
    const int width = 350;

    always_ = new QRadioButton(kTranslate("Limit &always in effect"), this);
    daysHours_ = new QRadioButton(kTranslate("Limit in effect at the following &days/hours:"), this);
    // All four radio buttons share this dialog as parent, and Qt would treat them as one exclusive
    // set. The two groups keep the choice of time independent of the choice of count.
    auto *when = new QButtonGroup(this);
    when->addButton(always_);
    when->addButton(daysHours_);
    connect(always_, &QRadioButton::clicked, this, &EditLimit::anyPressed);
    connect(daysHours_, &QRadioButton::clicked, this, &EditLimit::notAnyPressed);
    int y = 5;
    for (QRadioButton *r : {always_, daysHours_}) {
        r->setGeometry(5, y, std::max(width - 10, widthFor(r)), r->sizeHint().height());
        y += r->height() + 2;
    }

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    static const char *const dayTexts[] = {"&Monday", "&Tuesday", "&Wednesday", "Thu&rsday",
                                           "&Friday", "&Saturday", "S&unday"};
    // Gives 110 for three columns. Friday, d = 4, lands in column 1 and row 1, at x = 115 and,
    // with boxes 20 high, y = 27.
    const int column = (width - 20) / 3;
    int panelY = 5, dayH = 0, panelW = width - 10;
    for (int d = 0; d < 7; d++) {
        days_[d] = new QCheckBox(kTranslate(dayTexts[d]), panel);
        dayH = days_[d]->sizeHint().height();
        const int w = std::max(column - 5, widthFor(days_[d]));
        days_[d]->setGeometry(5 + (d % 3) * column, panelY + (d / 3) * (dayH + 2), w, dayH);
        panelW = std::max(panelW, days_[d]->geometry().right() + 6);
    }
    // Seven days at three to a row fill three rows, the last with Sunday alone.
    panelY += 3 * (dayH + 2) + 4;
    const char *hoursTip = "Use this to specify at which hours this limit is in effect.\nExample:\n"
                           "0630-1310 -> 06:30 AM - 01:10 PM\nDefaults to 0000-2400.";
    auto *hoursLabel = tipped(new QLabel(kTranslate("&Hours:"), panel), hoursTip);
    hours_ = tipped(new QLineEdit(panel), hoursTip);
    hoursLabel->setBuddy(hours_);
    hours_->setValidator(new TimeValidator(hours_));
    const int rowH = hours_->sizeHint().height();
    hoursLabel->setGeometry(5, panelY, widthFor(hoursLabel), rowH);
    hours_->setGeometry(hoursLabel->geometry().right() + 6, panelY, 120, rowH);
    panel->setGeometry(5, y, panelW, panelY + rowH + 5);
    y += panel->height() + 6;

    limitTo_ = new QRadioButton(kTranslate("&Limit to"), this);
    noLimit_ = new QRadioButton(kTranslate("&No limit"), this);
    auto *how = new QButtonGroup(this);
    how->addButton(limitTo_);
    how->addButton(noLimit_);
    connect(limitTo_, &QRadioButton::clicked, this, &EditLimit::limitPressed);
    connect(noLimit_, &QRadioButton::clicked, this, &EditLimit::noLimitPressed);
    users_ = new QSpinBox(this);
    // The box cannot show a negative count, which is why having no limit is a radio button of its
    // own.
    users_->setRange(0, 999999);
    users_->setSingleStep(1);
    auto *usersLabel = new QLabel(kTranslate("users"), this);
    limitTo_->setGeometry(5, y, widthFor(limitTo_), rowH);
    users_->setGeometry(limitTo_->geometry().right() + 6, y, std::max(90, users_->sizeHint().width()), rowH);
    usersLabel->setGeometry(users_->geometry().right() + 6, y, widthFor(usersLabel), rowH);
    y += rowH + 2;
    noLimit_->setGeometry(5, y, widthFor(noLimit_), noLimit_->sizeHint().height());
    y += noLimit_->height() + 6;

    // The field of this control keeps room for a path beside its long label.
    messageFile_ = new InputFileCtl("M&essage at violation:", nullptr, false, nullptr, this);
    const int fileW = std::max(width - 10, messageFile_->input()->label()->width() + 160 +
                                               messageFile_->button()->width() + 5);
    messageFile_->setGeometry(5, y, fileW, messageFile_->button()->sizeHint().height());
    y += messageFile_->height() + 6;

    okCancelRow(this, ok_, cancel_, fileW + 10, std::max(y, 330 - 5 - rowH));
    fixDialogSize(this, width, 330);

    // A new limit gets its defaults here and then passes through the same filling code as an
    // existing one. owned_ was set from the parameter, so the destructor frees it unless OK hands
    // it over.
    if (!limit_) {
        limit_ = new ftplimit(nullptr);
        limit_->setAny(true);
        limit_->maxUsers = -1;
        limit_->setMessageFile("/etc/msgs.toomany");
    }
    if (limit_->dayBits & DAY_ANY) {
        always_->setChecked(true);
        // setChecked() does not emit clicked, so the slot is called by hand to bring the day boxes
        // and the hours into line.
        anyPressed();
    } else {
        daysHours_->setChecked(true);
        notAnyPressed();
        for (int d = 0; d < 7; d++)
            days_[d]->setChecked(limit_->dayBits & dayBoxBits[d]);
    }
    // A negative count such as -1 is shown as 0. That 0 is stored only if the user then chooses
    // limitTo_, because OK does not read the box otherwise.
    usersShown_.show(users_, limit_->maxUsers >= 0 ? limit_->maxUsers : 0);
    if (limit_->maxUsers >= 0) {
        limitTo_->setChecked(true);
        limitPressed();
    } else {
        noLimit_->setChecked(true);
        noLimitPressed();
    }
    hoursShown_.show(hours_, limit_->hours);
    messageFileShown_.show(messageFile_, limit_->messageFile);
    show();
}

EditLimit::~EditLimit() {
    if (owned_)
        delete limit_;
}

// A new limit is given up too, since the class it was meant for is gone. Clearing owned_ keeps the
// destructor from deleting it twice, and the null pointers make OK merely close.
void EditLimit::recordsGone() {
    if (owned_)
        delete limit_;
    owned_ = false;
    limit_ = nullptr;
    class_ = nullptr;
}

// The entries are disabled but not cleared, so switching back to days and hours brings them up
// again; OK ignores them while always_ is checked.
void EditLimit::anyPressed() {
    for (QCheckBox *d : days_)
        d->setEnabled(false);
    hours_->setEnabled(false);
}

void EditLimit::notAnyPressed() {
    for (QCheckBox *d : days_)
        d->setEnabled(true);
    hours_->setEnabled(true);
}

void EditLimit::noLimitPressed() { users_->setEnabled(false); }
void EditLimit::limitPressed() { users_->setEnabled(true); }

void EditLimit::okButtonPressed() {
    if (!limit_ || !class_) {
        close();
        return;
    }
    if (always_->isChecked()) {
        // The seven day bits and the hours are cleared as well, so nothing from the disabled
        // controls or an earlier state stays beside the "any" setting.
        limit_->setAny(true);
        for (uint16_t b : dayBoxBits)
            limit_->dayBits &= static_cast<uint16_t>(~b);
        limit_->setHours(nullptr);
    } else {
        const bool anyDay = std::any_of(std::begin(days_), std::end(days_), [](QCheckBox *d) { return d->isChecked(); });
        // Neither days nor hours would leave the limit's time field empty,
        // and the file would read its message file in that place.
        if (!anyDay && hours_->text().isEmpty() && !limit_->hours) {
            errorBox(this, "Check at least one day or give the hours.", "&Cancel");
            return;
        }
        limit_->setAny(false);
        // Bits are set or cleared one at a time, leaving others in dayBits alone. With Monday and
        // Wednesday checked, those two are set and the other five cleared.
        for (int d = 0; d < 7; d++) {
            if (days_[d]->isChecked())
                limit_->dayBits |= dayBoxBits[d];
            else
                limit_->dayBits &= static_cast<uint16_t>(~dayBoxBits[d]);
        }
        if (!hours_->text().isEmpty())
            limit_->setHours(hoursShown_.value(hours_->text()));
    }
    // Every count below 0 means no limit: one read so stays as it was.
    if (limitTo_->isChecked())
        limit_->maxUsers = usersShown_.value(users_);
    else if (limit_->maxUsers >= 0)
        limit_->maxUsers = -1;
    limit_->setMessageFile(messageFileShown_.value(messageFile_->text()));
    // Comes before the signal because limitChanged() gives a new limit to its class; the
    // destructor must not delete it after that.
    owned_ = false;
    emit EditLimitOk(limit_, class_);
    close();
}

// The limit is written to only in okButtonPressed(), so an existing one is unchanged, and the
// destructor frees a new one.
void EditLimit::cancelButtonPressed() { close(); }

void EditLimit::selectFilePressed() {
    const QString file = kGetOpenFileName();
    // A cancelled chooser gives an empty name; the field then keeps its text.
    if (!file.isEmpty())
        messageFile_->setText(file);
}
