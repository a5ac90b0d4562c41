// The harness's actions: one row per script verb.
#include "harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>

#include "kdynamiclibrary.h"
#include "kfiledialog.h"
#include "modalanswerer.h"
#include "objfinder.h"
#include "pobject.h"
#include "tevoerrors.h"
#include "wsxsupport.h"

// The server's load order: every module after the modules it builds on.
static const char *const layoutModules[] = {
    "wsx-border.so.0",   "wsx-gridview.so.0",  "wsx-clickkey.so.0",  "wsx-pagebook.so.0",
    "wsx-rowpicker.so.0", "wsx-ctxchoice.so.0", "wsx-nickpicker.so.0", "wsx-chatroster.so.0",
    "wsx-pathpick.so.0", "wsx-textfield.so.0", "wsx-meter.so.0",     "wsx-seeker.so.0",
};

// The first word of a script line is matched against the name. An action returns true once the
// line has been carried out, even if the module refused. It returns false for a script mistake,
// with its own message in `error` or with none, in which case run shows the usage text given here.
const Harness::ActionRow Harness::actions[] = {
    {"load", &Harness::actLoad, "load <module> [lazy|now]"},
    {"unload", &Harness::actUnload, "unload <module>"},
    {"symbol", &Harness::actSymbol, "symbol <module> <name>"},
    {"create", &Harness::actCreate, "create <name> <module> [parent=<name>] [fetch=<class>] [fd=N] [win=N]"},
    {"send", &Harness::actSend, "send <name> <command> [int=N] [text=\"...\"] [size=N] [fd=N] [win=N]"},
    {"setwidget", &Harness::actSetWidget, "setwidget <name> <class>|null|widget:<name>"},
    {"inspect", &Harness::actInspect, "inspect <name>"},
    {"meta", &Harness::actMeta, "meta <name>"},
    {"click", &Harness::actClick, "click <name> [button=\"label\"]"},
    {"invoke", &Harness::actInvoke, "invoke <name> <method> [int:N|bool:N|text:\"...\"]... [target=pobject]"},
    {"property", &Harness::actProperty, "property <name> <property> int:N|bool:N|text:\"...\""},
    {"deletewidget", &Harness::actDeleteWidget, "deletewidget <name>"},
    {"destroy", &Harness::actDestroy, "destroy <name>"},
    {"register", &Harness::actRegister, "register <class> [name=\"...\"]"},
    {"process", &Harness::actProcess, "process"},
    {"echo", &Harness::actEcho, "echo <words>"},
    {"trace", &Harness::actTrace, "trace on|off"},
    {"objects", &Harness::actObjects, "objects"},
    {"key", &Harness::actKey, "key <name> <key>|text:\"...\"..."},
    {"choose", &Harness::actChoose, "choose <name> <item id>"},
    {"answer", &Harness::actAnswer, "answer accept [file=\"...\"]|reject"},
    {"rows", &Harness::actRows, "rows <name>"},
    {"get", &Harness::actGet, "get <name> <property>"},
    {"chatconfig", &Harness::actChatConfig, "chatconfig <colour>|nocolour|none"},
    {"crash", &Harness::actCrash, "crash segv|abort"},
};

// The text is printed as null when there is no pointer and as an empty quoted string when there is
// one with a size of 0 or less, so the two cases stay apart. The header appears only when it is
// not 0.
static std::string formatMessage(int fd, const TevoMessage &m) {
    char head[128];
    std::snprintf(head, sizeof head, "msg fd=%d cmd=%d win=%d int=%d size=%d text=", fd, m.command,
                  m.windowId, m.intArg, m.textSize);
    std::string line = head;
    // The size a module claims is only trusted when it is sane; a wrong one
    // shows as a mismatch between size= and the bytes printed.
    if (!m.cArg)
        line += "null";
    else
        line += quoteBytes(m.cArg, m.textSize > 0 ? size_t(m.textSize) : 0);
    if (m.header != 0)
        line += " hdr=" + std::to_string(m.header);
    return line;
}

