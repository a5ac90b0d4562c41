// The namespace side and the simulated side's responder.
#include "netlab.hpp"

#include "sim/tap.hpp"
#include "testsupport.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netlab {

namespace {

// Starts a program with its output in a file (none: /dev/null); its pid,
// or -1.
pid_t start(const std::vector<std::string> &argv, const std::string &output) {
    // Everything the child needs is made before the fork: it only opens,
    // duplicates and executes.
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const char *path = output.empty() ? "/dev/null" : output.c_str();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
}

// Runs a program and waits for it; its exit status, or -1.
int run(const std::vector<std::string> &argv) {
    pid_t pid = start(argv, "");
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True once the program has ended, with its exit status.
bool ended(pid_t pid, int *status) {
    int s;
    if (waitpid(pid, &s, WNOHANG) != pid)
        return false;
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return true;
}

// Ends a program that is still running and reaps it.
void stop(pid_t pid) {
    if (kill(pid, SIGKILL) == 0)
        waitpid(pid, nullptr, 0);
}

uint16_t checksum(const uint8_t *p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    if (n & 1)
        sum += uint32_t(p[n - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

}  // namespace

bool enter_namespace(std::string *why) {
    if (geteuid() != 0) {
        *why = "needs root for a network namespace with a TAP interface";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *why = std::string("no network namespace here: ") + std::strerror(errno);
        return false;
    }
    if (run({"ip", "link", "set", "lo", "up"}) != 0) {
        *why = "ip cannot configure the namespace (is iproute2 installed?)";
        return false;
    }
    return true;
}

Responder::Responder(const std::string &dev, const Ip &ip) : dev_(dev), ip_(ip) {
    device *d = sim::netdev(dev);
    mac_.assign(d->dev_addr, d->dev_addr + 6);
    sim::set_rx_handler([this](const std::string &name, const sim::Frame &f) {
        if (name == dev_)
            take(f);
    });
}

Responder::~Responder() { sim::set_rx_handler(nullptr); }

void Responder::pump() {
    while (!out_.empty() && sim::netdev_send(dev_, out_.front()))
        out_.pop_front();
}

void Responder::take(const sim::Frame &f) {
    if (f.size() < 14)
        return;
    uint16_t type = uint16_t(f[12] << 8 | f[13]);
    const uint8_t *p = f.data() + 14;
    size_t n = f.size() - 14;
    std::vector<uint8_t> sender(f.begin() + 6, f.begin() + 12);
    if (type == 0x0806 && n >= 28 && p[6] == 0 && p[7] == 1 && std::memcmp(p + 24, ip_.data(), 4) == 0) {
        // An ARP request for our address: who we are, to who asked.
        std::vector<uint8_t> arp(p, p + 28);
        put16(&arp[6], 2);
        std::memcpy(&arp[18], p + 8, 10);       // their hardware and protocol address
        std::memcpy(&arp[8], mac_.data(), 6);   // ours
        std::memcpy(&arp[14], ip_.data(), 4);
        out_.push_back(sim::ether_frame(std::vector<uint8_t>(p + 8, p + 14), mac_, 0x0806, arp));
        arp_++;
        return;
    }
    if (type != 0x0800 || n < 20 || (p[0] >> 4) != 4 || p[9] != 1 || std::memcmp(p + 16, ip_.data(), 4) != 0)
        return;
    size_t ihl = size_t(p[0] & 15) * 4, total = size_t(p[2] << 8 | p[3]);
    if (ihl < 20 || total > n || total < ihl + 8 || p[ihl] != 8)
        return;
    // An echo request: the same datagram back, addresses swapped, as a reply.
    std::vector<uint8_t> ip(p, p + total);
    std::memcpy(&ip[12], p + 16, 4);
    std::memcpy(&ip[16], p + 12, 4);
    ip[8] = 64;
    put16(&ip[10], 0);
    put16(&ip[10], checksum(ip.data(), ihl));
    ip[ihl] = 0;
    put16(&ip[ihl + 2], 0);
    put16(&ip[ihl + 2], checksum(&ip[ihl], total - ihl));
    out_.push_back(sim::ether_frame(sender, mac_, 0x0800, ip));
    echo_++;
}

PingRun ping_across(sim::Wire &wire, const std::string &dev, int count) {
    PingRun r;
    sim::TapBridge bridge(wire);
    if (!bridge.open("qn0", &r.why))
        return r;
    if (run({"ip", "addr", "add", "10.99.0.1/24", "dev", "qn0"}) != 0 || run({"ip", "link", "set", "qn0", "up"}) != 0) {
        r.why = "ip cannot configure the TAP interface";
        return r;
    }
    bridge.install();
    Responder responder(dev, {10, 99, 0, 2});
    qntest::TempDir dir;
    const std::string out = dir / "ping.out";
    // ping's own deadline ends it; the simulated clock follows real time
    // while the bridge is installed, so the wait below outlasts it.
    pid_t pid = start({"ping", "-n", "-c", std::to_string(count), "-i", "0.2", "-w", "20", "10.99.0.2"}, out);
    if (pid < 0) {
        r.why = "cannot start ping";
        return r;
    }
    if (!sim::run_until(
            [&] {
                responder.pump();
                return ended(pid, &r.status);
            },
            3000)) {
        stop(pid);
        r.status = -1;
    }
    r.output = qntest::readFile(out);
    r.arp_answers = responder.arp_answers();
    r.echo_answers = responder.echo_answers();
    r.to_tap = bridge.to_tap();
    r.from_tap = bridge.from_tap();
    return r;
}

}  // namespace netlab
