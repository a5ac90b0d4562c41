// Fuzz target over messageHandler: random and malformed TevoMessage records,
// setWidget with objects of any class, user actions on the widgets, objects
// registered with the server's registry, widgets destroyed behind the
// P-objects' backs and the chat configuration taken away, against all twelve
// modules loaded as the server loads them. Nothing may crash or block (a
// modal dialog is cancelled at once, a popup menu closed), no request may
// draw more than one reply, a reply answers its own request, everything else
// a module sends is an event to its own connection, only the progress
// dialog's range throws, the frame commands answer exactly when there is a
// frame, and setWidget throws exactly for the classes its module refuses.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "chatlists.h"
#include "kdynamiclibrary.h"
#include "kfiledialog.h"
#include "krprogress.h"
#include "objfinder.h"
#include "pobject.h"
#include "serverprotocol.h"
#include "tabdialog.h"
#include "tevocontroller.h"
#include "tevoerrors.h"
#include "wsxsupport.h"

// Present when the address sanitizer's run-time is linked in.
extern "C" int __asan_region_is_poisoned(void *begin, size_t size) __attribute__((weak));

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_messages: %s\n", what);
    std::abort();
}

struct Module {
    const char *file;
    const char *testedClass;  // what its setWidget accepts; null: anything
    bool frameCommands;       // answers 1100 and 1105 when its widget is a frame
    CreateWidgetFunction create;
};
// In the server's load order.
Module modules[] = {
    {"wsx-border.so.0", "QFrame", true, nullptr},
    {"wsx-gridview.so.0", "QTableView", true, nullptr},
    {"wsx-clickkey.so.0", "QPushButton", false, nullptr},
    {"wsx-pagebook.so.0", "QTabDialog", false, nullptr},
    {"wsx-rowpicker.so.0", "QListBox", true, nullptr},
    {"wsx-ctxchoice.so.0", "QPopupMenu", true, nullptr},
    {"wsx-nickpicker.so.0", "aListBox", true, nullptr},
    {"wsx-chatroster.so.0", "KRavikListBox", true, nullptr},
    {"wsx-pathpick.so.0", "KFileBaseDialog", false, nullptr},
    {"wsx-textfield.so.0", "QLineEdit", false, nullptr},
    {"wsx-meter.so.0", "KRProgress", false, nullptr},
    {"wsx-seeker.so.0", nullptr, false, nullptr},
};
const Module &pathpick = modules[8];
const Module &meter = modules[10];
const Module &seeker = modules[11];

struct Sent {
    int fd;
    TevoMessage m;
};
std::vector<Sent> sent;
TevoController *controller;
QColor chatColour(Qt::darkBlue);
KRavikConfigRecord chatConfig{&chatColour};

// Messages a module sends on its own.
bool isEvent(int32_t command) {
    switch (command) {
    case WS_LISTBOX_ITEM_EVENT:
    case -WS_LINEEDIT_GET_TEXT:
    case WS_LINEEDIT_RETURN_PRESSED:
    case WS_PROGRESS_CANCELLED:
    case WS_POPUP_ACTIVATED:
    case WS_OBJFINDER_NEW_OBJECT:
    case WS_FILEDIALOG_SELECTED:
    case WS_BUTTON_CLICKED:  // the server's button event
        return true;
    default:
        return false;
    }
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg)
        fail(text.toLocal8Bit().constData());
}

// The user in front of every modal dialog: Cancel, at once.
class Canceller : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *e) override {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (e->type() == QEvent::Show && dialog && dialog->isModal())
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return false;
    }
};

