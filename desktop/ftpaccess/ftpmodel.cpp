// The access-file model: records, their lists and the one-line texts under
// which the editor's tabs list limits, messages and upload rules.
#include "ftpaccess.h"
#include "ftptext.h"

#include <algorithm>
#include <cstring>

namespace {

// The editor's list boxes never showed more than these many characters.
constexpr size_t limitTextMax = 127;
constexpr size_t ruleTextMax = 1023;

// Growing arrays start with room for 50 records; each time the count
// reaches a multiple of 50 there is room for at least 50 more. The room
// doubles rather than grows by 50, so that a file with thousands of
// classes or rules is not copied over again every 50 appends.
constexpr size_t growthStep = 50;

// The list takes ownership of item, and count is kept equal to the list's size because the model
// exposes it as a public field.
template <class T>
void appendGrowing(std::vector<std::unique_ptr<T>> &list, uint32_t &count, T *item) {
    if (list.capacity() == 0)
        list.reserve(growthStep);
    list.emplace_back(item);
    count = static_cast<uint32_t>(list.size());
    // With room for 50, the 50th append reserves max(100, 100) = 100, the 100th max(150, 200) =
    // 200. The 150th reserves nothing, as 200 is not less than 150 + 50.
    if (list.size() % growthStep == 0 && list.capacity() < list.size() + growthStep)
        list.reserve(std::max(list.size() + growthStep, 2 * list.capacity()));
}

// Finds item by address and returns null when it is the last entry or not in the list. A removed
// entry is no longer found, so a loop that removes while walking must fetch the next entry first.
template <class T>
T *entryAfter(const std::vector<std::unique_ptr<T>> &list, const T *item) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].get() == item)
            return i + 1 < list.size() ? list[i + 1].get() : nullptr;
    return nullptr;
}

template <class T>
void eraseAt(std::vector<std::unique_ptr<T>> &list, uint32_t &count, size_t index) {
    if (index >= list.size())
        return;
    // Erasing destroys the record and moves later ones down by one index. Pointers to the other
    // records stay valid, since the list moves only their owners.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    count = static_cast<uint32_t>(list.size());
}

template <class T>
void eraseEntry(std::vector<std::unique_ptr<T>> &list, uint32_t &count, const T *item) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].get() == item) {
            // item points to freed memory after this call, so the search must stop here.
            eraseAt(list, count, i);
            return;
        }
}

// A null name equals only another null, not "", and the comparison respects case.
bool sameName(const char *a, const char *b) {
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

std::string cut(std::string s, size_t max) {
    if (s.size() > max)
        s.resize(max);
    return s;
}

} // namespace

void ftpstr::assign(const char *s) {
    if (!s) {
        p_.reset();
        return;
    }
    // Copy before releasing: s may point into the old value.
    size_t n = std::strlen(s);
    // Null and "" stay distinct: "" gets a one-byte copy, so isNull() is false while isEmpty() is
    // true. If the allocation throws, the old value is still in place.
    std::unique_ptr<char[]> copy(new char[n + 1]);
    std::memcpy(copy.get(), s, n + 1);
    p_ = std::move(copy);
}

void ftpstrlist::remove(unsigned index) {
    if (index < items_.size())
        items_.erase(items_.begin() + index);
}

const char *containsNoCase(const char *text, const char *word) {
    if (!text || !word)
        return nullptr;
    size_t n = std::strlen(text), m = std::strlen(word);
    if (m > n)
        return nullptr;
    // For "MoFr" and "fr", i runs from 0 to at most 2 and the result is text + 2. An empty word
    // matches at the start of text. The result points into text and lives no longer than it does.
    for (size_t i = 0; i + m <= n; i++) {
        size_t j = 0;
        while (j < m && asciiLower(text[i + j]) == asciiLower(word[j]))
            j++;
        if (j == m)
            return text + i;
    }
    return nullptr;
}

// ---- ftplimit

void ftplimit::append(ftplimit *limit) {
    // Only the last link changes, so a limit that already heads a chain brings its followers
    // along; addLimit() needs this for a line with several times pieces. Appending a limit that is
    // already in this chain would close it into a loop.
    ftplimit *last = this;
    while (last->next)
        last = last->next;
    last->next = limit;
}

void ftplimit::deleteChain(ftplimit *head) {
    while (head) {
        // The link has to be read before the delete frees the limit that holds it.
        ftplimit *after = head->next;
        delete head;
        head = after;
    }
}

