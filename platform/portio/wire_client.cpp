// The program's side of a served port space: every PortIo call becomes one
// request to the socket QN_PORTIO_SIM names.
#include "portio.h"
#include "wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qnportio {

namespace {

// Carries each port call as a text line over a Unix stream socket and blocks until its reply line
// is in, which keeps the calls in program order. Requests pass through call(), which connects on
// first use, sends, receives and parses. A failure on that path goes to broken(), and later
// requests then fail with EIO without another attempt. Nothing here is locked, so calls on one
// object must not overlap between threads.
class WirePorts : public PortIo {
public:
    explicit WirePorts(std::string path) : path_(std::move(path)) {}
    ~WirePorts() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int ioperm(unsigned long from, unsigned long count, int turn_on) override {
        return call("ioperm " + std::to_string(from) + " " + std::to_string(count) + " " +
                    std::to_string(turn_on ? 1 : 0));
    }
    uint8_t inb(uint16_t port) override {
        long v = call("inb " + std::to_string(port));
        // A failed call reads as all ones, like a bus with no device on it; a reply of "119 0"
        // gives 0x77.
        return v < 0 ? 0xFF : static_cast<uint8_t>(v);
    }
    uint16_t inw(uint16_t port) override {
        long v = call("inw " + std::to_string(port));
        return v < 0 ? 0xFFFF : static_cast<uint16_t>(v);
    }
    void outb(uint8_t value, uint16_t port) override {
        call("outb " + std::to_string(port) + " " + std::to_string(value));
    }
    void outw(uint16_t value, uint16_t port) override {
        call("outw " + std::to_string(port) + " " + std::to_string(value));
    }

    // The served space decides whether the file opens; the program gets a
    // descriptor of its own on /dev/null to hold.
    int open(const char *path, int flags) override {
        // The path runs to the end of the request line, so a line feed inside it would split one
        // request into two. It is refused before anything is sent.
        if (!path || std::strchr(path, '\n')) {
            errno = ENOENT;
            return -1;
        }
        long remote = call("open " + std::to_string(flags) + " " + path);
        if (remote < 0)
            return -1;
        // Only the access mode is kept from the caller's flags. The number returned is local to
        // this process, and remote_ maps it to the one the served space gave.
        int fd = ::open("/dev/null", (flags & O_ACCMODE) | O_CLOEXEC);
        if (fd >= 0)
            remote_[fd] = remote;
        return fd;
    }
    int close(int fd) override {
        auto it = remote_.find(fd);
        if (it == remote_.end()) {
            errno = EBADF;
            return -1;
        }
        long remote = it->second;
        // Forgetting the entry first makes a second close of the same number fail with EBADF
        // instead of closing some unrelated file.
        remote_.erase(it);
        ::close(fd);
        return static_cast<int>(call("close " + std::to_string(remote)));
    }

    void usleep(unsigned long microseconds) override { call("sleep " + std::to_string(microseconds)); }

private:
    // Sends one request; the reply's result with errno set from it, or -1
    // with EIO when the space cannot be reached.
    long call(const std::string &request) {
        if (!connected()) {
            errno = EIO;
            return -1;
        }
        std::string line = request + "\n";
        // The same string holds the request and then the reply, as receiveLine() clears it before
        // filling it.
        if (!sendAll(line) || !receiveLine(line)) {
            broken("the space stopped answering");
            errno = EIO;
            return -1;
        }
        long result = 0;
        int error = 0;
        if (std::sscanf(line.c_str(), "%ld %d", &result, &error) != 2) {
            broken("unreadable reply");
            errno = EIO;
            return -1;
        }
        // Like a system call, success leaves errno alone: "0 0" changes nothing, while "-1 22"
        // returns -1 with errno 22.
        if (error != 0)
            errno = error;
        return result;
    }

    bool connected() {
        if (fd_ >= 0)
            return true;
        if (failed_)
            return false;
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // A path as long as sun_path is refused too, because the terminating zero copied below
        // needs the last byte.
        if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
            errno = ENAMETOOLONG;
            broken("bad socket path");
            return false;
        }
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
            broken(std::strerror(errno));
            return false;
        }
        return true;
    }

    // Said once: the program's own messages then follow from the failed calls.
    void broken(const char *why) {
        if (!failed_)
            std::fprintf(stderr, "portio: simulated port space %s: %s\n", path_.c_str(), why);
        failed_ = true;
        // Resetting fd_ after the close keeps the destructor from closing the same number again.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool sendAll(const std::string &data) {
        size_t done = 0;
        while (done < data.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a vanished
            // server an error return rather than a SIGPIPE that ends the program.
            ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool receiveLine(std::string &line) {
        line.clear();
        for (;;) {
            // Buffered bytes are searched before reading, since one recv may bring more than a
            // line; what follows the line feed stays in pending_ for the next call.
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            if (pending_.size() > PORTIO_WIRE_LINE_MAX)
                return false;
            char buf[256];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            pending_.append(buf, static_cast<size_t>(n));
        }
    }

    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    std::string pending_;
    std::map<int, long> remote_;
};

}  // namespace

std::unique_ptr<PortIo> portio_connect(const std::string &socket_path) {
    // Nothing is connected here, so an unreachable socket shows up only at the first request.
    return std::make_unique<WirePorts>(socket_path);
}

}  // namespace qnportio
