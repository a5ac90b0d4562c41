// BOOTP and DHCP client. The interface comes up with no address and a route
// through it; requests leave from UDP port 68 as broadcasts, and answers are
// read from a packet socket, which sees them before the interface has the
// address they are sent to.
#include "net/bootp.h"

#include "core/log.h"
#include "core/runstate.h"
#include "i18n/translate.h"
#include "net/netaddress.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Gets an interface its network settings by broadcasting requests and waiting for a matching
// answer. runDhcp and runBootp prepare the interface, build one BootPacket and pass it to
// exchangeBootPackets, which sends it, filters datagrams and retries; applyBootReply then copies
// the answer into the interface and network settings. DHCP makes two exchanges with the same
// request header, and may fork a child that stays in keepLeaseRenewed. Functions returning text
// give null for success. That child finds the installer through bootp::leaseParent, which must be
// set before the fork.
const uint8_t magicCookie[4] = {99, 130, 83, 99};
const size_t optionsStart = sizeof magicCookie;
const size_t optionsEnd = sizeof(BootPacket::vendor);
// Padding is a lone byte with no length after it, which is why walkOptions steps over it by one.
const int optionPad = 0;
const int optionEnd = 255;
// Lease times are kept in seconds in host order here and converted with htonl and ntohl at the
// packet.
const uint32_t requestedLease = 3600;
const uint32_t infiniteLease = 0xffffffffu;
const int renewalInterval = 120;
const int renewalTimeLimit = 60;
const size_t largestDatagram = 1514;
const size_t ipHeaderSize = 20;
const size_t udpHeaderSize = 8;

// Walks the options carried whole in the vendor area up to `end`, calling
// visit(code, at) for each until it returns true. Returns where the walk
// stopped: at that option, at the end marker, at the first option that runs
// past `end`, or at `end`.
template <typename Visit> size_t walkOptions(const BootPacket *packet, size_t end, Visit visit) {
    // Starts past the cookie. An option takes a code byte, a length byte and its data, so one at 4
    // with length 4 is followed by the next at 10.
    size_t at = optionsStart;
    while (at < end) {
        int code = packet->vendor[at];
        if (code == optionPad) {
            at++;
            continue;
        }
        // The order of the tests matters: the length byte is read only once it is known to lie
        // before `end`.
        if (code == optionEnd || at + 2 > end || at + 2 + packet->vendor[at + 1] > end)
            return at;
        if (visit(code, at))
            return at;
        at += 2 + packet->vendor[at + 1];
    }
    return end;
}

// Where option `code` starts in the vendor area, or (not found) where the
// list ends: at its end marker, or at the end of the area when a length
// would run past it.
size_t findOption(const BootPacket *packet, int code, bool *found) {
    *found = false;
    size_t at = walkOptions(packet, optionsEnd,
                            [&](int current, size_t) { return *found = current == code; });
    // Testing for optionsEnd first keeps the marker test from reading past the area. A malformed
    // list yields optionsEnd, which leaves addBootOption no room, so nothing is appended to it.
    return *found || at == optionsEnd || packet->vendor[at] == optionEnd ? at : optionsEnd;
}

// Calls visit(code, data, length) for every whole option, in order.
template <typename Visit> void forEachOption(const BootPacket *packet, Visit visit) {
    walkOptions(packet, optionsEnd, [&](int code, size_t at) {
        visit(code, packet->vendor + at + 2, static_cast<size_t>(packet->vendor[at + 1]));
        return false;
    });
}

// Ends the option list at the first option that the datagram did not carry
// whole (`end`: where its bytes stop in the vendor area): the zeros after
// the datagram are no option data.
void cutOptionsAt(BootPacket *packet, size_t end) {
    // The visitor never stops the walk, so a result below `end` is either the end marker,
    // rewritten unchanged, or an option cut short. With `end` at 60, an option at 58 of length 4
    // would need 64, so its code byte becomes the end marker. A result equal to `end` needs no
    // marker, as the zeros that follow read as padding.
    size_t at = walkOptions(packet, end, [](int, size_t) { return false; });
    if (at < end)
        packet->vendor[at] = optionEnd;
}

