// The network component's parts that need no network: the resolver's answer
// walk, boot packets and their options, the datagram filter, what a boot
// reply sets, the settings files, the NFS option parser and record, status
// texts and the MOUNT protocol's XDR routines.
#include "core/runflags.h"
#include "net/bootp.h"
#include "net/dns.h"
#include "net/mountprot.h"
#include "net/netaddress.h"
#include "net/netconfig.h"
#include "net/nfsmount.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using qntest::readFile;
using qntest::TempDir;
using qntest::writeFile;

namespace {

// The address comes back in network byte order, the form the packet fields and the settings
// records hold, so it can be assigned or added as option bytes without conversion. A literal that
// does not parse fails the running test and is named in the message.
in_addr address(const char *dotted) {
    in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
    return a;
}

// Returning a std::string makes EXPECT_EQ compare characters rather than pointers.
std::string text(in_addr a) { return dottedText(a); }

// ---- the resolver's answer walk

std::string dnsName(const std::string &dotted) {
    // Each label goes out as a length byte and its characters: "real.test" becomes 4 real 4 test
    // 0. An empty name skips the loop and is the root byte alone.
    std::string out;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        std::string label = dotted.substr(start, dot == std::string::npos ? std::string::npos
                                                                          : dot - start);
        out += static_cast<char>(label.size()) + label;
        start = dot == std::string::npos ? dotted.size() : dot + 1;
    }
    // The end of a name is a label of length zero. It is added as a char, because appending an
    // empty string literal would add no byte at all.
    return out + '\0';
}

// Big-endian, as DNS wants its 16-bit fields: 0x8183 becomes the bytes 81 83. Bits above the
// sixteenth are dropped.
std::string shortBytes(unsigned value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}

// One answer record for message() to lay out. Nothing here is checked against the rest, so a test
// can build records that contradict themselves.
struct Record {
    std::string owner;  // wire form
    unsigned type;
    std::string data;
    // -1 means the true size of `data` is sent. The 200 used below, with four data bytes present,
    // makes a record that claims to run far past the end of the reply.
    int claimedLength = -1;  // a data length other than the data's
};

// Type 1 is an A record. The byte count is left to the caller so that addresses of 3 or 16 bytes
// can be tried.
Record aRecord(const std::string &name, const std::string &bytes) {
    return {dnsName(name), 1, bytes};
}

std::string message(int rcode, const std::vector<Record> &answers, int claimedCount = -1,
                    unsigned queryType = 1) {
    // The 12 header bytes: an id, the flags, then the counts of questions, answers, authority and
    // additional records. 0x8180 marks a response with recursion desired and available, and the
    // result code goes into its low four bits, so rcode 3 gives 0x8183. A claimedCount of 0 or
    // more replaces the true number of answers.
    std::string m = shortBytes(0x1234) + shortBytes(0x8180 | rcode) + shortBytes(1) +
                    shortBytes(claimedCount >= 0 ? claimedCount : int(answers.size())) +
                    shortBytes(0) + shortBytes(0);
    // The question name takes 15 bytes from offset 12, its type and class four more, so the first
    // answer starts at offset 31. Tests that cut a reply with substr depend on this layout.
    m += dnsName("question.test") + shortBytes(queryType) + shortBytes(1);
    for (const Record &r : answers) {
        // The time to live (60 seconds) begins with zero bytes, so its length is passed
        // explicitly; built from the bare literal the string would be empty and every later field
        // would move up by four bytes.
        m += r.owner + shortBytes(r.type) + shortBytes(1) + std::string("\0\0\0\x3c", 4) +
             shortBytes(r.claimedLength >= 0 ? r.claimedLength : int(r.data.size())) + r.data;
    }
    return m;
}

const std::string tenOneTwoThree("\x0a\x01\x02\x03", 4);

// Each row is a complete reply with the type the query asked for (1 for an address, 12 for a
// name). The walk has to step over records of other types or unusable lengths and go on, yet fail
// as soon as a name or a data length leads outside the reply.
TEST(ResolverAnswer, TheWalkFindsWhatTheQueryAsksForAndStaysInsideTheReply) {
    // The question name starts at offset 12: a pointer to it (0xc00c).
    const std::string toQuestion("\xc0\x0c", 2);
    // `result` is compared when rc is 0 and stays empty in the failing rows. A worked pointer: the
    // low 14 bits of c1 ff are 511, while that reply has 31 + 2 + 10 + 7 = 50 bytes, so the name
    // cannot be completed and the answer is refused.
    struct Case {
        const char *name;
        std::string reply;
        int type;
        int rc;
        std::string result;
    } cases[] = {
        {"one A record", message(0, {aRecord("question.test", tenOneTwoThree)}), 1, 0,
         "10.1.2.3"},
        {"a CNAME, then the A record",
         message(0, {{dnsName("question.test"), 5, dnsName("real.test")},
                     aRecord("real.test", std::string("\x0a\x00\x00\x09", 4))}),
         1, 0, "10.0.0.9"},
        {"NXDOMAIN", message(3, {aRecord("question.test", tenOneTwoThree)}), 1, -1, ""},
        {"no answers", message(0, {}), 1, -1, ""},
        {"only a TXT record", message(0, {{dnsName("question.test"), 16, "\x05hello"}}), 1, -1,
         ""},
        {"an A record of 16 bytes is no address, the next one is",
         message(0, {aRecord("question.test", std::string(16, '\x01')),
                     aRecord("question.test", tenOneTwoThree)}),
         1, 0, "10.1.2.3"},
        {"an A record of 3 bytes", message(0, {aRecord("question.test", "\x0a\x01\x02")}), 1,
         -1, ""},
        {"a data length past the end",
         message(0, {{dnsName("question.test"), 1, tenOneTwoThree, 200}}), 1, -1, ""},
        {"more answers claimed than sent",
         message(0, {{dnsName("question.test"), 5, dnsName("real.test")}}, 9), 1, -1, ""},
        {"a PTR record", message(0, {{toQuestion, 12, dnsName("host.lab.test")}}, -1, 12), 12,
         0, "host.lab.test"},
        {"a PTR record through a pointer",
         message(0, {{toQuestion, 12, std::string("\x04host", 5) + toQuestion}}, -1, 12), 12, 0,
         "host.question.test"},
        {"a PTR name pointing past the end",
         message(0, {{toQuestion, 12, std::string("\x04host\xc1\xff", 7)}}, -1, 12), 12, -1, ""},
        {"a PTR answer to an A query is stepped over",
         message(0, {{toQuestion, 12, dnsName("x.test")}, aRecord("question.test", tenOneTwoThree)}),
         1, 0, "10.1.2.3"},
        {"only a header", message(0, {}).substr(0, 12), 1, -1, ""},
        {"a cut question", message(0, {aRecord("q", tenOneTwoThree)}).substr(0, 20), 1, -1, ""},
        {"a record cut inside its fixed part",
         message(0, {aRecord("question.test", tenOneTwoThree)}).substr(0, 40), 1, -1, ""},
    };
    for (const Case &c : cases) {
        // Starts as null so that the free at the end of the loop does nothing for address answers
        // and failures that hand back no name.
        char *name = nullptr;
        in_addr a{};
        // The reply's own size is passed because the message is full of zero bytes; that size is
        // the one boundary the parser has to go by.
        int rc = parseResolverAnswer(reinterpret_cast<const unsigned char *>(c.reply.data()),
                                     int(c.reply.size()), c.type, &name, &a);
        EXPECT_EQ(rc, c.rc) << c.name;
        if (rc == 0)
            EXPECT_EQ(c.type == 12 ? std::string(name) : text(a), c.result) << c.name;
        // A name that was found belongs to the caller, who releases it with free.
        std::free(name);
    }
}

// The list covers too few parts (1.2.3), too many (1.2.3.4.5), a part of four digits at either
// end, a host name and the empty string. Null is the answer in each case.
TEST(ResolverAnswer, ReverseLookupRefusesWhatIsNoFourPartAddressWithoutAQuery) {
    // None of these can reach the resolver, so this asks no name server.
    for (const char *bad : {"ftp.lab.test", "1.2.3.4444", "1.2.3", "1.2.3.4.5", "1234.1.1.1", ""})
        EXPECT_EQ(reverseLookup(bad), nullptr) << bad;
}

// A name server on loopback that answers every query "no such name" and
// counts them; this thread's resolver asks it alone while the object lives.
class CountingNameServer {
public:
    // The order matters: the socket is bound and its port known before the resolver is pointed at
    // it, and the thread starts last, when the descriptor and the counters it uses are ready.
    CountingNameServer() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in here{};
        here.sin_family = AF_INET;
        here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in `here` is left at zero, so the system picks a free one at bind. getsockname
        // then writes the chosen port back into the same structure, which becomes the resolver's
        // server address below.
        socklen_t length = sizeof here;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&here), sizeof here), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr *>(&here), &length), 0);
        // res_init fills _res from the system's configuration, so it has to run before the
        // overrides; afterwards it would put the real name servers back.
        res_init();
        _res.nscount = 1;
        _res.nsaddr_list[0] = here;
        // Without search lists and default domains the name goes out as given, and a failed lookup
        // is not tried again under local domains.
        _res.options &= ~(RES_DNSRCH | RES_DEFNAMES);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the descriptor is closed, so serve() cannot poll a number that
    // has been closed or reused. The join waits for at most about one poll interval. The last
    // res_init gives this thread its configured name servers back.
    ~CountingNameServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
        res_init();
    }
    // May be called while the serving thread is running; the counter is atomic for that reason.
    int queries() const { return queries_; }