void setUp() {
    // The file dialog keeps settings and caches under the home directory.
    static QTemporaryDir home;
    if (!home.isValid())
        fail("no scratch home directory");
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(v, home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "kf.*=false");
    static int argc = 1;
    static char name[] = "fuzz_messages";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    qInstallMessageHandler(quiet);
    qApp->installEventFilter(new Canceller);
    objFind = new objFinder;
    kRavikConfig = &chatConfig;
    QByteArray dir = qgetenv("QN_LIB");
    if (dir.isEmpty())
        dir = WSX_MODULE_DIR;
    for (Module &mod : modules) {
        void *handle = KDynamicLibrary::loadLibrary(QString::fromLocal8Bit(dir + "/" + mod.file),
                                                    KDynamicLibrary::ResolveNow);
        mod.create = reinterpret_cast<CreateWidgetFunction>(
            KDynamicLibrary::getSymbol(handle, TEVO_CREATE_WIDGET_SYMBOL));
        if (!mod.create)
            fail(mod.file);
    }
    controller = new TevoController;
    controller->setTransport([](int fd, const TevoMessage &m) {
        if (m.header != 0 || m.textSize < 0 || (!m.cArg && m.textSize != 0))
            fail("malformed outgoing record");
        if (m.command == WS_FILEDIALOG_SELECTED) {
            // The file dialog's answer is the bare bytes: no NUL after them.
            // (An empty text is a block of no bytes, which the sanitizer
            // makes one byte long.)
            if (__asan_region_is_poisoned && m.textSize > 0 && !__asan_region_is_poisoned(m.cArg + m.textSize, 1))
                fail("the file dialog's answer has room for a NUL");
        } else if (m.cArg && m.cArg[m.textSize] != '\0') {
            fail("outgoing text without its NUL");
        }
        sent.push_back({fd, m});
    });
}

class Input {
public:
    Input(const uint8_t *data, size_t size) : p(data), end(data + size) {}
    bool empty() const { return p == end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
    // Little-endian, as the value lies in memory, so that the fuzzer's
    // comparison hints land where they matter.
    int32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }

private:
    const uint8_t *p, *end;
};

const int32_t commands[] = {
    1100, 1105, 1002, 1003, 1004, 1050, 1800, 1801, 1802, 1810, 1600, 1605, 1610, 1615,
    1620, 1625, 1630, 1635, 1636, 1900, 1905, 1910, 1915, 2100, 1200, 1205, 1210, 1215,
    1400, 1410, 1415, 1420, 2001, 2200, 2201, 2202, 2300, -1100, 0,
};

// Texts the commands like to see: numbers, nicks, files.
const char *const texts[] = {"3\t7", "10 5", "2147483647 1", "nick", "/", ".", "/dev/null", "*.txt|Text"};

// A file dialog costs more to build than everything else an input makes:
// one file-dialog P-object with its dialog, and one spare directory dialog,
// serve every input, put back at its start as they were made.
QPointer<PObject> fileDialogObject;
QPointer<QObject> fileDialog;
QPointer<QObject> spare;

QObject *spareDialog() {
    if (!spare)
        spare = new KDirDialog("/");
    return spare;
}

bool lasting(QObject *o) { return o && (o == fileDialog || o == spare || o == fileDialogObject); }

void resetFileDialog() {
    if (!fileDialogObject) {
        widgetId id{9, 99};
        WidgetCreateArgs args{controller, &id, nullptr, nullptr, nullptr};
        fileDialogObject = pathpick.create(&args);
        controller->registerObject(fileDialogObject);
        fileDialog = fileDialogObject->widget();
    }
    if (!fileDialog)
        fileDialog = new KFileDialog("/", QString(), nullptr, "TevoKFileDialog", true, true);
    fileDialogObject->setWidget(fileDialog);
    auto *dialog = static_cast<KFileBaseDialog *>(fileDialog.data());
    dialog->setDir("/");
    dialog->setFilter(QString());
    dialog->setSelection(QString());
}

QObject *makeObject(uint8_t which) {
    switch (which % 18) {
    case 0: return new QFrame;
    case 1: return new QPushButton;
    case 2: return new QListWidget;
    case 3: return new QMenu;
    case 4: return new QLabel;
    case 5: return new QObject;
    case 6: return new QCheckBox;
    case 7: return new QTableView;
    case 8: return new aListBox;
    case 9: return new KRavikListBox;
    case 10: return new QLineEdit;
    case 11: return new KRProgress;
    case 12: return new WsxTabDialog;
    case 13: return new QDialog;
    case 14: return spareDialog();
    default: return nullptr;
    }
}

struct Target {
    QPointer<PObject> object;
    const Module *module;
};
std::vector<Target> *targets;

// The reply a request to this target draws, if any.
int32_t replyTo(const Target &t, int32_t command) {
    if (t.module == &meter && (command == WS_PROGRESS_SET_FIRST_TEXT || command == WS_PROGRESS_SET_SECOND_TEXT))
        return command;
    if (t.module == &pathpick && command == WS_WIDGET_SHOW)
        return WS_FILEDIALOG_SELECTED;
    return int32_t(0u - uint32_t(command));  // no module answers the lowest number
}

