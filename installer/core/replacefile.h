// Files that a later step or the second stage reads (the kickstart copy, the
// keyboard, network and module settings, the filesystem table) are written
// whole or not at all: a full disk or a failed read never leaves a cut file.
// And files that come from outside (a disk, a floppy, a server's share) are
// opened for reading only when they are files.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// New contents for a file, written to a temporary file beside it that takes
// its name only once every byte is written: a failed write leaves the file
// that was there, or none, as it was. A device at the name is written in
// place. What was not put in place is removed when the object goes.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Starts the file for `path`: a new file gets `mode` less the umask, one
    // that is there keeps its own (a link keeps pointing at it). False, with
    // errno, when nothing can be written there.
    bool open(const std::string &path, mode_t mode = 0666);
    int fd() const { return fd_; }
    // A stdio stream on the file, owned here; null (errno set) when none.
    FILE *stream();
    // Copies what `in` reads up to its end; false, with errno, at a read or
    // write that failed.
    bool copyFrom(int in);
    // Starts with what the file being replaced holds, for appending to it
    // (a device is appended to in place); false, with errno, when it cannot
    // be copied.
    bool copyExisting();
    // Puts the file in place; with `backup`, a file that was there is kept
    // under that name. False, with errno, when anything written was lost:
    // the old file then stays as it was.
    bool commit(const std::string &backup = "");
    // For a caller whose own stream took fd() and closed it: commits when
    // `good`, else removes what was written.
    bool finishClosed(bool good);

private:
    bool replace(const std::string &backup);
    void discard();

    std::string path_;
    std::string temporary_;  // empty when a device is written in place
    int fd_ = -1;
    FILE *stream_ = nullptr;
    bool open_ = false;
};

// Opens `path` for reading when it is a regular file: a pipe there (a disk
// or a share may hold one) would wait for a writer for ever, a directory
// gives nothing to read. The descriptor (close-on-exec), or -1 with the
// reason in `why`.
int openRegularFile(const char *path, std::string *why);