static std::string className(const QObject *o) { return o ? o->metaObject()->className() : "null"; }

// Messages that go out through the controller become output lines, as do the answerer's reports.
// kRavikConfig is a global pointer to a member of this harness, so the harness created last
// provides the configuration.
Harness::Harness(QString moduleDir, Sink sink)
    : moduleDir(std::move(moduleDir)), sink(std::move(sink)), chatColour(0, 0, 0x80) {
    controller.setTransport([this](int fd, const TevoMessage &m) { emitLine(formatMessage(fd, m)); });
    kRavikConfig = &chatConfig;
    answerer = std::make_unique<ModalAnswerer>([this](const std::string &line) { emitLine(line); });
}

// P-objects go first, then the extra objects. Both are held by QPointer, which turns null when a
// parent or owner has already deleted its target, and deleting null does nothing.
Harness::~Harness() {
    for (auto &entry : objects)
        delete entry.second.data();
    for (QPointer<QObject> &o : extras)
        delete o.data();
    // Cleared only while it still points here, so that a configuration installed by someone else
    // since then stays in place.
    if (kRavikConfig == &chatConfig)
        kRavikConfig = nullptr;
}

// Each call replaces the rules set by the one before, so both categories are always given: kf.*
// stays silent either way and only the trace output is switched.
void setLogRules(bool trace) {
    QLoggingCategory::setFilterRules(QString::fromLatin1("kf.*=false\nwsx.trace.debug=") +
                                     (trace ? "true" : "false"));
}

std::string quoteText(const QString &text) {
    QByteArray bytes = wsxBytes(text);
    return quoteBytes(bytes.constData(), size_t(bytes.size()));
}

void Harness::emitLine(const std::string &line) { sink(line); }

// Gives a module one name however it was written: "wsx-meter", "wsx-meter.so.0" and
// "/some/dir/wsx-meter.so.0" all yield "wsx-meter.so.0". The modules map and createdBy depend on
// this to match. A name that already contains ".so" gets no suffix.
std::string Harness::moduleKey(const std::string &name) {
    std::string base = QFileInfo(QString::fromStdString(name)).fileName().toStdString();
    if (base.find(".so") == std::string::npos)
        base += ".so.0";
    return base;
}

// A name with a slash is taken as a path as it stands; others are looked for in the module
// directory under their key.
QString Harness::modulePath(const std::string &name) const {
    if (name.find('/') != std::string::npos)
        return QString::fromStdString(name);
    return moduleDir + '/' + QString::fromStdString(moduleKey(name));
}

// Follows the order of the table, so that a module finds those it builds on already loaded. A file
// that is absent or does not load is passed over without a line; a later create then reports the
// module as not loaded.
void Harness::loadLayoutModules() {
    for (const char *name : layoutModules) {
        QString path = modulePath(name);
        if (!QFileInfo::exists(path))
            continue;
        if (void *handle = KDynamicLibrary::loadLibrary(path, KDynamicLibrary::ResolveNow))
            modules[name] = handle;
    }
}

// An entry stays in the map after its object is gone, with a null pointer. Such a name counts as
// unknown, just like one never used.
PObject *Harness::object(const std::string &name, std::string &error) {
    auto it = objects.find(name);
    if (it == objects.end() || !it->second) {
        error = "no object named " + name;
        return nullptr;
    }
    return it->second;
}

// For actions that take a name and nothing else. With a wrong number of words `error` stays empty,
// so run prints the usage text; with an unknown name it holds the reason.
PObject *Harness::onlyObject(const std::vector<ScriptWord> &w, std::string &error) {
    return w.size() == 2 ? object(w[1].value, error) : nullptr;
}

