// privroot: runs a command as root inside a private copy of this machine's
// root file system, so that tests can let programs mount, make device nodes,
// write "/tmp" and "/dev/tty3" for real without touching the host.
//
//   privroot --state DIR [--bind SRC:DST]... [--copy SRC:DST]... [--mkdir DST]...
//            [--cwd DIR] [--loop-devices] -- COMMAND [ARG]...
//
// The command gets its own mount, network and UTS namespaces and a writable
// overlay of "/" (discarded when it ends), with:
//   /tmp                  = DIR/tmp        (visible outside, for the test to read)
//   /dev/tty3, /dev/tty5  = DIR/tty3, DIR/tty5 (plain files: the consoles' output)
//   /dev                  a private tmpfs with null, zero, full, random, urandom, tty,
//                         a private devpts, and plain files for console and tty1-6
//   /proc, /sys, /run     fresh mounts; the loopback interface up; host name "privroot"
// With --loop-devices, /dev also holds loop-control and loop0-loop255, so the
// command can attach disk images (the attachments are the host's: detach them).
// The trees the command comes from are bound in at their own paths, so they stay
// visible wherever they are, under /tmp too: the build tree this privroot lies in
// (its "tools" directory's parent), the source tree it was built from, and the
// trees of the test environment (QN_BUILD_DIR, QN_SOURCE_DIR). QN_SANDBOX=1 is
// set for the command, and QN_SANDBOX_TREES lists those trees (":" between).
// Without root or namespaces it exits with 77 (the tests' "skipped").
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const int skipStatus = 77;
const unsigned loopNodes = 256;

[[noreturn]] void fail(int status, const std::string &what) {
    std::fprintf(stderr, "privroot: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(status);
}

void check(bool ok, const std::string &what) {
    if (!ok)
        fail(1, what);
}

void makePath(const std::string &path, mode_t mode = 0755) {
    for (size_t at = 1; at <= path.size(); at++) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                fail(1, "mkdir " + part);
        }
    }
}

void touch(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + path);
    close(fd);
}

// A mount point for `source`: a directory for a directory, a file for a file.
void makeMountPoint(const std::string &source, const std::string &target) {
    struct stat st;
    check(stat(source.c_str(), &st) == 0, "stat " + source);
    if (S_ISDIR(st.st_mode)) {
        makePath(target);
    } else {
        makePath(target.substr(0, target.rfind('/')));
        touch(target);
    }
}

void bind(const std::string &source, const std::string &target) {
    makeMountPoint(source, target);
    check(mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0,
          "bind " + source + " on " + target);
}

void copyFile(const std::string &source, const std::string &target) {
    struct stat st;
    check(stat(source.c_str(), &st) == 0, "stat " + source);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    check(in >= 0, "open " + source);
    makePath(target.substr(0, target.rfind('/')));
    unlink(target.c_str());
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    check(out >= 0, "create " + target);
    char buffer[65536];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0)
        check(write(out, buffer, n) == n, "write " + target);
    check(n == 0, "read " + source);
    close(in);
    check(close(out) == 0, "close " + target);
}

std::pair<std::string, std::string> splitPair(const char *arg) {
    std::string text(arg);
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
        text[colon + 1] != '/') {
        std::fprintf(stderr, "privroot: expected SRC:/DST, got %s\n", arg);
        std::exit(2);
    }
    return {text.substr(0, colon), text.substr(colon + 1)};
}

void loopbackUp() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strcpy(request.ifr_name, "lo");
    if (ioctl(s, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP;
        ioctl(s, SIOCSIFFLAGS, &request);
    }
    close(s);
}

// The build tree holding this program ("<tree>/tools/privroot"), or "" when it
// has been put elsewhere.
std::string ownBuildTree() {
    char *self = realpath("/proc/self/exe", nullptr);
    if (!self)
        return "";
    std::string path(self);
    std::free(self);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "";
    path.erase(slash);
    slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || path.compare(slash, 6, "/tools") != 0 ||
        path.size() != slash + 6)
        return "";
    return path.substr(0, slash);
}

