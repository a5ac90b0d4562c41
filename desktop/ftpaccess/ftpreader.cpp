// Reads an access file into the model: classes first, then every other
// directive, so that "limit" and "autogroup" lines may stand before the
// class they name. Unknown directives are skipped; nothing is refused.
#include "ftpaccess.h"
#include "ftptext.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr const char *blanks = " \t";

// Walks one line the way the format's directives are split: tokens
// delimited by blanks and tabs, and "the rest of the line", which starts
// after the single delimiter that ended the previous token.
class LineScanner {
public:
    explicit LineScanner(const char *line) : s_(line), n_(std::strlen(line)) {}

    bool token(std::string &out, const char *delims = blanks) {
        while (pos_ < n_ && std::strchr(delims, s_[pos_]))
            pos_++;
        if (pos_ >= n_)
            return false;
        size_t start = pos_;
        while (pos_ < n_ && !std::strchr(delims, s_[pos_]))
            pos_++;
        out.assign(s_ + start, pos_ - start);
        return true;
    }

    // Absent when the previous token ended the line.
    bool rest(std::string &out) {
        if (pos_ >= n_)
            return false;
        out.assign(s_ + pos_ + 1, n_ - pos_ - 1);
        pos_ = n_;
        return true;
    }

private:
    const char *s_;
    size_t n_;
    size_t pos_ = 0;
};

// A number as the C library's atoi reads it (leading white space, a sign,
// digits; no digits give 0), saturated instead of overflowing.
long long parseNumber(const char *s, int base) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // Gathered as a magnitude up to the edge on its side, so that every
    // number up to that edge, LLONG_MIN included, comes back as written.
    const unsigned long long edge = negative ? 0ULL - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
    unsigned long long v = 0;
    for (; *s >= '0' && *s - '0' < base; s++) {
        const unsigned d = static_cast<unsigned>(*s - '0');
        v = v <= (edge - d) / static_cast<unsigned>(base) ? v * static_cast<unsigned>(base) + d : edge;
    }
    if (!negative)
        return static_cast<long long>(v);
    return v == edge ? LLONG_MIN : -static_cast<long long>(v);
}

long long decimal(const std::string &s) { return parseNumber(s.c_str(), 10); }

long long octal(const std::string &s) { return parseNumber(s.c_str(), 8); }

uint16_t kindsNamed(const char *list) {
    uint16_t bits = 0;
    if (containsNoCase(list, "anonymous"))
        bits |= KIND_ANONYMOUS;
    if (containsNoCase(list, "guest"))
        bits |= KIND_GUEST;
    if (containsNoCase(list, "real"))
        bits |= KIND_REAL;
    return bits;
}

uint16_t scopeNamed(const std::string &word) {
    if (word == "anonymous")
        return SCOPE_ANONYMOUS;
    if (word == "guest")
        return SCOPE_GUEST;
    return SCOPE_ALL;
}

// The classes of the second pass by name, so that a file with many classes
// and limits reads in time proportional to its length: the first class of
// each name (the one findClass gives) with the last limit of its chain.
class ClassIndex {
public:
    explicit ClassIndex(const ftpaccess &m) {
        byName_.reserve(m.classList.size());
        for (const auto &c : m.classList) {
            ftplimit *tail = c->limitHead;
            while (tail && tail->next)
                tail = tail->next;
            byName_.emplace(std::string_view(c->name()), Entry{c.get(), tail});
        }
    }

    ftpclass *find(const std::string &name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second.cls;
    }

    // Appends a limit text's chain to the class of that name, if any.
    void addLimits(const std::string &name, const char *text) {
        auto it = byName_.find(name);
        if (it == byName_.end())
            return;
        Entry &e = it->second;
        auto *limits = new ftplimit(text);
        if (e.tail)
            e.tail->setNext(limits);
        else
            e.cls->limitHead = limits;
        e.tail = limits;
        while (e.tail->next)
            e.tail = e.tail->next;
    }

private:
    struct Entry {
        ftpclass *cls;
        ftplimit *tail;
    };
    // The keys point into the class names, which the reader never changes.
    std::unordered_map<std::string_view, Entry> byName_;
};