// The harness keeps hold of what it makes here until its own end, whether or not a P-object takes
// it over. If something else deletes it earlier, the QPointer notices.
QObject *Harness::makeExtra(const std::string &className, std::string &error) {
    QObject *o = makeObject(className);
    if (!o)
        error = "unknown class " + className;
    else
        extras.emplace_back(o);
    return o;
}

// Prefers the script's own name: when the object is the widget of a live P-object, that P-object's
// name is given, otherwise the class name.
std::string Harness::describe(QObject *o) const {
    if (!o)
        return "none";
    for (const auto &entry : objects)
        if (entry.second && entry.second->widget() == o)
            return entry.first;
    return className(o);
}

// Code from a module runs inside this, so that an exception becomes an output line and the script
// goes on. The particular types are caught before std::exception, so that their details are
// printed. A caller that has to know whether the call finished sets a flag of its own inside f.
void Harness::guarded(const std::function<void()> &f) {
    try {
        f();
    } catch (const errorInvalidSet &e) {
        emitLine("thrown errorInvalidSet object=" + describe(e.object) +
                 " class=" + (e.className ? e.className : "null"));
    } catch (const errorCommandFailed &e) {
        emitLine("thrown errorCommandFailed " + std::to_string(e.first) + " " + std::to_string(e.second));
    } catch (const std::exception &e) {
        emitLine(std::string("thrown std::exception ") + e.what());
    } catch (...) {
        emitLine("thrown unknown exception");
    }
}

// An empty line counts as done. The result only says whether the script line itself was in order;
// what the modules did is found in the output.
bool Harness::run(const std::vector<ScriptWord> &words, std::string &error) {
    if (words.empty())
        return true;
    for (const ActionRow &row : actions) {
        if (words[0].value != row.name)
            continue;
        if ((this->*row.action)(words, error))
            return true;
        // An action that gave no reason was called with the wrong form.
        if (error.empty())
            error = std::string("usage: ") + row.usage;
        return false;
    }
    error = "unknown action " + words[0].value;
    return false;
}

// Options of the form key=value after the positional words.
namespace {
struct Options {
    std::map<std::string, ScriptWord> values;
    const ScriptWord *get(const std::string &key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

// `positional` counts the words after the verb. For create it is 2, so at least three words are
// needed and options start at index 3. Too few words return false without a message, which leads
// to the usage text. A word without a key is reported by its value, and of a repeated option the
// last one counts.
bool splitOptions(const std::vector<ScriptWord> &w, size_t positional, const char *const allowed[],
                  Options &out, std::string &error) {
    if (w.size() < positional + 1)
        return false;
    for (size_t i = positional + 1; i < w.size(); i++) {
        bool ok = false;
        for (const char *const *a = allowed; *a; a++)
            ok = ok || w[i].key == *a;
        if (!ok) {
            error = "unknown option " + (w[i].key.empty() ? w[i].value : w[i].key);
            return false;
        }
        out.values[w[i].key] = w[i];
    }
    return true;
}

// An option that is absent leaves `value` alone and succeeds, so callers put the default there
// first. False means that a number was given but could not be read.
bool intOption(const Options &o, const char *key, int32_t &value, std::string &error) {
    const ScriptWord *w = o.get(key);
    if (!w)
        return true;
    auto v = parseInt32(w->value);
    if (!v) {
        error = std::string("bad number for ") + key + ": " + w->value;
        return false;
    }
    value = *v;
    return true;
}
}  // namespace

// A module that does not load is a result to print, not a script mistake, so the action still
// returns true. Without a third word all symbols are resolved at load time.
bool Harness::actLoad(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() < 2 || w.size() > 3)
        return false;
    auto option = KDynamicLibrary::ResolveNow;
    if (w.size() == 3) {
        if (w[2].value == "lazy")
            option = KDynamicLibrary::ResolveLazy;
        else if (w[2].value != "now")
            return false;
    }
    std::string key = moduleKey(w[1].value);
    void *handle = KDynamicLibrary::loadLibrary(modulePath(w[1].value), option);
    if (handle) {
        modules[key] = handle;
        emitLine("loaded " + key);
    } else {
        emitLine("not loaded " + key + ": " + KDynamicLibrary::last_error->toStdString());
    }
    return true;
}

bool Harness::actUnload(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 2)
        return false;
    auto it = modules.find(moduleKey(w[1].value));
    if (it == modules.end()) {
        error = "module not loaded: " + w[1].value;
        return false;
    }
    // Unloading code that live objects still run would crash the server
    // later, when they are used or destroyed.
    std::vector<std::string> users = objectsOf(it->first, it->second);
    if (!users.empty()) {
        std::string names;
        for (const std::string &n : users)
            names += " " + n;
        emitLine("not unloaded " + it->first + ": its objects live:" + names);
        return true;
    }
    KDynamicLibrary::unloadLibrary(it->second);
    modules.erase(it);
    // The key is worked out again from the word, because erasing the entry ended the iterator's
    // use.
    emitLine("unloaded " + moduleKey(w[1].value));
    return true;
}

