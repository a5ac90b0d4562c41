// insmod: the command line, the order of the loading steps, the module
// search path, and the front end that takes a module missing from disk out
// of the module archive.
#include "loader.h"
#include "modcalls.h"
#include "modloader.h"

#include "i18n/archive.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Loads a module by linking it in user space and handing the result to the kernel. Control enters
// at insmodFrontEnd, which passes a module it can find straight to insmodMain, or first unpacks it
// from the archive into a temporary directory. insmodMain resets the loader state, runs insmodRun
// and turns exhausted memory into an ordinary error. insmodRun does the work on one ModuleImage:
// symbols, parameters and tables must be in place before the size is taken, and the size before
// the kernel can give the base address that relocation needs.
const char *const OPTIONS = "+fkmno:psvVxX";
const char *const MODULE_ARCHIVE = "/modules/modules.cgz";
// With -n no create_module call fills in a base, so relocation uses this fixed address instead.
const uint32_t NO_KERNEL_BASE = 0x12340000;

// Searched from left to right with the first hit winning: the current directory, then directories
// for the running release, then the default ones, then those without a release.
const char *const BUILTIN_MODPATH =
    ".:/linux/modules:/lib/modules/%s/fs:/lib/modules/%s/net:/lib/modules/%s/scsi:"
    "/lib/modules/%s/block:/lib/modules/%s/cdrom:/lib/modules/%s/ipv4:/lib/modules/%s/ipv6:"
    "/lib/modules/%s/misc:/lib/modules/default/fs:/lib/modules/default/net:"
    "/lib/modules/default/scsi:/lib/modules/default/block:/lib/modules/default/cdrom:"
    "/lib/modules/default/ipv4:/lib/modules/default/ipv6:/lib/modules/default/misc:"
    "/lib/modules/fs:/lib/modules/net:/lib/modules/scsi:/lib/modules/block:/lib/modules/cdrom:"
    "/lib/modules/ipv4:/lib/modules/ipv6:/lib/modules/misc";

// A module reserved in the kernel and not yet started: whatever ends the
// load early, an error or running out of memory, deletes it again.
class ReservedModule {
public:
    ReservedModule(const std::string &name, bool armed) : name_(name), armed_(armed) {}
    ~ReservedModule() {
        if (armed_)
            modcalls::delete_module(name_.c_str());
    }
    // Called once the kernel has started the module; from then on the destructor must not delete
    // it.
    void keep() { armed_ = false; }

private:
    std::string name_;
    bool armed_;
};

struct Settings {
    bool force = false;
    bool autoclean = false;
    bool load_map = false;
    bool no_kernel = false;
    bool poll = false;
    bool export_all = true;
    // Empty means that -o was not given and the name is derived from the path.
    std::string module_name;
};

void usage() {
    fputs("Usage:\n"
          "insmod [-fkmopsvVxX] [-o name] module [[sym=value]...]\n"
          "\n"
          "  module     Filename of a loadable kernel module (*.o)\n"
          "  -f         Force loading under wrong kernel version\n"
          "  -k         Make module autoclean-able\n"
          "  -m         Generate load map (so crashes can be traced)\n"
          "  -o name    Set internal modulname to name\n"
          "  -p         Poll mode; check if the module matches the kernel\n"
          "  -s         Report errors via syslog\n"
          "  -v         Verbose output\n"
          "  -V         Show version\n"
          "  -x         do not export externs\n"
          "  -X         do export externs (default)\n"
          "\n",
          stderr);
}

