// wsx-rowpicker: list boxes for remote clients: rows of text or pixmaps, the
// current row, scroll bars, and an event for each highlighted or selected row.
#include "plistbox.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QtDebug>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const WsxCommand<PListBox> PListBox::commands[] = {
    {WS_LISTBOX_INSERT, &PListBox::insertText},
    {WS_LISTBOX_INSERT_SORTED, &PListBox::insertSorted},
    {WS_LISTBOX_INSERT_PIXMAP, &PListBox::insertPixmap},
    {WS_LISTBOX_SET_CURRENT, &PListBox::setCurrent},
    {WS_LISTBOX_REMOVE, &PListBox::removeItem},
    {WS_LISTBOX_GET_TEXT, &PListBox::getText},
    {WS_LISTBOX_CLEAR, &PListBox::clearItems},
    {WS_LISTBOX_SET_SCROLLBAR, &PListBox::setScrollBar},
    {WS_LISTBOX_SET_AUTO_SCROLLBAR, &PListBox::setAutoScrollBar},
};

PListBox::PListBox(PObject *parent) : PTableView(parent) {
    listBox = nullptr;
    PListBox::setWidget(nullptr);
}

PListBox::~PListBox() = default;

void PListBox::setWidget(QObject *o) {
    wsxCheckClass(this, o, "QListBox");
    if (listBox)
        disconnect(listBox, nullptr, this, nullptr);
    listBox = static_cast<QListWidget *>(o);
    if (listBox) {
        // Qt 1's highlighted(int) and selected(int): the current row moved
        // (Qt 5 also reports "no row", which Qt 1 never did), and a row was
        // chosen by double-click or Return.
        connect(listBox, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row >= 0)
                highlighted(row);
        });
        connect(listBox, &QListWidget::itemActivated, this,
                [this](QListWidgetItem *item) { selected(listBox->row(item)); });
        autoScrollBar = listBox->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
        scrollBarOn = listBox->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    }
    PTableView::setWidget(o);
}

QObject *PListBox::widget() { return listBox; }

bool PListBox::checkWidget() { return wsxWidgetSet(listBox, "PListBox"); }

void PListBox::messageHandler(int fd, TevoMessage *m) {
    if (!wsxDispatch(this, commands, fd, m, [this] { return checkWidget(); }))
        PTableView::messageHandler(fd, m);
}

// Qt 1 appended what was inserted at an index outside the list.
static int insertIndex(const QListWidget *list, int32_t index) {
    return index < 0 || index > list->count() ? list->count() : index;
}

TevoOutgoing PListBox::insertText(const TevoMessage *m) {
    listBox->insertItem(insertIndex(listBox, m->intArg), new QListWidgetItem(wsxText(m)));
    return TevoOutgoing::reply(m, listBox->count());
}

TevoOutgoing PListBox::insertSorted(const TevoMessage *m) {
    QString text = wsxText(m);
    int row = 0;
    while (row < listBox->count() && listBox->item(row)->text().compare(text) <= 0)
        row++;
    listBox->insertItem(row, new QListWidgetItem(text));
    return TevoOutgoing::reply(m, listBox->count());
}

// Decodes a picture only when its header says it fits: a file of a few
// kilobytes can hold a picture of gigabytes. One that cannot tell its size
// is not decoded either.
static QPixmap decodePicture(QByteArray data) {
    static const qint64 largestPixels = 64 << 20;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > largestPixels)
        return QPixmap();
    QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image), Qt::AutoColor);
}

// Reads a picture from the file the client names, byte for byte. Only a
// regular file is opened: a FIFO could block the server, a device could do
// anything when opened, and a directory is no picture. The file is checked
// again once open (it may have been swapped meanwhile), and read no further
// than any picture a list box shows could need: a file such as /proc/kcore
// is regular too. Anything else is a picture that did not load.
static QPixmap loadPicture(const TevoMessage *m) {
    static const qint64 largestPicture = 64 << 20;
    QPixmap pixmap;
    if (!m->cArg || m->textSize <= 0)
        return pixmap;
    QByteArray path(m->cArg, m->textSize);
    struct stat st;
    if (path.contains('\0') || stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return pixmap;
    int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return pixmap;
    QFile file;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && file.open(fd, QIODevice::ReadOnly)) {
        QByteArray data = file.read(largestPicture + 1);
        if (data.size() <= largestPicture)
            pixmap = decodePicture(std::move(data));
    }
    file.close();
    ::close(fd);
    return pixmap;
}

TevoOutgoing PListBox::insertPixmap(const TevoMessage *m) {
    auto *item = new QListWidgetItem;
    item->setData(Qt::DecorationRole, loadPicture(m));
    listBox->insertItem(insertIndex(listBox, m->intArg), item);
    return TevoOutgoing::reply(m, listBox->count());
}

TevoOutgoing PListBox::setCurrent(const TevoMessage *m) {
    // Qt 1 ignored an index outside the list; Qt 5 would drop the current row.
    if (m->intArg >= 0 && m->intArg < listBox->count())
        listBox->setCurrentRow(m->intArg);
    return TevoOutgoing::reply(m, listBox->currentRow());
}

TevoOutgoing PListBox::removeItem(const TevoMessage *m) {
    delete listBox->takeItem(m->intArg);
    return TevoOutgoing::reply(m, 0);
}

// A row has text when text was set on it, even empty text; a pixmap row has
// none.
static bool rowText(const QListWidget *list, int index, QString &text) {
    QListWidgetItem *item = list->item(index);
    QVariant display = item ? item->data(Qt::DisplayRole) : QVariant();
    text = display.toString();
    return display.isValid();
}

TevoOutgoing PListBox::getText(const TevoMessage *m) {
    QString text;
    if (!rowText(listBox, m->intArg, text))
        return TevoOutgoing::reply(m, 0);
    return TevoOutgoing::reply(m, 1, wsxBytes(text));
}

TevoOutgoing PListBox::clearItems(const TevoMessage *m) {
    listBox->clear();
    return TevoOutgoing::reply(m, 0);
}

TevoOutgoing PListBox::setScrollBar(const TevoMessage *m) {
    scrollBarOn = m->intArg != 0;
    applyScrollBars();
    return TevoOutgoing::reply(m, 0);
}

TevoOutgoing PListBox::setAutoScrollBar(const TevoMessage *m) {
    autoScrollBar = m->intArg != 0;
    applyScrollBars();
    return TevoOutgoing::reply(m, 0);
}

void PListBox::applyScrollBars() {
    listBox->setVerticalScrollBarPolicy(autoScrollBar ? Qt::ScrollBarAsNeeded
                                        : scrollBarOn ? Qt::ScrollBarAlwaysOn
                                                      : Qt::ScrollBarAlwaysOff);
}

void PListBox::highlighted(int index) {
    qDebug("Got highlight");
    sendItemEvent(index);
}

void PListBox::selected(int index) {
    qDebug("Got selected");
    sendItemEvent(index);
}

void PListBox::sendItemEvent(int index) {
    QString text;
    const bool hasText = listBox && rowText(listBox, index, text);
    const QByteArray bytes = wsxBytes(text);
    wsxSendEvent(this, WS_LISTBOX_ITEM_EVENT, index, hasText ? &bytes : nullptr);
}

extern "C" PObject *createWidget(WidgetCreateArgs *args) {
    auto *p = new PListBox(args->parent);
    QObject *w = wsxAdopt(p, args, "QListBox");
    if (!w)
        w = new QListWidget(wsxParentWidget(args));
    return wsxFinishCreate(p, w, args);
}