// ---- one handler per directive of the second pass

using Handler = void (*)(ftpaccess &, LineScanner &, ClassIndex &);

void readAutogroup(ftpaccess &, LineScanner &s, ClassIndex &classes) {
    std::string group, cls;
    if (!s.token(group) || !s.rest(cls))
        return;
    if (ftpclass *c = classes.find(cls))
        c->setAutogroup(group.c_str());
}

void readLimit(ftpaccess &, LineScanner &s, ClassIndex &classes) {
    std::string cls, text;
    if (!s.token(cls) || !s.rest(text))
        return;
    classes.addLimits(cls, text.c_str());
}

template <ftpstrlist ftpaccess::*List>
void readTokens(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string t;
    while (s.token(t))
        (m.*List).append(t.c_str());
}

void readLoginFails(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (s.rest(v))
        m.loginFails = decimal(v);
}

void readPrivate(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (s.rest(v))
        m.privateEnabled = equalsNoCase(v, "yes");
}

template <ftpstr ftpaccess::*Field>
void readRest(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (s.rest(v))
        m.*Field = v.c_str();
}

void readShowEverytime(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string what, flag;
    if (!s.token(what) || !s.token(flag))
        return;
    bool on = equalsNoCase(flag, "yes");
    if (what == "message")
        m.showMessagesAlways = on;
    else
        m.showReadmesAlways = on;
}

template <bool Readme>
void readMessage(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string file, where, classes;
    if (!s.token(file) || !s.token(where))
        return;
    bool haveClasses = s.rest(classes);
    size_t eq = where.find('=');
    std::string dir = eq == std::string::npos ? std::string() : where.substr(eq + 1);
    auto *rule = new ftpmessage(Readme, equalsNoCase(where, "LOGIN"), file.c_str(),
                                eq == std::string::npos ? nullptr : dir.c_str(),
                                haveClasses ? classes.c_str() : nullptr);
    if (Readme)
        m.addReadme(rule);
    else
        m.addMessage(rule);
}

template <uint16_t ftpaccess::*Mask>
void readPermission(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string answer, kinds;
    if (!s.token(answer))
        return;
    uint16_t bits = s.rest(kinds) ? kindsNamed(kinds.c_str()) : 0;
    if (equalsNoCase(answer, "yes"))
        m.*Mask |= bits;
    else
        m.*Mask &= static_cast<uint16_t>(~bits);
}

void readPasswdCheck(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string level, enforce;
    if (!s.token(level))
        return;
    uint16_t v = PASSWD_NONE;
    if (level == "trivial")
        v |= PASSWD_TRIVIAL;
    else if (level == "rfc822")
        v |= PASSWD_RFC822;
    if (s.token(enforce, " \t\r") && equalsNoCase(enforce, "enforce"))
        v |= PASSWD_ENFORCE;
    m.passwdCheck = v;
}

void readLog(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string what, kinds, directions;
    if (!s.token(what, " \t\n"))
        return;
    if (what == "syslog") {
        m.logSyslog = true;
    } else if (what == "commands") {
        if (s.rest(kinds))
            m.logCommands |= kindsNamed(kinds.c_str());
    } else if (what == "security") {
        if (s.rest(kinds))
            m.logSecurity |= kindsNamed(kinds.c_str());
    } else if (what == "transfers") {
        if (!s.token(kinds) || !s.rest(directions))
            return;
        uint16_t bits = kindsNamed(kinds.c_str());
        if (containsNoCase(directions.c_str(), "inbound"))
            m.logTransfers |= bits;
        if (containsNoCase(directions.c_str(), "outbound"))
            m.logTransfers |= static_cast<uint16_t>(bits << 3);
    }
}

template <ftpstr ftpaccess::*Field>
void readRoot(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (s.token(v, " \t\n"))
        m.*Field = v.c_str();
}