uint16_t readShort(const uint8_t *at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

// Seconds on a clock that setting the system time does not move, so a round in exchangeBootPackets
// keeps its length.
double monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// An expected type of -1 stands for plain BOOTP, matching what bootMessageType returns for a
// packet without option 53.
const char *noReplyText(int expectedType) {
    return translateText(expectedType == -1 ? "No BOOTP reply received" : "No DHCP reply received");
}

// A text option, cut at the first NUL or line break: it ends up in the
// settings files, one setting a line.
std::string optionText(const uint8_t *data, size_t length) {
    std::string text(reinterpret_cast<const char *>(data), length);
    // The explicit length of 3 is needed because the set begins with a NUL, which would otherwise
    // end the string at once. If none of the three occurs, the whole text is kept.
    return text.substr(0, text.find_first_of(std::string("\0\r\n", 3)));
}

// `address` must already be in network order. INADDR_BROADCAST is all ones and reads the same in
// either order, so callers pass it unconverted.
sockaddr_in serverAddress(in_addr address) {
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(67);
    to.sin_addr = address;
    return to;
}

// Binds the client port, 68, on every address.
const char *bindClientPort(int s) {
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(68);
    local.sin_addr.s_addr = INADDR_ANY;
    if (bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0)
        return bootp::systemErrorText("bind");
    return nullptr;
}

// The steps runDhcp and runBootp share before their first exchange; null or
// the error text (the socket is then closed).
const char *startBootRequest(int *s, InterfaceConfig *interface, BootPacket *request) {
    // Taken before the interface is prepared, so that the request's secs field counts the time
    // spent on that.
    time_t start = time(nullptr);
    *s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (*s < 0)
        return bootp::systemErrorText("socket");
    // The socket comes first because the interface ioctls need a descriptor. Each later step runs
    // only if those before it succeeded, and the error text is built before close can change
    // errno.
    const char *error = prepareInterfaceForBoot(interface->device, *s);
    if (!error)
        error = initBootRequest(request, *s, interface->device, start);
    if (!error)
        error = bindClientPort(*s);
    if (error)
        close(*s);
    return error;
}

// Ends the renewal child and tells the installer with SIGFPE. SIGALRM is blocked first, so a lease
// running out meanwhile cannot enter this function a second time through leaseExpired. The test
// for a positive leaseParent matters because kill with 0 would signal the whole process group.
// _exit skips the exit handlers and buffered output inherited over the fork.
void renewalFailed() {
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
    logLine("DHCP FAILED TO RENEW LEASE -- KILLING INSTALL");
    // Once the installer is gone another process has taken its place as
    // parent; that one is not ours to signal.
    if (bootp::leaseParent > 0 && getppid() == bootp::leaseParent)
        kill(bootp::leaseParent, SIGFPE);
    _exit(1);
}

}  // namespace

namespace bootp {

// Zero until runDhcp stores its own process id, just before forking the renewal child.
pid_t leaseParent;

// The text lives in one static string, so the pointer holds only until the next call. Call this
// before anything else that may change errno, such as close.
const char *systemErrorText(const char *name) {
    static std::string text;
    text = std::string(name) + ": " + std::strerror(errno);
    return text.c_str();
}

}  // namespace bootp

// Only the cookie and an end marker are written. Older options stay in memory behind the marker,
// where the walk does not reach them and addBootOption overwrites them.
void initBootOptions(BootPacket *packet) {
    std::memcpy(packet->vendor, magicCookie, sizeof magicCookie);
    packet->vendor[optionsStart] = optionEnd;
}

// Writes over the end marker and puts a new one after the data. On a fresh list a one-byte option
// takes 4 to 6 and moves the marker to 7; a four-byte one then takes 7 to 12 and moves it to 13.
// If the code is already present, it is overwritten in place and the list ends right after it,
// dropping what followed. An option that does not fit with its marker is left out without notice.
void addBootOption(BootPacket *packet, int code, int length, const void *data) {
    bool found;
    size_t at = findOption(packet, code, &found);
    if (length < 0 || length > 255 || at + 2 + length + 1 > optionsEnd)
        return;
    packet->vendor[at] = static_cast<uint8_t>(code);
    packet->vendor[at + 1] = static_cast<uint8_t>(length);
    std::memcpy(packet->vendor + at + 2, data, length);
    packet->vendor[at + 2 + length] = optionEnd;
}