// Whatever is not a reply is an event, sent to a target's own connection.
void checkEvents(const Sent *reply) {
    for (const Sent &s : sent) {
        if (&s == reply)
            continue;
        if (!isEvent(s.m.command))
            fail("a message that is neither a reply nor an event");
        bool own = false;
        for (const Target &t : *targets)
            own = own || (t.object && t.object->widgetIden().fd == s.fd &&
                          t.object->widgetIden().windowId == s.m.windowId);
        if (!own)
            fail("an event not to its sender's own connection");
    }
}

void closePopups() {
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void sendOne(Target &t, Input &in) {
    uint8_t pick = in.byte();
    int32_t command = pick < 0xC0 ? commands[pick % (sizeof commands / sizeof commands[0])] : in.word();
    widgetId id = t.object->widgetIden();
    int fd = in.byte() & 1 ? id.fd : in.byte();
    TevoMessage m{0, command, in.byte() & 1 ? id.windowId : in.word(), in.word(), 0, nullptr};
    uint8_t mode = in.byte();
    std::vector<char> text(mode % 32);
    for (char &c : text)
        c = char(in.byte());
    if ((mode & 0x20) && !text.empty()) {
        const char *known = texts[uint8_t(text[0]) % (sizeof texts / sizeof texts[0])];
        text.assign(known, known + std::strlen(known));
    }
    switch (mode >> 6) {
    case 0: m.cArg = text.data(); m.textSize = int32_t(text.size()); break;
    case 1: m.textSize = int32_t(text.size()); break;  // a size without bytes
    case 2: m.cArg = text.data(); m.textSize = -int32_t(text.size()) - 1; break;
    default: m.cArg = text.data(); break;
    }
    const TevoMessage before = m;
    sent.clear();
    try {
        t.object->messageHandler(fd, &m);
    } catch (const errorCommandFailed &) {
        if (t.module != &meter || command != WS_PROGRESS_SET_RANGE || !sent.empty())
            fail("errorCommandFailed from a command that cannot fail, or after a reply");
    } catch (...) {
        fail("messageHandler threw");
    }
    closePopups();
    if (std::memcmp(&before, &m, sizeof m) != 0)
        fail("the request was changed");
    if (!t.object)
        fail("a request destroyed its P-object");
    // The reply carries the answer's number to the connection it is due to
    // with the request's window id; anything else must be an event.
    const int32_t answer = replyTo(t, command);
    const int replyFd = answer == WS_FILEDIALOG_SELECTED ? t.object->widgetIden().fd : fd;
    const Sent *reply = nullptr;
    for (const Sent &s : sent) {
        if (s.m.command != answer || s.fd != replyFd || s.m.windowId != m.windowId)
            continue;
        if (reply)
            fail("more than one reply to one request");
        reply = &s;
    }
    checkEvents(reply);
    if (command == WS_FRAME_SET_STYLE || command == WS_FRAME_SET_LINE_WIDTH) {
        auto *frame = t.module->frameCommands ? qobject_cast<QFrame *>(t.object->widget()) : nullptr;
        if ((reply != nullptr) != (frame != nullptr))
            fail("frame command answered without a frame, or not answered with one");
        if (frame && reply->m.intArg != (command == WS_FRAME_SET_STYLE ? frame->frameStyle() : frame->lineWidth()))
            fail("frame reply is not the value in force");
    }
}

void setWidget(Target &t, Input &in, std::vector<QPointer<QObject>> &made) {
    QObject *before = t.object->widget();
    made.emplace_back(before);  // may be replaced: freed at the end either way
    QObject *o = makeObject(in.byte());
    made.emplace_back(o);
    bool refused = o && t.module->testedClass && !wsxInherits(o, t.module->testedClass);
    try {
        t.object->setWidget(o);
        if (refused)
            fail("setWidget took an object of the wrong class");
        if (t.object->widget() != (t.module == &seeker ? nullptr : o))
            fail("setWidget did not keep the object");
    } catch (const errorInvalidSet &e) {
        if (!refused || e.object != o || std::strcmp(e.className, t.object->metaObject()->className()) != 0)
            fail("errorInvalidSet where none was due, or naming the wrong object or class");
        if (t.object->widget() != before)
            fail("a refused object changed the widget");
    }
}

// What a user does to the widget: click, pick a row, type, choose an item.
void userAction(Target &t, Input &in, std::vector<QPointer<QObject>> &made) {
    QObject *w = t.object->widget();
    uint8_t how = in.byte();
    sent.clear();
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->click();
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
        int row = int(how % 8) - 1;
        if (how & 0x80 && list->item(row))
            emit list->itemActivated(list->item(row));
        else
            list->setCurrentRow(row);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (how & 1)
            edit->setText(QString(int(how % 5), QChar(0xE9)));
        else
            emit edit->returnPressed();
    } else if (auto *menu = qobject_cast<QMenu *>(w)) {
        QList<QAction *> items = menu->actions();
        if (!items.isEmpty())
            items[how % items.size()]->trigger();
    } else if (auto *progress = qobject_cast<KRProgress *>(w)) {
        progress->cancelButton()->click();
    } else if (how & 1) {
        delete w;  // behind the P-object's back
    } else {
        QObject *o = makeObject(how >> 1);
        if (o && how & 2)
            o->setObjectName(QStringLiteral("registered"));
        made.emplace_back(o);
        objFind->insert(o);
    }
    closePopups();
    checkEvents(nullptr);
}