// A rest-of-line value stored through its setter, which takes "" as unset.
template <void (ftpaccess::*Set)(const char *)>
void readRestInto(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (s.rest(v))
        (m.*Set)(v.c_str());
}

template <long long ftpaccess::*Field, uint16_t ftpaccess::*Kind>
void readRate(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string scope, number;
    if (!s.token(scope) || !s.rest(number))
        return;
    m.*Kind = scopeNamed(scope);
    m.*Field = decimal(number);
}

template <ftpstrlist ftpaccess::*List>
void readDlFree(ftpaccess &m, LineScanner &s, ClassIndex &classes) {
    std::string cls;
    if (s.token(cls))
        readTokens<List>(m, s, classes);
}

void readIncmail(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (!s.rest(v))
        return;
    m.incmailList.append(v.c_str());
    m.mailOnUpload = true;
}

template <ftpstr ftpaccess::*Field>
void readMailSetting(ftpaccess &m, LineScanner &s, ClassIndex &) {
    std::string v;
    if (!s.rest(v))
        return;
    m.*Field = v.c_str();
    m.mailOnUpload = true;
}

void readUpload(ftpaccess &m, LineScanner &s, ClassIndex &) {
    const char *delims = " \t\n";
    std::string t[8];
    int have = 0;
    while (have < 8 && s.token(t[have], delims))
        have++;
    // A rule without its root and directory cannot be written back.
    if (have < 2)
        return;
    auto *rule = new ftpupload;
    rule->root = t[0].c_str();
    rule->directory = t[1].c_str();
    if (have > 2)
        rule->permit = equalsNoCase(t[2], "yes");
    if (have > 3)
        rule->owner = t[3].c_str();
    if (have > 4)
        rule->group = t[4].c_str();
    if (have > 5)
        rule->mode = octal(t[5]);
    if (have > 6)
        rule->dirs = equalsNoCase(t[6], "dirs");
    if (have > 7)
        rule->dirMode = octal(t[7]);
    if (!m.addUpload(rule))
        m.droppedUploads++;
}

struct Directive {
    const char *keyword;
    Handler read;
};

const Directive directives[] = {
    {"autogroup", readAutogroup},
    {"limit", readLimit},
    {"noretrieve", readTokens<&ftpaccess::noretrieveList>},
    {"loginfails", readLoginFails},
    {"private", readPrivate},
    {"banner", readRest<&ftpaccess::banner>},
    {"hostname", readRest<&ftpaccess::hostname>},
    {"email", readRest<&ftpaccess::email>},
    {"show-everytime", readShowEverytime},
    {"message", readMessage<false>},
    {"readme", readMessage<true>},
    {"chmod", readPermission<&ftpaccess::chmodMask>},
    {"delete", readPermission<&ftpaccess::deleteMask>},
    {"overwrite", readPermission<&ftpaccess::overwriteMask>},
    {"rename", readPermission<&ftpaccess::renameMask>},
    {"umask", readPermission<&ftpaccess::umaskMask>},
    {"passwd-check", readPasswdCheck},
    {"log", readLog},
    {"anonymous-root", readRoot<&ftpaccess::anonymousRoot>},
    {"guest-root", readRoot<&ftpaccess::guestRoot>},
    {"passwd", readRestInto<&ftpaccess::setPasswd>},
    {"shadow", readRestInto<&ftpaccess::setShadow>},
    {"ul-dl-rate", readRate<&ftpaccess::ulDlRate, &ftpaccess::ulDlRateKind>},
    {"limit-time", readRate<&ftpaccess::limitTime, &ftpaccess::limitTimeKind>},
    {"limit-upload", readRate<&ftpaccess::limitUpload, &ftpaccess::limitUploadKind>},
    {"limit-download", readRate<&ftpaccess::limitDownload, &ftpaccess::limitDownloadKind>},
    {"dl-free", readDlFree<&ftpaccess::dlFreeList>},
    {"dl-free-dir", readDlFree<&ftpaccess::dlFreeDirList>},
    {"incmail", readIncmail},
    {"mailfrom", readMailSetting<&ftpaccess::mailFrom>},
    {"mailserver", readMailSetting<&ftpaccess::mailServer>},
    {"upload", readUpload},
};

