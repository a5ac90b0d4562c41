// The two implementations of the 2.2 module calls: the host kernel, and a
// client of the simulated kernel's server. QN_MODCALLS picks one per call, so
// a test can point one process at several simulated kernels in turn.
#include "modcalls.h"
#include "simwire.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace modcalls {
namespace {

// ---------------------------------------------------------------- host kernel

// Only an i386 kernel of the 2.1/2.2 family answers these calls; everywhere
// else they are refused before anything reaches the kernel, so that a current
// kernel's own module loader is never handed a 2.2 image.
#if defined(__i386__) && defined(SYS_query_module) && defined(SYS_create_module)
#define MODCALLS_HOST_CALLS 1
#endif

// Asks the running kernel at most once per process and keeps the answer in `known`, where -1 means
// not asked yet. Either sign is enough: query_module with every argument empty succeeds on the
// newer interface, and get_kernel_syms with a null table gives a count of 0 or more on the older
// one.
bool hostHasCalls() {
#ifdef MODCALLS_HOST_CALLS
    static int known = -1;
    if (known < 0) {
        // Failing probes set errno, and a caller asking only whether the calls exist must not see
        // that change.
        int saved = errno;
        known = syscall(SYS_query_module, 0, 0, 0, 0, 0) == 0 ||
                syscall(SYS_get_kernel_syms, 0) >= 0;
        errno = saved;
    }
    return known;
#else
    return false;
#endif
}

// Common ending of the host branches: it sets errno and gives -1, so a call can simply return its
// result.
int refuse() {
    errno = ENOSYS;
    return -1;
}

// ---------------------------------------------------------- simulated kernel

const char *simDirectory() {
    // The environment is read again at each call, which lets a test switch kernels in mid-process.
    // "sim:/tmp/k" gives "/tmp/k"; "sim:" with nothing after it counts as the host. The result
    // points into the environment, so it must be used before the variable changes.
    const char *choice = getenv("QN_MODCALLS");
    if (choice && std::strncmp(choice, "sim:", 4) == 0 && choice[4])
        return choice + 4;
    return nullptr;
}

// One request, one reply. A missing or dead server shows as the connection's
// own error (ENOENT, ECONNREFUSED...).
bool simCall(const char *dir, const wire::Writer &request, int32_t *result, int *error,
             uint32_t *ret, std::string *data) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = std::string(dir) + "/socket";
    // The terminating null has to fit too, hence >= and not >. With Linux's 108-byte sun_path the
    // longest usable path has 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::string reply;
    // The chain stops at the first step that fails, so errno still belongs to that step.
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              wire::sendMessage(fd, request.data()) && wire::receiveMessage(fd, &reply);
    // close() may overwrite errno, so the exchange's own error is kept across it.
    int saved = errno;
    close(fd);
    if (!ok) {
        errno = saved;
        return false;
    }
    // The four fields must be read in this order. The reader is checked once after the last of
    // them, so the outputs may already be changed when this returns false.
    wire::Reader reader(reply);
    *result = static_cast<int32_t>(reader.word());
    *error = static_cast<int>(reader.word());
    *ret = reader.word();
    *data = reader.bytes();
    if (!reader.ok()) {
        errno = EPROTO;
        return false;
    }
    // True says only that a well-formed reply came; the kernel's own refusal is still in `*result`
    // and `*error`.
    return true;
}

// Runs a request and turns the reply into the system call's convention.
int simResult(const char *dir, const wire::Writer &request, uint32_t *ret = nullptr,
              std::string *data = nullptr) {
    // These need no starting values: they are read only after simCall returned true, and by then
    // it has set them all.
    int32_t result;
    int error;
    uint32_t retValue;
    std::string answer;
    if (!simCall(dir, request, &result, &error, &retValue, &answer))
        return -1;
    // The extra answers are handed over before the result is judged, because a failed query with
    // ENOSPC still has to deliver the size it needs.
    if (ret)
        *ret = retValue;
    if (data)
        *data = answer;
    if (result < 0) {
        errno = error;
        return -1;
    }
    return result;
}

}  // namespace

