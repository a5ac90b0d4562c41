// Database look-ups for freshlane through librpm's iterators. Headers from
// an iterator live only until its next step, so what is needed is copied
// out before any other look-up starts.
#include "deps.h"

#include "support.h"

#include <rpm/header.h>
#include <rpm/rpmdb.h>
#include <rpm/rpmtd.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>

Database::Database() : ts_(rpmtsCreate())
{
    rpmtsOpenDB(ts_, O_RDONLY);
}

Database::~Database()
{
    rpmtsFree(ts_);
}

namespace {

// Calls visit for every installed header that the index maps `key` to;
// visit returns false to stop. False when there was none.
bool eachHeader(const Database &db, rpmDbiTagVal index, const std::string &key,
                const std::function<bool(Header)> &visit)
{
    // A key length of 0 makes librpm measure the key as a C string.
    rpmdbMatchIterator mi = rpmtsInitIterator(db.ts(), index, key.c_str(), 0);
    if (!mi)
        return false;
    bool any = false;
    while (Header h = rpmdbNextIterator(mi)) {
        any = true;
        if (!visit(h))
            break;
    }
    // Reached after an early stop as well as after the last header. The headers handed to visit
    // belong to the iterator, so none may be used past this point.
    rpmdbFreeIterator(mi);
    return any;
}

std::vector<std::string> namesOf(const Database &db, rpmDbiTagVal index, const std::string &key)
{
    std::vector<std::string> names;
    eachHeader(db, index, key, [&](Header h) {
        names.push_back(get_name(h));
        return true;
    });
    return names;
}

std::vector<std::string> requirements(Header h)
{
    std::vector<std::string> list;
    rpmtd td = rpmtdNew();
    // With HEADERGET_MINMEM the strings may point into the header's own memory, so each is copied
    // into the list while h is still valid. A header without requirements gives an empty list.
    if (headerGet(h, RPMTAG_REQUIRENAME, td, HEADERGET_MINMEM))
        while (const char *r = rpmtdNextString(td))
            list.push_back(r);
    // The data goes first: rpmtdFree releases only the container and would leak what it holds.
    rpmtdFreeData(td);
    rpmtdFree(td);
    return list;
}

} // namespace

std::string get_name(Header h)
{
    const char *n = headerGetString(h, RPMTAG_NAME);
    return n ? n : "";
}

std::string getsummary_rpmdb(const Database &db, const std::string &name)
{
    std::string summary;
    eachHeader(db, RPMDBI_NAME, name, [&](Header h) {
        const char *s = headerGetString(h, RPMTAG_SUMMARY);
        // A package without a summary gives "", the same as no package at all. Returning false
        // ends the walk at the first header.
        summary = s ? s : "";
        return false;
    });
    return summary;
}

std::vector<std::string> get_whatcontains(const Database &db, const std::string &file)
{
    return namesOf(db, RPMDBI_INSTFILENAMES, file);
}

bool get_whatprovides(const Database &db, const std::string &provide, std::vector<std::string> *names)
{
    *names = namesOf(db, RPMDBI_PROVIDENAME, provide);
    return !names->empty();
}

void mark_matching_updates(const std::vector<Update> &updates, const std::string &text, std::vector<char> *marks)
{
    // An empty text would be contained in every name.
    if (text.empty())
        return;
    for (size_t i = 0; i < updates.size(); i++)
        if (updates[i].file.find(text) != std::string::npos)
            (*marks)[i] = 1;
}

void get_deps_for_one(const Database &db, const std::string &name, const std::vector<Update> &updates,
                      std::vector<char> *marks)
{
    // Several versions of one package can be installed, so there is one list per header.
    std::vector<std::vector<std::string>> requires;
    eachHeader(db, RPMDBI_NAME, name, [&](Header h) {
        requires.push_back(requirements(h));
        return true;
    });
    for (const auto &list : requires) {
        for (const auto &r : list) {
            std::vector<std::string> providers;
            // The leading slash is tested first, so "/usr/lib/libx.so" is looked up as a file,
            // while "libx.so.1" is looked up as a provide.
            if (!r.empty() && r[0] == '/') {
                providers = get_whatcontains(db, r);
            } else if (r.find(".so") != std::string::npos) {
                if (!get_whatprovides(db, r, &providers))
                    fprintf(stderr, _("warning: failed dependencie %s\n"), r.c_str());
            }
            // A plain name such as "qnlib" is not looked up at all, so it arrives here with no
            // providers and is matched by its own text: it marks "qnlib-2.0-1.noarch.rpm".
            if (providers.empty())
                mark_matching_updates(updates, r, marks);
            for (const auto &p : providers)
                mark_matching_updates(updates, p, marks);
        }
    }
}

std::vector<char> get_deps(const std::vector<Update> &updates, const std::vector<char> &selection)
{
    // One mark per update, because mark_matching_updates indexes the marks by the update's
    // position without a range check. Marks only accumulate, and a selected update is not marked
    // unless some requirement leads to it.
    std::vector<char> marks(updates.size(), 0);
    Database db;
    for (size_t i = 0; i < updates.size(); i++)
        if (i < selection.size() && selection[i])
            get_deps_for_one(db, updates[i].name, updates, &marks);
    return marks;
}
