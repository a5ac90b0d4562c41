// An Xvfb of the test's own for the package tools' GUI tests: started on a
// free display (the server picks the number) and listening on the abstract
// socket only, since another test's server that ends could remove a file
// socket of the same number.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pkgtest {

inline pid_t xvfb = -1;
inline int xvfbReport = -1; // kept open: the server may write to it late

// Whether a server answers on the abstract socket of display n.
inline bool displayAnswers(int n)
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    memcpy(a.sun_path + 1, path.data(), path.size());
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
    close(s);
    return ok;
}

inline bool startDisplayOnce(const char *screen)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    xvfb = fork();
    if (xvfb == 0) {
        if (p[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(p[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
               "-nolisten", "unix", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(p[1]);
    xvfbReport = p[0];
    std::string number;
    char c;
    while (read(xvfbReport, &c, 1) == 1 && c != '\n')
        number += c;
    if (number.empty())
        return false;
    for (int i = 0; i < 100; i++) {
        if (displayAnswers(atoi(number.c_str()))) {
            setenv("DISPLAY", (":" + number).c_str(), 1);
            return true;
        }
        usleep(100 * 1000);
    }
    return false;
}

inline void stopDisplay()
{
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
    if (xvfbReport >= 0)
        close(xvfbReport);
    xvfbReport = -1;
}

// Starts Xvfb with a screen such as "800x600x24" on a free display and
// points DISPLAY at it; false when it cannot run here.
inline bool startDisplay(const char *screen)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        if (startDisplayOnce(screen))
            return true;
        stopDisplay();
    }
    return false;
}

}  // namespace pkgtest
