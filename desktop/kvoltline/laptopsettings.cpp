// The APM tests and the apm command shared by kvoltline's windows.
#include "laptopsettings.h"

#include "apm.h"
#include "kdesk.h"

#include <QBoxLayout>
#include <QLabel>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const kvoltlineAppName = "kvoltline";
const char *const kvoltlineVersion = "0.82";
const char *const noApmExplanation =
    "Your computer doesn't have the Linux APM (Advanced\nPower Management) software installed, or doesn't\nhave "
    "the APM kernel drivers installed - click the\n'Help' button below for more information on how to\nobtain "
    "this software";

namespace {

struct ApmState {
    bool present = false;
    bool hasTime = false;
};

// The static is filled by the first call, so both answers come from one apm_read and later changes
// go unseen by this process. hasTime can be true only when present is.
const ApmState &firstReading() {
    static const ApmState state = [] {
        ApmState s;
        apm_info info;
        if (apm_read(&info) == 0 && !(info.apm_flags & 0x20)) {
            s.present = true;
            s.hasTime = info.battery_time >= 0;
        }
        return s;
    }();
    return state;
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: a'b becomes 'a'\''b'.
QString shellQuoted(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

int openRegularFile(const char *path) {
    // O_NONBLOCK lets the open of a named pipe return without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The flag is cleared again once the file proves
    // regular.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Testing the descriptor rather than the path ensures that the file examined is the one
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE *fopenRegularFile(const char *path) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        return nullptr;
    // The stream owns the descriptor only if fdopen succeeds; otherwise it must be closed here.
    FILE *f = ::fdopen(fd, "r");
    if (!f)
        ::close(fd);
    return f;
}

bool numberFits(const QString &text, int least, bool numberNeeded, const QString &label, QString *why) {
    const bool number = kTextIsNumber(text);
    // With least 1 and no number needed, "abc" passes but "0" is refused: the lower limit holds
    // for any text that is a number.
    if (number ? kTextToInt(text) >= least : !numberNeeded)
        return true;
    if (why)
        *why = kFormat(kTranslate("%s\nOnly a whole number of %d or more can be used here.\nNothing was saved."),
                       {label, least});
    return false;
}

bool apmPresent() { return firstReading().present; }

bool apmHasTime() { return firstReading().hasTime; }

QString apmCommandPath() {
    QString p = qEnvironmentVariable("QN_APM_COMMAND");
    return p.isEmpty() ? QStringLiteral("/usr/bin/apm") : p;
}

bool apmUsable() {
    struct stat st;
    if (::stat(apmCommandPath().toLocal8Bit().constData(), &st) != 0)
        return false;
    return ::getuid() == 0 || (st.st_mode & S_ISUID);
}

void runApm(const char *argument) {
    // exec replaces the shell with the program. Only the path is quoted; the argument reaches the
    // shell as it stands, so it may hold several words.
    const QString command = QLatin1String("exec ") + shellQuoted(apmCommandPath()) + QLatin1Char(' ') +
                            QString::fromLatin1(argument);
    // The command's result is not examined: a suspend returns after resume.
    int rc = std::system(command.toLocal8Bit().constData());
    (void)rc;
}

void addVersionRow(QBoxLayout *layout) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *version = new QLabel(kTranslate("Version: ") + QLatin1String(kvoltlineVersion));
    version->setMinimumSize(version->sizeHint());
    row->addWidget(version);
    layout->addLayout(row);
}

QVBoxLayout *pageLayout(QWidget *page, int margin) {
    // This installs the layout on the page, and a widget takes only one, so call it once per page.
    auto *top = new QVBoxLayout(page);
    top->setContentsMargins(margin, margin, margin, margin);
    top->setSpacing(5);
    return top;
}

void showExplanation(QWidget *page, const char *text) {
    auto *top = pageLayout(page);
    auto *label = new QLabel(kTranslate(text), page);
    label->setMinimumSize(label->sizeHint());
    top->addWidget(label);
    top->addStretch(1);
}
