// The worker: fetch, read, check, order and run one upgrade transaction,
// reporting every problem through the GUI thread's windows.
#include "transaction.h"

#include "fetch.h"
#include "handoff.h"
#include "progress.h"
#include "settings.h"
#include "support.h"

#include <rpm/header.h>
#include <rpm/rpmcrypto.h>
#include <rpm/rpmpgp.h>
#include <rpm/rpmdb.h>
#include <rpm/rpmds.h>
#include <rpm/rpmio.h>
#include <rpm/rpmlib.h>
#include <rpm/rpmps.h>
#include <rpm/rpmtag.h>
#include <rpm/rpmtd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

// A package added to the transaction; its address is the package key.
struct PackageFile {
    std::string path;
    // Handed to open_package_file at both opens, so that the check and the run treat the path
    // alike.
    bool fetched = false;
    // Device and inode of the file addPackage checked; install_notify compares them when the
    // library asks for the file again.
    dev_t dev = 0;
    ino_t ino = 0;
    // Set only once the package is in the transaction, and then it owns a reference. Null marks a
    // package that was refused but still sits in the deque, so loops over packages test it.
    Header header = nullptr;
};

std::deque<PackageFile> packages; // stable addresses: rpm keeps the keys
// The divisor of the overall bar. Refused packages are not counted, so this can be less than
// packages.size().
int packagesAdded = 0;
int packagesStarted = 0;

void skipWindow(const char *message, const std::string &path)
{
    std::string base = base_name(path);
    _gtk_error(message, base.c_str(), _("Skip"));
}

// Whether the payload matches the digest its header records. Packages
// without one, and a library configured not to check payloads, pass: the
// library's own checks at run time still apply to them.
bool payloadIntact(rpmts ts, FD_t fd, Header h)
{
    if (rpmtsVSFlags(ts) & RPMVSF_NOPAYLOAD)
        return true;
    rpmtd td = rpmtdNew();
    bool have = headerGet(h, RPMTAG_PAYLOADDIGEST, td, HEADERGET_MINMEM);
    std::string expected = have && rpmtdGetString(td) ? rpmtdGetString(td) : "";
    rpmtdFree(td);
    if (expected.empty())
        return true;
    // The tag reads as 0 when the header names no algorithm; SHA-256 is then assumed.
    auto algo = static_cast<int>(headerGetNumber(h, RPMTAG_PAYLOADDIGESTALGO));
    DIGEST_CTX ctx = rpmDigestInit(algo ? algo : PGPHASHALGO_SHA256, RPMDIGEST_NONE);
    if (!ctx)
        return true;
    // fd must stand just past the header, where rpmReadPackageFile leaves it. The digest covers
    // the payload as stored, so the bytes are read without decompressing them.
    std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    ssize_t n;
    while ((n = Fread(buffer.get(), 1, 64 * 1024, fd)) > 0)
        rpmDigestUpdate(ctx, buffer.get(), static_cast<size_t>(n));
    bool readFailed = n < 0 || Ferror(fd);
    void *digest = nullptr;
    // The last argument asks for hex text, the form the header holds. This call also frees the
    // context, so it runs even after a failed read; the digest is ours to free.
    rpmDigestFinal(ctx, &digest, nullptr, 1);
    bool ok = !readFailed && digest && expected == static_cast<const char *>(digest);
    free(digest);
    return ok;
}

enum class ReadResult { Added, CannotOpen, Corrupted, CannotInstall };

// The package must already be at its final address, because that address becomes the transaction's
// key. The order of the checks matters: payloadIntact reads on from where the header ended, and
// nothing joins the transaction before both checks pass.
ReadResult addPackage(rpmts ts, PackageFile &pkg)
{
    struct stat st;
    int raw = open_package_file(pkg.path, pkg.fetched, &st);
    if (raw < 0)
        return ReadResult::CannotOpen;
    pkg.dev = st.st_dev;
    pkg.ino = st.st_ino;
    FD_t fd = fdDup(raw);
    // fdDup works on a duplicate of the descriptor, so this one is closed whether or not that
    // succeeded.
    close(raw);
    if (!fd)
        return ReadResult::CannotOpen;
    Header h = nullptr;
    rpmRC rc = rpmReadPackageFile(ts, fd, pkg.path.c_str(), &h);
    ReadResult result = ReadResult::Added;
    // A key that is missing or not trusted is the library's policy to
    // enforce at run time, as it is configured; damage is refused here.
    if (rc != RPMRC_OK && rc != RPMRC_NOKEY && rc != RPMRC_NOTTRUSTED)
        result = ReadResult::Corrupted;
    else if (!payloadIntact(ts, fd, h))
        result = ReadResult::Corrupted;
    else if (headerIsSource(h) ||
             rpmtsAddInstallElement(ts, h, &pkg, 1, nullptr) != 0)
        result = ReadResult::CannotInstall;
    Fclose(fd);
    // The reference from reading is kept for messages and for a forced rebuild of the set;
    // otherwise it is dropped here, and headerFree accepts null.
    if (result == ReadResult::Added)
        pkg.header = h;
    else
        headerFree(h);
    return result;
}

