// What kvoltline's pages, dialogs and daemon share: the configuration
// groups, the APM tests, the "/usr/bin/apm" command and the version row.
#ifndef QN_KVOLTLINE_LAPTOPSETTINGS_H
#define QN_KVOLTLINE_LAPTOPSETTINGS_H

#include <QString>
#include <cstdio>

class QBoxLayout;
class QVBoxLayout;
class QWidget;

// The application name, which also names the configuration file.
extern const char *const kvoltlineAppName;
extern const char *const kvoltlineVersion;

// Whether APM can be used: read once per process, the first answer kept.
bool apmPresent();
// Whether the battery time was known at that first reading.
bool apmHasTime();
// Whether "/usr/bin/apm" exists and may suspend the machine: the real user
// is the superuser or the program is set-user-id. Worked out afresh.
bool apmUsable();

// The apm program: $QN_APM_COMMAND when set (tests), else "/usr/bin/apm".
QString apmCommandPath();
// Runs "exec <apm> <argument>" through the shell and waits for it; the
// program's path is quoted, so no path can change the command.
void runApm(const char *argument);

// Opens a file for reading only when it is a regular file: the open of a
// named pipe would wait for a writer, and a device need not end. -1 (errno
// EINVAL for what is not a regular file) otherwise; the descriptor is
// closed on exec.
int openRegularFile(const char *path);
// The same as a stream; null when it is not a regular file.
FILE *fopenRegularFile(const char *path);

// Whether the text of a page's number field can be saved: a number of at
// least `least`, or, unless a number is needed, text that is no number
// (read as 0). When it cannot, why (if given) holds the "Error" box's text,
// which names the field by its label.
bool numberFits(const QString &text, int least, bool numberNeeded, const QString &label, QString *why);

// The largest picture the monitor and the notice show: the large size of
// the desktop's icon themes. A larger one (a photograph picked as an icon)
// is shown at this size, its proportions kept, so that no window grows
// with it.
inline constexpr int largestPicture = 48;

// What the power and warning pages say on a machine without APM.
extern const char *const noApmExplanation;

// The vertical layout every page is built in: spacing 5, the margin given.
QVBoxLayout *pageLayout(QWidget *page, int margin = 12);

// Gives a page only an explanation: the translated text above a stretch,
// in the page's layout.
void showExplanation(QWidget *page, const char *text);

// The row that ends every page: the translated "Version: " and the version,
// at the right end.
void addVersionRow(QBoxLayout *layout);

#endif
