// BOOTP and DHCP client: the address and host-wide settings from a server on
// the local network, asked for before the interface has an address.
#pragma once

#include "net/netconfig.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// One boot packet as it travels (network byte order).
struct BootPacket {
    uint8_t op;
    uint8_t htype;
    uint8_t hlen;
    uint8_t hops;
    uint32_t xid;
    uint16_t secs;
    uint16_t flags;
    in_addr ciaddr;
    in_addr yiaddr;
    in_addr siaddr;
    in_addr giaddr;
    uint8_t chaddr[16];
    char sname[64];
    char file[128];
    uint8_t vendor[340];  // magic cookie, then the options
} __attribute__((packed));
static_assert(sizeof(BootPacket) == 576, "a boot packet is 576 bytes");

enum {
    BOOTP_REQUEST_SIZE = 300,
    DHCP_REQUEST_SIZE = 576,
};

enum {
    DHCP_DISCOVER = 1,
    DHCP_OFFER = 2,
    DHCP_REQUEST = 3,
    DHCP_ACK = 5,
};

// Each gives null on success, else an error text for an "Error" window.
const char *runDhcp(int timeLimit, InterfaceConfig *interface, NetworkConfig *network,
                    int keepLease);
const char *runBootp(int timeLimit, InterfaceConfig *interface, NetworkConfig *network);
const char *prepareInterfaceForBoot(const char *device, int socket);
const char *initBootRequest(BootPacket *packet, int socket, const char *device, time_t start);
// `expectedType` is the DHCP message type wanted, -1 for a BOOTP reply.
const char *exchangeBootPackets(int socket, int timeLimit, BootPacket *request, BootPacket *reply,
                                const sockaddr_in *destination, in_addr *source,
                                int expectedType);

void applyBootReply(const BootPacket *reply, InterfaceConfig *interface, NetworkConfig *network);

// Options (code, length, data) after the magic cookie.
void initBootOptions(BootPacket *packet);
void addBootOption(BootPacket *packet, int code, int length, const void *data);
// 1 when absent (an option of no length counts as absent); else 0 with at
// most `size` bytes of its data in `data` and, when asked for, its length in
// *length.
int getBootOption(const BootPacket *packet, int code, void *data, int size, int *length = nullptr);
int bootMessageType(const BootPacket *packet);

// The ones'-complement sum over both buffers, folded, is 0xffff.
bool checkBootPacket(const void *first, size_t firstLength, const void *second,
                     size_t secondLength);

// The IP datagram filter of exchangeBootPackets: true, with the boot payload
// in *reply (zero-filled past what came) and the IP source in *source, when
// `datagram` is a UDP datagram from port 67 to port 68.
bool acceptBootDatagram(const uint8_t *datagram, size_t length, BootPacket *reply,
                        in_addr *source);
// True when `reply` answers `request` with the message type wanted.
bool bootReplyMatches(const BootPacket *request, const BootPacket *reply, int expectedType);
// The wait after one of `wait` seconds at time `now`: twice as long, one
// second less or more by bit 2 of the clock.
int nextBootWait(int wait, time_t now);

// The renewal child of a kept lease; it ends by signalling the installer.
[[noreturn]] void keepLeaseRenewed(int socket, BootPacket *lastAck, const char *device);
void leaseExpired(int signal);

namespace bootp {
// "%s: %s" with the call's name and the current error text, in one buffer
// that the next call reuses (not the windows' text of the same name).
const char *systemErrorText(const char *name);
// The process that a renewal child may signal: the installer that started it.
extern pid_t leaseParent;
}  // namespace bootp
