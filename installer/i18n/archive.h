// Gzip-compressed cpio archives in the new ASCII format ("070701"): the
// translation sets, console fonts and the module archive.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

// One member header as stored in the archive.
struct CpioEntry {
    std::string name;
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t size = 0;
};

// Reads member headers and data in order from a gzip stream. Every error ends
// the walk with a text in error().
class CpioReader {
public:
    explicit CpioReader(gzFile stream) : stream_(stream) {}

    // The next member; false at the trailer or on an error (then error() is
    // not empty).
    bool next(CpioEntry *entry);
    // The current member's data, in pieces handed to `sink`; false on error.
    template <typename Sink> bool readData(Sink sink);
    bool skipData();
    const std::string &error() const { return error_; }

private:
    bool readExact(void *buffer, size_t length);
    bool skipPadding(uint64_t consumed);
    bool fail(const char *text);

    gzFile stream_;
    uint32_t pending_ = 0;  // data bytes of the current member not yet read
    bool dataDone_ = true;
    std::string error_;
};

template <typename Sink> bool CpioReader::readData(Sink sink) {
    char buffer[8192];
    uint32_t total = pending_;
    while (pending_ > 0) {
        size_t piece = pending_ < sizeof buffer ? pending_ : sizeof buffer;
        if (!readExact(buffer, piece))
            return false;
        pending_ -= static_cast<uint32_t>(piece);
        if (!sink(buffer, piece))
            return fail("write failed");
    }
    dataDone_ = true;
    return skipPadding(total);
}

// Why a read of a gzip stream opened on a descriptor stopped short: the
// system's error (`error`: the errno the read left) when zlib says the system
// failed, else zlib's own text without the "<fd:N>: " it names such a stream
// by, else the end of the data (a short read sets no error of its own).
std::string gzipReadFailure(gzFile stream, int error);

// Writes the member named `memberName` of the archive open on `archiveFd` to
// `outputPath` and nothing else. 0 when the member was written and is
// readable, else 1 (with an "Error" window when `showErrors`, else a line on
// standard output); a member cut short by damage or a failed write is
// removed again. The descriptor stays the caller's; its position moves.
int extractArchiveMember(int archiveFd, const char *memberName, const char *outputPath,
                         bool showErrors);

// Unpacks every member below `directory` (directories, regular files and
// symbolic links; nothing is written outside it). 0 on success; otherwise 1
// with the failing member (not left half-written) and the reason.
int extractArchiveAll(int archiveFd, const char *directory, std::string *failedMember,
                      std::string *reason);