std::string ftplimit::text() const {
    std::string t;
    for (const auto &d : ftpDayNames)
        if (dayBits & d.bit)
            t += d.name;
    if (hours)
        t += hours.get();
    // Any negative count is shown as no limit, while 0 is shown as ":0". Cutting shortens only
    // this text, never the stored fields.
    if (maxUsers < 0)
        t += ": no limit";
    else
        t += ":" + std::to_string(maxUsers);
    return cut(std::move(t), limitTextMax);
}

// ---- ftpclass

ftpclass::~ftpclass() { ftplimit::deleteChain(limitHead); }

// The class owns the limit from here on and frees it in its destructor or in removeLimit().
void ftpclass::addLimit(ftplimit *limit) {
    if (!limit)
        return;
    if (!limitHead)
        limitHead = limit;
    else
        limitHead->append(limit);
}

void ftpclass::removeLimit(ftplimit *limit) {
    // link addresses the pointer that leads to the current limit, either limitHead or some next
    // field, so removing the first limit needs no special case. Followers stay in the chain, and a
    // limit that is not in it is neither unlinked nor deleted.
    for (ftplimit **link = &limitHead; *link; link = &(*link)->next)
        if (*link == limit) {
            *link = limit->next;
            delete limit;
            return;
        }
}

ftplimit *ftpclass::nextLimit(const ftplimit *limit) const {
    // Null asks for the first limit, and null comes back after the last, so a walk starts and ends
    // with null.
    if (!limit)
        return limitHead;
    for (ftplimit *l = limitHead; l; l = l->next)
        if (l == limit)
            return l->next;
    return nullptr;
}

// ---- ftpmessage

ftpmessage::ftpmessage(bool readme, bool login, const char *f, const char *dir, const char *cls)
    : isReadme(readme), atLogin(login), file(f), directory(dir), classes(cls) {
    // A lone "/" names the root directory and must survive a round trip;
    // any other trailing '/' is dropped so that globs compare alike.
    if (dir) {
        // "/pub/" is stored as "/pub". Only one slash is dropped, so "/pub//" becomes "/pub/".
        size_t n = std::strlen(dir);
        if (n > 1 && dir[n - 1] == '/')
            directory = std::string(dir, n - 1).c_str();
    }
    if (cls) {
        // Tabs become blanks, so the stored list uses one kind of separator. With a null cls the
        // field stays null, which text() shows as a rule without classes.
        std::string c(cls);
        std::replace(c.begin(), c.end(), '\t', ' ');
        classes = c.c_str();
    }
}

std::string ftpmessage::text() const {
    std::string t = orEmpty(file);
    t += " (";
    if (atLogin)
        t += "login";
    else
        t += std::string("cwd:") + orEmpty(directory);
    t += ")";
    if (classes)
        t += std::string(" [") + classes.get() + "]";
    return cut(std::move(t), ruleTextMax);
}

// ---- ftpupload

std::string ftpupload::text() const {
    std::string t = std::string(orEmpty(root)) + " " + orEmpty(directory) + ": ";
    if (permit) {
        t += "yes";
        // The group is shown only behind an owner; a group alone leaves just "yes".
        if (owner) {
            t += std::string(" ") + owner.get();
            if (group)
                t += std::string(".") + group.get();
        }
    } else {
        t += "no";
    }
    return cut(std::move(t), ruleTextMax);
}

// ---- ftpaccess

ftpaccess::ftpaccess(const char *fileName) {
    // The result of load() is dropped here, so a caller that must know whether it worked should
    // build an empty model and call load() itself.
    if (fileName)
        load(fileName);
}

ftpaccess::~ftpaccess() { clear(); }