private:
    // Runs on the object's own thread until stop_ is set. The poll wakes every 50 ms even without
    // traffic, because a blocking recvfrom would never notice the stop and the destructor would
    // hang in join.
    void serve() {
        while (!stop_) {
            pollfd ready = {fd_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            unsigned char query[512];
            sockaddr_in from;
            socklen_t length = sizeof from;
            ssize_t got = recvfrom(fd_, query, sizeof query, 0,
                                   reinterpret_cast<sockaddr *>(&from), &length);
            // A DNS header is 12 bytes. Anything shorter is neither counted nor answered, and the
            // flag bytes written below are certain to have been received.
            if (got < 12)
                continue;
            queries_++;
            // The query itself is sent back with two bytes changed, so its id and question still
            // match what the resolver is waiting for. The low four bits of 0x83 are result code 3,
            // no such name.
            query[2] = 0x81;  // a response to a recursive query,
            query[3] = 0x83;  // recursion available, no such name
            sendto(fd_, query, size_t(got), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

// Both lookups fail whether or not a query is sent, since this server knows no names. The count is
// what tells the two modes apart, and the lookup after test mode shows that a zero count was not
// caused by an unreachable server.
TEST(ResolverAnswer, TestModeSendsNoQuery) {
    CountingNameServer server;
    setInstallerTestMode(1);
    in_addr a;
    EXPECT_EQ(lookupAddress("localhost", &a), -1);
    EXPECT_EQ(reverseLookup("127.0.0.1"), nullptr);
    setInstallerTestMode(0);
    EXPECT_EQ(server.queries(), 0);
    // The same lookup outside test mode does reach the server.
    EXPECT_EQ(lookupAddress("localhost", &a), -1);
    EXPECT_GT(server.queries(), 0);
}

// ---- boot packets

BootPacket emptyPacket() {
    // The memset has to come first: initBootOptions writes the cookie and the end marker into the
    // vendor area, and clearing later would wipe them. Tests that compare whole packets rely on
    // the zeros elsewhere.
    BootPacket p;
    std::memset(&p, 0, sizeof p);
    initBootOptions(&p);
    return p;
}

TEST(BootOptions, AddedOptionsReadBackAndAReplacedOneDropsWhatFollowed) {
    BootPacket p = emptyPacket();
    // The four cookie bytes that mark the vendor area as an option list, then 255, the end marker.
    // An empty list is therefore five bytes, and the first option will take the marker's place at
    // index 4.
    const uint8_t cookie[] = {99, 130, 83, 99, 255};
    EXPECT_EQ(std::memcmp(p.vendor, cookie, sizeof cookie), 0);
    // -1 stands for a list without option 53, which is how a plain BOOTP packet looks.
    EXPECT_EQ(bootMessageType(&p), -1);

    uint8_t type = 1;
    // Option 53 is the DHCP message type, one byte; option 54 the server's address, four bytes.
    addBootOption(&p, 53, 1, &type);
    in_addr server = address("10.77.0.1");
    addBootOption(&p, 54, 4, &server);
    EXPECT_EQ(bootMessageType(&p), 1);
    in_addr read{};
    int length = 0;
    ASSERT_EQ(getBootOption(&p, 54, &read, 4, &length), 0);
    EXPECT_EQ(text(read), "10.77.0.1");
    EXPECT_EQ(length, 4);
    // getBootOption returns 0 when the option is found and 1 when it is not.
    EXPECT_EQ(getBootOption(&p, 50, &read, 4), 1);

    type = 3;
    // Option 53 is first in the list, so setting it again writes it in the same place and ends the
    // list right behind it. Code that changes the type of a request must do so before adding the
    // other options, or add them again.
    addBootOption(&p, 53, 1, &type);
    EXPECT_EQ(bootMessageType(&p), 3);
    EXPECT_EQ(getBootOption(&p, 54, &read, 4), 1) << "the option after a replaced one is gone";
    const uint8_t wire[] = {99, 130, 83, 99, 53, 1, 3, 255};
    EXPECT_EQ(std::memcmp(p.vendor, wire, sizeof wire), 0);

    // Only as much as the caller's area holds is copied.
    uint8_t name[] = "a-long-host-name";
    // The option has 16 bytes and the caller's area takes 3: "a-l" is copied, the fourth character
    // stays x, and `length` still reports 16, by which a caller can see that something was cut.
    addBootOption(&p, 12, 16, name);
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(getBootOption(&p, 12, small, 3, &length), 0);
    EXPECT_EQ(std::string(small, 4), "a-lx");
    EXPECT_EQ(length, 16);
}

TEST(BootOptions, WalksSkipPadsAndStopAtTheEndOfTheArea) {
    // Index 4 held the end marker. Two pads (code 0, which has no length byte) take its place,
    // followed by 53, 1, 5 and a new end marker.
    BootPacket p = emptyPacket();
    p.vendor[4] = 0;
    p.vendor[5] = 0;
    p.vendor[6] = 53;
    p.vendor[7] = 1;
    p.vendor[8] = 5;
    p.vendor[9] = 255;
    EXPECT_EQ(bootMessageType(&p), 5);

    // Pads to the very end, no end marker: nothing found, nothing read beyond.
    BootPacket pads = emptyPacket();
    // This also clears the end marker, so the size of the area is all that can stop the walk.
    std::memset(pads.vendor + 4, 0, sizeof pads.vendor - 4);
    EXPECT_EQ(bootMessageType(&pads), -1);

    // An option whose length runs past the end is not there.
    BootPacket runaway = emptyPacket();
    std::memset(runaway.vendor + 4, 0, sizeof runaway.vendor - 4);
    // The code is third from the end, its length of 200 next, and a single byte remains for the
    // value.
    runaway.vendor[sizeof runaway.vendor - 3] = 53;
    runaway.vendor[sizeof runaway.vendor - 2] = 200;
    uint8_t type;
    EXPECT_EQ(getBootOption(&runaway, 53, &type, 1), 1);
    // A code in the very last byte has no length byte.
    runaway.vendor[sizeof runaway.vendor - 1] = 53;
    // The two bytes of the previous example become pads again, so the walk arrives at the code in
    // the last byte.
    runaway.vendor[sizeof runaway.vendor - 2] = 0;
    runaway.vendor[sizeof runaway.vendor - 3] = 0;
    EXPECT_EQ(getBootOption(&runaway, 53, &type, 1), 1);

    // An option that no longer fits is not written, and the list stays whole.
    BootPacket full = emptyPacket();
    uint8_t big[255];
    std::memset(big, 'x', sizeof big);
    // An option costs two bytes more than its value: with the cookie, two of 255 bytes would need
    // 4 + 257 + 257 = 518 bytes, more than the vendor area holds. The second is refused as a whole
    // and the first can still be read.
    addBootOption(&full, 43, 255, big);
    addBootOption(&full, 60, 255, big);
    EXPECT_EQ(getBootOption(&full, 60, big, 1), 1);
    EXPECT_EQ(getBootOption(&full, 43, big, 1), 0);
}

// An option of no length carries no value: one that must have a value is
// passed over, and the same code with its value later in the list is found.
TEST(BootOptions, AnOptionOfNoLengthIsPassedOver) {
    // In the first row the walk meets 53 with length 0 and goes on to 53, 1, 2, so the type is 2.
    // In the second and fourth rows the empty option is the last one, and the answer is the same
    // as if it had not been sent.
    struct Case {
        std::vector<uint8_t> options;  // after the cookie
        int type;                      // bootMessageType
        int serverFound;               // getBootOption 54
    } cases[] = {
        {{53, 0, 53, 1, 2, 54, 4, 10, 77, 0, 1, 255}, 2, 0},
        {{53, 0, 255}, -1, 1},
        {{53, 0, 54, 0, 53, 1, 5, 54, 4, 10, 77, 0, 1, 255}, 5, 0},
        {{54, 0, 255}, -1, 1},
    };
    for (const Case &c : cases) {
        BootPacket p = emptyPacket();
        // The copy starts on the end marker that emptyPacket wrote, so each list has to bring its
        // own 255.
        std::memcpy(p.vendor + 4, c.options.data(), c.options.size());
        EXPECT_EQ(bootMessageType(&p), c.type) << int(c.options[2]);
        uint8_t server[4] = {9, 9, 9, 9};
        int length = -1;
        // The expected value is getBootOption's return code, so 0 means found and 1 means absent.
        EXPECT_EQ(getBootOption(&p, 54, server, 4, &length), c.serverFound);
        if (c.serverFound == 0) {
            EXPECT_EQ(length, 4);
            EXPECT_EQ(server[0], 10);
        }
    }
}

// A 20-byte IPv4 header with a correct checksum, and the datagram around a
// boot payload.
std::vector<uint8_t> datagram(const std::vector<uint8_t> &payload, int protocol = 17,
                              int sourcePort = 67, int destinationPort = 68, int claim = -1) {
    // 20 bytes of IPv4 header and 8 of UDP header stand before the payload.
    size_t total = 28 + payload.size();
    std::vector<uint8_t> d = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, uint8_t(protocol), 0, 0,
                              10,   77, 0, 1, 255, 255, 255, 255};
    // A claimed length goes in before the checksum is computed. Such a datagram has a correct
    // checksum, so its refusal can only come from the length check.
    unsigned length = claim >= 0 ? unsigned(claim) : unsigned(total);
    d[2] = uint8_t(length >> 8);
    d[3] = uint8_t(length);
    // The ten header words are added, the carries folded back in, and the complement stored. For
    // an empty payload the words add up to 0x28f79, which folds to 0x8f7b, and the checksum is
    // 0x7084. Adding that to 0x8f7b gives 0xffff, which is what a receiver looks for.
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum += (d[i] << 8) | d[i + 1];
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    d[10] = uint8_t(~sum >> 8);
    d[11] = uint8_t(~sum);
    // The UDP length is the true one even when the IP header claims another. The two zero bytes at
    // the end of the UDP header mean that no UDP checksum was computed.
    uint16_t udpLength = uint16_t(8 + payload.size());
    uint8_t udp[] = {uint8_t(sourcePort >> 8), uint8_t(sourcePort), uint8_t(destinationPort >> 8),
                     uint8_t(destinationPort), uint8_t(udpLength >> 8), uint8_t(udpLength), 0, 0};
    d.insert(d.end(), udp, udp + 8);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// A smaller `size` takes the front part of the packet, as when a server sends fewer bytes than the
// full structure.
std::vector<uint8_t> bytesOf(const BootPacket &p, size_t size = sizeof(BootPacket)) {
    const uint8_t *at = reinterpret_cast<const uint8_t *>(&p);
    return std::vector<uint8_t>(at, at + size);
}

// Each refused row differs from the good datagram in one respect. The lengths sit right at the
// edges: 28 + 576 + 1 claims one byte more than was received, and 27 is one less than the two
// headers need.
TEST(BootDatagrams, TheFilterTakesOnlyWholeUdpDatagramsFromPort67ToPort68) {
    BootPacket good = emptyPacket();
    good.op = 2;
    std::vector<uint8_t> payload = bytesOf(good);
    std::vector<uint8_t> whole = datagram(payload);
    std::vector<uint8_t> badChecksum = whole;
    // Flips one bit of the stored checksum and leaves the rest of the header alone.
    badChecksum[10] ^= 0x40;
    struct Case {
        const char *name;
        std::vector<uint8_t> d;
        bool taken;
    } cases[] = {
        {"a whole reply", datagram(payload), true},
        {"a bad header checksum", badChecksum, false},
        {"TCP", datagram(payload, 6), false},
        {"from port 68", datagram(payload, 17, 68, 68), false},
        {"to port 69", datagram(payload, 17, 67, 69), false},
        {"a total length beyond what came", datagram(payload, 17, 67, 68, 28 + 576 + 1), false},
        {"a total length below the headers", datagram(payload, 17, 67, 68, 27), false},
        {"27 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 27), false},
        {"nothing", {}, false},
    };
    for (const Case &c : cases) {
        BootPacket reply;
        in_addr source{};
        EXPECT_EQ(acceptBootDatagram(c.d.data(), c.d.size(), &reply, &source), c.taken) << c.name;
        if (c.taken)
            EXPECT_EQ(text(source), "10.77.0.1") << c.name;
    }

    // A short payload leaves zeros, not the previous reply's bytes.
    BootPacket reply;
    // The 0xee filling makes leftovers visible. Of the 576 bytes 250 are sent, so the remaining
    // 326 have to read as zero.
    std::memset(&reply, 0xee, sizeof reply);
    std::vector<uint8_t> shortOne = datagram(std::vector<uint8_t>(payload.begin(),
                                                                  payload.begin() + 250));
    ASSERT_TRUE(acceptBootDatagram(shortOne.data(), shortOne.size(), &reply, nullptr));
    std::vector<uint8_t> got = bytesOf(reply);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 250, got.end()), std::vector<uint8_t>(326, 0));
    // A longer payload than a packet: its first 576 bytes.
    std::vector<uint8_t> longer = payload;
    // 700 bytes are 124 more than a BootPacket has room for, so the copy has to be limited by the
    // structure and not by the datagram.
    longer.resize(700, 0x11);
    std::vector<uint8_t> longDatagram = datagram(longer);
    EXPECT_TRUE(acceptBootDatagram(longDatagram.data(), longDatagram.size(), &reply, nullptr));
}

// The cases start from an offer that matches and change the reply or the expected type, so a
// failure points at the one comparison that went wrong.
TEST(BootDatagrams, AReplyMustAnswerThisRequest) {
    BootPacket request = emptyPacket();
    request.op = 1;
    request.hlen = 6;
    request.xid = htonl(0x12345678);
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 5};
    std::memcpy(request.chaddr, mac, 6);
    // Copying the request gives the offer the same transaction id, address length and hardware
    // address. The reply code and message type 2 are then all it needs to match.
    BootPacket offer = request;
    offer.op = 2;
    uint8_t type = 2;
    addBootOption(&offer, 53, 1, &type);

    struct Case {
        const char *name;
        // Applied to a fresh copy of the offer. The lambdas capture nothing, which is what lets
        // them convert to a plain function pointer.
        void (*change)(BootPacket *);
        // The DHCP message type being waited for, or -1 for a BOOTP reply, which must carry no
        // message type.
        int expected;
        bool matches;
    } cases[] = {
        {"the offer", [](BootPacket *) {}, 2, true},
        {"another xid", [](BootPacket *p) { p->xid ^= 1; }, 2, false},
        {"a request", [](BootPacket *p) { p->op = 1; }, 2, false},
        {"another hardware address", [](BootPacket *p) { p->chaddr[5] = 6; }, 2, false},
        {"another address length", [](BootPacket *p) { p->hlen = 7; }, 2, false},
        {"an address length past chaddr", [](BootPacket *p) { p->hlen = 200; }, 2, false},
        {"another type", [](BootPacket *) {}, 5, false},
        {"a DHCP reply where BOOTP is wanted", [](BootPacket *) {}, -1, false},
        {"no cookie", [](BootPacket *p) { p->vendor[0] = 98; }, 2, false},
    };
    for (const Case &c : cases) {
        BootPacket reply = offer;
        c.change(&reply);
        EXPECT_EQ(bootReplyMatches(&request, &reply, c.expected), c.matches) << c.name;
    }
    // This reply has no option 53, so its type reads as -1 and agrees with the expected value.
    BootPacket plain = request;
    plain.op = 2;
    EXPECT_TRUE(bootReplyMatches(&request, &plain, -1)) << "a BOOTP reply";
}

// The sum runs over two separate pieces, and each piece starts a new 16-bit word. Splitting 20
// bytes into 10 and 10 keeps the header's words whole; 9 and 11 break the pairs and the result
// changes.
TEST(BootDatagrams, TheHeaderSumCountsAnOddLastByteAlone) {
    std::vector<uint8_t> d = datagram({});
    EXPECT_TRUE(checkBootPacket(d.data(), 20, nullptr, 0));
    EXPECT_TRUE(checkBootPacket(d.data(), 10, d.data() + 10, 10));
    // Split oddly, the lone bytes no longer pair up as header words.
    EXPECT_FALSE(checkBootPacket(d.data(), 9, d.data() + 9, 11));
    // The check succeeds when the folded sum is 0xffff. Two bytes of ff reach that by themselves,
    // while a lone ff fills half a word and does not.
    const uint8_t ones[] = {0xff, 0xff};
    EXPECT_TRUE(checkBootPacket(ones, 2, nullptr, 0));
    const uint8_t lone[] = {0xff};
    EXPECT_FALSE(checkBootPacket(lone, 1, nullptr, 0));
}

// The second argument decides the sign: 0 and 8 give twice the wait less one (4 to 7, 7 to 13), 4
// and 12 give twice the wait plus one (4 to 9, 9 to 19).
TEST(BootDatagrams, WaitsDoubleOneSecondLessOrMoreByTheClock) {
    EXPECT_EQ(nextBootWait(4, 0), 7);
    EXPECT_EQ(nextBootWait(4, 4), 9);
    EXPECT_EQ(nextBootWait(7, 8), 13);
    EXPECT_EQ(nextBootWait(9, 12), 19);
    // The schedule within 30 seconds: 4, 7, 13 and what is left (6).
    int wait = 4, left = 30, sends = 0;
    std::vector<int> waits;
    // The time left goes 30, 26, 19, 6, 0. The fourth wait would be 25 and is held to the 6
    // seconds that remain, so the loop ends on time before the limit of five sends is reached.
    while (left > 0 && sends < 5) {
        sends++;
        int now = std::min(wait, left);
        waits.push_back(now);
        left -= now;
        wait = nextBootWait(now, 0);
    }
    EXPECT_EQ(waits, (std::vector<int>{4, 7, 13, 6}));
}

// A pair of settings records that releases its texts at the end of a test. Do not copy it by plain
// assignment: both objects would hold the same text pointers and both destructors would release
// them. copyInterfaceConfig and copyNetworkConfig are there for that.
struct Records {
    InterfaceConfig interface;
    NetworkConfig network;
    // The zeros matter for the text pointers, which replaceConfigText and the destructor expect to
    // be null or owned, and for the flags, which start with nothing valid or configured.
    Records() {
        std::memset(&interface, 0, sizeof interface);
        std::memset(&network, 0, sizeof network);
    }
    ~Records() {
        replaceConfigText(&interface.bootFile, nullptr);
        replaceConfigText(&network.hostname, nullptr);
        replaceConfigText(&network.domain, nullptr);
    }
};

// The length is taken from the string's size, so a value may contain zero bytes; callers pass
// explicit lengths where it does.
void addOptionBytes(BootPacket *p, int code, const std::string &data) {
    addBootOption(p, code, int(data.size()), data.data());
}

// The reply is made awkward on purpose: an unterminated file field, two routers, four name
// servers, and texts with a line break or a zero byte in them. What may end up in the records is
// the usable part of each.
TEST(BootReplies, TheReplySetsValidFlagsOnly) {
    BootPacket ack = emptyPacket();
    ack.yiaddr = address("10.77.0.7");
    ack.siaddr = address("10.77.0.3");
    std::memset(ack.file, 'k', sizeof ack.file);  // no terminator in the field
    addOptionBytes(&ack, 1, std::string("\xff\xff\xff\x00", 4));
    addOptionBytes(&ack, 3, std::string("\x0a\x4d\x00\x01\x0a\x4d\x00\x02", 8));
    addOptionBytes(&ack, 6, std::string("\x0a\x4d\x00\x01\x0a\x4d\x00\x02\x0a\x4d\x00\x03"
                                        "\x0a\x4d\x00\x04", 16));
    addOptionBytes(&ack, 12, "client\nGATEWAY=6.6.6.6");
    // 13 bytes: the 8 of "lab.test", a zero and the 4 of "junk". The domain has to end at the
    // zero.
    addOptionBytes(&ack, 15, std::string("lab.test\0junk", 13));
    // In DHCP this option says that the file field holds more options. The field is still expected
    // as the boot file here, all 128 characters of it.
    addOptionBytes(&ack, 52, "\x01");

    Records r;
    // Both flag words start with an address flag and the protocol flag set, so the test can see
    // that a lease takes HAS_IP out of `configured` and leaves HAS_BOOTPROTO there.
    r.interface.configured = HAS_IP | HAS_BOOTPROTO;
    r.interface.valid = HAS_IP | HAS_NETMASK | HAS_BOOTPROTO | HAS_DEVICE;
    applyBootReply(&ack, &r.interface, &r.network);
    EXPECT_EQ(r.interface.valid, HAS_IP | HAS_NETMASK | HAS_BROADCAST | HAS_NETWORK |
                                     HAS_BOOTPROTO | HAS_DEVICE | HAS_NEXTSERVER | HAS_BOOTFILE);
    EXPECT_EQ(r.interface.configured, HAS_BOOTPROTO) << "address flags cleared, none set";
    EXPECT_EQ(r.network.configured, 0);
    EXPECT_EQ(r.network.valid, HAS_GATEWAY | HAS_NAMESERVERS | HAS_HOSTNAME | HAS_DOMAIN);
    EXPECT_EQ(text(r.interface.ip), "10.77.0.7");
    EXPECT_EQ(text(r.interface.nextServer), "10.77.0.3");
    EXPECT_EQ(std::string(r.interface.bootFile), std::string(128, 'k'));
    EXPECT_EQ(text(r.interface.netmask), "255.255.255.0");
    EXPECT_EQ(text(r.interface.broadcast), "10.77.0.255");
    EXPECT_EQ(text(r.interface.network), "10.77.0.0");
    EXPECT_EQ(text(r.network.gateway), "10.77.0.1");
    ASSERT_EQ(r.network.numNameservers, 3) << "the fourth name server is not kept";
    EXPECT_EQ(text(r.network.nameservers[2]), "10.77.0.3");
    EXPECT_STREQ(r.network.hostname, "client") << "no line break reaches the files";
    EXPECT_STREQ(r.network.domain, "lab.test") << "nor a NUL";
}

TEST(BootReplies, ShortAddressOptionsSayNothingAndTheClassNetmaskFillsIn) {
    BootPacket ack = emptyPacket();
    ack.yiaddr = address("172.16.5.9");
    addOptionBytes(&ack, 1, std::string("\xff\xff", 2));
    addOptionBytes(&ack, 3, std::string("\x0a\x4d\x00", 3));
    addOptionBytes(&ack, 6, std::string("\x0a\x4d", 2));
    addOptionBytes(&ack, 28, std::string("\x0a", 1));
    addOptionBytes(&ack, 12, std::string("\0", 1));
    Records r;
    // Old values are planted so that the two outcomes can be told apart: the empty file field
    // clears the boot file, while the malformed name server option leaves the earlier count of 2
    // alone.
    replaceConfigText(&r.interface.bootFile, "old");
    r.interface.valid = HAS_BOOTFILE;
    r.network.numNameservers = 2;
    applyBootReply(&ack, &r.interface, &r.network);
    EXPECT_EQ(r.interface.valid, HAS_IP | HAS_NETMASK | HAS_BROADCAST | HAS_NETWORK)
        << "an empty file field clears the boot file; a zero siaddr is no next server";
    EXPECT_EQ(r.network.valid, 0);
    EXPECT_EQ(r.network.numNameservers, 2);
    EXPECT_EQ(text(r.interface.netmask), "255.255.0.0");
    EXPECT_EQ(text(r.interface.broadcast), "172.16.255.255");
    EXPECT_EQ(text(r.interface.network), "172.16.0.0");
}

// A reply cut short: the options the datagram carried are read, and one
// whose length runs past the datagram's end is not (the zeros after it are
// no data).
TEST(BootReplies, OptionsStopAtTheEndOfTheDatagram) {
    // These options stay well formed in each case, so the gateway must be read every time,
    // whatever the damaged tail does.
    BootPacket ack = emptyPacket();
    ack.op = 2;
    ack.yiaddr = address("10.88.0.5");
    addOptionBytes(&ack, 1, std::string("\xff\xff\xff\x00", 4));
    addOptionBytes(&ack, 3, std::string("\x0a\x58\x00\x01", 4));
    struct Case {
        const char *name;
        size_t cut;                    // payload bytes sent after the options so far
        std::string tail;              // vendor bytes after those options
        int nameservers;
    } cases[] = {
        {"a name server option that claims 250 bytes and carries 4", 0,
         std::string("\x06\xfa\x0a\x58\x00\x01", 6), 0},
        {"a code without its length byte", 0, std::string("\x06", 1), 0},
        {"a whole option without an end marker", 0, std::string("\x06\x04\x0a\x58\x00\x01", 6),
         1},
    };
    for (const Case &c : cases) {
        BootPacket sent = ack;
        // Netmask and gateway take 2 + 4 bytes each, which puts the tail at index 16. That is
        // where the end marker stood, so nothing but the datagram's length marks the end of the
        // list.
        size_t at = 4 + 6 + 6;  // cookie, netmask, gateway
        std::memcpy(sent.vendor + at, c.tail.data(), c.tail.size());
        // Counts up to the last byte of the tail, so the datagram ends exactly there.
        size_t payload = offsetof(BootPacket, vendor) + at + c.tail.size();
        std::vector<uint8_t> bytes = bytesOf(sent, payload);
        std::vector<uint8_t> d = datagram(bytes);
        BootPacket reply;
        // The reply goes through acceptBootDatagram because that is where the received length is
        // known. It fills the rest of the packet with zeros, which must not pass for option data
        // afterwards.
        ASSERT_TRUE(acceptBootDatagram(d.data(), d.size(), &reply, nullptr)) << c.name;
        Records r;
        applyBootReply(&reply, &r.interface, &r.network);
        EXPECT_EQ(text(r.network.gateway), "10.88.0.1") << c.name;
        EXPECT_EQ(r.network.numNameservers, c.nameservers) << c.name;
        for (int k = 0; k < r.network.numNameservers; k++)
            EXPECT_EQ(text(r.network.nameservers[k]), "10.88.0.1") << c.name;
    }
}

// Both calls report failure as a text in the return value, the same text a silent network would
// give, and leave the interface flags untouched.
TEST(BootReplies, TestModeAsksNoServerAndSaysNoReplyCame) {
    setInstallerTestMode(1);
    Records r;
    std::strcpy(r.interface.device, "eth0");
    EXPECT_STREQ(runDhcp(30, &r.interface, &r.network, 0), "No DHCP reply received");
    EXPECT_STREQ(runBootp(30, &r.interface, &r.network), "No BOOTP reply received");
    EXPECT_EQ(r.interface.valid, 0);
    setInstallerTestMode(0);
}

// The point-to-point flag follows the netmask being applied: one left from
// an earlier host-netmask attempt does not ride along with a /24 lease.
TEST(NetworkFields, ThePointToPointFlagFollowsTheNetmaskBeingApplied) {
    setInstallerTestMode(1);
    struct Case {
        const char *netmask;
        int before, after;
    } cases[] = {
        {"255.255.255.0", 1, 0},
        {"255.255.255.255", 0, 1},
        {"255.255.255.255", 1, 1},
        {"255.0.0.0", 0, 0},
    };
    for (const Case &c : cases) {
        Records r;
        std::strcpy(r.interface.device, "eth0");
        r.interface.ip = address("10.88.0.5");
        r.interface.netmask = address(c.netmask);
        r.interface.isPointToPoint = c.before;
        EXPECT_EQ(configureInterface(&r.interface), 0);
        EXPECT_EQ(r.interface.isPointToPoint, c.after) << c.netmask << " " << c.before;
    }
    setInstallerTestMode(0);
}

TEST(NetworkFields, MissingFieldsFollowFromTheAddressClass) {
    struct Case {
        const char *ip;
        const char *netmask;
        const char *network, *broadcast;
    } cases[] = {
        {"10.1.2.3", "255.0.0.0", "10.0.0.0", "10.255.255.255"},
        {"127.0.0.1", "255.0.0.0", "127.0.0.0", "127.255.255.255"},
        {"128.1.2.3", "255.255.0.0", "128.1.0.0", "128.1.255.255"},
        {"191.255.2.3", "255.255.0.0", "191.255.0.0", "191.255.255.255"},
        {"192.168.1.5", "255.255.255.0", "192.168.1.0", "192.168.1.255"},
        {"224.0.0.1", "255.255.255.0", "224.0.0.0", "224.0.0.255"},
    };
    for (const Case &c : cases) {
        // No flag is set, not even for the address, so the flags checked at the end are exactly
        // the three that deriveNetworkFields adds.
        InterfaceConfig i{};
        i.ip = address(c.ip);
        deriveNetworkFields(&i);
        EXPECT_EQ(text(i.netmask), c.netmask) << c.ip;
        EXPECT_EQ(text(i.network), c.network) << c.ip;
        EXPECT_EQ(text(i.broadcast), c.broadcast) << c.ip;
        EXPECT_EQ(i.valid, HAS_NETMASK | HAS_BROADCAST | HAS_NETWORK);
    }
    // Valid fields stay.
    InterfaceConfig i{};
    i.ip = address("10.1.2.3");
    i.netmask = address("255.255.255.0");
    i.broadcast = address("10.1.2.77");
    i.valid = HAS_IP | HAS_NETMASK | HAS_BROADCAST;
    deriveNetworkFields(&i);
    EXPECT_EQ(text(i.broadcast), "10.1.2.77");
    EXPECT_EQ(text(i.network), "10.1.2.0");
}

// ---- the settings files

TEST(NetworkFiles, WritersWriteTheConfiguredFieldsInTheirOrder) {
    TempDir dir;
    Records r;
    std::strcpy(r.interface.device, "eth0");
    // The leased address is valid but not configured. The file must not pin it down, since the
    // machine is to ask for a lease again.
    r.interface.bootProto = BOOTPROTO_DHCP;
    r.interface.ip = address("10.77.0.7");
    r.interface.valid = HAS_IP | HAS_BOOTPROTO | HAS_DEVICE;
    r.interface.configured = HAS_BOOTPROTO;
    ASSERT_EQ(writeInterfaceFile(dir.path().c_str(), &r.interface), 0);
    EXPECT_EQ(readFile(dir / "ifcfg-eth0"), "DEVICE=eth0\nBOOTPROTO=dhcp\nONBOOT=yes\n");

    r.interface.bootProto = BOOTPROTO_STATIC;
    r.interface.netmask = address("255.255.255.0");
    r.interface.network = address("10.77.0.0");
    r.interface.broadcast = address("10.77.0.255");
    // Network and broadcast have no flag set here and are still written along with the address and
    // netmask. The static protocol gets no BOOTPROTO line.
    r.interface.configured = HAS_IP | HAS_NETMASK;
    ASSERT_EQ(writeInterfaceFile(dir.path().c_str(), &r.interface), 0);
    EXPECT_EQ(readFile(dir / "ifcfg-eth0"),
              "DEVICE=eth0\nIPADDR=10.77.0.7\nNETMASK=255.255.255.0\nNETWORK=10.77.0.0\n"
              "BROADCAST=10.77.0.255\nONBOOT=yes\n");
    r.interface.bootProto = BOOTPROTO_BOOTP;
    // With no configured flag left, BOOTPROTO=bootp still appears: that line follows the protocol
    // field and not the flags.
    r.interface.configured = 0;
    ASSERT_EQ(writeInterfaceFile(dir.path().c_str(), &r.interface), 0);
    EXPECT_EQ(readFile(dir / "ifcfg-eth0"), "DEVICE=eth0\nBOOTPROTO=bootp\nONBOOT=yes\n");

    // Valid but not configured: the network file leaves it out.
    replaceConfigText(&r.network.hostname, "client.lab.test");
    replaceConfigText(&r.network.domain, "lab.test");
    r.network.gateway = address("10.77.0.1");
    r.network.nameservers[0] = address("10.77.0.1");
    r.network.nameservers[1] = address("10.77.0.2");
    r.network.numNameservers = 2;
    r.network.valid = HAS_HOSTNAME | HAS_DOMAIN | HAS_GATEWAY | HAS_NAMESERVERS;
    ASSERT_EQ(writeNetworkFile(dir.path().c_str(), &r.network, "eth0", 1), 0);
    EXPECT_EQ(readFile(dir / "network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=localhost.localdomain\n");
    // The same values now count as configured, and every line appears. Gateway and name server
    // lines also depend on the last argument: the call with 0 leaves them out though their flags
    // are still set.
    r.network.configured = r.network.valid;
    ASSERT_EQ(writeNetworkFile(dir.path().c_str(), &r.network, "eth0", 1), 0);
    EXPECT_EQ(readFile(dir / "network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=client.lab.test\n"
              "DOMAINNAME=lab.test\nGATEWAY=10.77.0.1\nGATEWAYDEV=eth0\nNS0=10.77.0.1\n"
              "NS1=10.77.0.2\n");
    ASSERT_EQ(writeNetworkFile(dir.path().c_str(), &r.network, nullptr, 0), 0);
    EXPECT_EQ(readFile(dir / "network"),
              "NETWORKING=yes\nFORWARD_IPV4=false\nHOSTNAME=client.lab.test\n"
              "DOMAINNAME=lab.test\n");

    // The resolver file goes by the valid flags.
    r.network.configured = 0;
    ASSERT_EQ(writeResolvConf(dir.path().c_str(), &r.network), 0);
    EXPECT_EQ(readFile(dir / "resolv.conf"),
              "search lab.test\nnameserver 10.77.0.1\nnameserver 10.77.0.2\n");
    // Without valid name servers there is nothing to write, and the file from the previous call
    // has to go as well; otherwise the resolver would go on using the old servers. The call still
    // reports success.
    r.network.valid = HAS_GATEWAY;
    ASSERT_EQ(writeResolvConf(dir.path().c_str(), &r.network), 0);
    EXPECT_FALSE(qntest::fileExists(dir / "resolv.conf"));
}

TEST(NetworkFiles, AHostsFileIsKeptUnlessForcedAndNamesItsAddressOnlyWithBothNames) {
    TempDir dir;
    Records r;
    r.interface.ip = address("10.77.0.7");
    replaceConfigText(&r.network.hostname, "client.lab.test");
    r.network.configured = HAS_HOSTNAME;  // no domain: no host line, no host name set
    writeFile(dir / "hosts", "kept\n");
    // The last argument forces the write. With 0 an existing file is left as it is and the call
    // succeeds.
    ASSERT_EQ(writeHostsFile(dir.path().c_str(), &r.network, &r.interface, 0), 0);
    EXPECT_EQ(readFile(dir / "hosts"), "kept\n");
    ASSERT_EQ(writeHostsFile(dir.path().c_str(), &r.network, &r.interface, 1), 0);
    EXPECT_EQ(readFile(dir / "hosts"), "127.0.0.1\t\tlocalhost localhost.localdomain\n");
}

// On a full disk each writer says so and leaves the file that was there, or
// none: the second stage and the resolver never read a cut or empty one.
TEST(NetworkFiles, AFullDiskLeavesTheOldFileOrNone) {
    Records r;
    std::strcpy(r.interface.device, "eth0");
    r.interface.ip = address("10.77.0.7");
    r.interface.configured = HAS_IP;
    replaceConfigText(&r.network.hostname, "client.lab.test");
    replaceConfigText(&r.network.domain, "lab.test");
    r.network.nameservers[0] = address("10.77.0.1");
    r.network.numNameservers = 1;
    // Both flag words are set because the writers differ: the resolver file goes by `valid`, the
    // other files by `configured`. With one of them missing a writer might have nothing to write
    // and so never meet the full disk.
    r.network.valid = r.network.configured = HAS_HOSTNAME | HAS_DOMAIN | HAS_NAMESERVERS;
    struct Case {
        const char *file;
        // The writers take different arguments; the lambdas bring them to one form that needs just
        // the directory. They refer to `r`, which lives longer than the table.
        std::function<int(const char *)> write;
        const char *said;
    } cases[] = {
        {"ifcfg-eth0", [&](const char *d) { return writeInterfaceFile(d, &r.interface); },
         "Error: cannot create network device config file: No space left on device\n"},
        {"network", [&](const char *d) { return writeNetworkFile(d, &r.network, "eth0", 1); },
         "Error: cannot create network config file: No space left on device\n"},
        {"resolv.conf", [&](const char *d) { return writeResolvConf(d, &r.network); },
         "/resolv.conf: No space left on device\n\n"},
        {"hosts", [&](const char *d) { return writeHostsFile(d, &r.network, &r.interface, 1); },
         "Error: cannot create /etc/hosts: No space left on device\n"},
    };
    for (const Case &c : cases) {
        // The capture is opened and closed inside the callback, so whatever the helper prints
        // itself stays out of the checked text. Each writer must return 1 and name the system's
        // error.
        qntest::expectOldFileOrNone(c.file, [&](const std::string &directory) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(c.write(directory.c_str()), 1);
            std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        });
    }
}

TEST(NetworkFiles, WritersReportWhatTheyCannotCreate) {
    TempDir dir;
    // An ordinary file in place of the directory makes the open fail with "Not a directory" for
    // root too, whom missing permissions would not stop.
    writeFile(dir / "plain", "");
    std::string notDirectory = dir / "plain";
    Records r;
    std::strcpy(r.interface.device, "eth0");
    // writeResolvConf succeeds without creating anything when no name server is valid, so one is
    // needed to make it try.
    r.network.valid = HAS_NAMESERVERS;
    r.network.numNameservers = 1;
    // One capture spans the four calls, so the comparison below also fixes the order and the exact
    // text of the messages.
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeInterfaceFile(notDirectory.c_str(), &r.interface), 1);
    EXPECT_EQ(writeNetworkFile(notDirectory.c_str(), &r.network, "eth0", 1), 1);
    EXPECT_EQ(writeResolvConf(notDirectory.c_str(), &r.network), 1);
    EXPECT_EQ(writeHostsFile(notDirectory.c_str(), &r.network, &r.interface, 1), 1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "Error: cannot create network device config file: Not a directory\n"
              "Error: cannot create network config file: Not a directory\n"
              "Error: Cannot create " + notDirectory + "/resolv.conf: Not a directory\n\n"
              "Error: cannot create /etc/hosts: Not a directory\n");
}

TEST(NetworkFiles, ReadersTakeWhatTheFilesSayAndNoMore) {
    TempDir dir;
    // The awkward lines in turn: a comment, a blank line, leading blanks, a carriage return, a
    // device name that is too long, an all-ones address (which some parsers cannot tell from an
    // error), a word where an address belongs, and a line of 300 characters.
    writeFile(dir / "ifcfg-eth0",
              "# written by hand\n\n   DEVICE=averyveryverylongname  \r\n"
              "IPADDR=10.77.0.7\nNETMASK=255.255.255.0\nNETWORK=255.255.255.255\n"
              "BROADCAST=not-an-address\nBOOTPROTO=dhcp  \n" +
                  std::string(300, 'x') + "\n");
    Records r;
    // Set beforehand to show that reading adds to the configured flags, while the valid flags
    // start anew with each file.
    r.interface.configured = HAS_NEXTSERVER;
    ASSERT_EQ(readInterfaceFile(dir.path().c_str(), "eth0", &r.interface), 0);
    EXPECT_STREQ(r.interface.device, "averyveryve") << "11 characters and the end";
    EXPECT_EQ(r.interface.bootProto, BOOTPROTO_DHCP);
    EXPECT_EQ(r.interface.valid, HAS_BOOTPROTO | HAS_IP | HAS_NETMASK | HAS_NETWORK);
    EXPECT_EQ(r.interface.configured, HAS_NEXTSERVER | r.interface.valid);
    EXPECT_EQ(r.interface.isPointToPoint, 1);
    EXPECT_EQ(r.interface.isUp, 1);
    EXPECT_EQ(text(r.interface.ip), "10.77.0.7");

    // "bootp-ish" is taken as bootp: the start of the value decides. The valid flags for the
    // address and netmask from eth0's file are gone after this read.
    writeFile(dir / "ifcfg-eth1", "DEVICE=eth1\nBOOTPROTO=bootp-ish\n");
    ASSERT_EQ(readInterfaceFile(dir.path().c_str(), "eth1", &r.interface), 0);
    EXPECT_EQ(r.interface.bootProto, BOOTPROTO_BOOTP);
    EXPECT_EQ(r.interface.valid, HAS_BOOTPROTO);
    ASSERT_EQ(readInterfaceFile(dir.path().c_str(), "eth9", &r.interface), 0);
    EXPECT_EQ(r.interface.valid, 0) << "a missing file clears the valid flags";

    writeFile(dir / "network",
              "NETWORKING=yes\nHOSTNAME=localhost.localdomain\nDOMAINNAME=lab.test\n"
              "GATEWAY=10.77.0.1\nNS0=10.77.0.1\nNS0=10.77.0.2\nNS1=10.77.0.3\nNS2=10.77.0.4\n"
              "NS2=10.77.0.5\nNS3=10.77.0.6\n");
    ASSERT_EQ(readNetworkFile(dir.path().c_str(), &r.network), 0);
    EXPECT_EQ(r.network.hostname, nullptr) << "the placeholder name is no name";
    EXPECT_STREQ(r.network.domain, "lab.test");
    EXPECT_EQ(r.network.numNameservers, 3) << "repeated lines never count past three";
    EXPECT_EQ(text(r.network.nameservers[0]), "10.77.0.2");
    EXPECT_EQ(text(r.network.nameservers[2]), "10.77.0.5");
    EXPECT_EQ(r.network.valid, HAS_DOMAIN | HAS_GATEWAY | HAS_NAMESERVERS);
    EXPECT_EQ(r.network.configured, r.network.valid);

    TempDir empty;
    ASSERT_EQ(readNetworkFile(empty.path().c_str(), &r.network), 0);
    EXPECT_STREQ(r.network.domain, "lab.test") << "a missing file changes nothing";

    writeFile(dir / "plain", "");
    testing::internal::CaptureStderr();
    // A missing file is no error, as the previous step shows, but a path that cannot be opened for
    // another reason is: it returns 1 and prints a message.
    EXPECT_EQ(readNetworkFile((dir / "plain").c_str(), &r.network), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: cannot open file: Not a directory\n");
}

TEST(NetworkFiles, WhatIsWrittenReadsBack) {
    TempDir dir;
    Records r;
    std::strcpy(r.interface.device, "eth0");
    r.interface.bootProto = BOOTPROTO_STATIC;
    r.interface.ip = address("192.168.1.5");
    r.interface.netmask = address("255.255.255.0");
    r.interface.network = address("192.168.1.0");
    r.interface.broadcast = address("192.168.1.255");
    // The flags leave out network and broadcast, which the writer adds because address and netmask
    // are configured. The broadcast checked below has therefore come by way of the file.
    r.interface.configured = r.interface.valid = HAS_IP | HAS_NETMASK | HAS_BOOTPROTO;
    replaceConfigText(&r.network.hostname, "box.lab.test");
    r.network.nameservers[0] = address("192.168.1.1");
    r.network.numNameservers = 1;
    r.network.configured = r.network.valid = HAS_HOSTNAME | HAS_NAMESERVERS;
    ASSERT_EQ(writeInterfaceFile(dir.path().c_str(), &r.interface), 0);
    ASSERT_EQ(writeNetworkFile(dir.path().c_str(), &r.network, "eth0", 1), 0);

    Records back;
    ASSERT_EQ(readInterfaceFile(dir.path().c_str(), "eth0", &back.interface), 0);
    ASSERT_EQ(readNetworkFile(dir.path().c_str(), &back.network), 0);
    EXPECT_STREQ(back.interface.device, "eth0");
    // The file of a static interface has no BOOTPROTO line, so the protocol must come out as
    // static without being named.
    EXPECT_EQ(back.interface.bootProto, BOOTPROTO_STATIC);
    EXPECT_EQ(text(back.interface.broadcast), "192.168.1.255");
    EXPECT_STREQ(back.network.hostname, "box.lab.test");
    EXPECT_EQ(back.network.numNameservers, 1);
    EXPECT_EQ(text(back.network.nameservers[0]), "192.168.1.1");
}

TEST(NetworkFiles, TestModeWritesAndReadsNothing) {
    TempDir dir;
    Records r;
    std::strcpy(r.interface.device, "eth0");
    // Outside test mode this flag would make writeResolvConf create a file, so the missing file
    // below is due to the mode alone.
    r.network.valid = HAS_NAMESERVERS;
    writeFile(dir / "network", "DOMAINNAME=lab.test\n");
    setInstallerTestMode(1);
    EXPECT_EQ(writeInterfaceFile(dir.path().c_str(), &r.interface), 0);
    EXPECT_EQ(writeResolvConf(dir.path().c_str(), &r.network), 0);
    EXPECT_EQ(readNetworkFile(dir.path().c_str(), &r.network), 0);
    setInstallerTestMode(0);
    EXPECT_FALSE(qntest::fileExists(dir / "ifcfg-eth0"));
    EXPECT_FALSE(qntest::fileExists(dir / "resolv.conf"));
    EXPECT_EQ(r.network.domain, nullptr);
}

// A copy gets texts of its own and drops those it held before ("old"). If the two records shared a
// pointer, their destructors would release the same text twice.
TEST(NetworkRecords, CopiesOwnTheirTexts) {
    Records a, b;
    replaceConfigText(&a.interface.bootFile, "/kickstart/");
    replaceConfigText(&a.network.hostname, "client");
    replaceConfigText(&b.network.hostname, "old");
    copyInterfaceConfig(&b.interface, &a.interface);
    copyNetworkConfig(&b.network, &a.network);
    ASSERT_NE(b.interface.bootFile, a.interface.bootFile);
    EXPECT_STREQ(b.interface.bootFile, "/kickstart/");
    EXPECT_STREQ(b.network.hostname, "client");
    EXPECT_EQ(b.network.domain, nullptr);
    // Copying a record onto itself is allowed. An implementation that released the old texts
    // before copying would lose the host name here.
    copyNetworkConfig(&b.network, &b.network);
    EXPECT_STREQ(b.network.hostname, "client");
}

// ---- NFS

TEST(NfsClient, KernelReleasesAndTheMountDataVersion) {
    // Three numbers make one byte each: 2.2.14-5.0 gives 0x02020e, the suffix being ignored. A
    // release with fewer than three numbers, an empty part or no leading digit gives 0, and a
    // number that is too large is held at 255.
    struct Case {
        const char *release;
        int code;
    } cases[] = {
        {"2.0.36", 0x020024}, {"2.1.32", 0x020120}, {"2.2.14-5.0", 0x02020e},
        {"6.1.0-13-amd64", 0x060100}, {"1.3.10", 0x01030a}, {"2.2", 0}, {"x.1.2", 0},
        {"", 0}, {"2..1", 0}, {"99999999999.1.1", 255 * 65536 + 256 + 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kernelReleaseCodeOf(c.release), c.code) << c.release;

    // Setting nfsKernelRelease replaces the running kernel's release, so both record versions can
    // be tested on one machine. It is global, as is the version chosen from it, and tests that
    // change it put null back.
    nfsKernelRelease = "2.0.36";
    EXPECT_EQ(selectNfsMountVersion(), 0x020024);
    EXPECT_EQ(nfsMountDataVersion, 1);
    nfsKernelRelease = "unreadable";
    EXPECT_EQ(selectNfsMountVersion(), 0);
    EXPECT_EQ(nfsMountDataVersion, 1) << "no change when the release cannot be read";
    nfsKernelRelease = "2.2.14";
    selectNfsMountVersion();
    EXPECT_EQ(nfsMountDataVersion, 3);
    nfsKernelRelease = nullptr;
}

// NFS numbers agree with Linux for the low values but not for the higher ones: status 63 means a
// name that is too long, which is errno 36 on Linux. Passing a status straight to strerror would
// give the wrong text.
TEST(NfsClient, StatusesReadAsTheSystemErrorOfTheSameMeaning) {
    struct Case {
        int status;
        int error;
    } cases[] = {{1, EPERM},         {2, ENOENT},      {13, EACCES},  {30, EROFS},
                 {63, ENAMETOOLONG}, {66, ENOTEMPTY}, {69, EDQUOT},  {70, ESTALE},
                 {71, EREMOTE},      {28, ENOSPC}};
    for (const Case &c : cases)
        EXPECT_STREQ(nfsStatusText(c.status), std::strerror(c.error)) << c.status;
    EXPECT_STREQ(nfsStatusText(99), "unknown nfs status return value: 99");
    EXPECT_STREQ(nfsStatusText(-7), "unknown nfs status return value: -7");

    // nfsMountError holds either one of the component's own codes or a status from the server, and
    // nfsErrorText tells them apart. It is global, so it is set back to 0 at the end.
    nfsMountError = NFS_ERROR_CONNECT;
    EXPECT_STREQ(nfsErrorText(), "Unable to connect to server");
    nfsMountError = NFS_ERROR_RESOLVE;
    EXPECT_STREQ(nfsErrorText(), "Unable to resolve hostname");
    nfsMountError = 13;
    EXPECT_STREQ(nfsErrorText(), std::strerror(EACCES));
    nfsMountError = 0;
}

// What one parse leaves behind: the kernel's record, the settings kept outside it, and the
// messages printed on standard output.
struct Parsed {
    NfsMountData data;
    NfsMountSettings settings;
    std::string printed;
};

Parsed parse(const char *options) {
    Parsed p;
    // The defaults go in before parsing, so options that are not mentioned keep them. That is why
    // acregmax is still 60 in the first example below.
    setNfsMountDefaults(&p.data);
    testing::internal::CaptureStdout();
    parseNfsMountOptions(options, &p.data, &p.settings);
    p.printed = testing::internal::GetCapturedStdout();
    return p;
}

TEST(NfsClient, TheOptionParserSetsRecordAndSettings) {
    Parsed p = parse("rsize=8192,wsize=4096,timeo=14,retrans=5,acregmin=1,acdirmax=99,namlen=100");
    EXPECT_EQ(p.data.rsize, 8192);
    EXPECT_EQ(p.data.wsize, 4096);
    EXPECT_EQ(p.data.timeo, 14);
    EXPECT_EQ(p.data.retrans, 5);
    EXPECT_EQ(p.data.acregmin, 1);
    EXPECT_EQ(p.data.acregmax, 60);
    EXPECT_EQ(p.data.acdirmin, 30);
    EXPECT_EQ(p.data.acdirmax, 99);
    EXPECT_EQ(p.data.namlen, 100);
    EXPECT_EQ(p.printed, "");

    p = parse("actimeo=10,retry=2,port=2049,mountport=635,mountprog=5,mountvers=2,nfsprog=7,"
              "nfsvers=3,addr=1.2.3.4,mounthost=server.lab.test");
    // actimeo sets all four cache times at once: 4 times 10 is 40.
    EXPECT_EQ(p.data.acregmin + p.data.acregmax + p.data.acdirmin + p.data.acdirmax, 40);
    EXPECT_EQ(p.settings.retry, 2);
    EXPECT_EQ(p.settings.port, 2049);
    EXPECT_EQ(p.settings.mountport, 635);
    EXPECT_EQ(p.settings.mountprog, 5);
    EXPECT_EQ(p.settings.mountvers, 2);
    EXPECT_EQ(p.settings.nfsprog, 7);
    EXPECT_EQ(p.settings.nfsvers, 3);
    EXPECT_EQ(p.settings.mounthost, "server.lab.test");
    EXPECT_EQ(p.printed, "") << "addr is taken silently";

    p = parse("noac");
    EXPECT_EQ(p.settings.noac, 1);
    // Options apply from left to right and the last one wins; "tcp,udp" and "bg,fg" below end as 0
    // in the same way.
    p = parse("noac,ac");
    EXPECT_EQ(p.settings.noac, 0);
    p = parse("nosoft,hard,intr,tcp,nocto,posix,bg");
    EXPECT_EQ(p.settings.soft, 0);
    EXPECT_EQ(p.settings.intr, 1);
    EXPECT_EQ(p.settings.tcp, 1);
    EXPECT_EQ(p.settings.nocto, 1);
    EXPECT_EQ(p.settings.posix, 1);
    EXPECT_EQ(p.settings.bg, 1);
    // The empty option between the two commas is skipped without a message.
    p = parse("soft,tcp,udp,bg,fg,,lock,nolock");
    EXPECT_EQ(p.settings.soft, 1);
    EXPECT_EQ(p.settings.tcp, 0);
    EXPECT_EQ(p.settings.bg, 0);
    EXPECT_EQ(p.printed, "");

    // Unknown names are reported and parsing goes on: retry and timeo, which come after them, are
    // still set.
    p = parse("bogus=12,sync,nowhatever,retry=99999999999,timeo=-3");
    EXPECT_EQ(p.printed,
              "unknown nfs mount parameter: bogus=12\nunknown nfs mount option: sync\n"
              "unknown nfs mount option: nowhatever\n");
    EXPECT_EQ(p.settings.retry, 2147483647) << "a huge number is held, not wrapped";
    EXPECT_EQ(p.data.timeo, -3);
}

TEST(NfsClient, DataVersionOneWarnsOfWhatItCannotCarry) {
    // This release selects record version 1. parse() does not select a version itself, hence the
    // explicit call.
    nfsKernelRelease = "2.0.36";
    selectNfsMountVersion();
    Parsed p = parse("namlen=30,nolock,lock");
    EXPECT_EQ(p.printed,
              "Warning: Option namlen is not supported.\nWarning: option nolock is not supported.\n");
    EXPECT_EQ(p.data.namlen, 0);
    nfsKernelRelease = nullptr;
    // Setting the release to null does not change the version already chosen. Without a new
    // selection the later tests would parse under version 1.
    selectNfsMountVersion();
}

// nfsmount with the remount bit builds the record and returns before asking
// any server.
struct Remount {
    int rc;
    std::string extra;
    NfsMountData data;
    std::string printed;
};

Remount remount(const char *spec, const char *options) {
    Remount r;
    char *extra = options ? xstrdup(options) : nullptr;
    // nfsmount may put a new string in `extra`. The original pointer is kept because the caller
    // still owns it and must release it either way.
    char *given = extra;
    int flags = NFS_REMOUNT_FLAG;
    char *data = nullptr;
    testing::internal::CaptureStdout();
    r.rc = nfsmount(spec, "/mnt", &flags, &extra, &data, 0);
    r.printed = testing::internal::GetCapturedStdout();
    r.extra = extra && extra != given ? extra : "";
    // The record is copied into the result, so tests can compare it after another nfsmount call
    // has been made.
    if (data)
        std::memcpy(&r.data, data, sizeof r.data);
    else
        std::memset(&r.data, 0, sizeof r.data);
    // Two strings are released when nfsmount handed back a new one, and one when it did not;
    // without this test the same string would be freed twice.
    if (extra != given)
        std::free(extra);
    std::free(given);
    return r;
}

TEST(NfsClient, TheRecordOfAPlainMountAndOfTheOptions) {
    Remount r = remount("10.77.0.1:/export/dist", nullptr);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.extra, "addr=10.77.0.1");
    EXPECT_EQ(r.data.version, 3);
    // The one bit set for a plain mount is the bit without lock manager, which the cases below
    // name NFS_MOUNT_NONLM.
    EXPECT_EQ(r.data.flags, 0x0200);
    EXPECT_EQ(r.data.timeo, 7);
    EXPECT_EQ(r.data.retrans, 3);
    EXPECT_EQ(r.data.acregmin, 3);
    EXPECT_EQ(r.data.acregmax, 60);
    EXPECT_EQ(r.data.acdirmin, 30);
    EXPECT_EQ(r.data.acdirmax, 60);
    EXPECT_EQ(r.data.namlen, 255);
    EXPECT_EQ(r.data.rsize, 0);
    EXPECT_EQ(r.data.bsize, 0u);

    r = remount("10.77.0.1:/export/dist", "nosoft,hard,intr,tcp");
    EXPECT_EQ(r.extra, "nosoft,hard,intr,tcp,addr=10.77.0.1");
    EXPECT_EQ(r.data.flags, NFS_MOUNT_INTR | NFS_MOUNT_TCP | NFS_MOUNT_NONLM);
    // Without a timeo option TCP raises the timeout from 7 to 70 tenths of a second. A timeo that
    // is given, like the 20 below, is used as it stands.
    EXPECT_EQ(r.data.timeo, 70);
    r = remount("10.77.0.1:/", "soft,posix,nocto,noac,timeo=20");
    EXPECT_EQ(r.data.flags, NFS_MOUNT_SOFT | NFS_MOUNT_POSIX | NFS_MOUNT_NOCTO | NFS_MOUNT_NOAC |
                                NFS_MOUNT_NONLM);
    EXPECT_EQ(r.data.timeo, 20);

    nfsKernelRelease = "2.0.36";
    // nfsmount selects the record version itself, so setting the release is enough here. Version 1
    // has neither of the two missing bits, and the tcp option drops out of the flags.
    r = remount("10.77.0.1:/export/dist", "tcp,intr");
    EXPECT_EQ(r.data.version, 1);
    EXPECT_EQ(r.data.flags, NFS_MOUNT_INTR) << "no TCP bit and no lock-manager bit";
    nfsKernelRelease = nullptr;
}

TEST(NfsClient, BadSpecsAndOptionsFailWithTheirOwnText) {
    std::string longSpec = "10.77.0.1:/" + std::string(1013, 'd');
    ASSERT_EQ(longSpec.size(), 1024u);
    struct Case {
        std::string spec;
        std::string options;
        std::string stderrText;
        std::string errorText;
    } cases[] = {
        {"server-without-dir", "", "mount: directory to mount not in host:dir format\n",
         "directory to mount not in host:dir format"},
        {longSpec, "", "mount: excessively long host:dir argument\n",
         "excessively long host:dir argument"},
        {"10.77.0.1:/x", std::string(1005, 'o'), "", "excessively long option argument"},
    };
    for (const Case &c : cases) {
        char *extra = c.options.empty() ? nullptr : xstrdup(c.options.c_str());
        char *given = extra;
        int flags = NFS_REMOUNT_FLAG;
        char *data = nullptr;
        testing::internal::CaptureStderr();
        // 32 is mount's exit status for a failed mount.
        EXPECT_EQ(nfsmount(c.spec.c_str(), "/mnt", &flags, &extra, &data, 0), 32) << c.spec;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        // The status stays 0 because no server was asked; nfsErrorText takes its text from the
        // failure itself. For a bad spec it is the printed message without "mount: " and the line
        // end, and for long options nothing is printed.
        EXPECT_EQ(nfsMountError, 0);
        EXPECT_EQ(nfsErrorText(), c.errorText);
        EXPECT_EQ(extra, given) << "nothing handed back";
        std::free(given);
    }
    // 1004 option characters and the 9 of the address just fit.
    Remount fits = remount("10.77.0.1:/x", std::string(1004, 'o').c_str());
    EXPECT_EQ(fits.rc, 0);
}

TEST(NfsClient, CopiesEndTheProgramOnlyAsTheirContractSays) {
    EXPECT_EQ(xstrdup(nullptr), nullptr);
    char *copy = xstrndup("abcdef", 3);
    EXPECT_STREQ(copy, "abc");
    std::free(copy);
    copy = xstrndup("ab", 10);
    EXPECT_STREQ(copy, "ab");
    std::free(copy);
    // The call ends the process, so the test runs it in a child and checks its exit status and
    // standard error. xstrdup accepts null, as shown above, and xstrndup does not.
    EXPECT_EXIT(xstrndup(nullptr, 3), testing::ExitedWithCode(4), "^bug in xstrndup call\n$");
    EXPECT_EXIT(fatal_exit(2, "not enough %s", "memory"), testing::ExitedWithCode(2),
                "^not enough memory\n$");
}

// ---- the MOUNT protocol's XDR routines

template <typename T> std::string encode(bool_t (*routine)(XDR *, T *), T *object) {
    // 512 bytes are enough for the objects encoded here; a larger one would make the routine fail.
    // The string is cut to the position reached, so a comparison also catches surplus bytes.
    char buffer[512];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    EXPECT_TRUE(routine(&xdrs, object));
    std::string out(buffer, xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

// The const_cast is acceptable because decoding just reads from the buffer. Where `out` holds null
// pointers the routines allocate, so callers start with null and give the result to release().
template <typename T> bool decode(bool_t (*routine)(XDR *, T *), const std::string &wire, T *out) {
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<char *>(wire.data()), u_int(wire.size()), XDR_DECODE);
    bool ok = routine(&xdrs, out);
    xdr_destroy(&xdrs);
    return ok;
}

// xdr_free runs the same routine in freeing mode. It takes untyped arguments, hence the casts; the
// routine and the object must belong together, since the compiler can no longer check it.
template <typename T> void release(bool_t (*routine)(XDR *, T *), T *object) {
    xdr_free(reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<char *>(object));
}

std::string word(uint32_t value) {
    uint32_t net = htonl(value);
    return std::string(reinterpret_cast<char *>(&net), 4);
}

// XDR sends the length, the bytes, and zeros up to a multiple of four: "lab" gets one zero and
// "client" two. The outer remainder turns a padding of 4 into 0 for "everyone", whose 8 characters
// need none.
std::string xdrString(const std::string &s) {
    return word(uint32_t(s.size())) + s + std::string((4 - s.size() % 4) % 4, '\0');
}

TEST(MountProtocol, StatusAndHandleOnTheWire) {
    fhstatus ok{};
    ok.fhs_status = 0;
    // The text is exactly 32 characters, the size of a handle, and is copied without its
    // terminator: a handle is plain bytes and not a string.
    std::memcpy(ok.fhs_fhandle, "QUENRITH:/export/dist-----------", FHSIZE);
    EXPECT_EQ(encode(xdr_fhstatus, &ok), word(0) + "QUENRITH:/export/dist-----------");
    fhstatus denied{};
    denied.fhs_status = 13;
    EXPECT_EQ(encode(xdr_fhstatus, &denied), word(13)) << "no handle after a failure";

    fhstatus back{};
    ASSERT_TRUE(decode(xdr_fhstatus, word(0) + std::string(32, 'h'), &back));
    EXPECT_EQ(std::string(back.fhs_fhandle, FHSIZE), std::string(32, 'h'));
    EXPECT_FALSE(decode(xdr_fhstatus, word(0) + std::string(31, 'h'), &back)) << "a cut handle";

    dirpath path = const_cast<char *>("/export/dist");
    EXPECT_EQ(encode(xdr_dirpath, &path), xdrString("/export/dist"));
    dirpath tooLong = nullptr;
    // The length 1025 is one over the limit. The data is complete with its padding (1028 bytes),
    // so the refusal is due to the limit and not to a short buffer.
    EXPECT_FALSE(decode(xdr_dirpath, word(1025) + std::string(1028, 'p'), &tooLong));
    name host = nullptr;
    EXPECT_FALSE(decode(xdr_name, xdrString(std::string(256, 'n')), &host));
    ASSERT_TRUE(decode(xdr_name, xdrString("client"), &host));
    EXPECT_STREQ(host, "client");
    release(xdr_name, &host);
}

TEST(MountProtocol, ListsTravelAsOptionalNodes) {
    char everyone[] = "everyone", lab[] = "lab", dist[] = "/export/dist", ks[] = "/kickstart";
    // Nodes are linked from the last to the first on the stack. They are encoded but never
    // released; the decoded copies are the ones that own memory.
    groupnode second = {lab, nullptr}, first = {everyone, &second};
    exportnode kickstart = {ks, nullptr, nullptr}, distribution = {dist, &first, &kickstart};
    exports list = &distribution;
    std::string wire = encode(xdr_exports, &list);
    // A 1 stands before each node and a 0 where a list ends. The inner group list closes before
    // the next export begins, and the two zeros at the end close kickstart's empty group list and
    // the export list.
    EXPECT_EQ(wire, word(1) + xdrString("/export/dist") + word(1) + xdrString("everyone") +
                        word(1) + xdrString("lab") + word(0) + word(1) + xdrString("/kickstart") +
                        word(0) + word(0));
    exports back = nullptr;
    ASSERT_TRUE(decode(xdr_exports, wire, &back));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->ex_dir, "/export/dist");
    ASSERT_NE(back->ex_groups, nullptr);
    ASSERT_NE(back->ex_groups->gr_next, nullptr);
    EXPECT_STREQ(back->ex_groups->gr_next->gr_name, "lab");
    ASSERT_NE(back->ex_next, nullptr);
    EXPECT_STREQ(back->ex_next->ex_dir, "/kickstart");
    EXPECT_EQ(back->ex_next->ex_next, nullptr);
    release(xdr_exports, &back);
    // Freeing sets the list head back to null, so the variable holds no dangling pointer.
    EXPECT_EQ(back, nullptr);

    char client[] = "client";
    mountbody two = {client, ks, nullptr}, one = {client, dist, &two};
    mountlist mounts = &one;
    wire = encode(xdr_mountlist, &mounts);
    EXPECT_EQ(wire, word(1) + xdrString("client") + xdrString("/export/dist") + word(1) +
                        xdrString("client") + xdrString("/kickstart") + word(0));
    mountlist mountsBack = nullptr;
    ASSERT_TRUE(decode(xdr_mountlist, wire, &mountsBack));
    EXPECT_STREQ(mountsBack->ml_next->ml_directory, "/kickstart");
    release(xdr_mountlist, &mountsBack);

    // A whole node carries its link too.
    EXPECT_EQ(encode(xdr_mountbody, &one), wire.substr(4));
    EXPECT_EQ(encode(xdr_groupnode, &first),
              xdrString("everyone") + word(1) + xdrString("lab") + word(0));
    EXPECT_EQ(encode(xdr_exportnode, &kickstart), xdrString("/kickstart") + word(0) + word(0));

    // A list cut short fails and leaves nothing behind.
    exports cut = nullptr;
    // Ten bytes are the 1, a string length of 6 and two of its characters, so a node has been
    // started when the data runs out. The release that follows has to cope with that half-built
    // node.
    EXPECT_FALSE(decode(xdr_exports, wire.substr(0, 10), &cut));
    release(xdr_exports, &cut);
    // A long chain decodes without deep recursion.
    std::string chain;
    // Each link takes 12 bytes: the 1, the length and a padded "g". With 20000 of them a routine
    // that called itself for every node would need as many stack frames, and the same goes for the
    // release below.
    for (int i = 0; i < 20000; i++)
        chain += word(1) + xdrString("g");
    chain += word(0);
    groups many = nullptr;
    ASSERT_TRUE(decode(xdr_groups, chain, &many));
    release(xdr_groups, &many);
}

}  // namespace