// The lines of the text; a line ends at its newline, and a NUL byte ends
// its text as it ends every string of the model.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        lines.emplace_back(line.substr(0, line.find('\0')));
        start = end + 1;
    }
    return lines;
}

// Reads the whole file. Only a regular file is read: the open of a named
// pipe would wait for a writer and then give whatever it sends, and a
// device need not end; they are refused at once, with why. A line longer
// than the bound stops the reading at once (a wrong file may hold one
// without end), with its number in why. A file that cannot be opened or
// read leaves why empty.
bool readWholeFile(const char *name, std::string &out, std::string &why) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        why = quoted(name) + " is not a regular file";
        return false;
    }
    // A regular file has its data at hand: the reads may wait as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    size_t lines = 1, lineLength = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                lines++;
                lineLength = 0;
            } else if (++lineLength > ftpaccess::maxLineLength) {
                why = "line " + std::to_string(lines) + " is longer than " +
                      std::to_string(ftpaccess::maxLineLength) + " bytes";
                ::close(fd);
                return false;
            }
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

void readPass2Line(ftpaccess &m, const std::string &line, ClassIndex &classes) {
    LineScanner s(line.c_str());
    std::string keyword;
    if (!s.token(keyword) || keyword[0] == '#')
        return;
    for (const Directive &d : directives)
        if (equalsNoCase(keyword, d.keyword)) {
            d.read(m, s, classes);
            return;
        }
}

} // namespace

// ---- record parsers

ftpclass::ftpclass(const char *text) {
    if (!text)
        return;
    LineScanner s(text);
    std::string name, types, addresses;
    if (!s.token(name))
        return;
    nameStr = name.c_str();
    if (!s.token(types))
        return;
    typeBits = kindsNamed(types.c_str());
    if (s.rest(addresses))
        addressStr = addresses.c_str();
}

ftplimit::ftplimit(const char *text) {
    if (!text)
        return;
    LineScanner s(text);
    std::string number, times, message;
    if (s.token(number))
        maxUsers = decimal(number);
    if (!s.token(times))
        return;
    if (s.rest(message))
        messageFile = message.c_str();
    size_t bar = times.find('|');
    setSpec(times.substr(0, bar).c_str());
    ftplimit *tail = this;
    while (bar != std::string::npos) {
        size_t start = bar + 1;
        bar = times.find('|', start);
        std::string piece = times.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        tail->next = new ftplimit(maxUsers, piece.c_str(), messageFile);
        tail = tail->next;
    }
}

ftplimit::ftplimit(long long users, const char *spec, const char *file) : maxUsers(users), messageFile(file) {
    setSpec(spec);
}

void ftplimit::setSpec(const char *spec) {
    if (!spec)
        return;
    for (const auto &d : ftpDayNames)
        if (containsNoCase(spec, d.name))
            dayBits |= d.bit;
    while ((*spec >= 'a' && *spec <= 'z') || (*spec >= 'A' && *spec <= 'Z'))
        spec++;
    hours = *spec ? spec : nullptr;
}

// ---- the file

bool ftpaccess::load(const char *fileName) {
    error_.clear();
    std::string text;
    if (!fileName || !readWholeFile(fileName, text, error_))
        return false;
    loadText(text);
    return true;
}

void ftpaccess::loadText(std::string_view text) {
    clear();
    std::vector<std::string> lines = splitLines(text);
    for (const std::string &line : lines) {
        LineScanner s(line.c_str());
        std::string keyword, rest;
        if (s.token(keyword) && equalsNoCase(keyword, "class") && s.rest(rest)) {
            auto *c = new ftpclass(rest.c_str());
            if (c->name())
                addClass(c);
            else
                delete c;
        }
    }
    ClassIndex classes(*this);
    for (const std::string &line : lines)
        readPass2Line(*this, line, classes);
}