// These values repeat the member initialisers in the header, so a new field has to be reset here
// too or it survives from the old model. Pointers to classes, limits and rules handed out earlier
// are dangling afterwards, while error_ is kept.
void ftpaccess::clear() {
    anonymousRoot = guestRoot = passwdFile = shadowFile = nullptr;
    classList.clear();
    // Once the room is given back, the next append finds capacity 0 and reserves its starting size
    // again. shrink_to_fit is only a request; room that stays is simply used again.
    classList.shrink_to_fit();
    numClasses = 0;
    noretrieveList.clear();
    loginFails = 5;
    privateEnabled = false;
    chmodMask = deleteMask = overwriteMask = renameMask = umaskMask = KIND_ALL;
    passwdCheck = PASSWD_NONE;
    banner = hostname = email = nullptr;
    messageList.clear();
    messageList.shrink_to_fit();
    readmeList.clear();
    readmeList.shrink_to_fit();
    numMessages = numReadmes = 0;
    showMessagesAlways = showReadmesAlways = false;
    logCommands = logTransfers = logSecurity = 0;
    logSyslog = false;
    mailOnUpload = false;
    mailFrom = mailServer = nullptr;
    incmailList.clear();
    ulDlRate = 0;
    ulDlRateKind = limitTimeKind = limitUploadKind = limitDownloadKind = SCOPE_OFF;
    limitTime = limitUpload = limitDownload = 0;
    dlFreeList.clear();
    dlFreeDirList.clear();
    uploadTable.clear();
    uploadTable.shrink_to_fit();
    numUploads = 0;
    droppedUploads = 0;
}

void ftpaccess::addClass(ftpclass *c) {
    if (c)
        appendGrowing(classList, numClasses, c);
}

void ftpaccess::removeClass(const char *name) {
    // Every class of this name goes, along with its limits, whereas findClass() returns only the
    // first match.
    auto gone = std::remove_if(classList.begin(), classList.end(),
                               [name](const std::unique_ptr<ftpclass> &c) { return sameName(c->name(), name); });
    classList.erase(gone, classList.end());
    numClasses = static_cast<uint32_t>(classList.size());
}

ftpclass *ftpaccess::nextClass(const ftpclass *c) const {
    // Null starts the walk here. nextMessage(), nextReadme() and nextUpload() pass their argument
    // straight to entryAfter(), so their walks start with the matching first call.
    if (!c)
        return classList.empty() ? nullptr : classList.front().get();
    return entryAfter(classList, c);
}

ftpclass *ftpaccess::findClass(const char *name) const {
    for (const auto &c : classList)
        if (sameName(c->name(), name))
            return c.get();
    return nullptr;
}

void ftpaccess::addMessage(ftpmessage *m) {
    if (m)
        appendGrowing(messageList, numMessages, m);
}
ftpmessage *ftpaccess::nextMessage(const ftpmessage *m) const { return entryAfter(messageList, m); }
void ftpaccess::removeMessage(const ftpmessage *m) { eraseEntry(messageList, numMessages, m); }
void ftpaccess::removeMessageAt(unsigned i) { eraseAt(messageList, numMessages, i); }

void ftpaccess::addReadme(ftpmessage *m) {
    if (m)
        appendGrowing(readmeList, numReadmes, m);
}
ftpmessage *ftpaccess::nextReadme(const ftpmessage *m) const { return entryAfter(readmeList, m); }
void ftpaccess::removeReadme(const ftpmessage *m) { eraseEntry(readmeList, numReadmes, m); }
void ftpaccess::removeReadmeAt(unsigned i) { eraseAt(readmeList, numReadmes, i); }

bool ftpaccess::addUpload(ftpupload *u) {
    // Taking ownership before the checks means that each early return destroys the rule.
    std::unique_ptr<ftpupload> rule(u);
    if (!rule || numUploads >= maxUploads)
        return false;
    // Reserving the whole bound once means that the table need not be moved as it fills. The
    // 1024th rule is still taken, the 1025th refused.
    if (uploadTable.capacity() == 0)
        uploadTable.reserve(maxUploads);
    uploadTable.push_back(std::move(rule));
    numUploads = static_cast<int32_t>(uploadTable.size());
    return true;
}

ftpupload *ftpaccess::nextUpload(const ftpupload *u) const { return entryAfter(uploadTable, u); }

void ftpaccess::removeUploadAt(int i) {
    if (i < 0)
        return;
    // eraseAt() updates an unsigned count by reference while numUploads is signed, so the count
    // goes through a local. An index past the end leaves both the table and the count as they
    // were.
    uint32_t count = static_cast<uint32_t>(numUploads);
    eraseAt(uploadTable, count, static_cast<size_t>(i));
    numUploads = static_cast<int32_t>(count);
}

void ftpaccess::removeUpload(const ftpupload *u) {
    // The same detour through an unsigned count as in removeUploadAt(). A rule that is not in the
    // table changes nothing; one that is gets destroyed, so u must not be used afterwards.
    uint32_t count = static_cast<uint32_t>(numUploads);
    eraseEntry(uploadTable, count, u);
    numUploads = static_cast<int32_t>(count);
}
