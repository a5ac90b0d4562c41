// A named pipe that a test hands to code which must not wait on it. While
// the test has not said that the code is done, the guard opens the other
// end after each generous bound, so that a faulty build fails its test
// instead of hanging the suite; waited() tells whether that was needed. A
// writing end the guard opened is closed at once (the code then reads the
// end of the file); a reading end is held until release(), so that the
// code's writes find a reader.
#ifndef QN_DESKTOP_FTPACCESS_TESTS_PIPE_GUARD_H
#define QN_DESKTOP_FTPACCESS_TESTS_PIPE_GUARD_H

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class PipeGuard {
public:
    // peerFlags: O_WRONLY when the code reads the pipe, O_RDONLY when it
    // writes to it.
    PipeGuard(std::string path, int peerFlags) : path_(std::move(path)), peer_(peerFlags) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (made_)
            thread_ = std::thread([this] { watch(); });
    }
    ~PipeGuard() { release(); }
    PipeGuard(const PipeGuard &) = delete;
    PipeGuard &operator=(const PipeGuard &) = delete;

    bool made() const { return made_; }
    // Whether the code was found waiting on the pipe.
    bool waited() {
        std::lock_guard<std::mutex> hold(lock_);
        return waited_;
    }
    // The call is over: nothing more is waited for, and the reading end,
    // if the guard opened it, is closed.
    void release() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            over_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> hold(lock_);
        int reader = -1;
        while (!wake_.wait_for(hold, std::chrono::seconds(60), [this] { return over_; })) {
            // Still not over: the code is stuck on the pipe. The other end
            // is opened without waiting (should nobody be at this end after
            // all, there is nothing to free), and again after each bound,
            // for the code's next try.
            waited_ = true;
            if (peer_ == O_WRONLY) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            } else if (reader < 0) {
                reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            }
        }
        if (reader >= 0)
            ::close(reader);
    }

    std::string path_;
    int peer_;
    bool made_ = false;
    bool waited_ = false;
    bool over_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

#endif
