// The network layer's side of the simulated kernel, for tests of network
// drivers: interfaces brought up and down, their flags and multicast lists,
// frames queued for transmission and retried while the driver reports its
// transmitter busy (once a tick, and when a driver marks the network bottom
// half), statistics, and the frames the drivers hand up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <linux22/netdevice.h>
}

namespace sim {

using Frame = std::vector<uint8_t>;

// The registered device of that name, or nullptr.
device *netdev(const std::string &name);
// dev->open; on success the interface is up (IFF_UP). dev->stop and down.
int netdev_open(const std::string &name);
int netdev_close(const std::string &name);
// Sets the interface flags a user may change (IFF_PROMISC, IFF_ALLMULTI,
// IFF_DEBUG...); the driver's multicast hook runs when the filter changes.
void netdev_set_flags(const std::string &name, unsigned short flags);
// Joins or leaves a link-layer multicast address (any length); the driver's
// multicast hook runs.
void netdev_add_multicast(const std::string &name, const Frame &addr);
void netdev_drop_multicast(const std::string &name, const Frame &addr);

// Queues a frame for the interface as the layer's transmit queue does: with
// a queue length of 0 the frame goes to the driver at once and is dropped
// when the driver is busy; otherwise it waits in a queue of that length and
// is retried. False when the interface is down or the queue is full.
bool netdev_send(const std::string &name, const Frame &frame);
size_t netdev_queued(const std::string &name);
// Hands one frame to the driver's transmit function now and returns its
// result (the layer frees the frame when the driver refuses it).
int netdev_xmit(const std::string &name, const Frame &frame);
// The driver's statistics, read through its get_stats.
net_device_stats netdev_stats(const std::string &name);

// Frames handed to netif_rx by that device (link header included).
const std::vector<Frame> &received_frames(const std::string &name);
// Called with every frame a driver hands up (for example a responder that
// answers through netdev_send); empty to remove.
void set_rx_handler(std::function<void(const std::string &dev, const Frame &frame)> handler);

}  // namespace sim
