// simkernel22: a simulated Linux 2.2 kernel that insmod and rmmod processes
// share. It serves the module calls on "<state dir>/socket", one request per
// connection, until it is stopped or has been idle for its lifetime.
//
//   simkernel22 --state DIR [--release 2.2.14] [--interface new|old]
//               [--versions] [--ksymtab FILE] [--filler N]
//               [--memory-limit BYTES] [--lifetime SECONDS]
//               [--hw "KIND SETTING..."]... [--plug "PATH KIND"]...
//               [--mirror-netdevs]
//   simkernel22 --list-exports [--versions] [--ksymtab FILE]
//
// Programs reach it with QN_MODCALLS=sim:DIR. The socket appears only once the
// kernel is ready, so a starter can wait for it. The i386 build runs the
// modules on simulated hardware: --hw and --plug place it at boot, as the
// control requests "hw" and "plug" of simkernelctl do later; with
// --mirror-netdevs, run in a network namespace a test made, the network
// devices the kernel registers appear there under their names too.
#include "simkernel.h"
#include "simwire.h"
#include "standard_descriptors.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

void usage() {
    fputs("usage: simkernel22 --state DIR [--release TEXT] [--interface new|old] [--versions]\n"
          "                   [--ksymtab FILE] [--filler N] [--memory-limit BYTES]\n"
          "                   [--lifetime SECONDS] [--hw \"KIND SETTING...\"]...\n"
          "                   [--plug \"PATH KIND\"]... [--mirror-netdevs]\n"
          "       simkernel22 --list-exports [--versions] [--ksymtab FILE]\n",
          stderr);
    exit(2);
}

unsigned long number(const char *text) {
    char *end;
    errno = 0;
    unsigned long value = strtoul(text, &end, 0);
    if (errno || end == text || *end)
        usage();
    return value;
}

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        out.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return out;
}

int listenAt(const std::string &dir) {
    std::string path = dir + "/socket", temporary = dir + "/socket.new";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() + 4 >= sizeof address.sun_path) {
        fprintf(stderr, "simkernel22: %s: path too long for a socket\n", path.c_str());
        exit(1);
    }
    std::strcpy(address.sun_path, temporary.c_str());
    unlink(temporary.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "simkernel22: %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    return fd;
}

}  // namespace

int main(int argc, char **argv) {
    // Neither the log nor a client's socket may become standard error,
    // where a message (or ip's, with --mirror-netdevs) would land in it.
    qn::holdStandardDescriptors();
    simkernel::Options options;
    unsigned long lifetime = 600;
    bool listExports = false;
    std::vector<std::vector<std::string>> boot;  // control requests before serving
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (option == "--state")
            options.stateDir = value();
        else if (option == "--release")
            options.release = value();
        else if (option == "--interface") {
            std::string kind = value();
            if (kind != "new" && kind != "old")
                usage();
            options.newInterface = kind == "new";
        } else if (option == "--versions")
            options.versions = true;
        else if (option == "--ksymtab")
            options.ksymtab = value();
        else if (option == "--filler")
            options.fillerSymbols = static_cast<unsigned>(number(value()));
        else if (option == "--memory-limit")
            options.memoryLimit = static_cast<uint32_t>(number(value()));
        else if (option == "--lifetime")
            lifetime = number(value());
        else if (option == "--hw" || option == "--plug") {
            std::vector<std::string> request = words(value());
            request.insert(request.begin(), option == "--hw" ? "hw" : "plug");
            boot.push_back(request);
        } else if (option == "--mirror-netdevs")
            options.mirrorNetdevs = true;
        else if (option == "--list-exports")
            listExports = true;
        else
            usage();
    }
    if (listExports) {
        simkernel::ExportTable table;
        std::string error;
        if (!table.build(options.versions, options.ksymtab, options.fillerSymbols, &error)) {
            fprintf(stderr, "simkernel22: %s\n", error.c_str());
            return 1;
        }
        for (const std::string &line : table.listing())
            printf("%s\n", line.c_str());
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fprintf(stderr, "simkernel22: standard output: %s\n", strerror(errno));
            return 1;
        }
        return 0;
    }
    if (options.stateDir.empty())
        usage();
    mkdir(options.stateDir.c_str(), 0755);
    // A client that hangs up before its reply must not end the kernel.
    signal(SIGPIPE, SIG_IGN);

    try {
        simkernel::Kernel kernel(options);
        for (const std::vector<std::string> &request : boot) {
            simkernel::Reply reply = kernel.control(request);
            if (reply.result < 0) {
                fprintf(stderr, "simkernel22: %s: %s\n", request[0].c_str(), reply.data.c_str());
                return 1;
            }
        }
        int listener = listenAt(options.stateDir);
        for (;;) {
            pollfd waiting{listener, POLLIN, 0};
            int ready = poll(&waiting, 1, lifetime > 0 ? static_cast<int>(lifetime * 1000) : -1);
            if (ready == 0) {
                simkernel::logEvent("idle for %lu seconds, shutting down", lifetime);
                return 0;
            }
            if (ready < 0)
                continue;
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // A client that stalls must not stall the kernel.
            timeval limit{10, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::string request;
            if (modcalls::wire::receiveMessage(client, &request)) {
                simkernel::Reply reply = kernel.handle(request);
                modcalls::wire::Writer out;
                out.word(static_cast<uint32_t>(reply.result));
                out.word(static_cast<uint32_t>(reply.error));
                out.word(reply.ret);
                out.bytes(reply.data.data(), reply.data.size());
                modcalls::wire::sendMessage(client, out.data());
            }
            close(client);
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "simkernel22: %s\n", e.what());
        return 1;
    }
}
