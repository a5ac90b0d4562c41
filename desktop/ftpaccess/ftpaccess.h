// The in-memory model of one DulmoFTPD access file ("/etc/ftpaccess"): user
// classes with their login limits, message and readme rules, upload rules
// and the plain settings, with the reader and writer of the file format.
// No user-interface library is needed; kDulmoFTPD's tabs read and change
// the public fields directly. Numbers (counts, ratios, limits, modes) hold
// what the file gives, also beyond the width the server keeps them in (a
// ratio of 70000, a count of -5): a save writes them back as they were
// read, never wrapped or cut.
#ifndef QN_DESKTOP_FTPACCESS_H
#define QN_DESKTOP_FTPACCESS_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A field that holds its own heap copy of a string, or null. Assigning a
// pointer copies the text, so a record never keeps a caller's buffer.
class ftpstr {
public:
    ftpstr() = default;
    ftpstr(const char *s) { assign(s); }
    ftpstr(const ftpstr &o) { assign(o.get()); }
    ftpstr &operator=(const ftpstr &o) { assign(o.get()); return *this; }
    ftpstr &operator=(const char *s) { assign(s); return *this; }
    ftpstr(ftpstr &&) noexcept = default;
    ftpstr &operator=(ftpstr &&) noexcept = default;

    operator const char *() const { return p_.get(); }
    const char *get() const { return p_.get(); }
    bool isNull() const { return !p_; }
    // Null or "": the cases where the format treats a value as unset.
    bool isEmpty() const { return !p_ || !p_[0]; }

private:
    void assign(const char *s);
    std::unique_ptr<char[]> p_;
};

// An ordered list of owned strings with removal by index.
class ftpstrlist {
public:
    void append(const char *s) { items_.emplace_back(s ? s : ""); }
    void remove(unsigned index);
    void clear() { items_.clear(); }
    unsigned count() const { return static_cast<unsigned>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    const char *at(unsigned index) const { return index < items_.size() ? items_[index].get() : nullptr; }

private:
    std::vector<ftpstr> items_;
};

// Kinds of users, as a bit set (class types, command permissions, logging).
enum : uint16_t { KIND_ANONYMOUS = 0x01, KIND_GUEST = 0x02, KIND_REAL = 0x04, KIND_ALL = 0x07 };

// Scope of a ratio or a limit: 0 off (not written), 1 anonymous, 2 guest, 3 everybody.
enum : uint16_t { SCOPE_OFF = 0, SCOPE_ANONYMOUS = 1, SCOPE_GUEST = 2, SCOPE_ALL = 3 };

// Password check: level in the low bits, bit 0x10 set to enforce.
enum : uint16_t { PASSWD_NONE = 0, PASSWD_TRIVIAL = 1, PASSWD_RFC822 = 2, PASSWD_ENFORCE = 0x10 };

// Day bits of a login limit.
enum : uint16_t {
    DAY_ANY = 0x01, DAY_MO = 0x02, DAY_TU = 0x04, DAY_WE = 0x08,
    DAY_TH = 0x10, DAY_FR = 0x20, DAY_SA = 0x40, DAY_SU = 0x80
};

// The position in text where word first occurs, compared without regard to
// (ASCII) case; null when it does not occur or text is null.
const char *containsNoCase(const char *text, const char *word);

// One login limit of a class, the head of a singly linked chain. A limit
// never frees the limits behind it: the class that holds the chain does.
class ftplimit {
public:
    // Parses the text after "limit <class>": a user count, a times field
    // whose "|" pieces become further limits chained behind this one, and
    // a message file. Null builds an empty limit.
    explicit ftplimit(const char *text = nullptr);
    ftplimit(long long maxUsers, const char *spec, const char *messageFile);
    ftplimit(const ftplimit &) = delete;
    ftplimit &operator=(const ftplimit &) = delete;

    void setAny(bool on) { setDay(DAY_ANY, on); }
    void setMo(bool on) { setDay(DAY_MO, on); }
    void setTu(bool on) { setDay(DAY_TU, on); }
    void setWe(bool on) { setDay(DAY_WE, on); }
    void setTh(bool on) { setDay(DAY_TH, on); }
    void setFr(bool on) { setDay(DAY_FR, on); }
    void setSa(bool on) { setDay(DAY_SA, on); }
    void setSu(bool on) { setDay(DAY_SU, on); }
    void setHours(const char *h) { hours = h; }
    void setMessageFile(const char *f) { messageFile = f; }
    void append(ftplimit *limit);
    void setNext(ftplimit *limit) { next = limit; }
    // The list text, e.g. "MoFr0800-1700:20" or "Any: no limit".
    std::string text() const;

