// The harness's user: keys typed into a widget, a popup item chosen, a modal
// dialog answered, and what a user sees of lists, menus, tab dialogs and
// properties; with the chat client's configuration record and a crash on
// demand, so the harness's own crash status can be seen.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPushButton>
#include <QTabWidget>
#include <KFileWidget>
#include <KUrlComboBox>
#include <csignal>
#include <cstdlib>

#include "harness.h"
#include "kfiledialog.h"
#include "modalanswerer.h"
#include "pobject.h"
#include "tabdialog.h"

// Acts on widgets as a user would and reports what such a user sees. ModalAnswerer watches the
// application's events and closes modal dialogs with the answer that actAnswer armed. The Harness
// methods each take a script line's words, mostly with an object's name in the second, look up the
// P-object and work on its widget. They return false when a command can't be carried out, in some
// cases with a message in error; findings about the widget go out through emitLine. The
// QApplication must exist before a ModalAnswerer is made and until it is gone.
ModalAnswerer::ModalAnswerer(std::function<void(const std::string &)> sink) : sink(std::move(sink)) {
    qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() { qApp->removeEventFilter(this); }

// Installed on the application, so it sees events for other objects too; only the showing of a
// modal dialog matters. The QPointer is needed because the dialog may be deleted before the queued
// call runs.
bool ModalAnswerer::eventFilter(QObject *watched, QEvent *e) {
    if (e->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        // The answer comes once the dialog's own event loop runs.
        if (dialog && dialog->isModal())
            QMetaObject::invokeMethod(this, [this, d = QPointer<QDialog>(dialog)] { answer(d); },
                                      Qt::QueuedConnection);
    }
    // False lets the event go on to its receiver.
    return false;
}

// A dialog already gone or hidden returns early and leaves the armed answer for the next one.
void ModalAnswerer::answer(QPointer<QDialog> dialog) {
    if (!dialog || !dialog->isVisible())
        return;
    std::string who = std::string(dialog->metaObject()->className()) + " " + quoteText(dialog->objectName());
    if (!pending) {
        sink("modal " + who + " not answered: cancelled");
        dialog->reject();
        return;
    }
    // Copied and cleared before the dialog is touched, since closing it can run code that shows
    // another modal dialog, which must not get the same answer.
    Answer a = *pending;
    pending.reset();
    sink("answered " + who + (a.accept ? " accept" : " reject") + (a.file ? " " + quoteText(*a.file) : ""));
    if (auto *files = qobject_cast<KFileBaseDialog *>(dialog)) {
        // File dialogs are answered through their own buttons, so that the file widget handles the
        // typed name as it does for a user. That may leave the dialog open, which the check at the
        // end catches.
        KFileWidget *w = files->fileWidget();
        if (a.file)
            w->locationEdit()->setEditText(*a.file);
        (a.accept ? w->okButton() : w->cancelButton())->click();
    } else if (a.accept) {
        dialog->accept();
    } else {
        dialog->reject();
    }
    // Tests the pointer again, as closing may have deleted the dialog. One still visible is
    // rejected, so that its modal loop doesn't keep the script waiting.
    if (dialog && dialog->isVisible()) {
        sink("modal " + who + " stayed open: cancelled");
        dialog->reject();
    }
}

namespace {
struct KeyName {
    const char *name;
    int key;
};
// Matched exactly, including case; printable characters go through "text:" instead.
const KeyName keyNames[] = {
    {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter},         {"Escape", Qt::Key_Escape},
    {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},           {"Left", Qt::Key_Left},
    {"Right", Qt::Key_Right},   {"Home", Qt::Key_Home},           {"End", Qt::Key_End},
    {"Tab", Qt::Key_Tab},       {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete},
};

// sendEvent delivers at once and doesn't take ownership, so the events can live on the stack and
// the press is fully handled before the release.
void typeKey(QWidget *w, int key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}
}  // namespace

// Handles the words from the third on in order: text:ab Return types a, b and then Return. An
// unknown key stops the run, but the keys before it have already been typed.
bool Harness::actKey(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() < 3)
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    QObject *o = p->widget();
    // widget() gives a plain QObject, so this check is what makes the static_cast below valid.
    if (!o || !o->isWidgetType()) {
        error = w[1].value + " has no widget";
        return false;
    }
    auto *widget = static_cast<QWidget *>(o);
    for (size_t i = 2; i < w.size(); i++) {
        const std::string &v = w[i].value;
        // The 5 is the length of "text:". Letter key codes are those of the capitals, so a is sent
        // as key 0x41 with the text "a".
        if (v.rfind("text:", 0) == 0) {
            QString text = QString::fromUtf8(v.data() + 5, int(v.size() - 5));
            for (QChar c : text)
                guarded([&] { typeKey(widget, c.toUpper().unicode(), QString(c)); });
            continue;
        }
        const KeyName *k = nullptr;
        for (const KeyName &row : keyNames)
            if (v == row.name)
                k = &row;
        if (!k) {
            error = "unknown key " + v;
            return false;
        }
        // Return and Enter carry "\r" as their text; the other named keys carry none.
        guarded([&] { typeKey(widget, k->key, k->key == Qt::Key_Return || k->key == Qt::Key_Enter ? "\r" : ""); });
    }
    return true;
}

bool Harness::actChoose(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 3)
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    auto id = parseInt32(w[2].value);
    auto *menu = qobject_cast<QMenu *>(p->widget());
    if (!id || !menu) {
        error = !id ? "bad item id " + w[2].value : w[1].value + " has no menu";
        return false;
    }
    QAction *item = nullptr;
    // The isValid test keeps an action without data from passing for id 0, which toInt would give.
    // If two actions share an id, the later one wins.
    for (QAction *a : menu->actions())
        if (a->data().isValid() && a->data().toInt() == *id)
            item = a;
    // A missing item or a hidden menu is a result for the transcript, not a script error, hence
    // true.
    if (!menu->isVisible() || !item) {
        emitLine(std::string(!item ? "no item " + w[2].value + " in " : "not shown: ") + w[1].value);
        return true;
    }
    // As a user does: move onto the item, press Return.
    menu->setActiveAction(item);
    guarded([&] { typeKey(menu, Qt::Key_Return, "\r"); });
    return true;
}