// Returns 0 when found and 1 when not. At most `size` bytes are copied, but `length` receives the
// option's full length; a shorter option leaves the rest of `data` untouched, so callers wanting
// an address also check for a length below 4. Among repeated options the first with a value wins.
int getBootOption(const BootPacket *packet, int code, void *data, int size, int *length) {
    // An option of no length holds no value (a malformed one, as every
    // option asked for here has a value): the walk passes it over, so that
    // nothing is read that the datagram did not give.
    bool found = false;
    size_t at = walkOptions(packet, optionsEnd, [&](int current, size_t where) {
        return found = current == code && packet->vendor[where + 1] > 0;
    });
    if (!found)
        return 1;
    int have = packet->vendor[at + 1];
    std::memcpy(data, packet->vendor + at + 2, std::min(have, size));
    if (length)
        *length = have;
    return 0;
}

// A packet without a message type gives -1, which is how a plain BOOTP reply is told from a DHCP
// one.
int bootMessageType(const BootPacket *packet) {
    uint8_t type = 0;
    if (getBootOption(packet, 53, &type, 1))
        return -1;
    return type;
}

// Adds up 16-bit words in ones' complement, stored checksum included, so intact data comes to
// 0xffff. The words can stay in memory order, since swapping the bytes of each does not affect
// that result. The second part may be null if its length is 0.
bool checkBootPacket(const void *first, size_t firstLength, const void *second,
                     size_t secondLength) {
    uint32_t sum = 0;
    for (const auto &part : {std::make_pair(static_cast<const uint8_t *>(first), firstLength),
                             std::make_pair(static_cast<const uint8_t *>(second), secondLength)}) {
        const uint8_t *at = part.first;
        size_t left = part.second;
        for (; left >= 2; at += 2, left -= 2) {
            uint16_t word;
            std::memcpy(&word, at, 2);
            sum += word;
        }
        if (left)
            sum += *at;
    }
    // Folds the carries back into the low 16 bits: 0x2fffd becomes 0xfffd + 2 = 0xffff, which
    // passes.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return sum == 0xffff;
}

// Takes a datagram that begins at its IP header and unpacks the BOOTP payload into `reply`. The
// length test comes first because the later ones read at fixed offsets inside the two headers.
// `reply` and `source` are written only once every test has passed.
bool acceptBootDatagram(const uint8_t *datagram, size_t length, BootPacket *reply,
                        in_addr *source) {
    const size_t headers = ipHeaderSize + udpHeaderSize;
    if (length < headers)
        return false;
    if (!checkBootPacket(datagram, ipHeaderSize, nullptr, 0))
        return false;
    // The total length from the IP header decides where the payload ends, so padding received
    // after it is ignored. A total above `length` means that part of the datagram is missing.
    size_t total = readShort(datagram + 2);
    if (total > length || total < headers)
        return false;
    if (datagram[9] != IPPROTO_UDP)
        return false;
    if (readShort(datagram + ipHeaderSize) != 67 || readShort(datagram + ipHeaderSize + 2) != 68)
        return false;
    // A short payload must not leave the last reply's bytes behind.
    std::memset(reply, 0, sizeof *reply);
    // A payload longer than BootPacket is cut to fit, and a shorter one leaves zeros after it.
    size_t payload = std::min(total - headers, sizeof *reply);
    std::memcpy(reply, datagram + headers, payload);
    const size_t vendorAt = offsetof(BootPacket, vendor);
    // Cutting is needed only when the payload stops inside the options. A full packet has nothing
    // missing, and one ending at or before the cookie leaves only zeros there.
    if (payload < sizeof *reply && payload > vendorAt + optionsStart)
        cutOptionsAt(reply, payload - vendorAt);
    if (source)
        std::memcpy(&source->s_addr, datagram + 12, 4);
    return true;
}