    // Frees a chain that belongs to no class.
    static void deleteChain(ftplimit *head);

    uint16_t dayBits = 0;
    long long maxUsers = 0;
    ftpstr messageFile;
    ftpstr hours;
    ftplimit *next = nullptr;

private:
    void setDay(uint16_t bit, bool on) { dayBits = on ? (dayBits | bit) : (dayBits & ~bit); }
    void setSpec(const char *spec);
};

// One user class with its chain of login limits.
class ftpclass {
public:
    // Parses the text after "class": name, type list, addresses. Null
    // builds an empty class.
    explicit ftpclass(const char *text = nullptr);
    ~ftpclass();
    ftpclass(const ftpclass &) = delete;
    ftpclass &operator=(const ftpclass &) = delete;

    void setAnonymous(bool on) { setType(KIND_ANONYMOUS, on); }
    void setGuest(bool on) { setType(KIND_GUEST, on); }
    void setReal(bool on) { setType(KIND_REAL, on); }
    bool isAnonymous() const { return typeBits & KIND_ANONYMOUS; }
    bool isGuest() const { return typeBits & KIND_GUEST; }
    bool isReal() const { return typeBits & KIND_REAL; }
    void setName(const char *s) { nameStr = s; }
    void setAddresses(const char *s) { addressStr = s; }
    void setAutogroup(const char *s) { autogroupStr = s; }
    const char *name() const { return nameStr; }
    const char *addresses() const { return addressStr; }
    const char *autogroup() const { return autogroupStr; }

    void addLimit(ftplimit *limit);
    void removeLimit(ftplimit *limit);
    ftplimit *nextLimit(const ftplimit *limit) const;
    void addLimitLine(const char *text) { addLimit(new ftplimit(text)); }

    ftpstr nameStr;
    uint32_t typeBits = 0;
    ftpstr addressStr;
    ftpstr autogroupStr;
    ftplimit *limitHead = nullptr;

private:
    void setType(uint32_t bit, bool on) { typeBits = on ? (typeBits | bit) : (typeBits & ~bit); }
};

// One "message" or "readme" rule.
class ftpmessage {
public:
    ftpmessage(bool isReadme, bool atLogin, const char *file, const char *directory, const char *classes);
    // "file (login)" or "file (cwd:dir)", then " [classes]" when limited.
    std::string text() const;

    bool isReadme;
    bool atLogin;
    ftpstr file;
    ftpstr directory;
    ftpstr classes;
};

// One upload rule.
class ftpupload {
public:
    // "root directory: yes owner.group" or "root directory: no".
    std::string text() const;

    ftpstr root;
    ftpstr directory;
    bool permit = false;
    ftpstr owner;
    ftpstr group;
    long long mode = 0600;
    bool dirs = false;
    long long dirMode = 0700;
};

// One access file.
class ftpaccess {
public:
    static constexpr int maxUploads = 1024;
    // The longest line the reader takes, in bytes: far more than any
    // directive needs, and a bound on what a wrong file makes it hold.
    static constexpr size_t maxLineLength = 1 << 20;

    // Loads the file when a name is given; a failed load leaves the defaults.
    explicit ftpaccess(const char *fileName = nullptr);
    ~ftpaccess();
    ftpaccess(const ftpaccess &) = delete;
    ftpaccess &operator=(const ftpaccess &) = delete;

    void clear();

    // Reads the whole file; false (model unchanged) when it cannot be read,
    // with errorString() saying why when it is not a regular file (a named
    // pipe is refused at once, never waited on) or naming the line when one
    // is longer than maxLineLength; empty when it cannot be opened or read.
    bool load(const char *fileName);
    // Reads access-file text as load does from a file.
    void loadText(std::string_view text);
    // Writes the model to the file, replacing the old file only once the
    // new text is complete; false, with errorString() set, on any failure.
    bool save(const char *fileName);
    // Writes the model as access-file text; false when the model cannot be
    // written safely (see errorString()) or the stream fails.
    bool write(std::ostream &out);
    // Why the last load, save or write failed.
    const std::string &errorString() const { return error_; }

