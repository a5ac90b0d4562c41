// A real pseudo-terminal whose far side a test plays itself, for running a
// built program on a real terminal line: a thread hears every byte the
// program writes and answers as `respond` says. Unlike SimSerialLine nothing
// is simulated: real time, the kernel's own line settings and their limits.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PtyPeer {
public:
    // What to write back, given everything heard so far.
    using Respond = std::function<std::string(const std::string &heard)>;
    // What to write next whenever the line takes more, unasked (a device
    // that keeps talking); empty while there is nothing.
    using Stream = std::function<std::string(const std::string &heard)>;

    // How the program's side is set when the program opens it: raw, or as
    // the kernel leaves a new terminal (canonical input, echo, XON/XOFF
    // output flow control), which a program must set for itself.
    enum class Settings { Raw, KernelDefaults };

    // `queued` is on the line, unread, before the program starts (with the
    // kernel's defaults an XOFF there stops the program's output at once);
    // path() is empty when the machine has no pseudo-terminals.
    explicit PtyPeer(Respond respond, const std::string &queued = "", Stream stream = nullptr,
                     Settings settings = Settings::Raw);
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    const std::string &path() const { return path_; }
    // The program's side, held open so the line and its settings outlive the
    // program's own opens.
    int held_fd() const { return slave_; }
    std::string heard();

private:
    void play();

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    Respond respond_;
    Stream stream_;
    std::mutex mutex_;
    std::string heard_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
