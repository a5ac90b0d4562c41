// The kickstart file: read once, every command kept as a split argument
// vector for the component that handles it.
#include "kickstart/kickstart.h"
#include "kickstart/kickstart_text.h"

#include "core/runstate.h"
#include "core/log.h"
#include "core/replacefile.h"
#include "core/windows.h"
#include "i18n/translate.h"

#include <popt.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the kickstart file into memory and answers questions about it. kickstartRead loads the
// file at most once and passes its text to kickstartParseText, which fills the file-level vectors
// of commands and packages and the script string. The query functions only look at that shared
// state, so before a read they find nothing. kickstartRunPost later writes the stored script below
// /mnt and runs it there in a chroot. Pointers handed out stay owned by the store and die with
// kickstartForget.
struct KickstartCommandName {
    KickstartCommandCode code;
    const char *word;
};

// Searched from the top until the null word, so that row must stay last. The order of the other
// rows does not matter, as the words are distinct.
const KickstartCommandName kickstartCommandNames[] = {
    {KS_CMD_NFS, "nfs"},
    {KS_CMD_INSTALL, "install"},
    {KS_CMD_UPGRADE, "upgrade"},
    {KS_CMD_ROOTPW, "rootpw"},
    {KS_CMD_LILO, "lilo"},
    {KS_CMD_PART, "part"},
    {KS_CMD_CLEARPART, "clearpart"},
    {KS_CMD_ZEROMBR, "zerombr"},
    {KS_CMD_XCONFIG, "xconfig"},
    {KS_CMD_KEYBOARD, "keyboard"},
    {KS_CMD_MOUSE, "mouse"},
    {KS_CMD_TIMEZONE, "timezone"},
    {KS_CMD_CDROM, "cdrom"},
    {KS_CMD_DEVICE, "device"},
    {KS_CMD_LANG, "lang"},
    {KS_CMD_NETWORK, "network"},
    {KS_CMD_AUTH, "auth"},
    {KS_CMD_URL, "url"},
    {KS_CMD_HARDDRIVE, "harddrive"},
    {KS_CMD_PCMCIA, "pcmcia"},
    {KS_CMD_REBOOT, "reboot"},
    {KS_CMD_NOPROBE, "noprobe"},
    {KS_CMD_SKIPX, "skipx"},
    {KS_CMD_NONE, nullptr},
};

// Lives until the program exits or replaces itself; the split vectors come
// from popt as single blocks.
struct KickstartStore {
    std::vector<KickstartCommand> commands;
    std::vector<KickstartPackage> packages;
    // The pointers are freed before the vectors drop them. One free per command is enough, because
    // its words lie in the same block as argv.
    void clear() {
        for (KickstartCommand &c : commands)
            std::free(c.argv);
        for (KickstartPackage &p : packages)
            std::free(p.name);
        commands.clear();
        packages.clear();
    }
    ~KickstartStore() { clear(); }
};
KickstartStore store;
// These names refer to the store's own vectors, so whatever is added through them is freed by its
// destructor.
std::vector<KickstartCommand> &commands = store.commands;
std::vector<KickstartPackage> &packages = store.packages;
// Empty means there is no script to run.
std::string postScript;
bool haveRead;
int readResult;

// The cast matters: isspace is undefined for negative values, which bytes above 127 would give
// where char is signed. A carriage return counts as blank, so files with DOS line ends parse too.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void kickstartWindow(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The format is translated before the arguments go in, so a translation must keep the same
// conversions in the same order. The finished text is passed on as an argument to "%s", so a
// percent sign in a file's word is not read as a conversion.
void kickstartWindow(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(translateText(format), args);
    va_end(args);
    messageWindow(translateText("Kickstart Error"), translateText("Ok"), "%s", text.c_str());
}

// A word or path from the file as a window can show it: cut to the screen's
// width, with "..." where it was cut. newt reflows a word wider than its
// window in time that grows with the square of its length, and the window
// would outgrow the screen.
std::string fitted(const char *text) {
    int columns = 80, rows = 25;
    if (screenIsOpen())
        newtGetScreenSize(&columns, &rows);
    // Counted in bytes. On 80 columns the room is 66: a longer word keeps at most 63 bytes and
    // gets three dots. Screens of 30 columns or fewer use 16.
    size_t room = columns > 30 ? static_cast<size_t>(columns) - 14 : 16;
    std::string shown(text);
    if (shown.size() <= room)
        return shown;
    size_t cut = room - 3;
    // Never inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
        cut--;
    shown.resize(cut);
    return shown + "...";
}

int readKickstart(const char *path) {
    // The file may lie on a server's share: a pipe there is no file.
    std::string why;
    int fd = openRegularFile(path, &why);
    if (fd < 0) {
        kickstartWindow("Error opening: kickstart file %s: %s", fitted(path).c_str(), why.c_str());
        return 1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        // Saved first, because the calls that build the window may change errno.
        int error = errno;
        kickstartWindow("Error reading contents of kickstart file %s: %s", fitted(path).c_str(),
                        std::strerror(error));
        close(fd);
        return 1;
    }
    std::string text(static_cast<size_t>(status.st_size), '\0');
    size_t got = 0;
    // A read may return less than asked, so the loop goes on until the size fstat gave is reached.
    // An empty file skips it and parses as no commands.
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < text.size()) {
        int error = errno;
        kickstartWindow("Error reading contents of kickstart file %s: %s", fitted(path).c_str(),
                        got ? "short read" : std::strerror(error));
        close(fd);
        return 1;
    }
    close(fd);
    // Bad lines show their own windows and are skipped; they do not turn the result into a
    // failure.
    kickstartParseText(text, path);
    return 0;
}

}  // namespace