    void addClassLine(const char *text) { addClass(new ftpclass(text)); }
    void addClass(ftpclass *c);
    void removeClass(const char *name);
    ftpclass *nextClass(const ftpclass *c) const;
    ftpclass *findClass(const char *name) const;

    void addMessage(ftpmessage *m);
    ftpmessage *firstMessage() const { return messageAt(0); }
    ftpmessage *nextMessage(const ftpmessage *m) const;
    ftpmessage *messageAt(unsigned i) const { return i < numMessages ? messageList[i].get() : nullptr; }
    void removeMessage(const ftpmessage *m);
    void removeMessageAt(unsigned i);

    void addReadme(ftpmessage *m);
    ftpmessage *firstReadme() const { return readmeAt(0); }
    ftpmessage *nextReadme(const ftpmessage *m) const;
    ftpmessage *readmeAt(unsigned i) const { return i < numReadmes ? readmeList[i].get() : nullptr; }
    void removeReadme(const ftpmessage *m);
    void removeReadmeAt(unsigned i);

    void setAnonymousRoot(const char *s) { setOptional(anonymousRoot, s); }
    void setGuestRoot(const char *s) { setOptional(guestRoot, s); }
    void setPasswd(const char *s) { setOptional(passwdFile, s); }
    void setShadow(const char *s) { setOptional(shadowFile, s); }

    // The model takes the rule over in every case; when the table already
    // holds maxUploads rules the rule is destroyed and false returned.
    bool addUpload(ftpupload *u);
    ftpupload *firstUpload() const { return uploadAt(0); }
    ftpupload *nextUpload(const ftpupload *u) const;
    ftpupload *uploadAt(int i) const { return i >= 0 && i < numUploads ? uploadTable[i].get() : nullptr; }
    int uploadCount() const { return numUploads; }
    void removeUploadAt(int i);
    void removeUpload(const ftpupload *u);

    ftpstr anonymousRoot;
    ftpstr guestRoot;
    ftpstr passwdFile;
    ftpstr shadowFile;
    uint32_t numClasses = 0;
    std::vector<std::unique_ptr<ftpclass>> classList;
    ftpstrlist noretrieveList;
    long long loginFails = 5;
    bool privateEnabled = false;
    uint16_t chmodMask = KIND_ALL;
    uint16_t deleteMask = KIND_ALL;
    uint16_t overwriteMask = KIND_ALL;
    uint16_t renameMask = KIND_ALL;
    uint16_t umaskMask = KIND_ALL;
    uint16_t passwdCheck = PASSWD_NONE;
    ftpstr banner;
    ftpstr hostname;
    ftpstr email;
    std::vector<std::unique_ptr<ftpmessage>> messageList;
    std::vector<std::unique_ptr<ftpmessage>> readmeList;
    uint32_t numMessages = 0;
    uint32_t numReadmes = 0;
    bool showMessagesAlways = false;
    bool showReadmesAlways = false;
    uint16_t logCommands = 0;
    uint16_t logTransfers = 0;  // inbound kinds in bits 0-2, outbound kinds in bits 3-5
    uint16_t logSecurity = 0;
    bool logSyslog = false;
    bool mailOnUpload = false;
    ftpstr mailFrom;
    ftpstr mailServer;
    ftpstrlist incmailList;
    long long ulDlRate = 0;
    uint16_t ulDlRateKind = SCOPE_OFF;
    long long limitTime = 0;
    uint16_t limitTimeKind = SCOPE_OFF;
    long long limitUpload = 0;
    uint16_t limitUploadKind = SCOPE_OFF;
    long long limitDownload = 0;
    uint16_t limitDownloadKind = SCOPE_OFF;
    ftpstrlist dlFreeList;
    ftpstrlist dlFreeDirList;
    int32_t numUploads = 0;
    std::vector<std::unique_ptr<ftpupload>> uploadTable;
    // Upload rules the last load found beyond the table's bound and left out.
    int32_t droppedUploads = 0;

private:
    static void setOptional(ftpstr &field, const char *s) { field = (s && *s) ? s : nullptr; }

    // Why the model cannot be written: names the first value that holds a
    // line break, a value read as one word that is empty or holds a blank,
    // or a class without a kind of user; empty when the model can be written.
    std::string valueError() const;

    std::string error_;
};

#endif
