// The one reader of gzip-compressed new-ASCII cpio archives in the installer.
// Members go only where the caller maps them: names, modes and sizes inside
// an archive are data, never paths or permissions to trust.
#include "i18n/archive.h"

#include "core/windows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Six magic characters plus thirteen fields of eight hex digits: 6 + 13 * 8 = 110.
const size_t headerLength = 110;
// Bounds the buffer that next() allocates from a length the archive itself supplies.
const uint32_t nameLimit = 4096;

// Reads exactly eight hex digits of either case, most significant first, so "000081a4" gives
// 0x81a4. The field needs no terminator, eight digits fill 32 bits without overflow, and `*value`
// is untouched on failure.
bool parseHex(const char *field, uint32_t *value) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        char c = field[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = (v << 4) | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

// Closes the gzip stream (and the duplicate descriptor it owns) on every path.
struct GzipStream {
    gzFile file = nullptr;
    ~GzipStream() {
        if (file)
            gzclose(file);
    }
};

// gzclose() closes the descriptor it was given, so the stream gets a duplicate and the caller's
// `fd` stays open. Both share one file offset: reading starts where `fd` stands and moves it
// along.
gzFile openDuplicate(int fd) {
    int copy = dup(fd);
    if (copy < 0)
        return nullptr;
    gzFile file = gzdopen(copy, "rb");
    // A failed gzdopen() does not take over the descriptor, so it is closed here.
    if (!file)
        close(copy);
    return file;
}

}  // namespace

// `error` is the errno the caller saved, used only when zlib blames the system call. For other
// failures zlib's "<fd:N>: " prefix is cut: "<fd:5>: incorrect data check" becomes "incorrect data
// check". With no error recorded, the stream simply stopped early.
std::string gzipReadFailure(gzFile stream, int error) {
    int code = Z_OK;
    const char *text = gzerror(stream, &code);
    if (code == Z_ERRNO && error)
        return std::strerror(error);
    if (code != Z_OK && code != Z_STREAM_END && text && *text) {
        const char *reason = std::strstr(text, ": ");
        return std::strncmp(text, "<fd:", 4) == 0 && reason ? reason + 2 : text;
    }
    return "unexpected end of file";
}

// Keeps the first reason, since a later failure is usually just its consequence. The constant
// false lets callers write `return fail(...)`.
bool CpioReader::fail(const char *text) {
    if (error_.empty())
        error_ = text;
    return false;
}