// A header's text, "" where the header lacks it.
std::string headerText(Header h, rpmTagVal tag)
{
    const char *text = headerGetString(h, tag);
    return text ? text : "";
}

// Finds the dependency in the header by its text, to split it into parts. For dep "libfoo >= 1.2"
// the entry "R libfoo >= 1.2" matches, giving "libfoo", "1.2" and flags 4 + 8 = 12. Without a
// match the caller's full text stays in needsName with no flags, and is printed as it is.
void fillConflictFromHeader(DepConflict &c, Header h, rpmTagVal tag, const std::string &dep)
{
    c.byName = headerText(h, RPMTAG_NAME);
    c.byVersion = headerText(h, RPMTAG_VERSION);
    c.byRelease = headerText(h, RPMTAG_RELEASE);
    rpmds ds = rpmdsInit(rpmdsNew(h, tag, 0));
    while (rpmdsNext(ds) >= 0) {
        const char *dnevr = rpmdsDNEVR(ds);
        // DNEVR starts with a sense letter and a blank ("R name >= 1.0").
        if (dnevr && strlen(dnevr) > 2 && dep == dnevr + 2) {
            c.needsName = rpmdsN(ds);
            c.needsVersion = rpmdsEVR(ds) ? rpmdsEVR(ds) : "";
            // The DEP_ values equal rpm's own sense bits, so masking is enough; the other sense
            // bits are dropped. A dependency without a version ends with 0.
            c.needsFlags = rpmdsFlags(ds) & (DEP_LESS | DEP_GREATER | DEP_EQUAL);
            break;
        }
    }
    rpmdsFree(ds);
}

// The header of the package that has the dependency (its name, version and
// arch): one of ours, or an installed one found in the database.
Header headerByLabel(rpmts ts, const char *nevra, Header *owned)
{
    for (const auto &pkg : packages) {
        if (!pkg.header)
            continue;
        char *label = headerGetAsString(pkg.header, RPMTAG_NEVRA);
        bool same = label && strcmp(label, nevra) == 0;
        free(label);
        if (same)
            return pkg.header;
    }
    rpmdbMatchIterator mi = rpmtsInitIterator(ts, RPMDBI_LABEL, nevra, 0);
    Header h = mi ? rpmdbNextIterator(mi) : nullptr;
    // The iterator owns the header it returns, so a reference is taken before the iterator is
    // freed.
    if (h)
        *owned = headerLink(h);
    rpmdbFreeIterator(mi);
    return *owned;
}

std::vector<std::string> problemLines(rpmts ts)
{
    std::vector<std::string> lines;
    rpmps ps = rpmtsProblems(ts);
    rpmpsi it = rpmpsInitIterator(ps);
    while (rpmProblem p = rpmpsiNext(it)) {
        char *text = rpmProblemString(p);
        if (text)
            lines.emplace_back(text);
        free(text);
    }
    rpmpsFreeIterator(it);
    rpmpsFree(ps);
    return lines;
}

void problemsDialog(const std::vector<std::string> &lines, const char *const *buttons, int *answer)
{
    // These pointers borrow from lines, which must outlive the dialog call; a null ends the list.
    std::vector<const char *> texts;
    for (const auto &l : lines)
        texts.push_back(l.c_str());
    texts.push_back(nullptr);
    int a = _gtk_dialog(_("Error..."), texts.data(), buttons);
    if (answer)
        *answer = a;
}

void fail(const char *message)
{
    _gtk_error(message, nullptr, _("Quit"));
    set_quit(1);
}

} // namespace

// The signs are tested in a fixed order, so flags 12 with version "1.2" append " >= 1.2".
void printDepFlags(std::string &buffer, const std::string &version, int flags)
{
    buffer += ' ';
    if (flags & DEP_LESS)
        buffer += '<';
    if (flags & DEP_GREATER)
        buffer += '>';
    if (flags & DEP_EQUAL)
        buffer += '=';
    if (flags & DEP_SERIAL)
        buffer += 'S';
    buffer += ' ';
    buffer += version;
}