// An object uses the module if the module created it, or if its class or one of its base classes
// has its meta-object there. An object made by one module from a base class in another thus keeps
// both loaded. Objects already gone are passed over.
std::vector<std::string> Harness::objectsOf(const std::string &key, void *handle) const {
    link_map *module = nullptr;
    // The loader's own record identifies the module. dladdr1 below gives the record for the
    // library that holds an address, so the two pointers can be compared without regard to paths
    // or names.
    dlinfo(handle, RTLD_DI_LINKMAP, &module);
    std::vector<std::string> users;
    for (const auto &entry : objects) {
        if (!entry.second)
            continue;
        auto made = createdBy.find(entry.first);
        bool uses = made != createdBy.end() && made->second == key;
        for (const QMetaObject *meta = entry.second->metaObject(); meta && !uses; meta = meta->superClass()) {
            Dl_info info;
            link_map *home = nullptr;
            uses = dladdr1(meta, &info, reinterpret_cast<void **>(&home), RTLD_DL_LINKMAP) && home == module;
        }
        if (uses)
            users.push_back(entry.first);
    }
    return users;
}

bool Harness::actSymbol(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 3)
        return false;
    auto it = modules.find(moduleKey(w[1].value));
    // A module that is not loaded is no script mistake here: the lookup is made with a null handle
    // and its outcome printed like any other.
    void *handle = it == modules.end() ? nullptr : it->second;
    void *address = KDynamicLibrary::getSymbol(handle, QString::fromStdString(w[2].value));
    emitLine("symbol " + w[2].value + (address ? " found" : " missing"));
    return true;
}

