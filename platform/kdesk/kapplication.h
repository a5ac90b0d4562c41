// The desktop application object of the KDE 1 libraries as our programs
// use it: a Qt application that carries the program's name (which names
// its configuration file and translation catalogue), the user's local
// desktop directory, and the system beep that tests can count.
#ifndef QN_PLATFORM_KAPPLICATION_H
#define QN_PLATFORM_KAPPLICATION_H

#include <QApplication>
#include <QString>
#include <functional>

class KApplication : public QApplication {
    Q_OBJECT
public:
    // argc is taken by reference: Qt removes its own options from argv.
    KApplication(int &argc, char **argv, const QString &name);

    // The user's local desktop directory: $KDEHOME when set, else "~/.kde"
    // (the home from $HOME, else from the user database). No slash at the end.
    static QString localkdedir();

    // Rings the system bell (or the handler tests put in its place).
    static void beep();
};

// Gives the application its name and translation catalogue; for programs
// that make their Qt application themselves.
void kInitApplication(const QString &name);

// The handler is called instead of the bell (an empty function restores it).
void kSetBeepHandler(std::function<void()> handler);

#endif
