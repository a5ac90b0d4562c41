// Text helpers the model, reader and writer of the access file share: the
// day names of a login limit and ASCII-only case folding.
#ifndef QN_DESKTOP_FTPTEXT_H
#define QN_DESKTOP_FTPTEXT_H

#include "ftpaccess.h"

#include <cstring>
#include <string>
#include <string_view>

// The day bits of a login limit with their names, in the order they are
// written; the reader matches them without regard to case.
struct ftpdayname {
    uint16_t bit;
    const char *name;
};
inline constexpr ftpdayname ftpDayNames[] = {
    {DAY_ANY, "Any"}, {DAY_MO, "Mo"}, {DAY_TU, "Tu"}, {DAY_WE, "We"},
    {DAY_TH, "Th"},   {DAY_FR, "Fr"}, {DAY_SA, "Sa"}, {DAY_SU, "Su"},
};

inline const char *orEmpty(const char *s) { return s ? s : ""; }

// A value or file name as a message shows it: in double quotes, with its
// control characters escaped ("\n", "\t", "\x01"), so that it can neither
// break the message's lines nor hide in it; other bytes stand as they are.
inline std::string quoted(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}
inline std::string quoted(const char *s) { return quoted(std::string_view(orEmpty(s))); }

// Positions in a value count characters: the bytes that do not continue a
// UTF-8 sequence (in other text, every byte).
inline bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }
inline size_t characterCount(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        n += startsCharacter(c);
    return n;
}
// The byte offset where the character `count` characters on from `from`
// starts (or the end), going back when count is negative.
inline size_t characterStep(std::string_view s, size_t from, long count) {
    for (; count > 0 && from < s.size(); count--)
        do
            from++;
        while (from < s.size() && !startsCharacter(s[from]));
    for (; count < 0 && from > 0; count++)
        do
            from--;
        while (from > 0 && !startsCharacter(s[from]));
    return from;
}

// Values longer than this are shown shortened in messages: a message box
// cuts a line too wide for the screen in its middle, wherever that falls.
inline constexpr size_t shownValueLength = 40;

// A value as a message names it: quoted, and when long only its first and
// last characters around "...".
inline std::string quotedShort(std::string_view s) {
    if (characterCount(s) <= shownValueLength)
        return quoted(s);
    const long half = shownValueLength / 2 - 1;
    const size_t head = characterStep(s, 0, half), tail = characterStep(s, s.size(), -half);
    const std::string h = quoted(s.substr(0, head)), t = quoted(s.substr(tail));
    return h.substr(0, h.size() - 1) + "..." + t.substr(1);
}
inline std::string quotedShort(const char *s) { return quotedShort(std::string_view(orEmpty(s))); }

// Where in a long value the character at byte `at` stands, for a message
// whose own naming of the value may not show it: an empty text for a value
// short enough to be shown whole, else a line with the character's place
// and the characters around it.
inline std::string placeIn(std::string_view s, size_t at, const char *what) {
    if (characterCount(s) <= shownValueLength)
        return std::string();
    const size_t from = characterStep(s, at, -16), to = characterStep(s, at, 17);
    std::string around = quoted(s.substr(from, to - from));
    if (from > 0)
        around.insert(1, "...");
    if (to < s.size())
        around.insert(around.size() - 1, "...");
    return std::string("\nThe ") + what + " is character " + std::to_string(characterCount(s.substr(0, at)) + 1) +
           " of " + std::to_string(characterCount(s)) + ": " + around + ".";
}

// Keywords and kind words fold the same whatever the locale.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsNoCase(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

#endif