bool Harness::actCreate(const std::vector<ScriptWord> &w, std::string &error) {
    static const char *const allowed[] = {"parent", "fetch", "fd", "win", nullptr};
    Options o;
    if (!splitOptions(w, 2, allowed, o, error))
        return false;
    const std::string &name = w[1].value;
    // A name may be used again once its object is gone. The count comes first because indexing an
    // unknown name would add an entry.
    if (objects.count(name) && objects[name]) {
        error = "object exists: " + name;
        return false;
    }
    auto it = modules.find(moduleKey(w[2].value));
    if (it == modules.end()) {
        error = "module not loaded: " + w[2].value;
        return false;
    }
    // Without options the object gets descriptor 5 and the next free window number.
    widgetId id{5, nextWindow};
    if (!intOption(o, "fd", id.fd, error) || !intOption(o, "win", id.windowId, error))
        return false;
    // Keeps automatic numbers above every one given so far: with 3 next, win=10 makes the
    // following one 11, and win=1 makes it 4. The number is used up even if the creation fails
    // further down.
    nextWindow = std::max(nextWindow, id.windowId) + 1;
    PObject *parent = nullptr;
    if (const ScriptWord *p = o.get("parent"))
        if (!(parent = object(p->value, error)))
            return false;
    // The object offered to the module is made beforehand and stays in the harness's care, so it
    // is cleaned up even when the module ignores it.
    QObject *fetched = nullptr;
    if (const ScriptWord *f = o.get("fetch")) {
        if (!(fetched = makeExtra(f->value, error)))
            return false;
    }

    auto create = reinterpret_cast<CreateWidgetFunction>(
        KDynamicLibrary::getSymbol(it->second, TEVO_CREATE_WIDGET_SYMBOL));
    if (!create) {
        emitLine("not created " + name);
        return true;
    }
    WidgetCreateArgs args{&controller, &id, parent, nullptr, fetched};
    PObject *p = nullptr;
    // p stays null if the module throws, so such a creation prints both the thrown line and "not
    // created".
    guarded([&] { p = create(&args); });
    if (!p) {
        emitLine("not created " + name);
        return true;
    }
    // The object can be addressed by name only after its creation function has returned. Messages
    // sent from inside that function appear before the "created" line.
    objects[name] = p;
    createdBy[name] = it->first;
    controller.registerObject(p);
    QObject *widget = p->widget();
    std::string line = "created " + name + " " + className(p) + " widget=" + className(widget);
    // The widget may be any QObject. isWidgetType has to hold before the cast, as only a QWidget
    // has a parent widget to describe.
    if (widget && widget->isWidgetType())
        line += " parent=" + describe(static_cast<QWidget *>(widget)->parentWidget());
    line += std::string(" owns=") + (p->ownWidget ? "1" : "0");
    // Adopted means that the P-object now holds the very object it was offered, not one like it.
    if (fetched)
        line += std::string(" fetched=") + (widget == fetched ? "adopted" : "ignored");
    emitLine(line);
    return true;
}

bool Harness::actSend(const std::vector<ScriptWord> &w, std::string &error) {
    static const char *const allowed[] = {"int", "text", "size", "fd", "win", nullptr};
    Options o;
    if (!splitOptions(w, 2, allowed, o, error))
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    auto command = parseInt32(w[2].value);
    if (!command) {
        error = "bad command number " + w[2].value;
        return false;
    }
    // The message is addressed to the object's own descriptor and window unless fd= or win= say
    // otherwise.
    widgetId id = p->widgetIden();
    TevoMessage m{0, *command, id.windowId, 0, 0, nullptr};
    int32_t fd = id.fd;
    if (!intOption(o, "int", m.intArg, error) || !intOption(o, "fd", fd, error) ||
        !intOption(o, "win", m.windowId, error))
        return false;
    std::vector<char> text;
    if (const ScriptWord *t = o.get("text")) {
        text.assign(t->value.begin(), t->value.end());
        // The real length is the default, and size= is read afterwards so that it can replace it
        // with a false one. With size= alone the message claims a length but carries a null
        // pointer.
        m.textSize = int32_t(text.size());
    }
    if (!intOption(o, "size", m.textSize, error))
        return false;
    if (o.get("text")) {
        // A size beyond the text reads zeros, never past the buffer.
        if (m.textSize > int32_t(text.size()))
            text.resize(size_t(m.textSize), '\0');
        // The pointer is taken last, since growing the vector may move its bytes. With text="abc"
        // and size=5 the buffer holds abc and three zeros; with size=2 it holds abc and one zero,
        // and the message claims 2. The buffer lives only until this action returns.
        text.push_back('\0');
        m.cArg = text.data();
    }
    guarded([&] { p->messageHandler(fd, &m); });
    return true;
}

