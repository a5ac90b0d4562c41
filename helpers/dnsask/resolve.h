// What dnsask prints for one resolver answer.
#pragma once

#include <chrono>
#include <netdb.h>
#include <string>

// The text for a resolver error code (h_errno).
const char *resolverErrorText(int code);

// A word as it goes into a line: control characters and the backslash as
// \xHH, so one answer is always one line whatever the argument or a
// resolver's record holds.
std::string lineField(const char *text);

// "ERR:" line for the argument and an error text.
std::string errorLine(const char *argument, const char *text);

// "DNS:" line for a result: official name, first address, first two aliases.
std::string hostLine(const char *argument, const hostent &host);

// Resolves the argument (a dotted IPv4 address by address, anything else by
// name) and returns the line to print.
std::string lookupLine(const char *argument);

// How many names a search list of the resolver's configuration holds: the
// list of LOCALDOMAIN when `localDomain` is given, else the last "search" or
// "domain" line of `configuration` (the text of resolv.conf). However many
// there are, the resolver tries every one.
size_t searchListLength(const std::string &configuration, const char *localDomain);

// How long the resolver itself waits before it gives up on name servers
// that never answer over UDP: every attempt asks every server and waits its
// time-out, for each name the search list makes of the argument; one
// time-out more covers the work around those waits.
std::chrono::seconds resolverPatience(const char *argument);

// What lookupLine answers, or the "try again" ERR line once `patience` has
// passed without an answer. `abandoned` tells that the lookup is still
// running in a thread of its own: the caller ends the process without
// waiting for it.
std::string lookupLineWithin(const char *argument, std::chrono::seconds patience, bool *abandoned);
