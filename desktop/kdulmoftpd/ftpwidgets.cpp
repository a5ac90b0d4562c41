// Shared pieces of the tabs and dialogs.
#include "ftpwidgets.h"

#include "ftpaccess.h"
#include "kdesk.h"
#include "kmsgbox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <grp.h>
#include <pwd.h>

// Carries byte strings between the access model, the system's databases and Qt controls without
// altering values the user left alone. List rows keep their bytes beside the decoded text, and
// KeptText and KeptNumber remember what a control was given, so that value() can return the
// original when saving. ListBox reports picks through one signal, which a flag silences while the
// code itself changes the selection. The remaining functions size dialogs from their laid-out
// children and route Return to a push button.
QString fromBytes(const char *bytes) { return bytes ? QString::fromUtf8(bytes) : QString(); }

QByteArray toBytes(const QString &text) { return text.toUtf8(); }

bool sameNameNoCase(const QByteArray &a, const QByteArray &b) {
    if (a == b)
        return true;
    // Bytes that are no UTF-8 all decode alike: such names compare as bytes.
    const QString sa = QString::fromUtf8(a), sb = QString::fromUtf8(b);
    // A round trip that changes the bytes exposes invalid UTF-8: 0xE8 and 0xE9 both decode to
    // U+FFFD, and would otherwise count as the same name.
    if (sa.toUtf8() != a || sb.toUtf8() != b)
        return false;
    return QString::compare(sa, sb, Qt::CaseInsensitive) == 0;
}

// ---- ListBox

namespace {
// Rows added by selectName carry this mark.
constexpr int addedRole = Qt::UserRole + 1;
} // namespace

ListBox::ListBox(QWidget *parent, const char *name) : QListWidget(parent) {
    if (name)
        setObjectName(QLatin1String(name));
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!quiet_)
            emitHighlighted(row);
    });
}

void ListBox::addRow(const QByteArray &bytes) {
    auto *item = new QListWidgetItem(fromBytes(bytes.constData()));
    // The text alone could not give back bytes that are no UTF-8, so rowBytes reads this copy.
    item->setData(Qt::UserRole, bytes);
    addItem(item);
}

void ListBox::setRows(const std::vector<QByteArray> &rows) {
    setUpdatesEnabled(false);
    clear();
    for (const QByteArray &r : rows)
        addRow(r);
    setUpdatesEnabled(true);
    repaint();
}

QByteArray ListBox::rowBytes(int row) const {
    const QListWidgetItem *i = item(row);
    // item() gives null for a row out of range, and the result is then empty.
    return i ? i->data(Qt::UserRole).toByteArray() : QByteArray();
}

QList<int> ListBox::selectedRows() const {
    QList<int> rows;
    for (int r = 0; r < count(); r++)
        if (item(r)->isSelected())
            rows << r;
    return rows;
}

int ListBox::firstSelected() const { return selectedRows().value(0, -1); }

void ListBox::selectRow(int row) {
    if (row < 0 || row >= count())
        return;
    // Must be read before setCurrentRow. A real change emits through the constructor's connection;
    // an unchanged row raises no signal there.
    const bool same = currentRow() == row;
    setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    // Selecting the row that is current already picks it all the same.
    if (same)
        emitHighlighted(row);
}

void ListBox::selectName(const QByteArray &name) {
    // Keeps the constructor's connection silent while the current row moves below.
    quiet_ = true;
    clearSelection();
    int first = -1;
    for (int r = 0; r < count(); r++)
        if (sameNameNoCase(rowBytes(r), name)) {
            // Several rows can match, such as "ftp" and "FTP"; all are selected and the first
            // becomes current.
            item(r)->setSelected(true);
            if (first < 0)
                first = r;
        }
    if (first < 0) {
        // A later call with the same name finds this row in the loop above, so it is not added
        // twice.
        addRow(name);
        QListWidgetItem *added = item(count() - 1);
        QFont italic = added->font();
        italic.setItalic(true);
        added->setFont(italic);
        added->setToolTip(kTranslate("Not known to this system"));
        added->setData(addedRole, true);
        added->setSelected(true);
        first = count() - 1;
    }
    // The flag carries neither Clear nor Select, so the selection made above survives the move of
    // the current row.
    setCurrentRow(first, QItemSelectionModel::Current);
    scrollToItem(item(first));
    quiet_ = false;
}

void ListBox::removeAddedRows() {
    quiet_ = true;
    // Runs from the end because taking a row shifts those after it. takeItem hands over ownership,
    // hence the delete.
    for (int r = count() - 1; r >= 0; r--)
        if (item(r)->data(addedRole).toBool())
            delete takeItem(r);
    quiet_ = false;
}

void ListBox::mousePressEvent(QMouseEvent *event) {
    // Taken before the base class handles the click, which may change both. If the current row
    // moves, the constructor's connection has already emitted, so the test below covers only an
    // unmoved row and avoids a second signal.
    const int before = currentRow();
    const bool wasSelected = before >= 0 && item(before)->isSelected();
    QListWidget::mousePressEvent(event);
    // Clicking the current row when it was not selected picks it again.
    const int row = currentRow();
    if (row >= 0 && row == before && !wasSelected && item(row)->isSelected())
        emitHighlighted(row);
}