bool Harness::actSetWidget(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 3)
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    const std::string &what = w[2].value;
    QObject *o = nullptr;
    if (what.rfind("widget:", 0) == 0) {
        PObject *other = object(what.substr(7), error);
        if (!other)
            return false;
        // If the other object has no widget, this passes null, just as the word null does.
        o = other->widget();
    } else if (what != "null") {
        if (!(o = makeExtra(what, error)))
            return false;
    }
    // Noted before the change, and as a QPointer: should setWidget delete the old widget, this
    // turns null and nothing is left to keep for later.
    QPointer<QObject> before = p->widget();
    bool ok = false;
    guarded([&] {
        p->setWidget(o);
        // Reached only when setWidget did not throw, so a refused widget prints the thrown line
        // and no "set" line.
        ok = true;
    });
    if (ok)
        emitLine("set " + w[1].value + " widget=" + className(p->widget()));
    // A widget the P-object made and no longer holds is the server's to
    // destroy, at the end at the latest.
    if (before && p->ownWidget && p->widget() != before)
        extras.emplace_back(before);
    return true;
}

// Builds one line whose later fields depend on the widget's class. Each cast below gives null for
// a widget of another kind, or for none, and its fields are then left out, so a dialog shows
// modal= and a button shows text=.
bool Harness::actInspect(const std::vector<ScriptWord> &w, std::string &error) {
    PObject *p = onlyObject(w, error);
    if (!p)
        return false;
    widgetId id = p->widgetIden();
    QObject *widget = p->widget();
    std::string line = "inspect " + w[1].value + " " + className(p) + " id=" + std::to_string(id.fd) +
                       "/" + std::to_string(id.windowId) +
                       " controller=" + (p->controller() == &controller ? "yes" : p->controller() ? "other" : "no") +
                       " owns=" + (p->ownWidget ? "1" : "0") + " widget=" + className(widget);
    if (widget) {
        QByteArray objectName = widget->objectName().toUtf8();
        line += " name=" + quoteBytes(objectName.constData(), size_t(objectName.size()));
    }
    if (widget && widget->isWidgetType()) {
        auto *wd = static_cast<QWidget *>(widget);
        line += " parent=" + describe(wd->parentWidget());
        line += " visible=" + std::to_string(wd->isVisible()) + " enabled=" + std::to_string(wd->isEnabled());
    }
    if (auto *f = qobject_cast<QFrame *>(widget)) {
        char buf[80];
        std::snprintf(buf, sizeof buf, " frameStyle=0x%x lineWidth=%d", unsigned(f->frameStyle()), f->lineWidth());
        line += buf;
    }
    if (auto *b = qobject_cast<QAbstractButton *>(widget))
        line += " text=" + quoteText(b->text());
    if (auto *d = qobject_cast<QDialog *>(widget))
        line += " modal=" + std::to_string(d->isModal());
    if (auto *f = qobject_cast<KFileBaseDialog *>(widget))
        line += " dir=" + quoteText(f->dirPath()) + " filter=" + quoteText(f->filter()) +
                " selection=" + quoteText(f->selectedFile());
    emitLine(line);
    return true;
}

bool Harness::actMeta(const std::vector<ScriptWord> &w, std::string &error) {
    PObject *p = onlyObject(w, error);
    if (!p)
        return false;
    // Goes from the object's class up to its bases, one line each, and stops before QObject, whose
    // members are common to all.
    for (const QMetaObject *meta = p->metaObject(); meta && meta != &QObject::staticMetaObject;
         meta = meta->superClass()) {
        std::string signalList, slotList;
        // Starting at methodOffset takes in only what this class declares itself; inherited
        // methods appear on the line of their own class. Methods that are neither signals nor
        // slots are left out.
        for (int i = meta->methodOffset(); i < meta->methodCount(); i++) {
            QMetaMethod m = meta->method(i);
            std::string *list = m.methodType() == QMetaMethod::Signal ? &signalList
                                : m.methodType() == QMetaMethod::Slot ? &slotList
                                                                      : nullptr;
            if (!list)
                continue;
            if (!list->empty())
                *list += " ";
            *list += m.methodSignature().toStdString();
        }
        emitLine("meta " + std::string(meta->className()) + ": signals " +
                 (signalList.empty() ? "none" : signalList) + "; slots " + (slotList.empty() ? "none" : slotList));
    }
    return true;
}

