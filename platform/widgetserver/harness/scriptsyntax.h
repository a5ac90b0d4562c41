// The harness's script syntax: splitting a line into words (double-quoted
// parts with C escapes), numbers, and the printable form of message bytes.
#ifndef SCRIPTSYNTAX_H
#define SCRIPTSYNTAX_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ScriptWord {
    std::string key;    // before "=", or empty
    std::string value;  // unquoted and unescaped
    bool quoted = false;
};

// Splits a line into words; a "#" outside quotes starts a comment. Returns
// nothing on an unterminated quote or a bad escape.
std::optional<std::vector<ScriptWord>> splitScriptLine(const std::string &line);

// A 32-bit signed number in decimal, 0x hexadecimal or 0 octal.
std::optional<int32_t> parseInt32(const std::string &text);

// Bytes in double quotes, printable ASCII as it is and the rest escaped, so
// that a transcript line shows every byte.
std::string quoteBytes(const char *bytes, size_t size);

// Does text match pattern, where "*" stands for any run of characters?
bool globMatch(const std::string &pattern, const std::string &text);

#endif
