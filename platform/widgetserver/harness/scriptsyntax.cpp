// The harness's script syntax.
#include "scriptsyntax.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

// Reads and writes the text forms that scripts and transcripts use. splitScriptLine cuts a line
// into words in one pass, with hexDigit decoding its \x escapes, and parseInt32 turns a word into
// a number. quoteBytes goes the other way and emits only escapes that splitScriptLine accepts, so
// the two must change together. The functions share no state.
static int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<ScriptWord>> splitScriptLine(const std::string &line) {
    std::vector<ScriptWord> words;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        // "#" counts only where a word would begin: a#b stays one word.
        if (i >= n || line[i] == '#')
            break;
        ScriptWord word;
        std::string raw;
        bool sawEquals = false;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            char c = line[i];
            // Only the first "=" ahead of any quote splits off a key: a=b=c gives key a and value
            // b=c, while "a"=b has no key and the value a=b.
            if (c == '=' && !sawEquals && !word.quoted) {
                sawEquals = true;
                word.key = raw;
                raw.clear();
                i++;
                continue;
            }
            if (c != '"') {
                raw += c;
                i++;
                continue;
            }
            // Stays set for the whole word, so "" still yields a word, with an empty value. Quotes
            // may open mid-word: ab"c d"e becomes abc de.
            word.quoted = true;
            i++;
            while (true) {
                if (i >= n)
                    return std::nullopt;
                c = line[i++];
                if (c == '"')
                    break;
                if (c != '\\') {
                    raw += c;
                    continue;
                }
                if (i >= n)
                    return std::nullopt;
                c = line[i++];
                switch (c) {
                case 'n': raw += '\n'; break;
                case 't': raw += '\t'; break;
                case 'r': raw += '\r'; break;
                case '0': raw += '\0'; break;
                case '\\': raw += '\\'; break;
                case '"': raw += '"'; break;
                case 'x': {
                    // Takes exactly two digits: \x414 is the byte 0x41 followed by the character
                    // 4.
                    int hi = i < n ? hexDigit(line[i]) : -1;
                    int lo = i + 1 < n ? hexDigit(line[i + 1]) : -1;
                    if (hi < 0 || lo < 0)
                        return std::nullopt;
                    raw += char(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default:
                    return std::nullopt;
                }
            }
        }
        word.value = raw;
        words.push_back(word);
    }
    return words;
}

std::optional<int32_t> parseInt32(const std::string &text) {
    if (text.empty())
        return std::nullopt;
    // strtoll sets errno only on failure, so an old value must be cleared first.
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    // Rejects trailing characters, as in 12a, and values beyond 32 bits: 0xFFFFFFFF is 4294967295
    // and fails rather than becoming -1.
    if (errno || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return int32_t(v);
}

std::string quoteBytes(const char *bytes, size_t size) {
    std::string out = "\"";
    for (size_t i = 0; i < size; i++) {
        // Unsigned, because a negative char would print as ffffff80 instead of 80 and overflow the
        // four characters hex has room for.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    out += '"';
    return out;
}

// On a mismatch, goes back to the latest "*" and lets it swallow one more character. With a*c and
// abcc, the star first takes b, then bc, after which the last c matches.
bool globMatch(const std::string &pattern, const std::string &text) {
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            p++;
            t++;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match the empty run, so "*" matches empty text.
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}