bool Harness::actClick(const std::vector<ScriptWord> &w, std::string &error) {
    static const char *const allowed[] = {"button", nullptr};
    Options o;
    if (!splitOptions(w, 1, allowed, o, error))
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    QAbstractButton *b = qobject_cast<QAbstractButton *>(p->widget());
    if (const ScriptWord *label = o.get("button")) {
        // A button inside the widget, by its label without mnemonics.
        b = nullptr;
        // Each & is removed from a button's text before comparing, so "Save" finds "&Save". The
        // search covers all levels below the widget, and if several buttons match, the last one
        // found is clicked.
        QString wanted = QString::fromStdString(label->value);
        if (QObject *widget = p->widget())
            for (QAbstractButton *child : widget->findChildren<QAbstractButton *>())
                if (QString(child->text()).remove('&') == wanted)
                    b = child;
    }
    if (!b) {
        error = o.get("button") ? w[1].value + " has no button labelled " + o.get("button")->value
                                : w[1].value + " is no button (button=\"label\" clicks one inside it)";
        return false;
    }
    // The handlers connected to the button run within this call, so what they throw is caught and
    // printed. A disabled button ignores the click.
    guarded([&] { b->click(); });
    return true;
}

// Typed arguments of invoke and property, as "int:N", "bool:N", "text:...".
namespace {
struct TypedArgument {
    QVariant value;
    QByteArray type;
};

// Splits at the first colon, so "text:a:b" gives "a:b". "bool:2" gives true, as any number but 0
// does. A word without a colon has no type and is refused.
bool parseTyped(const ScriptWord &w, TypedArgument &out, std::string &error) {
    const std::string &v = w.value;
    size_t colon = v.find(':');
    std::string type = colon == std::string::npos ? "" : v.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : v.substr(colon + 1);
    if (type == "int" || type == "bool") {
        auto n = parseInt32(arg);
        if (!n) {
            error = "bad number " + arg;
            return false;
        }
        out.value = type == "int" ? QVariant(int(*n)) : QVariant(*n != 0);
    } else if (type == "text") {
        out.value = QString::fromUtf8(arg.data(), int(arg.size()));
        // The type name goes into the method signature of invoke, so it has to be the one Qt
        // knows.
        type = "QString";
    } else {
        error = "argument types are int:, bool: and text:";
        return false;
    }
    out.type = QByteArray::fromStdString(type);
    return true;
}
}  // namespace

bool Harness::actInvoke(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() < 3)
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    QObject *target = p->widget();
    std::vector<TypedArgument> typed;
    for (size_t i = 3; i < w.size(); i++) {
        // The target option may stand anywhere after the method name and takes no argument place.
        // Without it the method is looked for on the widget.
        if (w[i].key == "target") {
            if (w[i].value != "pobject")
                return false;
            target = p;
            continue;
        }
        TypedArgument a;
        // Four arguments are the most the call below passes on. A fifth returns without a message
        // and so shows the usage text.
        if (typed.size() == 4 || !parseTyped(w[i], a, error))
            return false;
        typed.push_back(a);
    }
    if (!target) {
        error = w[1].value + " has no widget";
        return false;
    }
    QByteArray signature = QByteArray::fromStdString(w[2].value) + '(';
    QGenericArgument args[4];
    for (size_t i = 0; i < typed.size(); i++) {
        signature += (i ? "," : "") + typed[i].type;
        // A QGenericArgument holds only pointers to the type name and the value. It is filled once
        // `typed` is complete, because adding to the vector could move what it points to. Places
        // left unfilled end the argument list.
        args[i] = QGenericArgument(typed[i].type.constData(), typed[i].value.constData());
    }
    signature += ')';
    // Looks for the exact signature first, so that a missing method gives a line of its own.
    // "setValue" with int:5 becomes "setValue(int)". Normalizing turns a const QString & parameter
    // into QString, which is why text: arguments match such methods.
    if (target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData())) < 0) {
        emitLine("not invoked " + signature.toStdString());
        return true;
    }
    guarded([&] {
        // A direct call runs the method before returning, so its exceptions arrive in guarded and
        // not later in the event loop.
        QMetaObject::invokeMethod(target, w[2].value.c_str(), Qt::DirectConnection, args[0], args[1], args[2],
                                  args[3]);
    });
    return true;
}

