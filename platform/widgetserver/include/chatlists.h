// The chat client's list boxes that the nick-list and chat-list modules wrap:
// the nick list aListBox with its rows nickListItem, the coloured chat list
// KRavikListBox with its rows ircListItem, and the configuration record.
#ifndef CHATLISTS_H
#define CHATLISTS_H

#include <QColor>
#include <QListWidget>
#include <QPixmap>

// One nick. Operators sort to the top, then voiced nicks, then the rest, each
// group by name regardless of case.
class nickListItem : public QListWidgetItem {
public:
    nickListItem();
    nickListItem(const nickListItem &other);
    nickListItem &operator=(const nickListItem &other);
    ~nickListItem() override;

    bool voice() const { return hasVoice; }
    void setVoice(bool on);
    bool op() const { return isOp; }
    void setOp(bool on);

    QListWidgetItem *clone() const override;
    bool operator<(const QListWidgetItem &other) const override;

private:
    bool hasVoice = false;
    bool isOp = false;
};

class aListBox : public QListWidget {
    Q_OBJECT

public:
    explicit aListBox(QWidget *parent = nullptr, const char *name = nullptr,
                      Qt::WindowFlags f = Qt::WindowFlags());
    ~aListBox() override;

    // Sorted insert of a nick; top makes it an operator.
    void inSort(const QString &nick, bool top = false);
    void inSort(nickListItem *item);
    bool isTop(int index) const;
    int findNick(const QString &nick) const;  // -1 when absent
    nickListItem *item(int index) const;      // null outside the list
};

// One line of the chat list, in its own colour, with an optional pixmap.
class KRavikListBox;
class ircListItem : public QListWidgetItem {
public:
    ircListItem(const QString &text, const QColor *colour, KRavikListBox *listBox,
                const QPixmap *pixmap = nullptr);
    ~ircListItem() override;

    QColor colour() const { return colourNow; }
    KRavikListBox *listBox() const { return owner; }

private:
    QColor colourNow;
    KRavikListBox *owner;
};

class KRavikListBox : public QListWidget {
    Q_OBJECT

public:
    explicit KRavikListBox(QWidget *parent = nullptr, const char *name = nullptr,
                           Qt::WindowFlags f = Qt::WindowFlags());
    ~KRavikListBox() override;

    // Inserts at index; an index outside the list appends.
    void insertItem(QListWidgetItem *item, int index = -1);
    void removeItem(int index);
    // Keeps the newest line in view: scrolls to the last row when force is
    // set or the view already showed it; answers whether it scrolled.
    bool scrollToBottom(bool force = false);
};

// The chat client's configuration record; its first word is the colour of
// new chat-list rows.
struct KRavikConfigRecord {
    QColor *colour;
};
extern KRavikConfigRecord *kRavikConfig;

#endif