// A path ending in a slash gives an empty string, which the archive front end has to reject.
std::string lastComponent(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Only "foo" is searched for; "foo.o" and "./foo" are taken as paths and opened as they stand.
bool isBareName(const char *name) { return !strchr(name, '/') && !strchr(name, '.'); }

bool isRegularFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path list's "%s" stands for the running release; nothing else in an
// element is a format.
std::string withRelease(const std::string &element, const char *release) {
    std::string result;
    for (size_t i = 0; i < element.size(); i++) {
        // At the last character compare sees just one character, so a trailing "%" is copied as it
        // is. With release 2.2.5, "/lib/modules/%s/net" becomes "/lib/modules/2.2.5/net".
        if (element.compare(i, 2, "%s") == 0) {
            result += release;
            i++;
        } else {
            result += element[i];
        }
    }
    return result;
}

int insmodRun(int argc, char **argv) {
    Settings settings;
    loader_set_prefix("insmod");
    // Zero makes glibc's getopt start afresh, which is needed because the archive front end has
    // already scanned an argument list. The "+" in OPTIONS stops the scan at the module, leaving
    // its parameters unread and in order.
    optind = 0;
    int c;
    while ((c = getopt(argc, argv, OPTIONS)) != -1) {
        switch (c) {
        case 'f': settings.force = true; break;
        case 'k': settings.autoclean = true; break;
        case 'm': settings.load_map = true; break;
        case 'n': settings.no_kernel = true; break;
        case 'o': settings.module_name = optarg; break;
        case 'p': settings.poll = true; break;
        case 's': loader_use_syslog("insmod"); break;
        case 'v': break;
        case 'V': fputs("insmod version 2.1.55\n", stderr); break;
        case 'x': settings.export_all = false; break;
        case 'X': settings.export_all = true; break;
        default: usage(); return 1;
        }
    }
    if (optind >= argc) {
        usage();
        return 1;
    }
    std::string path = argv[optind];
    int paramCount = argc - optind - 1;
    char **params = argv + optind + 1;

    std::string name = settings.module_name;
    if (name.empty()) {
        name = lastComponent(path.c_str());
        // At most one suffix is dropped: "/tmp/foo.o" gives "foo", and "foo.mod.o" gives
        // "foo.mod". The strict size test keeps a file called just ".o" from ending up with an
        // empty name.
        for (const char *suffix : {".o", ".mod"}) {
            size_t n = strlen(suffix);
            if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
                name.resize(name.size() - n);
                break;
            }
        }
    }

    if (isBareName(path.c_str())) {
        std::string found = find_module_file(path.c_str());
        if (found.empty()) {
            loader_error("%s: no module by that name found", path.c_str());
            return 1;
        }
        path = found;
    }

    loader_set_prefix(path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        loader_error("%s: %m", path.c_str());
        return 1;
    }
    std::unique_ptr<ModuleImage> image = image_read_object(fd);
    close(fd);
    if (!image)
        return 1;

    char kernelRelease[33];
    // A return of -1 with text in the buffer means that only the parsing failed; the text can
    // still be compared, so just an empty release is fatal.
    if (running_kernel_release(kernelRelease) == -1 && !kernelRelease[0]) {
        loader_error("uname: %m");
        return 1;
    }
    char moduleRelease[33];
    bool newStyle;
    if (!module_kernel_release(image.get(), moduleRelease, &newStyle))
        return 1;
    if (strncmp(moduleRelease, kernelRelease, 32) != 0) {
        if (!settings.force) {
            loader_error("kernel-module version mismatch\n"
                         "\t%s was compiled for kernel version %s\n"
                         "\twhile this kernel is version %s.",
                         path.c_str(), moduleRelease, kernelRelease);
            return 1;
        }
        loader_info("Warning: kernel-module version mismatch\n"
                    "\t%s was compiled for kernel version %s\n"
                    "\twhile this kernel is version %s\n",
                    path.c_str(), moduleRelease, kernelRelease);
    }

    // Two separate choices steer the rest: newer describes the kernel and picks the symbol, handle
    // and start calls, while newStyle describes the module and picks the parameter parser.
    bool newer = modcalls::query_module(nullptr, modcalls::QM_PROBE, nullptr, 0, nullptr) == 0;
    KernelLists kernel;
    if (!(newer ? kernel_symbols_new(&kernel) : kernel_symbols_old(&kernel)))
        return 1;
    // When just one side uses versioned names, plain comparison would not match them. The routines
    // are replaced before the import so that it already works with them.
    if (kernel.using_versions != module_using_versions(image.get(), newStyle))
        image_set_name_routines(image.get(), compare_ignoring_version, hash_ignoring_version);

    import_kernel_symbols(image.get(), &kernel);
    if (newer)
        make_module_handle_symbol(image.get(), name);
    else
        make_old_module_handle(image.get());
    if (!image_check_undefined(image.get()))
        return 1;
    if (!(newStyle ? params_new(image.get(), paramCount, params)
                   : params_old(image.get(), paramCount, params)))
        return 1;
    create_got(image.get());
    hide_special_symbols(image.get());
    if (newer)
        build_export_table(image.get(), &kernel, settings.export_all);

    // The table-building steps above return nothing that is checked here, so the error count
    // decides whether they went well.
    if (loader_error_count())
        return 1;
    // Poll mode ends here, before the kernel is asked to reserve anything.
    if (settings.poll)
        return 0;

    // The size stays 64 bits wide until it has passed the limit; the casts to 32 bits below rely
    // on that.
    uint64_t size = image_size(image.get());
    if (size > MODULE_SIZE_LIMIT) {
        loader_error("module too large: %llu bytes", static_cast<unsigned long long>(size));
        return 1;
    }
    uint32_t base = NO_KERNEL_BASE;
    if (!settings.no_kernel &&
        modcalls::create_module(name.c_str(), static_cast<uint32_t>(size), &base) != 0) {
        if (errno == ENOMEM)
            loader_error("can't allocate kernel memory for module; needed %lu bytes",
                         static_cast<unsigned long>(size));
        else if (errno == EEXIST)
            loader_error("a module named %s already exists", name.c_str());
        else
            loader_error("create_module: %m");
        return 1;
    }

    // Declared only after create_module has succeeded. Were it set up earlier, an EEXIST failure
    // would delete the module already loaded under that name.
    ReservedModule reserved(name, !settings.no_kernel);
    bool ok = image_relocate(image.get(), base);
    if (ok && !settings.no_kernel)
        ok = newer ? start_module_new(image.get(), name, static_cast<uint32_t>(size),
                                      settings.autoclean)
                   : start_module_old(image.get(), name, static_cast<uint32_t>(size), &kernel,
                                      settings.autoclean, settings.export_all);
    if (!ok || loader_error_count())
        return 1;
    // Disarmed before the map is written, so running out of memory there does not remove a module
    // that is already running.
    reserved.keep();
    if (settings.load_map)
        write_load_map(image.get());
    return 0;
}

}  // namespace

