// Fetching package URLs through the outside fetch script and its progress
// stream, and opening package files safely.
#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>

// True for arguments beginning "http://" or "ftp://".
bool is_url(const char *argument);

// The part of a URL or a path after its last "/".
std::string base_name(const std::string &urlOrPath);

// Progress of one file after its n-th stream byte (from 0): n * 1024 / size,
// at most 1; 0 for a size of 0.
double file_progress(long byteIndex, int size);

enum class FetchOutcome { Fetched, Failed, Cancelled };

// Reads one fetch progress stream from fd: the size (-1 or any negative: the
// fetch failed; a stream too short to hold it counts the same), then a byte
// per 1024 bytes received until end of file. progress gets the file
// progress after every byte; cancelled is asked before each byte and while
// the stream is quiet, every 100 ms.
FetchOutcome read_fetch_stream(int fd, const std::function<bool()> &cancelled,
                               const std::function<void(double)> &progress);

// Runs perl with the fetch script and url, reads its stream and waits for
// it; finishedBefore and urlCount weigh this URL in the overall fetch bar.
// Fetched only when the stream was whole and the script exited with 0.
FetchOutcome fetch_url(const std::string &url, int finishedBefore, int urlCount);

// Opens a package file for reading: a descriptor, or -1. The file must be a
// regular file; a fetched one (in the shared fetch directory) must also be
// owned by this user and is never reached through a symbolic link. The
// file's identity goes to *st.
int open_package_file(const std::string &path, bool fetched, struct stat *st);