std::string absolute(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        fail(1, "realpath " + path);
    std::string out(real);
    std::free(real);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    std::string state, cwd = "/";
    std::vector<std::pair<std::string, std::string>> binds, copies;
    std::vector<std::string> dirs;
    bool loopDevices = false;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--loop-devices") {
            loopDevices = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "privroot: %s needs a value\n", argv[i]);
            return 2;
        }
        const char *value = argv[++i];
        if (arg == "--state")
            state = value;
        else if (arg == "--bind")
            binds.push_back(splitPair(value));
        else if (arg == "--copy")
            copies.push_back(splitPair(value));
        else if (arg == "--mkdir")
            dirs.push_back(value);
        else if (arg == "--cwd")
            cwd = value;
        else {
            std::fprintf(stderr, "privroot: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (state.empty() || i >= argc) {
        std::fprintf(stderr, "usage: privroot --state DIR [options] -- COMMAND [ARG]...\n");
        return 2;
    }

    if (geteuid() != 0) {
        std::fprintf(stderr, "privroot: needs root (skipped)\n");
        return skipStatus;
    }
    if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS) != 0)
        fail(skipStatus, "unshare (skipped)");
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "make / private");

    makePath(state);
    state = absolute(state);
    makePath(state + "/tmp", 01777);
    chmod((state + "/tmp").c_str(), 01777);
    touch(state + "/tty3");
    touch(state + "/tty5");

    // The overlay's writable layer lives in a tmpfs of this namespace only.
    std::string layers = state + "/.layers";
    makePath(layers);
    check(mount("privroot", layers.c_str(), "tmpfs", 0, "mode=0755") == 0, "tmpfs for layers");
    makePath(layers + "/upper");
    makePath(layers + "/work");
    makePath(layers + "/root");
    std::string root = layers + "/root";
    std::string options = "lowerdir=/,upperdir=" + layers + "/upper,workdir=" + layers + "/work";
    if (mount("overlay", root.c_str(), "overlay", 0, options.c_str()) != 0)
        fail(skipStatus, "overlay of / (skipped)");

    check(mount("proc", (root + "/proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                nullptr) == 0,
          "mount /proc");
    mount("sysfs", (root + "/sys").c_str(), "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    mount("run", (root + "/run").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");

    std::string dev = root + "/dev";
    check(mount("dev", dev.c_str(), "tmpfs", MS_NOSUID, "mode=0755") == 0, "tmpfs for /dev");
    const struct {
        const char *name;
        unsigned major, minor;
    } nodes[] = {{"null", 1, 3}, {"zero", 1, 5}, {"full", 1, 7},
                 {"random", 1, 8}, {"urandom", 1, 9}, {"tty", 5, 0}};
    for (const auto &n : nodes)
        check(mknod((dev + "/" + n.name).c_str(), S_IFCHR | 0666, makedev(n.major, n.minor)) == 0,
              std::string("mknod /dev/") + n.name);
    if (loopDevices) {
        check(mknod((dev + "/loop-control").c_str(), S_IFCHR | 0600, makedev(10, 237)) == 0,
              "mknod /dev/loop-control");
        // Tests running side by side share the host's loop devices, so a
        // sandbox may be handed a high number; the nodes follow the loop
        // driver's partition shift as the kernel numbers them.
        unsigned shift = 0;
        if (FILE *f = std::fopen("/sys/module/loop/parameters/max_part", "r")) {
            unsigned maxPart = 0;
            if (std::fscanf(f, "%u", &maxPart) == 1)
                while (maxPart >> shift)
                    shift++;
            std::fclose(f);
        }
        for (unsigned n = 0; n < loopNodes; n++)
            check(mknod((dev + "/loop" + std::to_string(n)).c_str(), S_IFBLK | 0600,
                        makedev(7, n << shift)) == 0,
                  "mknod /dev/loop" + std::to_string(n));
    }
    makePath(dev + "/pts");
    if (mount("devpts", (dev + "/pts").c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
              "newinstance,ptmxmode=0666,mode=0620") == 0)
        symlink("pts/ptmx", (dev + "/ptmx").c_str());
    makePath(dev + "/shm", 01777);
    // Consoles are plain files here: nothing reaches the host's screens.
    for (const char *name : {"console", "tty0", "tty1", "tty2", "tty4", "tty6"})
        touch(dev + "/" + name);
    bind(state + "/tty3", dev + "/tty3");
    bind(state + "/tty5", dev + "/tty5");

    bind(state + "/tmp", root + "/tmp");
    // After /tmp: a tree below the host's /tmp would be hidden by the state's.
    std::vector<std::string> trees = {ownBuildTree(), QN_PRIVROOT_SOURCE_DIR};
    for (const char *name : {"QN_BUILD_DIR", "QN_SOURCE_DIR"})
        if (const char *path = std::getenv(name))
            trees.push_back(path);
    std::vector<std::string> bound;
    for (const auto &tree : trees) {
        struct stat st;
        if (tree.empty() || stat(tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        std::string real = absolute(tree);
        if (real == "/" || std::find(bound.begin(), bound.end(), real) != bound.end())
            continue;
        bind(real, root + real);
        bound.push_back(real);
    }
    for (const auto &d : dirs)
        makePath(root + d);
    for (const auto &c : copies)
        copyFile(c.first, root + c.second);
    for (const auto &b : binds)
        bind(absolute(b.first), root + b.second);

    sethostname("privroot", 8);
    loopbackUp();

    check(chroot(root.c_str()) == 0, "chroot");
    check(chdir(cwd.c_str()) == 0, "chdir " + cwd);
    setenv("QN_SANDBOX", "1", 1);
    // Programs that report what is mounted leave these binds out.
    std::string treeList;
    for (const auto &tree : bound)
        treeList += (treeList.empty() ? "" : ":") + tree;
    setenv("QN_SANDBOX_TREES", treeList.c_str(), 1);
    execvp(argv[i], argv + i);
    fail(127, std::string("exec ") + argv[i]);
}
