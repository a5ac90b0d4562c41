// The harness: a widget server that loads modules through KDynamicLibrary,
// creates widgets, sends scripted TevoMessage records and records every line
// of output (messages the modules send, their diagnostics, its own notes).
#ifndef HARNESS_H
#define HARNESS_H

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chatlists.h"
#include "scriptsyntax.h"
#include "tevocontroller.h"

class PObject;
class ModalAnswerer;

class Harness {
public:
    // Where output lines go as they are made (the transcript).
    using Sink = std::function<void(const std::string &line)>;

    Harness(QString moduleDir, Sink sink);
    ~Harness();

    // Loads every module of the server's load order that exists in the
    // module directory, base modules first.
    void loadLayoutModules();

    // Runs one script line. False, with a reason, when the line is not a
    // valid action (a fault of the script rather than of the modules).
    bool run(const std::vector<ScriptWord> &words, std::string &error);

    void emitLine(const std::string &line);

private:
    using Action = bool (Harness::*)(const std::vector<ScriptWord> &, std::string &);
    struct ActionRow {
        const char *name;
        Action action;
        const char *usage;
    };
    static const ActionRow actions[];

    bool actLoad(const std::vector<ScriptWord> &w, std::string &error);
    bool actUnload(const std::vector<ScriptWord> &w, std::string &error);
    bool actSymbol(const std::vector<ScriptWord> &w, std::string &error);
    bool actCreate(const std::vector<ScriptWord> &w, std::string &error);
    bool actSend(const std::vector<ScriptWord> &w, std::string &error);
    bool actSetWidget(const std::vector<ScriptWord> &w, std::string &error);
    bool actInspect(const std::vector<ScriptWord> &w, std::string &error);
    bool actMeta(const std::vector<ScriptWord> &w, std::string &error);
    bool actClick(const std::vector<ScriptWord> &w, std::string &error);
    bool actInvoke(const std::vector<ScriptWord> &w, std::string &error);
    bool actProperty(const std::vector<ScriptWord> &w, std::string &error);
    bool actDeleteWidget(const std::vector<ScriptWord> &w, std::string &error);
    bool actDestroy(const std::vector<ScriptWord> &w, std::string &error);
    bool actRegister(const std::vector<ScriptWord> &w, std::string &error);
    bool actProcess(const std::vector<ScriptWord> &w, std::string &error);
    bool actEcho(const std::vector<ScriptWord> &w, std::string &error);
    bool actTrace(const std::vector<ScriptWord> &w, std::string &error);
    bool actObjects(const std::vector<ScriptWord> &w, std::string &error);
    // A user at the widgets (useractions.cpp).
    bool actKey(const std::vector<ScriptWord> &w, std::string &error);
    bool actChoose(const std::vector<ScriptWord> &w, std::string &error);
    bool actAnswer(const std::vector<ScriptWord> &w, std::string &error);
    bool actRows(const std::vector<ScriptWord> &w, std::string &error);
    bool actGet(const std::vector<ScriptWord> &w, std::string &error);
    bool actChatConfig(const std::vector<ScriptWord> &w, std::string &error);
    bool actCrash(const std::vector<ScriptWord> &w, std::string &error);

    QString modulePath(const std::string &name) const;
    static std::string moduleKey(const std::string &name);
    PObject *object(const std::string &name, std::string &error);
    // The object of an action that takes one name and nothing else.
    PObject *onlyObject(const std::vector<ScriptWord> &w, std::string &error);
    // An object of a class makeObject knows, kept in extras; null with the
    // error for any other name.
    QObject *makeExtra(const std::string &className, std::string &error);
    std::string describe(QObject *o) const;  // harness name of a P-object's widget, class, or none
    // Runs f, turning what a module throws into a transcript line.
    void guarded(const std::function<void()> &f);
    // The script names of the live P-objects whose code is the module's: made
    // by its createWidget, or of a class it defines.
    std::vector<std::string> objectsOf(const std::string &key, void *handle) const;

    QString moduleDir;
    Sink sink;
    TevoController controller;
    std::map<std::string, void *> modules;
    std::map<std::string, QPointer<PObject>> objects;  // by script name
    std::map<std::string, std::string> createdBy;      // script name to module
    std::vector<QPointer<QObject>> extras;  // fetched, set and registered objects the harness made
    int nextWindow = 1;
    // The chat client's configuration record that kRavikConfig points to,
    // unless a script takes it away.
    QColor chatColour;
    KRavikConfigRecord chatConfig{&chatColour};
    std::unique_ptr<ModalAnswerer> answerer;
};

// Script-visible text of a Qt string: its UTF-8 bytes, quoted.
std::string quoteText(const QString &text);

// The harness's filter of Qt's diagnostic categories: the desktop
// libraries' own notes stay out of the transcript; the server's trace only
// when a script asks.
void setLogRules(bool trace);

// Makes an object of a class the harness knows by name ("QFrame", "QMenu",
// "aListBox", ...), or null.
QObject *makeObject(const std::string &className);

#endif
