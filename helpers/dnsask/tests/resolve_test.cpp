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

namespace {

hostent ipv4Host(char *name, char **aliases, char **addresses) {
    hostent h{};
    h.h_name = name;
    h.h_aliases = aliases;
    h.h_addrtype = AF_INET;
    h.h_length = 4;
    h.h_addr_list = addresses;
    return h;
}

}  // namespace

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
    for (auto &c : cases)
        EXPECT_EQ(hostLine("q", ipv4Host(name, c.aliases.data(), addresses)), c.line);
}

// Whatever the argument or a record holds, one answer stays one line: a line
// feed, a carriage return or an escape in a name cannot start a forged line
// or steer a terminal, and the backslash that starts an escape is escaped.
TEST(Dnsask, LineFieldsEscapeControlCharacters) {
    struct Case {
        const char *text;
        const char *field;
    } cases[] = {
        {"plain.test", "plain.test"},
        {"a\nDNS:forged.test", "a\\x0aDNS:forged.test"},
        {"cr\r", "cr\\x0d"},
        {"\x1b[2Jx", "\\x1b[2Jx"},
        {"tab\tdel\x7f", "tab\\x09del\\x7f"},
        {"back\\slash", "back\\x5cslash"},
        {"utf8-\xc3\xa9", "utf8-\xc3\xa9"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lineField(c.text), c.field) << c.text;

    EXPECT_EQ(errorLine("x\nDNS:y", "Host not found"), "ERR:x\\x0aDNS:y:Host not found\n");
    in_addr addr;
    inet_pton(AF_INET, "10.1.2.3", &addr);
    char *addresses[] = {reinterpret_cast<char *>(&addr), nullptr};
    char name[] = "real\n.test", a1[] = "one\r.test";
    char *aliases[] = {a1, nullptr};
    EXPECT_EQ(hostLine("q\n", ipv4Host(name, aliases, addresses)),
              "DNS:q\\x0a:real\\x0a.test:10.1.2.3:one\\x0d.test:none\n");
}

// The search list as the resolver reads it: LOCALDOMAIN before the file,
// the last "search" or "domain" line of the file, every name of it, as many
// as there are (the resolver's own state keeps only six).
TEST(Dnsask, SearchListCountsEveryName) {
    std::string twelve = "search";
    for (int i = 1; i <= 12; i++)
        twelve += " d" + std::to_string(i) + ".test";
    struct Case {
        std::string configuration;
        const char *localDomain;
        size_t names;
    } cases[] = {
        {"nameserver 10.0.0.1\n", nullptr, 0},
        {"search a.test\tb.test  c.test\n", nullptr, 3},
        {twelve + "\n", nullptr, 12},
        {twelve, nullptr, 12},
        {"domain a.test\n", nullptr, 1},
        {"search a.test b.test\ndomain c.test\n", nullptr, 1},
        {"domain c.test\nsearch a.test b.test\n", nullptr, 2},
        {"search a.test b.test\nsearch\nsearch   \n", nullptr, 2},
        {"# search a.test b.test\n;search c.test d.test\n searchx e.test\nsearchx f.test\n", nullptr, 0},
        {"search a.test # b.test\n", nullptr, 3},
        {twelve + "\n", "x.test y.test", 2},
        {"search a.test\n", "", 0},
        {"", "x1 x2\tx3 x4 x5 x6 x7 x8", 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(searchListLength(c.configuration, c.localDomain), c.names)
            << c.configuration << " / " << (c.localDomain ? c.localDomain : "(no LOCALDOMAIN)");
}
