// Fuzz target: a datagram off the wire through the boot client's filter, its
// reply checks, option reads and applyBootReply; and the same bytes taken
// as a boot packet whole.
#include "net/bootp.h"
#include "net/netconfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void apply(const BootPacket &reply) {
    InterfaceConfig interface;
    NetworkConfig network;
    std::memset(&interface, 0, sizeof interface);
    std::memset(&network, 0, sizeof network);
    applyBootReply(&reply, &interface, &network);
    replaceConfigText(&interface.bootFile, nullptr);
    replaceConfigText(&network.hostname, nullptr);
    replaceConfigText(&network.domain, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BootPacket request;
    std::memset(&request, 0, sizeof request);
    request.hlen = 6;
    initBootOptions(&request);

    BootPacket reply;
    in_addr source;
    if (acceptBootDatagram(data, size, &reply, &source)) {
        bootReplyMatches(&request, &reply, 2);
        bootReplyMatches(&request, &reply, -1);
        uint8_t area[8];
        int length;
        getBootOption(&reply, 54, area, sizeof area, &length);
        apply(reply);
    }

    BootPacket whole;
    std::memset(&whole, 0, sizeof whole);
    std::memcpy(&whole, data, size < sizeof whole ? size : sizeof whole);
    bootMessageType(&whole);
    apply(whole);
    // Options added to what came must keep the list whole.
    uint8_t type = 3;
    addBootOption(&whole, 53, 1, &type);
    addBootOption(&whole, 61, 7, "fuzzing");
    bootMessageType(&whole);
    return 0;
}
