// Serves a simulated port space to a program started with QN_PORTIO_SIM
// naming this server's socket: a thread answers its calls one by one (see
// wire.h), one program connection after another, until the server goes.
#pragma once

#include "simports.h"

#include <mutex>
#include <string>
#include <thread>

namespace qnportio {

class SimPortServer {
public:
    // Listens on a new socket at `socket_path`; throws std::runtime_error
    // when it cannot.
    SimPortServer(SimPortSpace &space, std::string socket_path);
    ~SimPortServer();
    SimPortServer(const SimPortServer &) = delete;
    SimPortServer &operator=(const SimPortServer &) = delete;

    const std::string &path() const { return path_; }
    // What the served programs did so far (a copy, taken between calls).
    std::vector<PortAccess> accesses();
    std::string text();
    // The lines received that were no call at all (anything else a program
    // sent down the socket), answered as failed calls.
    std::vector<std::string> refused();

private:
    // Waits until fd is readable: false when the server is stopping.
    bool readable(int fd);
    void serve();
    void serveConnection(int fd);
    std::string answer(const std::string &request);

    SimPortSpace &space_;
    std::string path_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> refused_;
    std::thread thread_;
};

}  // namespace qnportio
