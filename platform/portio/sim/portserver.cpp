// The test's side of a served port space.
#include "portserver.h"
#include "wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qnportio {

// The thread starts last, when the listening socket and the stop pipe both exist, because serve()
// polls them at once. A constructor that throws gets no destructor call, so the failure path
// closes the socket itself.
SimPortServer::SimPortServer(SimPortSpace &space, std::string socket_path)
    : space_(space), path_(std::move(socket_path)) {
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path must leave room in sun_path for its final zero byte, which the copy below includes;
    // a path of exactly sizeof sun_path bytes is therefore refused.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path)
        throw std::runtime_error("port server: socket path too long: " + path_);
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        // Taken before close(), which may change errno.
        std::string why = std::strerror(errno);
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
        throw std::runtime_error("port server: cannot listen on " + path_ + ": " + why);
    }
    thread_ = std::thread([this] { serve(); });
}

SimPortServer::~SimPortServer() {
    // Nobody reads this byte out of the pipe, so the pipe stays readable and every later poll in
    // readable() sees the stop, whichever loop the thread is in.
    if (::write(stop_pipe_[1], "x", 1) < 0) {
        // The thread then ends with its next connection; nothing else to do.
    }
    // The thread still polls these descriptors, so they may be closed only after it has ended.
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::unlink(path_.c_str());
}

// answer() runs under the same mutex, so the copy is made between two calls and never while the
// record is growing.
std::vector<PortAccess> SimPortServer::accesses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return space_.accesses();
}

std::string SimPortServer::text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return space_.text();
}

std::vector<std::string> SimPortServer::refused() {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

bool SimPortServer::readable(int fd) {
    for (;;) {
        struct pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A stop wins even when fd has data as well, so a busy client cannot keep the server
        // alive.
        return !p[1].revents;
    }
}

void SimPortServer::serve() {
    // The next connection is accepted only after serveConnection() returns; until then it waits in
    // the listen queue.
    while (readable(listen_fd_)) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serveConnection(fd);
        ::close(fd);
    }
}

// A recv may bring half a line or several, so pending collects the bytes and each complete line is
// answered in order. After "inb 5\ninb" the first call is answered and "inb" waits for its rest.
void SimPortServer::serveConnection(int fd) {
    std::string pending;
    for (;;) {
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string reply;
            {
                // Held for the call but not for the send, so a client slow to read its reply does
                // not block a test asking for the record.
                std::lock_guard<std::mutex> lock(mutex_);
                reply = answer(pending.substr(0, end)) + "\n";
            }
            pending.erase(0, end + 1);
            // MSG_NOSIGNAL turns a vanished client into an error here instead of a SIGPIPE that
            // would end the test process.
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                return;
        }
        // All complete lines are gone by now, so this limits a single unfinished line.
        if (pending.size() > PORTIO_WIRE_LINE_MAX || !readable(fd))
            return;
        char buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buf, static_cast<size_t>(n));
    }
}

// The reply is the result and an errno, 0 on success: "inb 889" on a floating port gives "255 0".
// A known name with a wrong word count or a number out of range, such as "inb 70000", ends in
// refused_ too and never reaches the space.
std::string SimPortServer::answer(const std::string &request) {
    char op[16] = {};
    unsigned long a = 0, b = 0, c = 0;
    int used = 0;
    long result = -1;
    errno = 0;
    int words = std::sscanf(request.c_str(), "%15s %lu %lu %lu", op, &a, &b, &c);
    std::string name = op;
    if (name == "ioperm" && words == 4) {
        result = space_.ioperm(a, b, static_cast<int>(c));
    } else if (name == "inb" && words == 2 && a <= 0xFFFF) {
        result = space_.inb(static_cast<uint16_t>(a));
    } else if (name == "inw" && words == 2 && a <= 0xFFFF) {
        result = space_.inw(static_cast<uint16_t>(a));
    } else if (name == "outb" && words == 3 && a <= 0xFFFF && b <= 0xFF) {
        // The request names the port first and the value second, the reverse of outb's arguments.
        space_.outb(static_cast<uint8_t>(b), static_cast<uint16_t>(a));
        result = 0;
    } else if (name == "outw" && words == 3 && a <= 0xFFFF && b <= 0xFFFF) {
        space_.outw(static_cast<uint16_t>(b), static_cast<uint16_t>(a));
        result = 0;
    } else if (name == "open" && std::sscanf(request.c_str(), "open %lu %n", &a, &used) == 1 && used > 0) {
        // used is the offset just behind the flags and the blanks after them, so the path is the
        // whole rest of the line and may contain spaces. In "open 2 /dev/lp1" it is 7.
        result = space_.open(request.c_str() + used, static_cast<int>(a));
    } else if (name == "close" && words == 2) {
        result = space_.close(static_cast<int>(a));
    } else if (name == "sleep" && words == 2) {
        space_.usleep(a);
        result = 0;
    } else {
        refused_.push_back(request);
        errno = EINVAL;
    }
    // errno was cleared before the call, so a value here comes from this request; EIO stands in
    // when a failure left none, so that a failed call never reports error 0.
    int error = result < 0 ? (errno ? errno : EIO) : 0;
    return std::to_string(result) + " " + std::to_string(error);
}

}  // namespace qnportio