void kickstartParseText(std::string text, const char *path) {
    text.resize(std::strlen(text.c_str()));  // a zero byte ends the text

    commands.reserve(5);
    packages.reserve(5);
    bool inPackages = false;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The start of the following line, or the end of the text when the last line has no
        // newline. In "cdrom\n%post\necho" the "%post" line starts at 6 and next is 12, where the
        // script begins.
        size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        lineNumber++;
        size_t first = start, last = end;
        while (first < last && isBlank(text[first]))
            first++;
        while (last > first && isBlank(text[last - 1]))
            last--;
        std::string line = text.substr(first, last - first);
        start = next;

        if (line.empty() || line[0] == '#')
            continue;
        // Tested before the package branch, so it ends a package list as well. The script is taken
        // uncut from the text, with its blanks and comments.
        if (line == "%post") {
            if (next < text.size())
                postScript = text.substr(next);
            break;
        }
        if (line == "%packages") {
            inPackages = true;
            continue;
        }
        // After "%packages" no line is looked up as a command: "lang fr" becomes a package name.
        if (inPackages) {
            int isGroup = 0;
            if (line[0] == '@') {
                isGroup = 1;
                size_t at = 1;
                while (at < line.size() && isBlank(line[at]))
                    at++;
                // Drops the "@" and the blanks after it: "@ Base" becomes "Base". A lone "@" names
                // no group and is skipped.
                line.erase(0, at);
                if (line.empty())
                    continue;
            }
            // The store owns this copy and frees it.
            packages.push_back({strdup(line.c_str()), isGroup});
            continue;
        }

        int argc = 0;
        const char **argv = nullptr;
        if (poptParseArgvString(line.c_str(), &argc, &argv) != 0 || argc == 0) {
            kickstartWindow("Error on line %d of kickstart file %s.", lineNumber,
                            fitted(path).c_str());
            std::free(argv);
            continue;
        }
        const KickstartCommandName *name = kickstartCommandNames;
        while (name->word && std::strcmp(name->word, argv[0]) != 0)
            name++;
        if (!name->word) {
            kickstartWindow("Unknown command %s on line %d of kickstart file %s.",
                            fitted(argv[0]).c_str(), lineNumber, fitted(path).c_str());
            std::free(argv);
            continue;
        }
        // The store takes over the block from popt, so it is not freed here.
        commands.push_back({name->code, argc, const_cast<char **>(argv)});
    }
}

void kickstartForget() {
    store.clear();
    postScript.clear();
    haveRead = false;
    readResult = 0;
}

int kickstartRead(const char *path) {
    if (haveRead)
        return readResult;
    // Set before reading, so a failed read is remembered too and its window is not shown again on
    // the next call.
    haveRead = true;
    readResult = readKickstart(path);
    return readResult;
}

int kickstartHasCommand(KickstartCommandCode code) {
    for (const KickstartCommand &c : commands)
        if (c.code == code)
            return 1;
    return 0;
}

// Walks the commands of one code in file order. Pass null first, then the argv of the last hit; it
// is matched by address, not content, so a copy would not be found. With "device" at positions 1
// and 2, passing the first one's argv resumes at 2. Returns 1 when nothing is left, leaving the
// outputs untouched.
int kickstartFindCommand(KickstartCommandCode code, char **previous, int *argc, char ***argv) {
    size_t i = 0;
    if (previous) {
        while (i < commands.size() && commands[i].argv != previous)
            i++;
        if (i == commands.size())
            return 1;
        i++;
    }
    for (; i < commands.size(); i++) {
        if (commands[i].code != code)
            continue;
        if (argc)
            *argc = commands[i].argc;
        if (argv)
            *argv = commands[i].argv;
        return 0;
    }
    return 1;
}

void kickstartPackageList(KickstartPackage **list, int *count) {
    *list = packages.data();
    *count = static_cast<int>(packages.size());
}

int kickstartRunPost() {
    if (postScript.empty())
        return 0;
    logLine("running kickstart post-install script");
    if (testing)
        return 0;
    int fd = open("/mnt/tmp/ks.script", O_RDWR | O_CREAT | O_CLOEXEC, 0755);
    if (fd < 0) {
        errorWindow("Failed to create /mnt/tmp/ks.script: %s", std::strerror(errno));
        return 1;
    }
    // The first line lets the kernel start the script through the shell of the new root.
    std::string script = "#!/bin/sh\n" + postScript;
    const char *at = script.data();
    size_t left = script.size();
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errorWindow("Failed to write ks post script: %s",
                        n < 0 ? std::strerror(errno) : "short write");
            close(fd);
            unlink("/mnt/tmp/ks.script");
            return 1;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // An older, longer script must not leave its tail behind.
    if (ftruncate(fd, static_cast<off_t>(script.size())) != 0 || close(fd) != 0) {
        errorWindow("Failed to write ks post script: %s", std::strerror(errno));
        unlink("/mnt/tmp/ks.script");
        return 1;
    }

    pid_t child = fork();
    if (child == 0) {
        // After the chroot, /mnt/tmp/ks.script is /tmp/ks.script, the path executed below.
        if (chdir("/mnt") != 0 || chroot("/mnt") != 0) {
            logLine("exec failed: %s\n", std::strerror(errno));
            // _exit keeps the child from running the parent's exit handlers and destructors.
            _exit(1);
        }
        execl("/tmp/ks.script", "/tmp/ks.script", static_cast<char *>(nullptr));
        logLine("exec failed: %s\n", std::strerror(errno));
        _exit(1);
    }
    if (child > 0) {
        int status;
        // Waits until the script has ended, since its file is removed next. Its exit status is not
        // looked at.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    unlink("/mnt/tmp/ks.script");
    return 0;
}
