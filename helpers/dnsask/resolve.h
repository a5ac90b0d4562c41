// What dnsask prints for one resolver answer.
#pragma once

#include <netdb.h>
#include <string>

// The text for a resolver error code (h_errno).
const char *resolverErrorText(int code);

// "ERR:" line for the argument and an error text.
std::string errorLine(const char *argument, const char *text);

// "DNS:" line for a result: official name, first address, first two aliases.
std::string hostLine(const char *argument, const hostent &host);

// Resolves the argument (a dotted IPv4 address by address, anything else by
// name) and returns the line to print.
std::string lookupLine(const char *argument);
