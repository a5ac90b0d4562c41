// Speed of the installer's fetch of a large file (the second-stage image
// arrives this way) from a server on loopback, beside curl fetching the same
// file in the same run, over HTTP and over FTP. curl's runs include
// starting the process; the client's include its connection (for FTP: the
// data connection; the control connection stays cached, as in the
// installer), request and reply parsing, all in this process. The servers
// are threads here that answer every request with the same 64 MB body.
// Run: build/bench/installer-url/installer-url-bench (a release build)
#include <benchmark/benchmark.h>

#include "net/urls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const size_t bodySize = 64 << 20;

void sendAllBytes(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

int listenOnLoopback(int *port) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener, 8);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

// An HTTP 1.0 server on 127.0.0.1 that sends the body to every client.
class LoopbackServer {
public:
    LoopbackServer() : body_(bodySize, 'q') {
        listener_ = listenOnLoopback(&port_);
        std::thread([this] { serve(); }).detach();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/Quenrith/base/stage2.img";
    }

private:
    void serve() {
        for (;;) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            char request[4096];
            // One read takes the short request of both clients.
            if (read(client, request, sizeof request) > 0) {
                std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " +
                                   std::to_string(body_.size()) + "\r\n\r\n";
                sendAllBytes(client, head.data(), head.size());
                sendAllBytes(client, body_.data(), body_.size());
            }
            close(client);
        }
    }
    std::string body_;
    int listener_ = -1;
    int port_ = 0;
};

LoopbackServer &server() {
    static LoopbackServer *s = new LoopbackServer;
    return *s;
}

void sendLine(int fd, const std::string &line) {
    std::string text = line + "\r\n";
    sendAllBytes(fd, text.data(), text.size());
}

// A passive-mode FTP server on 127.0.0.1: any login, any file is the body.
// Each control connection has a thread of its own.
class LoopbackFtpServer {
public:
    LoopbackFtpServer() : body_(bodySize, 'q') {
        listener_ = listenOnLoopback(&port_);
        std::thread([this] {
            for (;;) {
                int control = accept(listener_, nullptr, nullptr);
                if (control >= 0)
                    std::thread([this, control] { serve(control); }).detach();
            }
        }).detach();
    }
    std::string url() const {
        return "ftp://127.0.0.1:" + std::to_string(port_) + "/Quenrith/base/stage2.img";
    }

private:
    void serve(int control) {
        sendLine(control, "220 ready");
        int dataListener = -1;
        std::string pending;
        char chunk[4096];
        for (;;) {
            size_t end;
            while ((end = pending.find('\n')) == std::string::npos) {
                ssize_t n = read(control, chunk, sizeof chunk);
                if (n <= 0) {
                    close(control);
                    return;
                }
                pending.append(chunk, size_t(n));
            }
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            size_t word = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            std::string command = word == std::string::npos ? "" : line.substr(word, 4);
            if (command == "USER") {
                sendLine(control, "331 password");
            } else if (command == "PASS") {
                sendLine(control, "230 in");
            } else if (command == "TYPE") {
                sendLine(control, "200 binary");
            } else if (command == "EPSV") {
                sendLine(control, "500 no");
            } else if (command == "PASV") {
                int port;
                dataListener = listenOnLoopback(&port);
                sendLine(control, "227 Entering Passive Mode (127,0,0,1," +
                                      std::to_string(port / 256) + "," +
                                      std::to_string(port % 256) + ")");
            } else if (command == "SIZE") {
                sendLine(control, "213 " + std::to_string(body_.size()));
            } else if (command == "RETR" && dataListener >= 0) {
                sendLine(control, "150 sending");
                int data = accept(dataListener, nullptr, nullptr);
                close(dataListener);
                dataListener = -1;
                sendAllBytes(data, body_.data(), body_.size());
                close(data);
                sendLine(control, "226 done");
            } else if (command == "QUIT") {
                sendLine(control, "221 bye");
                close(control);
                return;
            } else if (command == "PWD") {
                sendLine(control, "257 \"/\"");
            } else if (command == "CWD") {
                sendLine(control, "250 ok");
            } else {
                sendLine(control, "200 ok");
            }
        }
    }
    std::string body_;
    int listener_ = -1;
    int port_ = 0;
};

LoopbackFtpServer &ftpServer() {
    static LoopbackFtpServer *s = new LoopbackFtpServer;
    return *s;
}

const char *const target = "/tmp/installer-url-bench.out";

void fetchWithInstaller(benchmark::State &state, const std::string &url) {
    for (auto _ : state) {
        if (urlDownloadTo(url.c_str(), target) != 0)
            state.SkipWithError("the fetch failed");
    }
    unlink(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodySize));
}

void fetchWithCurl(benchmark::State &state, const std::string &url) {
    std::string command = "curl -s -f -o " + std::string(target) + " " + url;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed (is it installed?)");
    }
    unlink(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodySize));
}

// Wall time for all: curl works in a child process this one does not count.
void BM_InstallerHttpFetch(benchmark::State &state) { fetchWithInstaller(state, server().url()); }
BENCHMARK(BM_InstallerHttpFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlHttpFetch(benchmark::State &state) { fetchWithCurl(state, server().url()); }
BENCHMARK(BM_CurlHttpFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallerFtpFetch(benchmark::State &state) { fetchWithInstaller(state, ftpServer().url()); }
BENCHMARK(BM_InstallerFtpFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlFtpFetch(benchmark::State &state) { fetchWithCurl(state, ftpServer().url()); }
BENCHMARK(BM_CurlFtpFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
