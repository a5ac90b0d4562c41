// The classes a harness script can make by name: objects to hand to
// createWidget for adoption, to setWidget, or to the object registry.
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstring>

#include "chatlists.h"
#include "harness.h"
#include "kfiledialog.h"
#include "krprogress.h"
#include "tabdialog.h"

namespace {
// Turns a class name from a script into a new object, by way of a constant table that pairs each
// name with a lambda. makeObject walks the table and calls the lambda of the matching row, so
// nothing is built until a script asks for it. Each call makes a fresh object without a parent,
// and whoever receives the pointer has to see to its lifetime.
struct ClassRow {
    const char *name;
    QObject *(*make)();
};

// A lambda converts to the make pointer only if it returns exactly QObject *, hence the
// spelled-out return types.
const ClassRow classes[] = {
    {"QObject", [] { return new QObject; }},
    {"QTimer", []() -> QObject * { return new QTimer; }},
    {"QWidget", []() -> QObject * { return new QWidget; }},
    {"QFrame", []() -> QObject * { return new QFrame; }},
    {"QLabel", []() -> QObject * { return new QLabel; }},
    {"QPushButton", []() -> QObject * { return new QPushButton; }},
    {"QCheckBox", []() -> QObject * { return new QCheckBox; }},
    {"QLineEdit", []() -> QObject * { return new QLineEdit; }},
    {"QListWidget", []() -> QObject * { return new QListWidget; }},
    {"QTableView", []() -> QObject * { return new QTableView; }},
    {"QMenu", []() -> QObject * { return new QMenu; }},
    {"QProgressBar", []() -> QObject * { return new QProgressBar; }},
    {"QDialog", []() -> QObject * { return new QDialog; }},
    {"QTabWidget", []() -> QObject * { return new QTabWidget; }},
    {"aListBox", []() -> QObject * { return new aListBox; }},
    {"KRavikListBox", []() -> QObject * { return new KRavikListBox; }},
    {"KRProgress", []() -> QObject * { return new KRProgress; }},
    {"WsxTabDialog", []() -> QObject * { return new WsxTabDialog; }},
    {"KFileBaseDialog", []() -> QObject * { return new KFileBaseDialog("/"); }},
    {"KFileDialog", []() -> QObject * { return new KFileDialog("/"); }},
    {"KDirDialog", []() -> QObject * { return new KDirDialog("/"); }},
};
}  // namespace

// Compares by exact, case-sensitive text: "QLabel" makes a label, "qlabel" nothing.
QObject *makeObject(const std::string &className) {
    for (const ClassRow &row : classes)
        if (className == row.name)
            return row.make();
    // An unknown name is no error here; callers must check for null.
    return nullptr;
}
