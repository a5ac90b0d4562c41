// pakvane: installs or upgrades package files and package URLs as one
// upgrade transaction, with a progress window. The main thread is the
// worker; the GUI thread owns the windows.
#include "handoff_gtk.h"
#include "settings.h"
#include "standard_descriptors.h"
#include "support.h"
#include "transaction.h"
#include "window.h"

#include <rpm/rpmlib.h>
#include <rpm/rpmlog.h>
#include <rpm/rpmmacro.h>
#include <rpm/rpmts.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

enum class DbAccess { Writable, NeedsRights, Failed };

// Opening the database for writing no longer fails for a user without
// rights, so the test is whether a write transaction can begin (it takes
// the library's transaction lock and writes nothing) and whether the
// database directory is writable.
DbAccess openDatabaseForWriting(rpmts ts)
{
    int mask = rpmlogSetMask(RPMLOG_UPTO(RPMLOG_CRIT));
    rpmtxn txn = rpmtxnBegin(ts, RPMTXN_WRITE);
    rpmlogSetMask(mask);
    char *dbpath = rpmGenPath(rpmtsRootDir(ts), "%{_dbpath}", nullptr);
    bool dirWritable = access(dbpath, W_OK) == 0 || (errno != EACCES && errno != EPERM && errno != EROFS);
    free(dbpath);
    if (!txn || !dirWritable) {
        rpmtxnEnd(txn);
        return DbAccess::NeedsRights;
    }
    int rc = rpmtsOpenDB(ts, O_RDWR);
    rpmtxnEnd(txn);
    return rc == 0 ? DbAccess::Writable : DbAccess::Failed;
}

[[noreturn]] void reexecAsSuperuser(int argc, char **argv)
{
    std::string elevix = elevix_path();
    // Already the superuser: running ourselves again would only come back
    // here, for ever.
    if (geteuid() != 0) {
        std::vector<char *> args;
        args.push_back(const_cast<char *>(elevix.c_str()));
        for (int i = 0; i < argc; i++)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        fflush(nullptr);
        execv(elevix.c_str(), args.data());
    }
    fprintf(stderr, _("pakvane error: you must be superuser!\n"));
    exit(254);
}

} // namespace

int main(int argc, char **argv)
{
    qn::keepStandardDescriptors(1);
    initlocale("pakvane");
    if (rpmReadConfigFiles(nullptr, nullptr) != 0) {
        fprintf(stderr, "pakvane: %s\n", _("cannot read the package library's configuration"));
        return 1;
    }
    rpmts ts = rpmtsCreate();
    switch (openDatabaseForWriting(ts)) {
    case DbAccess::Writable:
        break;
    case DbAccess::NeedsRights:
        reexecAsSuperuser(argc, argv);
    case DbAccess::Failed:
        fprintf(stderr, "pakvane: %s\n", _("cannot open the package database"));
        rpmtsFree(ts);
        return 1;
    }

    init_gtk(&argc, &argv, gtk_rpm_install);
    if (argc < 2) {
        fprintf(stderr, _("usage: pakvane <rpms>\n"));
        set_quit(1);
        wait_gtk();
        rpmtsFree(ts);
        return 1;
    }
    install_packages(ts, argc - 1, argv + 1);
    wait_gtk();
    rpmtsFree(ts);
    return get_quit() >= 1 ? 1 : 0;
}
