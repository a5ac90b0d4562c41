// The control-panel application of the KDE 1 libraries: a program whose
// window is one tabbed dialog of settings pages with the buttons Help,
// Default, OK, Apply and Cancel, or which, started with "-init", only
// applies its settings once without any window (the desktop runs it so at
// log-in). Programs derive from it, add their pages and fill in the hooks.
//
// The buttons: OK calls apply() and closes the dialog once it has done its
// work (a failed apply leaves the dialog open for another try), Apply calls
// apply(), Cancel closes the dialog, Default calls defaultValues(), Help
// calls help(). Closing the dialog ends the event loop. help() shows the current
// page's help file through the desktop help (kInvokeHelp: the help centre,
// for this application, with the file name as the anchor).
#ifndef QN_PLATFORM_KCONTROLAPPLICATION_H
#define QN_PLATFORM_KCONTROLAPPLICATION_H

#include "kapplication.h"

#include <QDialog>
#include <QStringList>

class QTabWidget;

// The tabbed dialog: a tab per page and the row of buttons.
class KControlDialog : public QDialog {
    Q_OBJECT
public:
    KControlDialog();
    QTabWidget *tabs() const { return tabs_; }

signals:
    void helpPressed();
    void defaultsPressed();
    void okPressed();
    void applyPressed();

private:
    QTabWidget *tabs_;
};

class KControlApplication : public KApplication {
    Q_OBJECT
public:
    // Arguments after the program's name (Qt's own options removed): "-init"
    // makes the application init-only; the others are the names of the
    // pages to show.
    KControlApplication(int &argc, char **argv, const QString &name);
    ~KControlApplication() override;

    // No dialog is built in the start-up role.
    bool initOnly() const { return initOnly_; }
    void setInitOnly(bool on) { initOnly_ = on; }
    // The page names given on the command line; null when none were given.
    const QStringList *getPageList() const { return pageList_.isEmpty() ? nullptr : &pageList_; }
    // The dialog that is the pages' parent; null in the start-up role.
    KControlDialog *getDialog() const { return dialog_; }

    // Adds a page (a child of the dialog) as a tab with its title; helpFile
    // is shown by help() while the page is the current one.
    void addPage(QWidget *page, const QString &title, const QString &helpFile);
    // The dialog's caption.
    void setTitle(const QString &title);
    // The help file of the current page (empty without pages).
    QString currentHelpFile() const;

    // The hooks, in the order of the base: start-up initialisation, apply
    // (false when its work could not be done), help, defaults.
    virtual void init() {}
    virtual bool apply() { return true; }
    virtual void help();
    virtual void defaultValues() {}

private:
    bool initOnly_ = false;
    QStringList pageList_;
    KControlDialog *dialog_ = nullptr;
    QStringList helpFiles_;
};

#endif