// The transaction id and hardware address tie the reply to this request. hlen is checked against
// the size of chaddr before memcmp uses it as a length. A reply of another message type does not
// match, so a late offer is not taken for an acknowledgement.
bool bootReplyMatches(const BootPacket *request, const BootPacket *reply, int expectedType) {
    return reply->xid == request->xid && reply->op == 2 && reply->hlen == request->hlen &&
           reply->hlen <= sizeof reply->chaddr &&
           std::memcmp(reply->chaddr, request->chaddr, reply->hlen) == 0 &&
           bootMessageType(reply) == expectedType &&
           std::memcmp(reply->vendor, magicCookie, sizeof magicCookie) == 0;
}

// Doubles the wait and shifts it by a second either way, depending on the clock, so that clients
// do not all retry in step: 4 becomes 9 or 7.
int nextBootWait(int wait, time_t now) { return 2 * wait + ((now & 4) ? 1 : -1); }

const char *prepareInterfaceForBoot(const char *device, int socket) {
    if (testing)
        return nullptr;
    ifreq request;
    nameInterfaceRequest(&request, device);
    if (ioctl(socket, SIOCGIFFLAGS, &request) < 0)
        return bootp::systemErrorText("SIOCGIFFLAGS");
    // The interface is taken down before its address is cleared, then brought up again with none.
    request.ifr_flags &= ~(IFF_UP | IFF_RUNNING);
    if (ioctl(socket, SIOCSIFFLAGS, &request) < 0)
        return bootp::systemErrorText("SIOCSIFFLAGS");

    // Flags and address share a union in ifreq, so the request is prepared again after the flags
    // call, and the address goes in only then.
    nameInterfaceRequest(&request, device);
    setSocketAddress(&request.ifr_addr, in_addr{INADDR_ANY});
    if (ioctl(socket, SIOCSIFADDR, &request) < 0)
        return bootp::systemErrorText("SIOCSIFADDR");

    request.ifr_flags = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
    if (ioctl(socket, SIOCSIFFLAGS, &request) < 0)
        return bootp::systemErrorText("SIOCSIFFLAGS");

    // Destination and mask of zero make this the default route, so broadcasts can leave through
    // the device although it has no address. A route left from an earlier attempt gives EEXIST,
    // which is fine.
    rtentry route;
    std::memset(&route, 0, sizeof route);
    setSocketAddress(&route.rt_dst, in_addr{INADDR_ANY});
    setSocketAddress(&route.rt_genmask, in_addr{INADDR_ANY});
    route.rt_flags = RTF_UP;
    route.rt_dev = const_cast<char *>(device);
    if (ioctl(socket, SIOCADDRT, &route) < 0 && errno != EEXIST)
        return bootp::systemErrorText("SIOCADDRT");

    // Without SO_BROADCAST the kernel refuses to send to the broadcast address.
    int on = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        return bootp::systemErrorText("setsockopt");
    return nullptr;
}

const char *initBootRequest(BootPacket *packet, int socket, const char *device, time_t start) {
    std::memset(packet, 0, sizeof *packet);
    packet->op = 1;
    ifreq request;
    nameInterfaceRequest(&request, device);
    if (ioctl(socket, SIOCGIFHWADDR, &request) < 0)
        return bootp::systemErrorText("SIOCGIFHWADDR");
    packet->htype = 1;
    packet->hlen = 6;
    std::memcpy(packet->chaddr, request.ifr_hwaddr.sa_data, 6);
    time_t now = time(nullptr);
    // Mixes the clock with the hardware address, so that machines starting in the same second tend
    // to get different ids. The six bytes are shifted by 0, 8, 16, 24, 0 and 8 bits.
    uint32_t xid = static_cast<uint32_t>(now);
    for (int i = 0; i < 6; i++)
        xid ^= static_cast<uint32_t>(packet->chaddr[i]) << (8 * (i % 4));
    packet->xid = htonl(xid);
    packet->hops = 0;
    packet->secs = htons(static_cast<uint16_t>(now - start));
    initBootOptions(packet);
    return nullptr;
}

