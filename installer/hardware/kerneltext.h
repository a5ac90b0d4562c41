// Reading the kernel's text files (and the installer's own data files below
// the probe root) whole, and walking them line by line: a line is never cut
// into pieces that could be taken for lines of their own.
#pragma once

#include <string>
#include <vector>

// Reads `path` (a name such as "/proc/scsi/scsi", looked up below the probe
// root) whole; false with errno set when it cannot be opened or read, and
// *openFailed (when asked) telling which.
bool readKernelFile(const char *path, std::string *text, bool *openFailed = nullptr);
// The same for a path used as given.
bool readWholeFile(const std::string &path, std::string *text, bool *openFailed = nullptr);

// The lines of a text without their "\n"; a last line without one counts.
std::vector<std::string> splitLines(const std::string &text);

// The words of a text, split at runs of white space.
std::vector<std::string> splitWords(const std::string &text);

bool startsWith(const std::string &text, const char *prefix);
std::string trimmed(const std::string &text);
