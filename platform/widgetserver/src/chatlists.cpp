// The chat client's nick list and chat list.
#include "chatlists.h"

#include <QScrollBar>

KRavikConfigRecord *kRavikConfig = nullptr;

nickListItem::nickListItem() : QListWidgetItem(nullptr, QListWidgetItem::UserType) {}

// QListWidgetItem's own copy would not keep the row type that marks a nick.
nickListItem::nickListItem(const nickListItem &other) : nickListItem() { *this = other; }

nickListItem &nickListItem::operator=(const nickListItem &other) {
    QListWidgetItem::operator=(other);
    hasVoice = other.hasVoice;
    isOp = other.isOp;
    return *this;
}

nickListItem::~nickListItem() = default;

void nickListItem::setVoice(bool on) { hasVoice = on; }

void nickListItem::setOp(bool on) { isOp = on; }

QListWidgetItem *nickListItem::clone() const { return new nickListItem(*this); }

static int nickRank(const QListWidgetItem &item) {
    if (item.type() != QListWidgetItem::UserType)
        return 2;
    const auto &nick = static_cast<const nickListItem &>(item);
    return nick.op() ? 0 : nick.voice() ? 1 : 2;
}

bool nickListItem::operator<(const QListWidgetItem &other) const {
    int a = nickRank(*this), b = nickRank(other);
    if (a != b)
        return a < b;
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
}

// The chat client's widgets take a name and window flags, as Qt 1's did.
static void nameAndFlags(QWidget *w, const char *name, Qt::WindowFlags f) {
    if (name)
        w->setObjectName(QString::fromLatin1(name));
    if (f)
        w->setWindowFlags(f);
}

aListBox::aListBox(QWidget *parent, const char *name, Qt::WindowFlags f) : QListWidget(parent) {
    nameAndFlags(this, name, f);
}

aListBox::~aListBox() = default;

void aListBox::inSort(const QString &nick, bool top) {
    auto *item = new nickListItem;
    item->setText(nick);
    item->setOp(top);
    inSort(item);
}

void aListBox::inSort(nickListItem *item) {
    int row = 0;
    while (row < count() && !(*item < *QListWidget::item(row)))
        row++;
    insertItem(row, item);
}

bool aListBox::isTop(int index) const {
    nickListItem *it = item(index);
    return it && it->op();
}

// A picture row holds no text, so no nick, not even the empty one.
int aListBox::findNick(const QString &nick) const {
    for (int row = 0; row < count(); row++) {
        QVariant text = QListWidget::item(row)->data(Qt::DisplayRole);
        if (text.isValid() && text.toString() == nick)
            return row;
    }
    return -1;
}

nickListItem *aListBox::item(int index) const {
    QListWidgetItem *it = QListWidget::item(index);
    return it && it->type() == QListWidgetItem::UserType ? static_cast<nickListItem *>(it) : nullptr;
}

ircListItem::ircListItem(const QString &text, const QColor *colour, KRavikListBox *listBox,
                         const QPixmap *pixmap)
    : QListWidgetItem(text, nullptr, QListWidgetItem::UserType + 1), owner(listBox) {
    if (colour) {
        colourNow = *colour;
        setForeground(colourNow);
    }
    if (pixmap)
        setIcon(QIcon(*pixmap));
}

ircListItem::~ircListItem() = default;

KRavikListBox::KRavikListBox(QWidget *parent, const char *name, Qt::WindowFlags f)
    : QListWidget(parent) {
    nameAndFlags(this, name, f);
    // Every chat line is one line high: the view need not measure each one
    // again whenever it scrolls to the newest.
    setUniformItemSizes(true);
}

KRavikListBox::~KRavikListBox() = default;

void KRavikListBox::insertItem(QListWidgetItem *item, int index) {
    if (index < 0 || index > count())
        index = count();
    QListWidget::insertItem(index, item);
}

void KRavikListBox::removeItem(int index) { delete takeItem(index); }

bool KRavikListBox::scrollToBottom(bool force) {
    QScrollBar *bar = verticalScrollBar();
    bool atBottom = bar->value() == bar->maximum();
    if (!force && !atBottom)
        return false;
    QListWidget::scrollToBottom();
    return true;
}