int uname_release(char *buffer, size_t size) {
    // Without this check `size - 1` below would wrap to a huge number and the terminator would be
    // written outside the buffer.
    if (size == 0) {
        errno = EINVAL;
        return -1;
    }
    std::string release;
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_UNAME);
        if (simResult(dir, request, nullptr, &release) < 0)
            return -1;
    } else {
        struct utsname names;
        if (uname(&names) != 0)
            return -1;
        release = names.release;
    }
    // One byte is held back for the terminator: "2.2.14" into a buffer of 4 gives "2.2".
    size_t n = std::min(release.size(), size - 1);
    std::memcpy(buffer, release.data(), n);
    buffer[n] = '\0';
    return 0;
}

// `*address` is written only on success; after -1 the caller's variable still has its old value.
int create_module(const char *name, uint32_t size, uint32_t *address) {
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_CREATE);
        request.text(name);
        request.word(size);
        uint32_t ret;
        if (simResult(dir, request, &ret) < 0)
            return -1;
        *address = ret;
        return 0;
    }
    if (!hostHasCalls())
        return refuse();
#ifdef MODCALLS_HOST_CALLS
    // Kernel addresses lie above the range syscall() takes for error numbers.
    long value = syscall(SYS_create_module, name, static_cast<unsigned long>(size));
    // Only -1 means failure. A kernel address such as 0xc8000000 is negative as a 32-bit long, so
    // a test for < 0 would reject good answers.
    if (value == -1)
        return -1;
    *address = static_cast<uint32_t>(value);
    return 0;
#endif
    return refuse();
}

// `size` matters to the simulated kernel alone, which must be sent the bytes; the host's call
// takes just the two pointers.
int init_module(const char *name, const void *image, uint32_t size) {
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_INIT_NEW);
        request.text(name);
        request.bytes(image, size);
        return simResult(dir, request);
    }
    if (!hostHasCalls())
        return refuse();
#ifdef MODCALLS_HOST_CALLS
    return static_cast<int>(syscall(SYS_init_module, name, image));
#endif
    return refuse();
}

int init_module_old(const char *name, const void *code, uint32_t sizeFlags, uint32_t init,
                    uint32_t cleanup, const void *symtab, uint32_t symtabSize) {
    // The autoclean bit is taken out to get the plain image size: 0x40001000 becomes 0x1000.
    uint32_t size = sizeFlags & ~OLD_MOD_AUTOCLEAN;
    // The image size counts the first word that `code` leaves out, so under 4 bytes the
    // subtraction further down would wrap.
    if (size < 4) {
        errno = EINVAL;
        return -1;
    }
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_INIT_OLD);
        request.text(name);
        // `code` starts after the use count: for a size of 0x1000, 0xffc bytes are sent.
        request.bytes(code, size - 4);
        // Sent with the flag still in it, since this word is how the autoclean request travels.
        request.word(sizeFlags);
        request.word(init);
        request.word(cleanup);
        request.bytes(symtab, symtabSize);
        return simResult(dir, request);
    }
    if (!hostHasCalls())
        return refuse();
#ifdef MODCALLS_HOST_CALLS
    // The older host call takes the two routines as a pair behind one pointer, not as separate
    // arguments.
    uint32_t routines[2] = {init, cleanup};
    return static_cast<int>(syscall(SYS_init_module, name, code, sizeFlags, routines, symtab));
#endif
    return refuse();
}

int delete_module(const char *name) {
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_DELETE);
        // A null name has a meaning of its own here, so it is sent in a form that can carry it.
        request.optionalText(name);
        return simResult(dir, request);
    }
    if (!hostHasCalls())
        return refuse();
#ifdef MODCALLS_HOST_CALLS
    return static_cast<int>(syscall(SYS_delete_module, name));
