// What kDulmoFTPD's tabs and dialogs share: the list box that stands in for
// Qt 1's QListBox, the memory of what a control showed from the model (so
// that a value the user did not change keeps its bytes), the system's user
// and group names, and the error box.
#ifndef QN_KDULMOFTPD_FTPWIDGETS_H
#define QN_KDULMOFTPD_FTPWIDGETS_H

#include <QByteArray>
#include <QListWidget>
#include <QString>
#include <string>
#include <vector>

class QAbstractButton;
class QSpinBox;
class ftpaccess;
class ftpstr;
class ftpstrlist;

// Model strings are bytes, not always UTF-8: they are shown decoded (bytes
// that are no UTF-8 show as replacement characters) and what the user
// types is stored as UTF-8.
QString fromBytes(const char *bytes);
QByteArray toBytes(const QString &text);
bool sameNameNoCase(const QByteArray &a, const QByteArray &b);

// A list box whose rows hold the model's bytes beside the text they show.
// highlighted(const char*) is QListBox's signal: the current row changed
// (or a click made the current row the selected one again), with the row's
// bytes.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent, const char *name = nullptr);

    void addRow(const QByteArray &bytes);
    // Empties the list and fills it, with updates off meanwhile.
    void setRows(const std::vector<QByteArray> &rows);
    QByteArray rowBytes(int row) const;
    // The first selected row, -1 when none is.
    int firstSelected() const;
    QList<int> selectedRows() const;
    // Makes row the current and selected one (which emits highlighted).
    void selectRow(int row);
    // Selects every row equal to name without regard to case. A name that
    // no row holds gets a row of its own at the end, in italics with a tool
    // tip, so that it is shown and can stay chosen. Emits nothing.
    void selectName(const QByteArray &name);
    // Removes the rows selectName added.
    void removeAddedRows();

signals:
    void highlighted(const char *bytes);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void emitHighlighted(int row);
    bool quiet_ = false;
};

// What a text control showed from the model. value() gives back the
// model's own bytes (or null) while the control still shows that text, and
// the control's text as UTF-8 once the user changed it.
class KeptText {
public:
    template <class Control>
    void show(Control *control, const char *bytes) {
        null_ = !bytes;
        original_ = bytes ? QByteArray(bytes) : QByteArray();
        control->setText(fromBytes(bytes));
        shown_ = control->text();
    }
    const char *value(const QString &now);
    void store(ftpstr &field, const QString &now);

private:
    bool null_ = true;
    QByteArray original_;
    QString shown_;
    QByteArray typed_;
};

// What a spin box showed from the model: a number read from the file that
// lies outside the box's range is shown at the nearest end and saved as
// read until the user changes the box; from then on (also when the user
// brings it back to that end) it is saved as shown. A number the file did
// not give (read false) is saved as the box shows it.
class KeptNumber {
public:
    KeptNumber() = default;
    KeptNumber(const KeptNumber &) = delete;
    KeptNumber &operator=(const KeptNumber &) = delete;
    ~KeptNumber();
    void show(QSpinBox *box, long long value, bool read = true);
    long long value(const QSpinBox *box) const;

private:
    long long original_ = 0;
    bool changed_ = false;
    QMetaObject::Connection watch_;
};

// The rows of a list box that shows a list of the model, or the names of
// its classes (none without a model).
std::vector<QByteArray> rowsOf(const ftpstrlist &list);
std::vector<QByteArray> classNames(const ftpaccess *model);

// Every name of the system's user or group database, in database order.
std::vector<QByteArray> systemUserNames();
std::vector<QByteArray> systemGroupNames();

// The tabs' and dialogs' error box: caption "Error", exclamation, one button.
void errorBox(QWidget *parent, const char *text, const char *button);

// The given size, made larger where the widget's children reach further
// (as the texts of today's fonts may make them).
QSize roomFor(const QWidget *w, int width, int height);

// Fixes a dialog's size: the given one, made larger only where the texts
// of today's fonts need more room.
void fixDialogSize(QWidget *dialog, int width, int height);

// Return and keypad Enter that no control of the dialog took press its
// focused push button, else its default button, as in Qt's own dialogs
// (ours are plain widgets, which have no default button of their own).
void pressDefaultOnReturn(QWidget *dialog);

// A tab laid out at the size the window's 640 x 380 leaves it; what its
// texts need in today's fonts beyond that becomes its minimum size, which
// the window makes room for.
constexpr int pageWidth = 636, pageHeight = 312;
template <class Page>
void fitPage(Page *page) {
    page->resize(pageWidth, pageHeight);
    page->setMinimumSize(roomFor(page, pageWidth, pageHeight));
}

// The width a button or label needs for its text, but at least `least`.
int widthFor(QWidget *w, int least = 0);

#endif
