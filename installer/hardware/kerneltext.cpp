// Whole-file reads of kernel and data files, and line splitting.
#include "hardware/kerneltext.h"

#include "core/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// "/proc" files report no size; this bounds a file that never ends.
static const size_t fileLimit = 16 * 1024 * 1024;

// Reads 8 KiB at a time and appends each piece. A failed open leaves *text as it was, but a later
// failure can leave the part read so far in it, so callers must go by the result.
bool readWholeFile(const std::string &path, std::string *text, bool *openFailed) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (openFailed)
        *openFailed = fd < 0;
    if (fd < 0)
        return false;
    text->clear();
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may change errno, so the error of read() is kept across it for the caller.
            int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        // n is positive here, so the sum is the size after the append: exactly 16 MiB still
        // passes, one byte more fails with EFBIG.
        if (text->size() + n > fileLimit) {
            close(fd);
            errno = EFBIG;
            return false;
        }
        text->append(buffer, n);
    }
    close(fd);
    return true;
}

bool readKernelFile(const char *path, std::string *text, bool *openFailed) {
    return readWholeFile(probePath(path), text, openFailed);
}

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        // Empty lines are kept: "a\n\nb" gives "a", "" and "b", while the "\n" that ends "a\n"
        // starts no further line.
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> splitWords(const std::string &text) {
    std::vector<std::string> words;
    const char *blanks = " \t\r\n\v\f";
    size_t at = text.find_first_not_of(blanks);
    while (at != std::string::npos) {
        size_t end = text.find_first_of(blanks, at);
        words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        // After a last word with no blank behind it, end is npos; the search from there finds
        // nothing and ends the loop.
        at = text.find_first_not_of(blanks, end);
    }
    return words;
}

bool startsWith(const std::string &text, const char *prefix) {
    // A text shorter than the prefix compares unequal, so no length check is needed first.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string trimmed(const std::string &text) {
    const char *blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}