void chatConfiguration(Input &in) {
    switch (in.byte() % 3) {
    case 0: kRavikConfig = nullptr; break;
    case 1: kRavikConfig = &chatConfig; chatConfig.colour = nullptr; break;
    default: kRavikConfig = &chatConfig; chatConfig.colour = &chatColour; break;
    }
}

bool ready = false;

void setUpOnce() {
    if (!ready)
        setUp();
    ready = true;
}

}  // namespace

// Loading the modules before fuzzing starts lets libFuzzer see their
// coverage from the first input; the replay driver calls only the entry.
// libFuzzer's leak check after an input scans the whole heap, which KIO
// makes large, and slows the run twentyfold: it is left to the check at
// exit, which still finds whatever an input leaked.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static std::vector<char *> args(*argv, *argv + *argc);
    static char noLeakCheck[] = "-detect_leaks=0";
    args.insert(args.begin() + 1, noLeakCheck);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    setUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setUpOnce();
    Input in(data, size);

    std::vector<Target> made_targets;
    targets = &made_targets;
    std::vector<QPointer<QObject>> made;
    int window = 100;
    auto add = [&](const Module &mod, PObject *parent, QObject *fetched) {
        widgetId id{10 + int(made_targets.size()), window++};
        WidgetCreateArgs args{controller, &id, parent, nullptr, fetched};
        PObject *p = mod.create(&args);
        controller->registerObject(p);
        made_targets.push_back({p, &mod});
        made.emplace_back(p->widget());
    };
    for (const Module &mod : modules) {
        if (&mod != &pathpick) {
            add(mod, nullptr, nullptr);
            continue;
        }
        resetFileDialog();
        made_targets.push_back({fileDialogObject, &pathpick});
    }
    // A child of the frame, a list box of the server's, a finder under a frame.
    add(modules[0], made_targets[0].object, nullptr);
    QObject *lent = new QListWidget;
    made.emplace_back(lent);
    add(modules[4], nullptr, lent);
    add(seeker, made_targets[0].object, nullptr);
    kRavikConfig = &chatConfig;
    chatConfig.colour = &chatColour;

    for (int op = 0; op < 200 && !in.empty(); op++) {
        uint8_t what = in.byte();
        Target &t = made_targets[in.byte() % made_targets.size()];
        if (!t.object)
            continue;
        switch (what % 7) {
        case 0:
        case 1:
        case 2:
            sendOne(t, in);
            break;
        case 3:
            setWidget(t, in, made);
            break;
        case 4:
        case 5:
            userAction(t, in, made);
            break;
        default:
            chatConfiguration(in);
            break;
        }
    }
    for (Target &t : made_targets)
        if (!lasting(t.object))
            delete t.object.data();
    for (QPointer<QObject> &o : made)
        if (!lasting(o))
            delete o.data();
    sent.clear();
    return 0;
}