#endif
    return refuse();
}

int get_kernel_syms(KernelSymbol *table, uint32_t capacity) {
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_GET_KSYMS);
        // A null table asks for the count only, whatever capacity the caller passed.
        request.word(table ? capacity : 0);
        std::string data;
        int count = simResult(dir, request, nullptr, &data);
        if (count < 0)
            return -1;
        if (table)
            std::memcpy(table, data.data(),
                        std::min<size_t>(data.size(), size_t(capacity) * sizeof *table));
        // This is the kernel's total and may exceed `capacity`; the caller compares the two to
        // learn whether the table was cut.
        return count;
    }
    if (!hostHasCalls())
        return refuse();
#ifdef MODCALLS_HOST_CALLS
    // The kernel writes its whole table: ask for the count first and only
    // hand over a table that holds it.
    long count = syscall(SYS_get_kernel_syms, nullptr);
    if (count < 0 || !table)
        return static_cast<int>(count);
    // A table that is too small stays untouched; the count tells the caller how much room to bring
    // next time.
    if (static_cast<unsigned long>(count) > capacity)
        return static_cast<int>(count);
    return static_cast<int>(syscall(SYS_get_kernel_syms, table));
#endif
    return refuse();
}

int query_module(const char *name, int which, void *buffer, uint32_t size, uint32_t *ret) {
    if (const char *dir = simDirectory()) {
        wire::Writer request;
        request.word(wire::OP_QUERY);
        request.optionalText(name);
        request.word(static_cast<uint32_t>(which));
        request.word(buffer ? size : 0);
        uint32_t retValue = 0;
        std::string data;
        int result = simResult(dir, request, &retValue, &data);
        // ENOSPC is let through because its reply carries the needed buffer size, which the caller
        // gets through `*ret`.
        if (result < 0 && errno != ENOSPC)
            return -1;
        int saved = errno;
        if (ret)
            *ret = retValue;
        if (result >= 0 && buffer)
            std::memcpy(buffer, data.data(), std::min<size_t>(data.size(), size));
        errno = saved;
        return result;
    }
    if (!hostHasCalls())
        return refuse();
#ifdef MODCALLS_HOST_CALLS
    // The kernel stores a size_t through this pointer, so a local of that type takes it before it
    // is narrowed. It starts at 0 for calls that store nothing.
    size_t retValue = 0;
    int result = static_cast<int>(
        syscall(SYS_query_module, name, which, buffer, static_cast<size_t>(size), &retValue));
    if (ret)
        *ret = static_cast<uint32_t>(retValue);
    return result;
#endif
    return refuse();
}

// Uses simCall directly to tell two failures apart: with no usable reply the reason is made here
// from errno, while a refused request already brought its reason in `output`.
int sim_control(const std::vector<std::string> &words, std::string *output) {
    const char *dir = simDirectory();
    if (!dir) {
        *output = "QN_MODCALLS names no simulated kernel";
        errno = ENOSYS;
        return -1;
    }
    wire::Writer request;
    request.word(wire::OP_CONTROL);
    // The word count goes first, so the receiver knows how many texts follow.
    request.word(static_cast<uint32_t>(words.size()));
    for (const std::string &w : words)
        request.text(w);
    int32_t result;
    int error;
    uint32_t ret;
    if (!simCall(dir, request, &result, &error, &ret, output)) {
        *output = std::string(dir) + "/socket: " + strerror(errno);
        return -1;
    }
    if (result < 0) {
        errno = error;
        return -1;
    }
    return 0;
}

const char *proc_modules_path() {
    // Static, so that the returned pointer outlives the call; the next call under a simulated
    // kernel overwrites it.
    static std::string path;
    if (const char *dir = simDirectory()) {
        path = std::string(dir) + "/proc/modules";
        return path.c_str();
    }
    return "/proc/modules";
}

}  // namespace modcalls
