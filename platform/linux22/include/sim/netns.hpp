// Whether this process may change the network namespace it runs in: only
// one that a test made (by privroot, unshare...) below the machine's own,
// never the machine's. Peers that create interfaces (the TAP bridge, the
// i386 kernel's mirrored devices) ask first.
#pragma once

#include <string>

namespace sim {

// True when some process this one descends from lives in another network
// namespace, so that ours was made below it; false with `why` otherwise.
bool private_network_namespace(std::string *why);

}  // namespace sim
