// Fuzz target over messageHandler: random and malformed TevoMessage records,
// setWidget with objects of any class, clicks and widgets destroyed behind
// the P-objects' backs, against the frame, table-view and push-button
// modules loaded as the server loads them. Nothing may crash, no request may
// draw more than one reply, a reply answers its own request, the frame
// commands answer exactly when there is a frame, and setWidget throws
// exactly for the classes its module refuses.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kdynamiclibrary.h"
#include "pobject.h"
#include "tevocontroller.h"
#include "tevoerrors.h"
#include "wsxsupport.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_messages: %s\n", what);
    std::abort();
}

struct Module {
    const char *file;
    const char *testedClass;  // what its setWidget accepts
    CreateWidgetFunction create;
};
Module modules[] = {
    {"wsx-border.so.0", "QFrame", nullptr},
    {"wsx-gridview.so.0", "QTableView", nullptr},
    {"wsx-clickkey.so.0", "QPushButton", nullptr},
};

struct Sent {
    int fd;
    TevoMessage m;
};
std::vector<Sent> sent;
TevoController *controller;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg)
        fail(text.toLocal8Bit().constData());
}

void setUp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_messages";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    qInstallMessageHandler(quiet);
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
        if (m.cArg && m.cArg[m.textSize] != '\0')
            fail("outgoing text without its NUL");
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

const int32_t commands[] = {1100, 1105, 1002, 1003, 1004, 1050, 1800, 1801, 1802, 1810,
                            1600, 1625, 2001, 2300, -1100, 0, 1215, 1400};

QObject *makeObject(uint8_t which) {
    switch (which % 9) {
    case 0: return new QFrame;
    case 1: return new QPushButton;
    case 2: return new QListWidget;
    case 3: return new QMenu;
    case 4: return new QLabel;
    case 5: return new QObject;
    case 6: return new QCheckBox;
    case 7: return new QTableView;
    default: return nullptr;
    }
}

struct Target {
    QPointer<PObject> object;
    const Module *module;
};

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
    } catch (...) {
        fail("messageHandler threw");
    }
    if (std::memcmp(&before, &m, sizeof m) != 0)
        fail("the request was changed");
    if (sent.size() > 1)
        fail("more than one reply to one request");
    if (sent.size() == 1 && (sent[0].fd != fd || sent[0].m.command != -command || sent[0].m.windowId != m.windowId))
        fail("a reply that does not answer its request");
    if (command == WS_FRAME_SET_STYLE || command == WS_FRAME_SET_LINE_WIDTH) {
        auto *frame = t.module != &modules[2] ? qobject_cast<QFrame *>(t.object->widget()) : nullptr;
        if (sent.size() != (frame ? 1u : 0u))
            fail("frame command answered without a frame, or not answered with one");
        if (frame && sent[0].m.intArg != (command == WS_FRAME_SET_STYLE ? frame->frameStyle() : frame->lineWidth()))
            fail("frame reply is not the value in force");
    }
}

void setWidget(Target &t, Input &in, std::vector<QPointer<QObject>> &made) {
    QObject *before = t.object->widget();
    made.emplace_back(before);  // may be replaced: freed at the end either way
    QObject *o = makeObject(in.byte());
    made.emplace_back(o);
    bool refused = o && !wsxInherits(o, t.module->testedClass);
    try {
        t.object->setWidget(o);
        if (refused)
            fail("setWidget took an object of the wrong class");
        if (t.object->widget() != o)
            fail("setWidget did not keep the object");
    } catch (const errorInvalidSet &e) {
        if (!refused || e.object != o || std::strcmp(e.className, t.object->metaObject()->className()) != 0)
            fail("errorInvalidSet where none was due, or naming the wrong object or class");
        if (t.object->widget() != before)
            fail("a refused object changed the widget");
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
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setUpOnce();
    Input in(data, size);

    std::vector<Target> targets;
    std::vector<QPointer<QObject>> made;
    widgetId ids[6] = {{10, 100}, {11, 101}, {12, 102}, {13, 103}, {14, 104}, {15, 105}};
    const int moduleOf[6] = {0, 1, 2, 0, 1, 0};
    for (int i = 0; i < 6; i++) {
        PObject *parent = i == 3 ? targets[0].object.data() : nullptr;
        WidgetCreateArgs args{controller, &ids[i], parent, nullptr, nullptr};
        PObject *p = modules[moduleOf[i]].create(&args);
        controller->registerObject(p);
        targets.push_back({p, &modules[moduleOf[i]]});
    }
    targets[4].object->setWidget(new QListWidget);
    made.emplace_back(targets[4].object->widget());
    made.emplace_back(targets[5].object->widget());
    targets[5].object->setWidget(nullptr);

    for (int op = 0; op < 200 && !in.empty(); op++) {
        uint8_t what = in.byte();
        Target &t = targets[in.byte() % targets.size()];
        if (!t.object)
            continue;
        switch (what % 5) {
        case 0:
        case 1:
        case 2:
            sendOne(t, in);
            break;
        case 3:
            setWidget(t, in, made);
            break;
        default:
            sent.clear();
            if (auto *b = qobject_cast<QAbstractButton *>(t.object->widget())) {
                b->click();
                widgetId id = t.object->widgetIden();
                size_t expected = b->isEnabled() ? 1 : 0;  // a disabled button ignores clicks
                if (sent.size() != expected || (expected && (sent[0].fd != id.fd || sent[0].m.windowId != id.windowId)))
                    fail("a click did not send one event to the button's own connection");
            } else if (in.byte() & 1) {
                delete t.object->widget();
            }
            break;
        }
    }
    for (Target &t : targets)
        delete t.object.data();
    for (QPointer<QObject> &o : made)
        delete o.data();
    return 0;
}
