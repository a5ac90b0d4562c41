// Fuzz target: the readers of the interface and network files, and the NFS
// mount option parser. The first byte chooses; the rest is the text. The
// files go into one private directory, removed when the run ends.
#include "net/netconfig.h"
#include "net/nfsmount.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string directory;

void removeDirectory() {
    unlink((directory + "/ifcfg-eth0").c_str());
    unlink((directory + "/network").c_str());
    rmdir(directory.c_str());
}

void writeFile(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (directory.empty()) {
        char pattern[] = "/tmp/qn-netfiles-fuzz.XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        directory = pattern;
        std::atexit(removeDirectory);
        // The option parser's complaints go to standard output (libFuzzer
        // reports on standard error).
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
    }
    if (size == 0)
        return 0;
    int choice = data[0] % 3;
    data++;
    size--;
    if (choice == 0) {
        writeFile(directory + "/ifcfg-eth0", data, size);
        InterfaceConfig interface;
        std::memset(&interface, 0, sizeof interface);
        readInterfaceFile(directory.c_str(), "eth0", &interface);
        if (std::strlen(interface.device) >= sizeof interface.device)
            std::abort();
    } else if (choice == 1) {
        writeFile(directory + "/network", data, size);
        NetworkConfig network;
        std::memset(&network, 0, sizeof network);
        readNetworkFile(directory.c_str(), &network);
        if (network.numNameservers > 3)
            std::abort();
        replaceConfigText(&network.hostname, nullptr);
        replaceConfigText(&network.domain, nullptr);
    } else {
        std::string options(reinterpret_cast<const char *>(data), size);
        NfsMountData record;
        NfsMountSettings settings;
        setNfsMountDefaults(&record);
        parseNfsMountOptions(options.c_str(), &record, &settings);
    }
    return 0;
}