// Sends `request` up to five times within `timeLimit` seconds and returns null once a matching
// reply arrives. Rejected datagrams may also be unpacked into `reply`, so its contents count only
// on success. The caller keeps `socket`; the packet socket opened here is closed on every way out.
// The static buffer rules out concurrent calls.
const char *exchangeBootPackets(int socket, int timeLimit, BootPacket *request, BootPacket *reply,
                                const sockaddr_in *destination, in_addr *source,
                                int expectedType) {
    // Opened before the first send, so that a quick answer is not missed. SOCK_DGRAM strips the
    // link header, which is why acceptBootDatagram finds the IP header at offset 0.
    int packets = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (packets < 0)
        return bootp::systemErrorText("socket");
    auto fail = [packets](const char *error) {
        close(packets);
        return error;
    };

    size_t size = expectedType == -1 ? BOOTP_REQUEST_SIZE : DHCP_REQUEST_SIZE;
    int triesLeft = 5;
    int wait = 4;
    int timeLeft = timeLimit;
    bool sendNeeded = true;
    static uint8_t datagram[largestDatagram];
    for (;;) {
        if (sendNeeded) {
            // A request with no time left to hear the answer is not sent.
            if (triesLeft == 0 || timeLeft <= 0)
                break;
            ssize_t sent;
            while ((sent = sendto(socket, request, size, 0,
                                  reinterpret_cast<const sockaddr *>(destination),
                                  sizeof *destination)) < 0 &&
                   errno == EINTR) {
            }
            if (sent != static_cast<ssize_t>(size))
                return fail(bootp::systemErrorText("sendto"));
            triesLeft--;
            sendNeeded = false;
        }
        // The last wait is trimmed to the time left. With a limit of 60 and each wait rounded up,
        // the rounds last 4, 9, 19 and 28 seconds, and time runs out after four sends; rounded
        // down, they last 4, 7, 13, 25 and 11.
        int thisWait = std::min(wait, timeLeft);
        timeLeft -= thisWait;
        wait = nextBootWait(thisWait, time(nullptr));

        // Datagrams that are not the answer are read and dropped until this
        // round's fixed end, so that no amount of them can stretch it.
        double end = monotonicNow() + thisWait;
        while (!sendNeeded) {
            double left = end - monotonicNow();
            if (left <= 0) {
                sendNeeded = true;
                break;
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(packets, &readable);
            timeval timeout;
            // Splits the remainder into whole seconds and microseconds: 2.25 gives 2 and 250000.
            timeout.tv_sec = static_cast<time_t>(left);
            timeout.tv_usec = static_cast<suseconds_t>((left - timeout.tv_sec) * 1e6);
            int ready = select(packets + 1, &readable, nullptr, nullptr, &timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return fail(bootp::systemErrorText("select"));
            if (ready == 0) {
                sendNeeded = true;
                break;
            }
            // A datagram larger than the buffer arrives cut short; its stated total then exceeds
            // `got`, and acceptBootDatagram drops it.
            ssize_t got = recvfrom(packets, datagram, sizeof datagram, 0, nullptr, nullptr);
            if (got < 0 && errno == EINTR)
                continue;  // the round's end stays where it was
            if (got < 0)
                return fail(bootp::systemErrorText("recvfrom"));
            in_addr from;
            if (!acceptBootDatagram(datagram, static_cast<size_t>(got), reply, &from) ||
                !bootReplyMatches(request, reply, expectedType))
                continue;
            if (source)
                *source = from;
            close(packets);
            return nullptr;
        }
    }
    return fail(noReplyText(expectedType));
}

// Flags in `valid` record which fields hold a value. The address flags are cleared first so that a
// netmask or broadcast from an earlier attempt does not pass for part of this reply. Where an
// option is repeated, the last usable one wins.
void applyBootReply(const BootPacket *reply, InterfaceConfig *interface, NetworkConfig *network) {
    const int addressFlags = HAS_IP | HAS_NETMASK | HAS_BROADCAST | HAS_NETWORK;
    interface->valid &= ~addressFlags;
    interface->configured &= ~addressFlags;

    // The name may fill the whole field without a closing NUL, so its length is bounded and a
    // terminated copy is made.
    size_t fileLength = strnlen(reply->file, sizeof reply->file);
    if (fileLength) {
        replaceConfigText(&interface->bootFile, std::string(reply->file, fileLength).c_str());
        interface->valid |= HAS_BOOTFILE;
    } else {
        interface->valid &= ~HAS_BOOTFILE;
    }
    // A zero siaddr leaves nextServer alone; if the flag is still unset, runDhcp and runBootp fill
    // in the server that answered.
    if (reply->siaddr.s_addr) {
        interface->nextServer = reply->siaddr;
        interface->valid |= HAS_NEXTSERVER;
    }
    interface->ip = reply->yiaddr;
    interface->valid |= HAS_IP;

    forEachOption(reply, [&](int code, const uint8_t *data, size_t length) {
        // An address option shorter than an address says nothing.
        bool address = length >= 4;
        switch (code) {
        case 1:
            if (address) {
                std::memcpy(&interface->netmask, data, 4);
                interface->valid |= HAS_NETMASK;
            }
            break;
        case 3:
            if (address) {
                std::memcpy(&network->gateway, data, 4);
                network->valid |= HAS_GATEWAY;
            }
            break;
        case 6:
            if (address) {
                network->numNameservers = 0;
                // Takes whole addresses only, and three at most: a length of 10 gives two, a
                // length of 16 gives three.
                for (size_t at = 0; at + 4 <= length && network->numNameservers < 3; at += 4)
                    std::memcpy(&network->nameservers[network->numNameservers++], data + at, 4);
                network->valid |= HAS_NAMESERVERS;
            }
            break;
        case 12:
        case 15: {
            std::string text = optionText(data, length);
            // An empty text leaves the earlier name and its flag as they were.
            if (!text.empty()) {
                bool host = code == 12;
                replaceConfigText(host ? &network->hostname : &network->domain, text.c_str());
                network->valid |= host ? HAS_HOSTNAME : HAS_DOMAIN;
            }
            break;
        }
        case 28:
            if (address) {
                std::memcpy(&interface->broadcast, data, 4);
                interface->valid |= HAS_BROADCAST;
            }
            break;
        case 52:
            logLine("dhcp overload option is currently ignored!");
            break;
        default:
            break;
        }
    });
    // Comes last because it needs the address and whichever options the reply brought.
    deriveNetworkFields(interface);
}

// Discover and offer, then request and acknowledgement; the settings change only after the second
// exchange has succeeded. With `keepLease` set, a child process goes on renewing a finite lease.
const char *runDhcp(int timeLimit, InterfaceConfig *interface, NetworkConfig *network,
                    int keepLease) {
    if (testing)
        return noReplyText(DHCP_OFFER);
    int s;
    BootPacket request, offer, ack;
    if (const char *error = startBootRequest(&s, interface, &request))
        return error;
    auto fail = [s](const char *error) {
        close(s);
        return error;
    };
    uint8_t type = DHCP_DISCOVER;
    addBootOption(&request, 53, 1, &type);
    sockaddr_in broadcast = serverAddress(in_addr{INADDR_BROADCAST});

    if (const char *error =
            exchangeBootPackets(s, timeLimit, &request, &offer, &broadcast, nullptr, DHCP_OFFER))
        return fail(error);
    in_addr server;
    int length = 0;
    // A short option would fill only part of `server`, so it counts as missing.
    if (getBootOption(&offer, 54, &server, 4, &length) || length < 4)
        return fail(translateText("DHCPOFFER didn't include server address"));

    // Only the options start over. The header keeps its transaction id, so the same matching works
    // for the acknowledgement.
    initBootOptions(&request);
    type = DHCP_REQUEST;
    addBootOption(&request, 53, 1, &type);
    addBootOption(&request, 54, 4, &server);
    addBootOption(&request, 50, 4, &offer.yiaddr);
    uint32_t lease = htonl(requestedLease);
    addBootOption(&request, 51, 4, &lease);
    if (const char *error =
            exchangeBootPackets(s, timeLimit, &request, &ack, &broadcast, nullptr, DHCP_ACK))
        return fail(error);
    // `lease` held the time asked for and now takes the time granted, still in network order until
    // the next step.
    if (getBootOption(&ack, 51, &lease, 4, &length) || length < 4)
        return fail(translateText("failed to get lease time\n"));
    lease = ntohl(lease);

    // A lease of zero or without end gets no renewal child.
    if (keepLease && lease != 0 && lease != infiniteLease) {
        bootp::leaseParent = getpid();
        // The child does not return from keepLeaseRenewed, so the code below runs only in the
        // installer. It has its own copies of the socket and the acknowledgement, so closing `s`
        // here does not affect it.
        if (fork() == 0)
            keepLeaseRenewed(s, &ack, interface->device);
    }
    close(s);
    applyBootReply(&ack, interface, network);
    if (!(interface->valid & HAS_NEXTSERVER)) {
        interface->nextServer = server;
        interface->valid |= HAS_NEXTSERVER;
    }
    return nullptr;
}

const char *runBootp(int timeLimit, InterfaceConfig *interface, NetworkConfig *network) {
    if (testing)
        return noReplyText(-1);
    int s;
    BootPacket request, reply;
    if (const char *error = startBootRequest(&s, interface, &request))
        return error;
    sockaddr_in broadcast = serverAddress(in_addr{INADDR_BROADCAST});
    in_addr source;
    const char *error =
        exchangeBootPackets(s, timeLimit, &request, &reply, &broadcast, &source, -1);
    // Closed before the error is looked at, so that both outcomes release the socket.
    close(s);
    if (error)
        return error;
    applyBootReply(&reply, interface, network);
    if (!(interface->valid & HAS_NEXTSERVER)) {
        // BOOTP has no server option to fall back on, so the IP source address of the reply is
        // used.
        interface->nextServer = source;
        interface->valid |= HAS_NEXTSERVER;
    }
    return nullptr;
}

// SIGALRM handler for a lease that runs out before a renewal has replaced it.
void leaseExpired(int) { renewalFailed(); }

// Runs in the child until a renewal fails or the lease ends, and leaves only through
// renewalFailed. Each round sets an alarm for the end of the lease, sleeps, asks the server for an
// extension and puts the new acknowledgement in `lastAck` for the next round.
void keepLeaseRenewed(int socket, BootPacket *lastAck, const char *device) {
    for (;;) {
        time_t noted = time(nullptr);
        uint32_t lease;
        int length = 0;
        // An acknowledgement without a usable lease time allows one more round, which sets no new
        // alarm and ends in renewalFailed even if the server answers.
        bool lastRound = getBootOption(lastAck, 51, &lease, 4, &length) || length < 4;
        signal(SIGALRM, leaseExpired);
        // A new alarm replaces the pending one, so each renewal moves the deadline. A lease of
        // 3600 seconds is renewed after about 120, long before the alarm is due.
        if (!lastRound)
            alarm(ntohl(lease));

        time_t wake = noted + renewalInterval;
        // sleep can return early when a signal arrives, so the time left is worked out again until
        // `wake` is reached.
        for (time_t now = time(nullptr); now < wake; now = time(nullptr))
            sleep(static_cast<unsigned>(wake - now));

        BootPacket request, reply;
        in_addr server;
        // Passing `noted` as the start makes the secs field show the time since this round began,
        // about 120.
        if (initBootRequest(&request, socket, device, noted) ||
            getBootOption(lastAck, 54, &server, 4, &length) || length < 4)
            renewalFailed();
        uint8_t type = DHCP_REQUEST;
        addBootOption(&request, 53, 1, &type);
        // A renewal names the address already in use in ciaddr and goes straight to the server
        // that granted it, where runDhcp asks by option 50 and broadcasts.
        request.ciaddr = lastAck->yiaddr;
        sockaddr_in to = serverAddress(server);
        if (exchangeBootPackets(socket, renewalTimeLimit, &request, &reply, &to, nullptr,
                                DHCP_ACK))
            renewalFailed();
        *lastAck = reply;
        if (lastRound)
            renewalFailed();
    }
}