bool Harness::actProperty(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 4)
        return false;
    PObject *p = object(w[1].value, error);
    if (!p)
        return false;
    if (!p->widget()) {
        error = w[1].value + " has no widget";
        return false;
    }
    TypedArgument a;
    if (!parseTyped(w[3], a, error))
        return false;
    bool ok = false;
    // setProperty also returns false for a property the class does not declare, so a misspelt name
    // is reported. If the setter throws, ok stays false and both lines appear.
    guarded([&] { ok = p->widget()->setProperty(w[2].value.c_str(), a.value); });
    if (!ok)
        emitLine("property not set " + w[2].value);
    return true;
}

bool Harness::actDeleteWidget(const std::vector<ScriptWord> &w, std::string &error) {
    PObject *p = onlyObject(w, error);
    if (!p)
        return false;
    QObject *widget = p->widget();
    if (!widget) {
        emitLine("not deleted: " + w[1].value + " has no widget");
        return true;
    }
    // Only the widget goes; the P-object stays in the map under its name, so later lines of the
    // script can show how it behaves without one.
    delete widget;
    emitLine("deleted widget of " + w[1].value);
    return true;
}

bool Harness::actDestroy(const std::vector<ScriptWord> &w, std::string &error) {
    PObject *p = onlyObject(w, error);
    if (!p)
        return false;
    delete p;
    // Printed after the deletion, so whatever the destructor sends comes first. The map entry
    // stays with a null pointer, which frees the name for another create.
    emitLine("destroyed " + w[1].value);
    return true;
}

bool Harness::actRegister(const std::vector<ScriptWord> &w, std::string &error) {
    static const char *const allowed[] = {"name", nullptr};
    Options o;
    if (!splitOptions(w, 1, allowed, o, error))
        return false;
    QObject *object = makeExtra(w[1].value, error);
    if (!object)
        return false;
    // The name is set before the object goes into the registry, so it already bears it when
    // inserted.
    if (const ScriptWord *n = o.get("name"))
        object->setObjectName(QString::fromStdString(n->value));
    if (!objFind) {
        error = "no object registry";
        return false;
    }
    objFind->insert(object);
    return true;
}

bool Harness::actProcess(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 1)
        return false;
    // Queued work, such as posted events and queued signals, runs only when the script asks for it
    // here or when a module runs an event loop itself.
    QApplication::processEvents();
    return true;
}

bool Harness::actEcho(const std::vector<ScriptWord> &w, std::string &error) {
    std::string line;
    // Words are joined by one space however they were spaced in the script, and only their values
    // are printed, not their keys.
    for (size_t i = 1; i < w.size(); i++)
        line += (i > 1 ? " " : "") + w[i].value;
    emitLine(line);
    return true;
}

bool Harness::actTrace(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 2 || (w[1].value != "on" && w[1].value != "off"))
        return false;
    setLogRules(w[1].value == "on");
    return true;
}

bool Harness::actObjects(const std::vector<ScriptWord> &w, std::string &error) {
    if (w.size() != 1)
        return false;
    // Names whose object is gone are left out, so the list shows what is still alive, including
    // after a parent took its children with it.
    std::string line = "objects:";
    for (const auto &entry : objects)
        if (entry.second)
            line += " " + entry.first;
    emitLine(line);
    return true;
}
