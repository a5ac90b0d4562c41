// The configuration macro table.
#include "net/macros.h"

#include <cctype>
#include <map>

namespace {

// The table is built on the first call, so a macro can be defined even while other files' static
// objects are being constructed.
std::map<std::string, std::string> &macroTable() {
    static std::map<std::string, std::string> table;
    return table;
}

// The cast matters because isalnum is undefined for negative char values, which bytes above 127
// can be.
bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

void defineMacro(const char *name, const char *value) { macroTable()[name] = value; }

void deleteMacro(const char *name) { macroTable().erase(name); }

std::string expandMacros(const char *text) {
    std::string out;
    for (const char *at = text; *at;) {
        if (*at != '%') {
            out += *at++;
            continue;
        }
        if (at[1] == '%') {
            out += '%';
            at += 2;
            continue;
        }
        const char *start = at + 1;
        const char *end;
        bool braced = *start == '{';
        if (braced) {
            start++;
            end = start;
            while (*end && *end != '}')
                end++;
            if (!*end) {  // no closing brace: not a macro
                // Only the "%" is copied and scanning resumes at the "{", so in "%{a%b" a defined
                // b is still expanded.
                out += *at++;
                continue;
            }
        } else {
            end = start;
            while (nameCharacter(*end))
                end++;
        }
        const char *after = braced ? end + 1 : end;
        auto found = macroTable().find(std::string(start, end));
        // An empty name, as in "%{}" or a lone "%", never matches and stays as written.
        if (end > start && found != macroTable().end())
            out += found->second;
        else
            out.append(at, after);
        // Scanning goes on behind the name, so an inserted value is not expanded again and macros
        // cannot recurse.
        at = after;
    }
    return out;
}
