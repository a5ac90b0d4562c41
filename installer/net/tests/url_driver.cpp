// Calls the installer's FTP/HTTP client and URL layer from the command line,
// so that tests can run them inside a private root beside real servers.
//
//   url-driver [--timeout SECONDS] [--define NAME=VALUE]... COMMAND ...
//
//   url-driver fetch URL LOCAL [URL LOCAL]...   copy each URL into LOCAL
//   url-driver read URL BYTES [SECONDS]         read BYTES of URL, wait, then close
//   url-driver wait-port PORT                   until 127.0.0.1:PORT accepts
//
// Each fetch prints "rc=N TEXT" (the URL layer's error text); read prints
// the byte count and the close result. The log goes to "debug.log" in the
// working directory (with DEBUG set, the debug lines too).
#include "core/log.h"
#include "net/urls.h"
#include "url_options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int waitForPort(int port) {
    // Bounded: a server that never listens fails the wait instead of
    // hanging the test.
    for (int attempt = 0; attempt < 600; attempt++) {
        int s = openTcpConnection("127.0.0.1", port, 5);
        if (s >= 0) {
            close(s);
            return 0;
        }
        usleep(100000);
    }
    std::printf("nothing listens on port %d\n", port);
    return 1;
}

int main(int argc, char **argv) {
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2)
        if (!urltest::applyUrlOption(argv[i], argv[i + 1]))
            return 2;
    if (i >= argc)
        return 2;
    std::string command = argv[i];
    char **args = argv + i + 1;
    int count = argc - i - 1;
    logOpen(1);  // "debug.log" in the working directory, never a console

    if (command == "fetch" && count >= 2 && count % 2 == 0) {
        int worst = 0;
        for (int n = 0; n < count; n += 2) {
            int rc = urlDownloadTo(args[n], args[n + 1]);
            std::printf("rc=%d %s\n", rc, rc == -100 ? "(not opened)" : urlErrorText(args[n]));
            worst = rc ? 1 : worst;
        }
        return worst;
    }
    if (command == "read" && (count == 2 || count == 3)) {
        DataStream *stream = urlStreamOpen(args[0], O_RDONLY, 0);
        if (!stream) {
            std::printf("open failed: %s\n", urlErrorText(args[0]));
            return 1;
        }
        long wanted = std::atol(args[1]), got = 0;
        char buffer[4096];
        while (got < wanted) {
            long piece = wanted - got < long(sizeof buffer) ? wanted - got : long(sizeof buffer);
            ssize_t n = read(stream->fd, buffer, piece);
            if (n <= 0)
                break;
            got += n;
        }
        if (count == 3)
            sleep(static_cast<unsigned>(std::atoi(args[2])));
        int rc = urlStreamClose(stream);
        std::printf("read %ld bytes, close rc=%d\n", got, rc);
        return 0;
    }
    if (command == "wait-port" && count == 1)
        return waitForPort(std::atoi(args[0]));
    return 2;
}
