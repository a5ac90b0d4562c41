// The thin layer of ours over Qt 5 and KDE Frameworks 5 that stands in for
// what the KDE 1 libraries gave the desktop programs and KF5 no longer
// has: the application's configuration object, KDE 1 style entry reading,
// plain-text translation, the icon loader's search path, and the file
// choosers that tests can replace.
#ifndef QN_PLATFORM_KDESK_H
#define QN_PLATFORM_KDESK_H

#include <KConfig>
#include <KConfigGroup>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QWidget;

// The application's configuration: the per-application file named after
// the application ("<name>rc"), unless kSetAppConfigFile named another.
// Take it afresh for each use and keep no pointer to it: a write that
// fails puts a new one in its place (kSyncAppConfig).
KConfig *kAppConfig();
// Names the file (a path, or a name in the configuration directory) and how
// it is opened; an empty name goes back to the application's own file.
void kSetAppConfigFile(const QString &file, KConfig::OpenFlags flags = KConfig::FullConfig);
// The file the application's configuration is written to.
QString kAppConfigPath();
// Writes the changes made to the application's configuration into its
// file; true when they are there (or there were none). When the file
// cannot be written (a full or read-only disk, a directory the user may
// not write, a named pipe or a device in its place, which is never opened),
// it keeps what it held and false is returned: the changes are
// then gone from the configuration, which reads the file anew, so they
// must be made again for a later try.
bool kSyncAppConfig();
// What to tell the user after a failed kSyncAppConfig: that the settings
// were not saved, the file, why where that can be told, and that the file
// keeps its earlier settings.
QString kAppConfigNotSaved();

// Entries read as the KDE 1 configuration object read them: a missing key
// gives the default; a number that is not a number gives 0; a boolean is
// true for "true", "on", "yes" or "1" (any case) and false otherwise; a
// number beyond an int stands at its nearest edge.
bool kReadBoolEntry(const KConfigGroup &group, const char *key, bool def);
int kReadNumEntry(const KConfigGroup &group, const char *key, int def);
QString kReadEntry(const KConfigGroup &group, const char *key, const QString &def);
// A text read as a number: its decimal value, 0 when it is not a number;
// a number beyond an int gives the nearest edge, INT_MIN or INT_MAX.
int kTextToInt(const QString &text);
// Whether the text is a number as kTextToInt reads one: a sign or none and
// decimal digits, blanks around them.
bool kTextIsNumber(const QString &text);

// Sets the translation domain of the application (its catalogue name).
void kSetTranslationDomain(const char *domain);
// Looks text up in the application's catalogue as a plain text: nothing in
// it is taken as a placeholder, so "%" signs come back as they stand. An
// untranslated text is returned unchanged.
QString kTranslate(const char *text);

// printf-style formatting of a (translated) text without trusting it:
// "%%", "%s" and "%d" (with an optional width and zero fill, as in "%02d")
// take the arguments in order; anything else, and a conversion whose
// argument is missing, stays as it stands.
QString kFormat(const QString &format, const QVariantList &args);

// Directories the icon loader searches, in order: $KDESK_ICON_PATH (colon
// separated), then each data directory's "<application>/pics", "icons" and
// "pixmaps", and last the program's own resources, ":/<application>/pics"
// (a program links its pictures there with Q_INIT_RESOURCE).
QStringList kIconSearchPath();
// The first file of that name in the search path, or an empty string.
QString kIconFile(const QString &name);
// The picture of the named icon file (an absolute path is taken as it is);
// a null pixmap when no such file can be loaded.
QPixmap kLoadIcon(const QString &name);

// Keeps the accelerator letters the program gave the window and everything
// in it: KDE's automatic accelerator manager would move them ("&Security"
// to "Securit&y") once the window is active.
void kKeepAccelerators(QWidget *window);

// What a file chooser was asked for; tests' stand-ins for the dialogs get
// it. An empty start lets the dialog choose; an empty filter shows every
// file, otherwise it is a pattern such as "*.wav".
struct KFileRequest {
    enum Kind { OpenFile, SaveFile, Directory };
    Kind kind;
    QString start;
    QString filter;
    QWidget *parent;
};
using KFileChooser = std::function<QString(const KFileRequest &)>;

// The desktop's static file choosers. Each returns the chosen name, empty
// when cancelled. Tests replace a dialog through its kSet...Chooser (an
// empty function restores the dialog).
QString kGetOpenFileName(const QString &start = QString(), const QString &filter = QString(),
                         QWidget *parent = nullptr);
QString kGetSaveFileName(const QString &start = QString(), const QString &filter = QString(),
                         QWidget *parent = nullptr);
QString kGetExistingDirectory(const QString &start = QString(), QWidget *parent = nullptr);
void kSetOpenFileChooser(KFileChooser chooser);
void kSetSaveFileChooser(KFileChooser chooser);
void kSetDirectoryChooser(KFileChooser chooser);

#endif