void ListBox::emitHighlighted(int row) {
    // Row -1, which Qt reports when no row is current, ends here.
    if (row < 0 || row >= count())
        return;
    // The local copy keeps the pointer valid while directly connected slots run; a receiver that
    // needs the bytes longer must copy them.
    const QByteArray bytes = rowBytes(row);
    emit highlighted(bytes.constData());
}

// ---- KeptText, KeptNumber

const char *KeptText::value(const QString &now) {
    // Compares with the text the control itself gave back after being set. A byte 0xE9 shown as a
    // replacement character is thus saved as 0xE9, and null stays null rather than becoming an
    // empty string.
    if (now == shown_)
        return null_ ? nullptr : original_.constData();
    // Held in a member because the caller gets a bare pointer into it, valid until the next call
    // that stores typed text.
    typed_ = toBytes(now);
    return typed_.constData();
}

void KeptText::store(ftpstr &field, const QString &now) { field = value(now); }

// The connected lambda holds this object's address, and the box may outlive it.
KeptNumber::~KeptNumber() { QObject::disconnect(watch_); }

void KeptNumber::show(QSpinBox *box, long long value, bool read) {
    // Any change after this one is the user's: the value shown then counts,
    // even one equal to what was shown first.
    QObject::disconnect(watch_);
    // With a range of 0 to 100, a value of 5000 shows as 100 while original_ keeps 5000. Clamping
    // comes before the cast, so the value fits an int. The signal is connected only afterwards, so
    // this call does not count as a user's change.
    box->setValue(static_cast<int>(qBound<long long>(box->minimum(), value, box->maximum())));
    original_ = read ? value : box->value();
    changed_ = false;
    watch_ = QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), box, [this] { changed_ = true; });
}

long long KeptNumber::value(const QSpinBox *box) const { return changed_ ? box->value() : original_; }

// ---- the model's lists

std::vector<QByteArray> rowsOf(const ftpstrlist &list) {
    std::vector<QByteArray> rows;
    for (unsigned i = 0; i < list.count(); i++)
        rows.emplace_back(list.at(i));
    return rows;
}

std::vector<QByteArray> classNames(const ftpaccess *model) {
    std::vector<QByteArray> names;
    if (model)
        for (const auto &c : model->classList)
            names.emplace_back(c->name());
    return names;
}

// ---- the system's databases

namespace {

// The loop copies each name at once, because the C library may reuse the entry's storage on the
// next call. The walk's position is global to the process, so two walks must not overlap.
template <class Entry>
std::vector<QByteArray> namesOf(void (*start)(), Entry *(*next)(), void (*end)(), char *Entry::*name) {
    std::vector<QByteArray> names;
    start();
    while (Entry *e = next())
        names.emplace_back(e->*name);
    end();
    return names;
}

} // namespace

std::vector<QByteArray> systemUserNames() { return namesOf(setpwent, getpwent, endpwent, &passwd::pw_name); }

std::vector<QByteArray> systemGroupNames() { return namesOf(setgrent, getgrent, endgrent, &group::gr_name); }

// ---- dialogs

void errorBox(QWidget *parent, const char *text, const char *button) {
    // All three texts are translated here, so callers pass them untranslated.
    kMessage(parent, kTranslate("Error"), kTranslate(text), KMsgExclamation, kTranslate(button));
}

QSize roomFor(const QWidget *w, int width, int height) {
    const QRect used = w->childrenRect();
    // right() is the last pixel inside, so adding 6 leaves a margin of 5: a child at x 5 and 310
    // wide ends at 314 and needs 320.
    return QSize(std::max(width, used.right() + 6), std::max(height, used.bottom() + 6));
}

// Call it after the children have their geometry, since later moves are not taken into account.
void fixDialogSize(QWidget *dialog, int width, int height) { dialog->setFixedSize(roomFor(dialog, width, height)); }

int widthFor(QWidget *w, int least) { return std::max(least, w->sizeHint().width()); }

// ---- Return in the dialogs

namespace {

class DefaultButtonKeys : public QObject {
public:
    explicit DefaultButtonKeys(QWidget *dialog) : QObject(dialog), dialog_(dialog) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only events delivered to the dialog itself count; a key that a child accepted does not
        // get this far.
        if (watched != dialog_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Enter carries the keypad modifier, which must not count as a held key.
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || others != Qt::NoModifier)
            return false;
        QPushButton *target = qobject_cast<QPushButton *>(dialog_->focusWidget());
        // Falls back to the default button when the focus is on something other than a push
        // button, such as a line edit.
        if (!target || !dialog_->isAncestorOf(target))
            for (QPushButton *b : dialog_->findChildren<QPushButton *>())
                if (b->isDefault()) {
                    target = b;
                    break;
                }
        // A hidden or disabled target is not replaced by another button; the event goes on as
        // usual.
        if (!target || !target->isVisible() || !target->isEnabled())
            return false;
        target->click();
        return true;
    }

private:
    QWidget *dialog_;
};

} // namespace

// The filter is the dialog's child and is deleted with it.
void pressDefaultOnReturn(QWidget *dialog) { dialog->installEventFilter(new DefaultButtonKeys(dialog)); }