// Fills the whole buffer or fails; gzread() may deliver less than was asked for, hence the loop.
bool CpioReader::readExact(void *buffer, size_t length) {
    char *at = static_cast<char *>(buffer);
    while (length > 0) {
        int n = gzread(stream_, at, static_cast<unsigned>(length));
        if (n < 0) {
            int code;
            const char *text = gzerror(stream_, &code);
            error_ = std::string("damaged gzip data: ") + (text ? text : "read error");
            return false;
        }
        // The stream ended while bytes were still owed. Z_BUF_ERROR is how zlib marks input that
        // stops early, so it counts as truncation, not damage.
        if (n == 0) {
            int code;
            gzerror(stream_, &code);
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
                return fail("damaged gzip data");
            return fail("archive is truncated");
        }
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Moves to the next multiple of four: 121 bytes consumed leave 121 % 4 = 1, so 3 are skipped. The
// outer `% 4` turns 4 into 0 when already aligned.
bool CpioReader::skipPadding(uint64_t consumed) {
    char pad[4];
    size_t extra = (4 - consumed % 4) % 4;
    return extra == 0 || readExact(pad, extra);
}

bool CpioReader::skipData() {
    return readData([](const char *, size_t) { return true; });
}

// Gives false both at the trailer and on failure; only error() tells them apart, being empty after
// a normal end. Once an error is set, every later call fails at once and leaves `entry` alone.
bool CpioReader::next(CpioEntry *entry) {
    if (!error_.empty())
        return false;
    // The stream is read in order, so what the caller left of the previous member must go before
    // the next header can be found.
    if (!dataDone_ && !skipData())
        return false;

    char header[headerLength];
    if (!readExact(header, headerLength))
        return false;
    // Both variants have the same field layout, so one parser serves them.
    if (std::memcmp(header, "070701", 6) != 0 && std::memcmp(header, "070702", 6) != 0)
        return fail("bad magic (not a new ASCII cpio archive)");

    uint32_t fields[13];
    for (int i = 0; i < 13; i++)
        if (!parseHex(header + 6 + 8 * i, &fields[i]))
            return fail("bad header (not a hexadecimal number)");

    uint32_t nameSize = fields[11];
    // The stored size counts the terminating NUL, so zero is invalid and would make `nameSize - 1`
    // wrap around below.
    if (nameSize == 0 || nameSize > nameLimit)
        return fail("bad header (member name too long)");
    std::vector<char> name(nameSize);
    if (!readExact(name.data(), nameSize))
        return false;
    // The only NUL must be the last byte; otherwise the name would read differently as a
    // std::string and as a C string.
    if (name[nameSize - 1] != '\0' || std::memchr(name.data(), '\0', nameSize - 1))
        return fail("bad header (member name is not terminated)");
    if (!skipPadding(headerLength + nameSize))
        return false;

    entry->name.assign(name.data(), nameSize - 1);
    entry->mode = fields[1];
    entry->uid = fields[2];
    entry->gid = fields[3];
    entry->size = fields[6];
    // Arms readData() for this member. Clearing `dataDone_` is also what makes the following
    // next() skip data nobody read.
    pending_ = entry->size;
    dataDone_ = false;
    // The trailer ends the archive without setting an error.
    if (entry->name == "TRAILER!!!") {
        dataDone_ = true;
        return false;
    }
    return true;
}

// Copies the current member's data to `fd`, checking every write, and closes
// it. Gives "" when all went well, else what stopped it: the archive's damage,
// or the write's own error for `name`.
static std::string copyData(CpioReader &reader, int fd, const char *name) {
    // readData() fails alike for bad input and for a refused block; a nonzero value here marks the
    // failure as the output's.
    int writeError = 0;
    bool copied = reader.readData([fd, &writeError](const char *data, size_t length) {
        while (length > 0) {
            ssize_t n = write(fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes sets no errno and would loop forever, so it is reported as a
            // full disk.
            if (n <= 0) {
                writeError = n < 0 ? errno : ENOSPC;
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    });
    // close() comes first in the condition so that it runs even after a failed copy. It can report
    // a delayed write error, which counts only if nothing failed earlier.
    if (close(fd) != 0 && copied) {
        writeError = errno;
        copied = false;
    }
    if (copied)
        return "";
    if (writeError)
        return std::string("cannot write ") + name + ": " + std::strerror(writeError);
    return reader.error();
}

static void reportMissing(const char *memberName, const std::string &error, bool showErrors) {
    if (showErrors)
        errorWindowUntranslated("Cannot find archive member %s: %s\n", memberName, error.c_str());
    else
        std::printf("Cannot find archive member %s: %s\n", memberName, error.c_str());
}

// Returns 0 once the first regular file named exactly `memberName` is written, 1 otherwise; "./x"
// does not match "x". Members after the match are not read.
int extractArchiveMember(int archiveFd, const char *memberName, const char *outputPath,
                         bool showErrors) {
    // An older file at the output path must never pass for the member.
    if (unlink(outputPath) != 0 && errno != ENOENT) {
        reportMissing(memberName, std::string("cannot replace ") + outputPath + ": " +
                                      std::strerror(errno), showErrors);
        return 1;
    }

    GzipStream gz;
    gz.file = openDuplicate(archiveFd);
    if (!gz.file) {
        reportMissing(memberName, std::string("cannot open the archive: ") + std::strerror(errno),
                      showErrors);
        return 1;
    }

    CpioReader reader(gz.file);
    CpioEntry entry;
    bool written = false;
    while (!written && reader.next(&entry)) {
        if (entry.name != memberName)
            continue;
        // A directory or link of the same name does not end the search; a regular file may still
        // follow.
        if (!S_ISREG(entry.mode)) {
            reader.skipData();
            continue;
        }
        // The old file is gone, so O_EXCL insists on a newly created one. It stays private to its
        // owner until the mode is set below.
        int fd = open(outputPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            reportMissing(memberName, std::string("cannot create ") + outputPath + ": " +
                                          std::strerror(errno), showErrors);
            return 1;
        }
        // The member's permission bits and owner come from the archive; no
        // set-user-id or sticky bits.
        fchmod(fd, entry.mode & 0777);
        // Only root can give files away; if the change fails, the file keeps its present owner.
        if (geteuid() == 0)
            (void)fchown(fd, entry.uid, entry.gid);
        // copyData() closes `fd` on success and failure alike, so it must not be closed again
        // here.
        std::string why = copyData(reader, fd, outputPath);
        if (!why.empty()) {
            // A cut member must not be read later (the second stage's font).
            unlink(outputPath);
            reportMissing(memberName, why, showErrors);
            return 1;
        }
        written = true;
    }
    if (!written && !reader.error().empty()) {
        reportMissing(memberName, reader.error(), showErrors);
        return 1;
    }
    // Reaching the trailer without a match is no reader error. As any older file was removed at
    // the start, a missing output means the member was not found.
    if (access(outputPath, R_OK) != 0) {
        if (showErrors)
            errorWindowUntranslated(
                "Cannot find archive member %s: File does not exist in archive\n", memberName);
        else
            std::printf("Cannot find archive member %s: file does not exist in archive\n",
                        memberName);
        return 1;
    }
    return 0;
}

namespace {

// A member name split into components; false for names that would leave the
// target directory.
bool splitMemberName(const std::string &name, std::vector<std::string> *parts) {
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    // Empty and "." components are dropped: "./usr//lib/" gives "usr", "lib". A name such as "./"
    // succeeds with no parts, which the caller must handle.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        // Refused anywhere in the name, even in "a/../b", which would stay inside.
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts->push_back(part);
        start = end + 1;
    }
    return true;
}

// Opens the directory holding the last component, creating the ones between
// and following no symbolic link on the way.
int openParent(int rootFd, const std::vector<std::string> &parts) {
    // Starting from a duplicate means the caller always closes the result, even for a
    // one-component name, and `rootFd` survives.
    int fd = dup(rootFd);
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); i++) {
        // The result is ignored because the directory often exists already; the openat() below
        // decides whether the component is usable.
        mkdirat(fd, parts[i].c_str(), 0755);
        // O_NOFOLLOW on each step stops a link unpacked earlier from redirecting later members. A
        // failure ends the loop with -1.
        int nextFd = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = nextFd;
    }
    return fd;
}

}  // namespace

// Unpacks in archive order and stops at the first failure, leaving what was already unpacked.
// `failedMember` is empty when the archive or directory could not be opened.
int extractArchiveAll(int archiveFd, const char *directory, std::string *failedMember,
                      std::string *reason) {
    GzipStream gz;
    gz.file = openDuplicate(archiveFd);
    int rootFd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!gz.file || rootFd < 0) {
        *failedMember = "";
        *reason = std::strerror(errno);
        if (rootFd >= 0)
            close(rootFd);
        return 1;
    }

    CpioReader reader(gz.file);
    CpioEntry entry;
    int result = 0;
    while (result == 0 && reader.next(&entry)) {
        std::vector<std::string> parts;
        // Only records the failure and ends the loop through `result`; it does not leave the
        // current pass, so `parentFd` is still closed below.
        auto failWith = [&](const std::string &why) {
            *failedMember = entry.name;
            *reason = why;
            result = 1;
        };
        if (!splitMemberName(entry.name, &parts)) {
            failWith("member name leaves the target directory");
            break;
        }
        // The name means the target directory itself, which already exists.
        if (parts.empty()) {
            reader.skipData();
            continue;
        }
        int parentFd = openParent(rootFd, parts);
        if (parentFd < 0) {
            failWith(std::strerror(errno));
            break;
        }
        const char *leaf = parts.back().c_str();
        if (S_ISDIR(entry.mode)) {
            // An existing entry is accepted and keeps its mode.
            if (mkdirat(parentFd, leaf, entry.mode & 0777) != 0 && errno != EEXIST)
                failWith(std::strerror(errno));
            else
                reader.skipData();
        } else if (S_ISLNK(entry.mode)) {
            // The target is collected in memory, so its size is limited first.
            if (entry.size > 4096) {
                failWith("symbolic link target too long");
            } else {
                std::string target;
                reader.readData([&](const char *data, size_t length) {
                    target.append(data, length);
                    return true;
                });
                // symlinkat() does not replace an existing name. Failure here is ignored, since
                // usually there is nothing to remove.
                unlinkat(parentFd, leaf, 0);
                // A target cut short by damage is not linked; the reader's error then ends the
                // loop and is reported after it.
                if (reader.error().empty() && symlinkat(target.c_str(), parentFd, leaf) != 0)
                    failWith(std::strerror(errno));
            }
        } else if (S_ISREG(entry.mode)) {
            // Removing the old entry first means a link there is replaced, not written through,
            // and lets O_EXCL succeed.
            unlinkat(parentFd, leaf, 0);
            int fd = openat(parentFd, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            entry.mode & 0777);
            if (fd < 0) {
                failWith(std::strerror(errno));
            } else {
                std::string why = copyData(reader, fd, leaf);
                if (!why.empty()) {
                    // Leaves no partial file under the member's name.
                    unlinkat(parentFd, leaf, 0);
                    failWith(why);
                }
            }
        } else {
            reader.skipData();  // device nodes and fifos are never made from an archive
        }
        close(parentFd);
    }
    // Picks up damage met by the reader itself. `entry` still holds the last header read in full,
    // so damage in a following header is reported under the member before it.
    if (result == 0 && !reader.error().empty()) {
        *failedMember = entry.name;
        *reason = reader.error();
        result = 1;
    }
    close(rootFd);
    return result;
}