bool Harness::actAnswer(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() < 2 || w.size() > 3 || (w[1].value != "accept" && w[1].value != "reject"))
        return false;
    ModalAnswerer::Answer a;
    a.accept = w[1].value == "accept";
    if (w.size() == 3) {
        // A file name makes sense only with accept, so reject with file= is refused.
        if (w[2].key != "file" || !a.accept)
            return false;
        a.file = QString::fromUtf8(w[2].value.data(), int(w[2].value.size()));
    }
    // Holds a single answer: arming again before a dialog appears replaces the earlier one.
    answerer->arm(a);
    return true;
}

// Picks the report by the widget's type: a heading line with the totals, then one line per row,
// item or tab.
bool Harness::actRows(const std::vector<ScriptWord> &w, std::string &error) {
    PObject *p = onlyObject(w, error);
    if (!p)
        return false;
    QObject *widget = p->widget();
    const std::string &name = w[1].value;
    if (auto *list = qobject_cast<QListWidget *>(widget)) {
        emitLine("rows " + name + " count=" + std::to_string(list->count()) +
                 " current=" + std::to_string(list->currentRow()));
        for (int i = 0; i < list->count(); i++) {
            QListWidgetItem *item = list->item(i);
            std::string line = "row " + std::to_string(i);
            QVariant text = item->data(Qt::DisplayRole);
            // A row without text prints none, which sets it apart from a row whose text is empty.
            if (text.isValid())
                line += " " + quoteText(text.toString());
            QVariant picture = item->data(Qt::DecorationRole);
            if (picture.isValid()) {
                QPixmap pixmap = picture.value<QPixmap>();
                line += pixmap.isNull() ? " pixmap=null"
                                        : " pixmap=" + std::to_string(pixmap.width()) + "x" +
                                              std::to_string(pixmap.height());
            }
            // List items are not QObjects, so qobject_cast can't tell the row kinds apart;
            // dynamic_cast can.
            if (auto *nick = dynamic_cast<nickListItem *>(item))
                line += std::string(nick->op() ? " op" : "") + (nick->voice() ? " voice" : "");
            if (auto *chat = dynamic_cast<ircListItem *>(item))
                line += " colour=" + chat->colour().name().toStdString();
            emitLine(line);
        }
    } else if (auto *menu = qobject_cast<QMenu *>(widget)) {
        emitLine("rows " + name + " items=" + std::to_string(menu->actions().size()) +
                 " shown=" + std::to_string(menu->isVisible()));
        // Prints "none" for an action without data, so that it isn't taken for id 0.
        for (QAction *a : menu->actions())
            emitLine("item id=" + (a->data().isValid() ? std::to_string(a->data().toInt()) : std::string("none")) +
                     " " + quoteText(a->text()));
    } else if (auto *dialog = qobject_cast<WsxTabDialog *>(widget)) {
        QTabWidget *tabs = dialog->tabWidget();
        emitLine("rows " + name + " tabs=" + std::to_string(tabs->count()));
        for (int i = 0; i < tabs->count(); i++)
            emitLine("tab " + std::to_string(i) + " " + quoteText(tabs->tabText(i)) +
                     " page=" + describe(tabs->widget(i)));
    } else {
        error = name + " has no list, menu or tab dialog";
        return false;
    }
    return true;
}

bool Harness::actGet(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 3)
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    QObject *widget = p->widget();
    if (!widget) {
        error = w[1].value + " has no widget";
        return false;
    }
    const QMetaObject *meta = widget->metaObject();
    // Finds declared properties, inherited ones included, but not dynamic ones. An absent property
    // is reported and still counts as success.
    int index = meta->indexOfProperty(w[2].value.c_str());
    if (index < 0) {
        emitLine("no property " + w[2].value);
        return true;
    }
    QMetaProperty property = meta->property(index);
    QVariant value = property.read(widget);
    std::string shown;
    // valueToKey gives null for a number that has no key of its own, and the number is then shown
    // instead.
    if (property.isEnumType())
        shown = property.enumerator().valueToKey(value.toInt()) ?: std::to_string(value.toInt());
    else if (value.type() == QVariant::String)
        shown = quoteText(value.toString());
    else
        shown = value.toString().toStdString();
    emitLine("get " + w[1].value + " " + w[2].value + "=" + shown);
    return true;
}

bool Harness::actChatConfig(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 2)
        return false;
    const std::string &v = w[1].value;
    if (v == "none") {
        kRavikConfig = nullptr;
        return true;
    }
    // Installed before the colour is parsed, so a bad colour still leaves the record in place,
    // with its former colour.
    kRavikConfig = &chatConfig;
    if (v == "nocolour") {
        chatConfig.colour = nullptr;
        return true;
    }
    QColor colour(QString::fromStdString(v));
    if (!colour.isValid()) {
        error = "bad colour " + v;
        return false;
    }
    // The record keeps a pointer, so the colour is copied out of the local variable, which ends
    // with this call.
    chatColour = colour;
    chatConfig.colour = &chatColour;
    return true;
}

bool Harness::actCrash(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 2)
        return false;
    if (w[1].value == "segv")
        std::raise(SIGSEGV);
    else if (w[1].value == "abort")
        std::abort();
    // Reached for any other word, or if a SIGSEGV handler returns.
    return false;
}
