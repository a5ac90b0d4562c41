// Speed of the installer's fetch of a large file (the second-stage image
// arrives this way) from a server on loopback, beside curl fetching the same
// file in the same run. curl's runs include starting the process; the
// client's include its connection, request and reply parsing, all in this
// process. The server is a thread here that answers every request with the
// same 64 MB body.
// Run: build/bench/installer-url/installer-url-bench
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

// An HTTP 1.0 server on 127.0.0.1 that sends the body to every client.
class LoopbackServer {
public:
    LoopbackServer() : body_(bodySize, 'q') {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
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
                sendAll(client, head.data(), head.size());
                sendAll(client, body_.data(), body_.size());
            }
            close(client);
        }
    }
    static void sendAll(int fd, const char *data, size_t size) {
        while (size > 0) {
            ssize_t n = write(fd, data, size);
            if (n <= 0)
                return;
            data += n;
            size -= size_t(n);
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

const char *const target = "/tmp/installer-url-bench.out";

void BM_InstallerHttpFetch(benchmark::State &state) {
    std::string url = server().url();
    for (auto _ : state) {
        if (urlDownloadTo(url.c_str(), target) != 0)
            state.SkipWithError("the fetch failed");
    }
    unlink(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodySize));
}
// Wall time for both: curl works in a child process this one does not count.
BENCHMARK(BM_InstallerHttpFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlHttpFetch(benchmark::State &state) {
    std::string command = "curl -s -f -o " + std::string(target) + " " + server().url();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed (is it installed?)");
    }
    unlink(target);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodySize));
}
BENCHMARK(BM_CurlHttpFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
