// The lines dnsask prints, for every resolver error code and for results
// with none, one, two and more aliases.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "resolve.h"

TEST(Dnsask, ErrorTextsByResolverCode) {
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {HOST_NOT_FOUND, "Host not found"},
        {TRY_AGAIN, "DNS temporaneous fault,try again"},
        {NO_RECOVERY, "Unrecoverable name server error"},
        {NO_DATA, "Valid name but host has no IP address"},
        {NETDB_INTERNAL, "DNS Query failed , unable to resolve host"},
        {0, "DNS Query failed , unable to resolve host"},
        {99, "DNS Query failed , unable to resolve host"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(resolverErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(errorLine("x.test", resolverErrorText(HOST_NOT_FOUND)), "ERR:x.test:Host not found\n");
}

TEST(Dnsask, HostLineShowsAtMostTwoAliases) {
    in_addr addr;
    inet_pton(AF_INET, "10.1.2.3", &addr);
    char *addresses[] = {reinterpret_cast<char *>(&addr), nullptr};
    char name[] = "real.test", a1[] = "one.test", a2[] = "two.test", a3[] = "three.test";
    struct Case {
        std::vector<char *> aliases;
        const char *line;
    } cases[] = {
        {{nullptr}, "DNS:q:real.test:10.1.2.3:none:none\n"},
        {{a1, nullptr}, "DNS:q:real.test:10.1.2.3:one.test:none\n"},
        {{a1, a2, nullptr}, "DNS:q:real.test:10.1.2.3:one.test:two.test\n"},
        {{a1, a2, a3, nullptr}, "DNS:q:real.test:10.1.2.3:one.test:two.test\n"},
    };
    for (auto &c : cases) {
        hostent h{};
        h.h_name = name;
        h.h_aliases = c.aliases.data();
        h.h_addrtype = AF_INET;
        h.h_length = 4;
        h.h_addr_list = addresses;
        EXPECT_EQ(hostLine("q", h), c.line);
    }
}