std::vector<std::string> conflict_lines(const DepConflict *conflicts, int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; i++) {
        const DepConflict &c = conflicts[i];
        std::string line = c.needsName;
        if (c.needsFlags & (DEP_LESS | DEP_GREATER | DEP_EQUAL | DEP_SERIAL))
            printDepFlags(line, c.needsVersion, c.needsFlags);
        line += c.sense == DepConflict::Conflicts ? " conflicts with " : " is needed by ";
        line += c.byName;
        // Both are empty when the owner's header was not found; byName then holds the whole label
        // and needs nothing added.
        if (!c.byVersion.empty() || !c.byRelease.empty())
            line += "-" + c.byVersion + "-" + c.byRelease;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<DepConflict> dependency_conflicts(rpmts ts)
{
    std::vector<DepConflict> out;
    rpmps ps = rpmtsProblems(ts);
    rpmpsi it = rpmpsInitIterator(ps);
    while (rpmProblem p = rpmpsiNext(it)) {
        rpmTagVal tag;
        DepConflict c;
        switch (rpmProblemGetType(p)) {
        case RPMPROB_REQUIRES:
            tag = RPMTAG_REQUIRENAME;
            c.sense = DepConflict::Requires;
            break;
        case RPMPROB_CONFLICT:
            tag = RPMTAG_CONFLICTNAME;
            c.sense = DepConflict::Conflicts;
            break;
        case RPMPROB_OBSOLETES:
            tag = RPMTAG_OBSOLETENAME;
            c.sense = DepConflict::Conflicts;
            break;
        // Other kinds of problem are no dependency question; this continue moves the loop to the
        // next problem.
        default:
            continue;
        }
        // The library gives the dependency as the problem's text and the
        // package that has it as the related package; the problem's own
        // package is the one whose install or removal caused it.
        const char *dep = rpmProblemGetStr(p);
        // Falls back to the problem's own package when no related one is given.
        const char *owner = rpmProblemGetAltNEVR(p) ? rpmProblemGetAltNEVR(p) : rpmProblemGetPkgNEVR(p);
        c.needsName = dep ? dep : "";
        Header owned = nullptr;
        if (Header h = owner ? headerByLabel(ts, owner, &owned) : nullptr)
            fillConflictFromHeader(c, h, tag, c.needsName);
        else if (owner)
            c.byName = owner;
        headerFree(owned);
        out.push_back(std::move(c));
    }
    rpmpsFreeIterator(it);
    rpmpsFree(ps);
    return out;
}

void *install_notify(const void *, rpmCallbackType what, rpm_loff_t amount, rpm_loff_t total,
                     fnpyKey key, rpmCallbackData)
{
    int q = get_quit();
    if (q != 0) {
        // Cancel: leave at once, as the user asked, mid-transaction.
        fflush(nullptr);
        // _exit runs no destructors or exit handlers and flushes no stdio buffers, hence the
        // fflush before it. A positive quit gives status 1, a negative one 0.
        _exit(q > 0 ? 1 : 0);
    }
    auto *pkg = static_cast<PackageFile *>(const_cast<void *>(key));
    // Kept between callbacks: the library reads from the handle after the open callback returns,
    // and the close callback releases it.
    static FD_t openFile = nullptr;
    switch (what) {
    case RPMCALLBACK_INST_PROGRESS: {
        double p = total ? static_cast<double>(amount) / static_cast<double>(total) : 0;
        // Packages before the current one count as whole. With 4 packages, the second half done:
        // (0.5 + 2 - 1) / 4 = 0.375.
        set_progress(p, -1, (p + packagesStarted - 1) / packagesAdded);
        break;
    }
    case RPMCALLBACK_INST_START:
        set_labels(_("Installing:"), pkg ? base_name(pkg->path) : "");
        packagesStarted++;
        set_progress(0, -1, -1);
        break;
    case RPMCALLBACK_INST_OPEN_FILE: {
        if (!pkg)
            return nullptr;
        // The same file that was checked, not whatever took its name since.
        struct stat st;
        int raw = open_package_file(pkg->path, pkg->fetched, &st);
        if (raw < 0)
            return nullptr;
        // A null return gives the library no file to install from, so a replaced file is not
        // installed.
        if (st.st_dev != pkg->dev || st.st_ino != pkg->ino) {
            close(raw);
            return nullptr;
        }
        openFile = fdDup(raw);
        close(raw);
        return openFile;
    }
    case RPMCALLBACK_INST_CLOSE_FILE:
        if (openFile)
            Fclose(openFile);
        openFile = nullptr;
        break;
    default:
        break;
    }
    return nullptr;
}

void install_packages(rpmts ts, int count, char **argv)
{
    // The transaction holds its own references to the headers.
    struct ReleaseHeaders {
        // Runs at every return below, early ones included. headerFree returns null, which also
        // clears the field.
        ~ReleaseHeaders()
        {
            for (auto &pkg : packages)
                pkg.header = headerFree(pkg.header);
        }
    } releaseHeaders;
    // One slot per argument: a local path, the path of a fetched file, or empty when there is
    // nothing to install.
    std::vector<std::string> slots(argv, argv + count);
    std::vector<bool> fetched(count, false);

    int urls = 0;
    for (const auto &s : slots)
        urls += is_url(s.c_str());

    int finished = 0;
    for (int i = 0; i < count; i++) {
        if (!is_url(slots[i].c_str()))
            continue;
        std::string url = slots[i];
        std::string base = base_name(url);
        // Emptied before the fetch, so that a failed one leaves a slot the reading loop passes
        // over.
        slots[i].clear();
        set_labels(_("Fetching:"), base);
        FetchOutcome outcome = fetch_url(url, finished, urls);
        if (outcome == FetchOutcome::Cancelled)
            return;
        if (outcome == FetchOutcome::Fetched) {
            finished++;
            set_progress(-1, static_cast<double>(finished) / urls, -1);
            slots[i] = fetch_dir() + "/" + base;
            fetched[i] = true;
        } else if (get_quit() == 0) {
            _gtk_error(_("An error occured while fetching file"), base.c_str(), _("Skip"));
        }
        // Cancel sets quit from the GUI thread, so it is looked at again after each fetch.
        if (get_quit() != 0)
            return;
    }

    set_labels(_("Preparing for install"), "");
    // Failed fetches do not advance the bar: with 2 of 3 fetched it stands at 2/3 until this fills
    // it.
    set_progress(-1, 1, -1);

    for (int i = 0; i < count; i++) {
        if (slots[i].empty())
            continue;
        // Stored before it is read, since addPackage registers the address of the stored element.
        packages.push_back(PackageFile{slots[i], fetched[i]});
        switch (addPackage(ts, packages.back())) {
        case ReadResult::Added:
            packagesAdded++;
            break;
        case ReadResult::CannotOpen:
            skipWindow(_("Can't open package"), slots[i]);
            break;
        case ReadResult::Corrupted:
            skipWindow(_("Package is corrupted"), slots[i]);
            break;
        case ReadResult::CannotInstall:
            skipWindow(_("Package can't be installed"), slots[i]);
            break;
        }
        if (get_quit() != 0)
            return;
    }
    // Each refused package has had its own window by now, so no further message is shown.
    if (packagesAdded == 0) {
        set_quit(1);
        return;
    }

    // Nonzero means the check itself could not be done. Unmet dependencies are left as problems in
    // the transaction and collected next.
    if (rpmtsCheck(ts) != 0) {
        fail(_("Error while checking dependencies :("));
        return;
    }
    std::vector<DepConflict> conflicts = dependency_conflicts(ts);
    if (!conflicts.empty()) {
        const char *buttons[] = {_("Force"), _("Quit"), nullptr};
        int answer = -1;
        problemsDialog(conflict_lines(conflicts.data(), static_cast<int>(conflicts.size())),
                       buttons, &answer);
        // 0 is the index of Force; any other answer, the initial -1 included, ends the run.
        if (answer != 0) {
            set_quit(1);
            return;
        }
        // The library refuses to run elements with dependency problems;
        // forcing is a set built again and not checked.
        rpmtsEmpty(ts);
        // The kept headers and the same keys are used again, so no file is read twice and
        // install_notify still finds its packages.
        for (auto &pkg : packages)
            if (pkg.header)
                rpmtsAddInstallElement(ts, pkg.header, &pkg, 1, nullptr);
    }

    if (rpmtsOrder(ts) != 0) {
        fail(_("Error while checking dependencies :("));
        return;
    }

    // Must be set before the run, as the library gets each package file through this callback.
    rpmtsSetNotifyCallback(ts, install_notify, nullptr);
    // Marks the span in which Cancel has to wait for install_notify to end the process.
    set_transaction_running(true);
    int rc = rpmtsRun(ts, nullptr, RPMPROB_FILTER_NONE);
    set_transaction_running(false);
    if (rc != 0) {
        std::vector<std::string> lines = problemLines(ts);
        // A run can fail without recording a problem; the dialog then still has a line to show.
        if (lines.empty())
            lines.emplace_back(_("Error while installing packages :("));
        const char *buttons[] = {_("Ok"), nullptr};
        problemsDialog(lines, buttons, nullptr);
        set_quit(1);
        return;
    }
    set_quit(-1);
}