// The buffer is left empty if uname fails; otherwise it holds the release even when the parser
// returns -1.
int running_kernel_release(char buffer[33]) {
    buffer[0] = '\0';
    if (modcalls::uname_release(buffer, 33) != 0) {
        buffer[0] = '\0';
        return -1;
    }
    return parse_kernel_release(buffer);
}

// MODPATH replaces the built-in list rather than adding to it. Each element is tried with the name
// as given and then with ".o", so "foo" in "/lib/modules/misc" tests "/lib/modules/misc/foo"
// before "/lib/modules/misc/foo.o". An empty result means that nothing was found.
std::string find_module_file(const char *name) {
    char release[33];
    running_kernel_release(release);
    const char *modpath = getenv("MODPATH");
    std::string list = modpath ? modpath : BUILTIN_MODPATH;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(':', start);
        std::string element = list.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = withRelease(element, release) + "/" + name;
        if (isRegularFile(candidate))
            return candidate;
        if (isRegularFile(candidate + ".o"))
            return candidate + ".o";
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

int insmodMain(int argc, char **argv) {
    LoaderRunGuard guard;
    loader_reset();
    // Catching here also unwinds insmodRun, so a module reserved but not yet started is deleted
    // before the error is reported.
    try {
        return loader_finish(insmodRun(argc, argv));
    } catch (const std::bad_alloc &) {
        loader_error("Out of memory");
        return 1;
    }
}

int insmodFrontEndWithArchive(int argc, char **argv, const char *archivePath) {
    LoaderRunGuard guard;
    // Only the module argument matters here; insmodMain reads the options.
    optind = 0;
    // Silences getopt for this first scan, so a bad option is not complained about twice.
    opterr = 0;
    while (getopt(argc, argv, OPTIONS) != -1) {
    }
    opterr = 1;
    int at = optind;
    if (at >= argc) {
        fputs("usage: insmod <module>.o [params]\n", stderr);
        return 1;
    }
    const char *path = argv[at];
    if (access(path, R_OK) == 0)
        return insmodMain(argc, argv);
    // The search and the open below can overwrite errno; the saved value lets the error tell why
    // the module the user named could not be read.
    int missing = errno;
    // A bare name is looked for along the module path, as insmod itself does.
    if (isBareName(path) && !find_module_file(path).empty())
        return insmodMain(argc, argv);

    loader_reset();
    loader_set_prefix("insmod");
    std::string member = lastComponent(path);
    int archive = open(archivePath, O_RDONLY | O_CLOEXEC);
    // An empty member, "." or ".." would make the extraction path name the temporary directory
    // itself or its parent.
    if (archive < 0 || member.empty() || member == "." || member == "..") {
        if (archive >= 0)
            close(archive);
        errno = missing;
        loader_error("%s: %m", path);
        return 1;
    }
    // A private directory: nobody else can put a file where the member goes.
    char directory[] = "/tmp/insmod.XXXXXX";
    if (!mkdtemp(directory)) {
        loader_error("/tmp: %m");
        close(archive);
        return 1;
    }
    std::string extracted = std::string(directory) + "/" + member;
    int result = 1;
    if (extractArchiveMember(archive, member.c_str(), extracted.c_str(), false) == 0) {
        // Only the module argument changes, so a second scan stops at the same index. The new path
        // contains a slash, which rules out another search, and ends in the member's name, so the
        // derived module name stays the same.
        std::vector<char *> args(argv, argv + argc);
        args[at] = &extracted[0];
        args.push_back(nullptr);
        result = insmodMain(argc, args.data());
    }
    close(archive);
    // Runs whether or not extraction or loading worked, and the file goes first because rmdir
    // needs an empty directory.
    unlink(extracted.c_str());
    rmdir(directory);
    return result;
}

int insmodFrontEnd(int argc, char **argv) {
    return insmodFrontEndWithArchive(argc, argv, MODULE_ARCHIVE);
}
