// Network devices, socket buffers and the joystick core of the simulated
// kernel, for the network and gameport drivers: registration with the names
// the kernel hands out, Ethernet defaults, the network layer's side (up and
// down, flags and multicast lists, the transmit queue and its retries, the
// receive path, whose frames are kept for tests), and ports, devices and
// the poll of the joystick core.
#include "sim/joystick.hpp"
#include "sim/net.hpp"
#include "state.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

extern "C" {
#include <linux22/joystick.h>
#include <linux22/mm.h>
#include <linux22/netdevice.h>
#include <linux22/skbuff.h>
}

namespace sim::detail {
namespace {

struct Net {
    // In order of registration. The list holds plain pointers, and unregistering a device does not
    // free it.
    std::vector<device *> devs;
    std::vector<std::vector<uint8_t>> received;
    // Holds the same frames as received, sorted by device name; frames without a named device go
    // under the empty name.
    std::map<std::string, std::vector<sim::Frame>> received_by;
    // A frame in a queue belongs to the queue until the driver accepts it; flush_queue frees those
    // that are dropped.
    std::map<device *, std::deque<sk_buff *>> queues;
    std::function<void(const std::string &, const sim::Frame &)> rx_handler;
    std::vector<js_port *> ports;
    std::vector<js_dev *> jsdevs;
    std::map<js_dev *, int> js_opens;  // opens not yet closed, per device
    // Counts up across all ports and is not lowered when a device goes, so a joystick number is
    // not reused before net_reset.
    int next_js = 0;
};

Net &N() {
    static Net n;
    return n;
}

// Hands queued frames to the driver until it reports busy.
void run_queue(device *dev) {
    auto &q = N().queues[dev];
    while (!q.empty() && (dev->flags & IFF_UP)) {
        sk_buff *skb = q.front();
        // The frame is still at the front of the queue during the call. The raised count keeps the
        // bottom half out, which could otherwise enter run_queue again and hand over the same
        // frame twice.
        K().bh_blocked++;
        int busy = dev->hard_start_xmit(skb, dev);
        K().bh_blocked--;
        // A busy driver has not taken the frame. It stays at the front, so order is kept, and the
        // next run from net_bh or netdev_send offers it again.
        if (busy)
            return;
        q.pop_front();
    }
}

void flush_queue(device *dev) {
    auto &q = N().queues[dev];
    for (sk_buff *skb : q)
        kfree_skb(skb);
    q.clear();
}

// An interface goes down: what waited to be sent is dropped, then the
// driver stops.
int take_down(device *dev) {
    flush_queue(dev);
    // The flags fall before the driver's stop runs, so run_queue hands it nothing more while it
    // stops. They stay down even when stop returns an error.
    dev->flags &= ~(IFF_UP | IFF_RUNNING);
    return dev->stop ? dev->stop(dev) : 0;
}

void net_bh() {
    // Works on a copy of the list, because a driver called from run_queue could register or
    // unregister a device and invalidate the iteration.
    for (device *d : std::vector<device *>(N().devs))
        run_queue(d);
}

}  // namespace

void net_reset() {
    Net &n = N();
    n.devs.clear();
    n.received.clear();
    n.received_by.clear();
    n.queues.clear();
    n.rx_handler = nullptr;
    n.ports.clear();
    n.jsdevs.clear();
    n.js_opens.clear();
    n.next_js = 0;
    // Installs the hook through which the kernel state's bottom half reaches the transmit queues.
    K().net_bh = net_bh;
}

std::vector<std::string> net_leftovers() {
    std::vector<std::string> out;
    for (device *d : N().devs)
        out.push_back(std::string("network device still registered: ") + (d->name ? d->name : "?"));
    for (size_t i = 0; i < N().ports.size(); i++)
        out.push_back("joystick port still registered");
    for (js_dev *d : N().jsdevs)
        out.push_back(std::string("joystick device still registered: ") + (d->name ? d->name : "?"));
    return out;
}

}  // namespace sim::detail

using namespace sim::detail;

extern "C" {

// A buffer is two kmalloc blocks, header and data, so it takes two steps of the fail_kmalloc_after
// countdown: 1 fails the header, 2 fails the data, and then the header is given back.
struct sk_buff *alloc_skb(unsigned int size, int priority) {
    auto *skb = static_cast<sk_buff *>(kmalloc(sizeof(sk_buff), priority));
    if (!skb)
        return nullptr;
    auto *data = static_cast<unsigned char *>(kmalloc(size ? size : 1, priority));
    if (!data) {
        kfree(skb);
        return nullptr;
    }
    std::memset(skb, 0, sizeof *skb);
    // The buffer starts empty with no headroom. For size 0 one byte is allocated, but end equals
    // data, so skb_put accepts no bytes at all.
    skb->head = skb->data = skb->tail = data;
    skb->end = data + size;
    skb->truesize = size;
    return skb;
}

struct sk_buff *dev_alloc_skb(unsigned int length) {
    // For 1514 bytes this allocates 1530. After the reserve 16 bytes of headroom lie before data
    // for skb_push, and the full 1514 remain for skb_put.
    struct sk_buff *skb = alloc_skb(length + 16, GFP_ATOMIC);
    if (skb)
        skb_reserve(skb, 16);
    return skb;
}

void kfree_skb(struct sk_buff *skb) {
    if (!skb)
        return;
    kfree(skb->head);
    kfree(skb);
}

void dev_kfree_skb(struct sk_buff *skb) { kfree_skb(skb); }

// Returns the old end of the data, which is where the caller writes the new bytes. On a fresh
// buffer skb_put(skb, 60) returns data itself and leaves len at 60.
unsigned char *skb_put(struct sk_buff *skb, unsigned int len) {
    unsigned char *old = skb->tail;
    if (skb->tail + len > skb->end)
        bug("skb_put past the end of the buffer");
    skb->tail += len;
    skb->len += len;
    return old;
}

unsigned char *skb_push(struct sk_buff *skb, unsigned int len) {
    if (skb->data - len < skb->head)
        bug("skb_push before the start of the buffer");
    skb->data -= len;
    skb->len += len;
    return skb->data;
}

unsigned char *skb_pull(struct sk_buff *skb, unsigned int len) {
    // Asking for more than the buffer holds changes nothing and gives null. Otherwise the bytes
    // stay in memory and just data moves, which lets netif_rx find the header again.
    if (len > skb->len)
        return nullptr;
    skb->data += len;
    skb->len -= len;
    return skb->data;
}

// Moves data and tail together and leaves len alone, so it belongs before the first skb_put, while
// the buffer is empty.
void skb_reserve(struct sk_buff *skb, unsigned int len) {
    if (skb->tail + len > skb->end)
        bug("skb_reserve past the end of the buffer");
    skb->data += len;
    skb->tail += len;
}

void ether_setup(struct device *dev) {
    dev->hard_header_len = ETH_HLEN;
    dev->mtu = ETH_DATA_LEN;
    dev->addr_len = ETH_ALEN;
    dev->type = ARPHRD_ETHER;
    // This replaces all flags, IFF_UP included, so the defaults must be set before the interface
    // is opened.
    dev->flags = IFF_BROADCAST | IFF_MULTICAST;
    dev->tx_queue_len = 100;
    std::memset(dev->broadcast, 0xff, ETH_ALEN);
}

// Fills in a device given by the caller or makes a new one, but does not register it. A new one is
// all zero, so it needs a name buffer before register_netdev accepts it.
struct device *init_etherdev(struct device *dev, int sizeof_priv) {
    bool made = false;
    if (!dev) {
        dev = static_cast<device *>(kmalloc(sizeof(device), GFP_KERNEL));
        if (!dev)
            return nullptr;
        std::memset(dev, 0, sizeof *dev);
        made = true;
    }
    // Private data the caller has already attached is kept and not cleared.
    if (sizeof_priv && !dev->priv) {
        dev->priv = kmalloc(size_t(sizeof_priv), GFP_KERNEL);
        if (!dev->priv) {
            // A device passed in still belongs to the caller, so just one made here is freed.
            if (made)
                kfree(dev);
            return nullptr;
        }
        std::memset(dev->priv, 0, size_t(sizeof_priv));
    }
    ether_setup(dev);
    return dev;
}

int dev_alloc_name(struct device *dev, const char *pattern) {
    const char *pct = std::strchr(pattern, '%');
    // The pattern serves as a format string with a single integer, so it must contain exactly one
    // percent sign, followed by d. Anything else is refused before it reaches snprintf.
    if (!dev->name || !pct || pct[1] != 'd' || std::strchr(pct + 1, '%') ||
        std::strlen(pattern) + 1 > IFNAMSIZ)
        return -EINVAL;
    // The lowest free number wins: with eth0 and eth2 registered, eth%d gives eth1. The number is
    // also the return value.
    for (int i = 0; i < 100; i++) {
        char buf[IFNAMSIZ + 8];
        std::snprintf(buf, sizeof buf, pattern, i);
        // Higher numbers cannot make the name shorter, so the search ends here with -ENFILE.
        if (std::strlen(buf) >= IFNAMSIZ)
            break;
        bool taken = false;
        for (device *d : N().devs)
            taken |= d->name && std::strcmp(d->name, buf) == 0;
        if (!taken) {
            // The name is written in place, so dev->name must point to a buffer of at least
            // IFNAMSIZ bytes.
            std::strcpy(dev->name, buf);
            return i;
        }
    }
    return -ENFILE;
}

int register_netdev(struct device *dev) {
    Net &n = N();
    if (!dev->name)
        return -EINVAL;
    if (std::find(n.devs.begin(), n.devs.end(), dev) != n.devs.end())
        return -EEXIST;
    if (dev->name[0] == 0 || dev->name[0] == ' ') {
        int err = dev_alloc_name(dev, "eth%d");
        if (err < 0)
            return err;
    } else if (std::strchr(dev->name, '%')) {
        char pattern[IFNAMSIZ];
        std::snprintf(pattern, sizeof pattern, "%s", dev->name);
        int err = dev_alloc_name(dev, pattern);
        if (err < 0)
            return err;
    }
    // The name is settled before init runs, so the driver can use it there. The device joins the
    // list after init succeeds, and any error from init is turned into -EIO.
    if (dev->init && dev->init(dev) != 0)
        return -EIO;
    n.devs.push_back(dev);
    return 0;
}

void unregister_netdev(struct device *dev) {
    auto &v = N().devs;
    auto it = std::find(v.begin(), v.end(), dev);
    if (it == v.end()) {
        bug_soft("unregister_netdev of a device that is not registered");
        return;
    }
    // The layer takes an interface down before it lets the driver go.
    if (dev->flags & IFF_UP)
        take_down(dev);
    // Covers an interface that was already down; the map entry goes too, so no queue stays behind
    // under a pointer that may soon be freed.
    flush_queue(dev);
    N().queues.erase(dev);
    // The entries come from new in netdev_add_multicast, hence delete and not kfree.
    while (dev->mc_list) {
        dev_mc_list *m = dev->mc_list;
        dev->mc_list = m->next;
        delete m;
    }
    dev->mc_count = 0;
    // The position is looked up again because the driver's stop may have changed the list and
    // invalidated the earlier iterator.
    v.erase(std::find(v.begin(), v.end(), dev));
}

unsigned short eth_type_trans(struct sk_buff *skb, struct device *dev) {
    skb->dev = dev;
    unsigned char *eth = skb->data;
    // eth keeps pointing at the header, since the pull merely moves data past it.
    skb_pull(skb, ETH_HLEN);
    // The lowest bit of the first address byte marks a group address. A frame for the device's own
    // address matches neither branch and keeps the pkt_type it had, which is 0 after alloc_skb.
    if (eth[0] & 1)
        skb->pkt_type = std::memcmp(eth, dev->broadcast, ETH_ALEN) ? PACKET_MULTICAST : PACKET_BROADCAST;
    else if (std::memcmp(eth, dev->dev_addr, ETH_ALEN))
        skb->pkt_type = PACKET_OTHERHOST;
    unsigned short proto = uint16_t(eth[12] << 8 | eth[13]);
    // From 1536 up the field is a protocol, below that a frame length. Bytes 08 00 make 0x0800, or
    // 2048, and are returned swapped as 0x0008, which is network order on a little-endian host.
    if (proto >= 1536)
        return uint16_t((proto >> 8) | (proto << 8));
    return uint16_t((ETH_P_802_3 >> 8) | (ETH_P_802_3 << 8));
}

void netif_rx(struct sk_buff *skb) {
    // The packet with its link header, as the network layer would see it.
    unsigned char *start = skb->data - (skb->data - skb->head >= ETH_HLEN ? ETH_HLEN : 0);
    sim::Frame frame(start, skb->data + skb->len);
    // Name and bytes are copied before the buffer is freed, as the layer owns it from here on.
    std::string name = skb->dev && skb->dev->name ? skb->dev->name : "";
    kfree_skb(skb);
    Net &n = N();
    n.received.push_back(frame);
    n.received_by[name].push_back(frame);
    // The handler runs last, when the frame is recorded and the buffer gone, so it can itself send
    // or cause further receives.
    if (n.rx_handler)
        n.rx_handler(name, frame);
}

void mark_bh(int nr) {
    // This just marks the work as pending; the queues run later, when the kernel state calls
    // net_bh.
    if (nr == NET_BH)
        K().bh_marked = true;
}

int js_time_speed = 1000;

js_time_t js_get_time(void) { return js_time_t(K().now); }
int js_delta(js_time_t x, js_time_t y) { return int(x - y); }

struct js_port *js_register_port(struct js_port *port, void *info, int devs, int infos,
                                 int (*read)(void *, int **, int **)) {
    auto *p = new js_port{};
    // The new port goes in front of the one passed in and is returned as the new head, so a driver
    // builds its list by passing the previous result each time.
    p->next = port;
    if (port)
        port->prev = p;
    p->read = read;
    p->ndevs = devs;
    // The empty parentheses zero the arrays: a null entry in devs means a free slot.
    p->devs = new js_dev *[size_t(devs)]();
    p->axes = new int *[size_t(devs)]();
    p->buttons = new int *[size_t(devs)]();
    p->corr = new js_corr *[size_t(devs)]();
    // The driver's info is copied, and read later receives the copy, so the original may live on
    // the driver's stack.
    p->info = new char[size_t(infos)];
    std::memcpy(p->info, info, size_t(infos));
    N().ports.push_back(p);
    return p;
}

// Returns the following port, so a driver can unload by looping until it gets null. Devices must
// be unregistered before their port, because js_unregister_device still reads dev->port.
struct js_port *js_unregister_port(struct js_port *port) {
    auto &v = N().ports;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == port) {
            v.erase(it);
            break;
        }
    js_port *next = port->next;
    if (next)
        next->prev = port->prev;
    if (port->prev)
        port->prev->next = next;
    // The arrays belong to the port and not to the device. Slots that had no device hold null,
    // which delete[] accepts.
    for (int i = 0; i < port->ndevs; i++) {
        delete[] port->axes[i];
        delete[] port->buttons[i];
        delete[] port->corr[i];
    }
    delete[] port->devs;
    delete[] port->axes;
    delete[] port->buttons;
    delete[] port->corr;
    delete[] static_cast<char *>(port->info);
    delete port;
    return next;
}

int js_register_device(struct js_port *port, int number, int axes, int buttons, char *name,
                       int (*open)(struct js_dev *), void (*close)(struct js_dev *)) {
    // The slot must exist and be empty. It is separate from the number returned, which counts over
    // all ports.
    if (number < 0 || number >= port->ndevs || port->devs[number])
        return -EINVAL;
    auto *d = new js_dev{};
    d->port = port;
    d->num_axes = axes;
    d->num_buttons = buttons;
    // The core keeps its own copy: a driver may format every name into one
    // buffer.
    d->name = strdup(name ? name : "");
    d->open = open;
    d->close = close;
    d->number = N().next_js++;
    port->devs[number] = d;
    port->axes[number] = new int[size_t(axes > 0 ? axes : 1)]();
    // Buttons are bits in words of 32, with a word to spare: 0 buttons give 1 word, 10 give 2 and
    // 33 give 3. js_poll can therefore read the first word without checking the count.
    port->buttons[number] = new int[size_t((buttons + 31) / 32 + 1)]();
    port->corr[number] = new js_corr[size_t(axes > 0 ? axes : 1)]();
    N().jsdevs.push_back(d);
    return d->number;
}

void js_unregister_device(struct js_dev *dev) {
    // The count is keyed by the pointer, so it must go before the device is deleted; a later
    // device at the same address would otherwise inherit it.
    N().js_opens.erase(dev);
    auto &v = N().jsdevs;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == dev) {
            v.erase(it);
            break;
        }
    for (int i = 0; i < dev->port->ndevs; i++)
        if (dev->port->devs[i] == dev)
            dev->port->devs[i] = nullptr;
    std::free(dev->name);
    delete dev;
}

}  // extern "C"

namespace sim {

std::vector<std::string> netdev_names() {
    std::vector<std::string> out;
    for (device *d : detail::N().devs)
        out.push_back(d->name ? d->name : "");
    return out;
}

const std::vector<std::vector<uint8_t>> &received_frames() { return detail::N().received; }

// Asking for an unknown name creates an empty list, so the reference is valid either way. It
// follows later frames and lasts until net_reset.
const std::vector<Frame> &received_frames(const std::string &name) { return detail::N().received_by[name]; }

void set_rx_handler(std::function<void(const std::string &, const Frame &)> handler) {
    detail::N().rx_handler = std::move(handler);
}

device *netdev(const std::string &name) {
    for (device *d : detail::N().devs)
        if (d->name && name == d->name)
            return d;
    return nullptr;
}

namespace {

device *need(const std::string &name) {
    device *d = netdev(name);
    if (!d)
        detail::bug("no network device " + name);
    return d;
}

sk_buff *frame_skb(const Frame &frame) {
    sk_buff *skb = alloc_skb(unsigned(frame.size()), GFP_KERNEL);
    if (skb && !frame.empty())
        std::memcpy(skb_put(skb, unsigned(frame.size())), frame.data(), frame.size());
    return skb;
}

void multicast_changed(device *d) {
    // A driver is told of changes just while its interface is up. Those made while it is down
    // reach it through netdev_open, which calls this after raising IFF_UP.
    if (d->set_multicast_list && (d->flags & IFF_UP))
        d->set_multicast_list(d);
}

}  // namespace

int netdev_open(const std::string &name) {
    device *d = need(name);
    if (d->flags & IFF_UP)
        return 0;
    int r = d->open ? d->open(d) : 0;
    // The flags rise after the driver's open has succeeded, so a failed open leaves the interface
    // down and can be tried again.
    if (r == 0) {
        d->flags |= IFF_UP | IFF_RUNNING;
        multicast_changed(d);
    }
    return r;
}

int netdev_close(const std::string &name) {
    device *d = need(name);
    return (d->flags & IFF_UP) ? detail::take_down(d) : 0;
}

void netdev_set_flags(const std::string &name, unsigned short flags) {
    device *d = need(name);
    const unsigned short user = IFF_PROMISC | IFF_ALLMULTI | IFF_DEBUG | IFF_NOARP;
    unsigned short old = d->flags;
    // The caller may change these four flags; the rest, such as IFF_UP, keep their state whatever
    // is passed in.
    d->flags = uint16_t((d->flags & ~user) | (flags & user));
    d->promiscuity = (d->flags & IFF_PROMISC) ? 1 : 0;
    d->allmulti = (d->flags & IFF_ALLMULTI) ? 1 : 0;
    // The exclusive or leaves the bits that flipped, so a change of IFF_DEBUG alone does not
    // bother the driver.
    if ((old ^ d->flags) & (IFF_PROMISC | IFF_ALLMULTI))
        multicast_changed(d);
}

void netdev_add_multicast(const std::string &name, const Frame &addr) {
    device *d = need(name);
    auto *m = new dev_mc_list{};
    // A longer address is cut to the size of the field, and dmi_addrlen records what was kept.
    // Adding an address twice makes two entries, each needing its own drop.
    m->dmi_addrlen = uint8_t(std::min<size_t>(addr.size(), sizeof m->dmi_addr));
    std::memcpy(m->dmi_addr, addr.data(), m->dmi_addrlen);
    m->dmi_users = 1;
    m->next = d->mc_list;
    d->mc_list = m;
    d->mc_count++;
    multicast_changed(d);
}

void netdev_drop_multicast(const std::string &name, const Frame &addr) {
    device *d = need(name);
    // The walk holds the address of the link and not the entry, so the first entry is unlinked the
    // same way as a later one.
    for (dev_mc_list **p = &d->mc_list; *p; p = &(*p)->next)
        if ((*p)->dmi_addrlen == addr.size() && std::memcmp((*p)->dmi_addr, addr.data(), addr.size()) == 0) {
            dev_mc_list *m = *p;
            *p = m->next;
            delete m;
            d->mc_count--;
            // Called after list and count are updated, since the driver reads both to program its
            // filter.
            multicast_changed(d);
            return;
        }
}

// True means the frame was accepted, not that it was sent: a busy driver leaves it in the queue. A
// device with queue length 0 has no place to wait, so there the driver's own answer decides.
bool netdev_send(const std::string &name, const Frame &frame) {
    device *d = need(name);
    if (!(d->flags & IFF_UP))
        return false;
    auto &q = detail::N().queues[d];
    if (d->tx_queue_len == 0) {
        if (!q.empty())
            return false;
        return netdev_xmit(name, frame) == 0;
    }
    // The limit is checked before a buffer is allocated, so a full queue costs nothing and uses up
    // no step of the failure countdown.
    if (q.size() >= d->tx_queue_len)
        return false;
    sk_buff *skb = frame_skb(frame);
    if (!skb)
        return false;
    q.push_back(skb);
    detail::run_queue(d);
    return true;
}

size_t netdev_queued(const std::string &name) { return detail::N().queues[need(name)].size(); }

// Goes straight to the driver, past the queue and without looking at IFF_UP, and returns the
// driver's own code.
int netdev_xmit(const std::string &name, const Frame &frame) {
    device *d = need(name);
    sk_buff *skb = frame_skb(frame);
    if (!skb)
        return -ENOMEM;
    detail::K().bh_blocked++;
    int r = d->hard_start_xmit(skb, d);
    detail::K().bh_blocked--;
    // A driver that refuses has not taken the buffer, so it is freed here; after 0 the driver must
    // free it.
    if (r != 0)
        kfree_skb(skb);
    return r;
}

net_device_stats netdev_stats(const std::string &name) {
    device *d = need(name);
    net_device_stats *s = d->get_stats ? d->get_stats(d) : nullptr;
    // The driver's structure is copied, so the result does not change with later traffic. Without
    // statistics all counters are zero.
    return s ? *s : net_device_stats{};
}

namespace {

js_dev *js_find(int number) {
    for (js_dev *d : detail::N().jsdevs)
        if (d->number == number)
            return d;
    return nullptr;
}

// The device's slot in its port.
int js_slot(js_dev *d) {
    for (int i = 0; i < d->port->ndevs; i++)
        if (d->port->devs[i] == d)
            return i;
    return -1;
}

}  // namespace

std::vector<JsDevice> js_devices() {
    std::vector<JsDevice> out;
    for (js_dev *d : detail::N().jsdevs) {
        JsDevice j;
        j.number = d->number;
        j.name = d->name;
        j.axes = d->num_axes;
        j.buttons = d->num_buttons;
        j.port = d->port;
        j.slot = js_slot(d);
        out.push_back(j);
    }
    std::sort(out.begin(), out.end(), [](const JsDevice &a, const JsDevice &b) { return a.number < b.number; });
    return out;
}

int js_open(int number) {
    js_dev *d = js_find(number);
    if (!d)
        return -ENODEV;
    int r = d->open ? d->open(d) : 0;
    // Just an open that the driver accepted is counted, so js_close cannot call close for one that
    // failed.
    if (r == 0)
        detail::N().js_opens[d]++;
    return r;
}

int js_close(int number) {
    js_dev *d = js_find(number);
    if (!d)
        return -ENODEV;
    // The core closes only what a program opened: a driver counts its
    // users by these calls, and one close too many leaves it unremovable.
    auto open = detail::N().js_opens.find(d);
    if (open == detail::N().js_opens.end() || open->second == 0)
        return -EBADF;
    open->second--;
    if (d->close)
        d->close(d);
    return 0;
}

int js_correct(int value, const js_corr &c) {
    // Below the first break point and above the second the value is scaled
    // by that side's slope (a fixed-point factor, 14 fraction bits); between
    // them lies the dead zone.
    long long v = value;
    // With break points 100 and 150 and both slopes 16384, which is 1.0, a value of 200 gives 50,
    // 40 gives -60 and 120 gives 0. The products are made in long long because a large value times
    // a slope overflows 32 bits.
    if (c.type == JS_CORR_BROKEN) {
        if (v < c.coef[0])
            v = ((long long)c.coef[2] * (v - c.coef[0])) >> 14;
        else if (v > c.coef[1])
            v = ((long long)c.coef[3] * (v - c.coef[1])) >> 14;
        else
            v = 0;
    } else if (c.type != JS_CORR_NONE) {
        // A correction type that is not known gives 0 and not the raw value.
        return 0;
    }
    return int(std::clamp<long long>(v, -32767, 32767));
}

JsReading js_poll(int number) {
    JsReading r;
    js_dev *d = js_find(number);
    if (!d)
        return r;
    js_port *p = d->port;
    // One read fills the arrays of every device on the port, not just this one's. After a failure
    // the values are still returned as the arrays hold them, so callers must look at result first.
    r.result = p->read(p->info, p->axes, p->buttons);
    if (r.result)
        p->fail++;
    p->total++;
    int slot = js_slot(d);
    for (int i = 0; i < d->num_axes; i++) {
        r.raw.push_back(p->axes[slot][i]);
        r.corrected.push_back(js_correct(p->axes[slot][i], p->corr[slot][i]));
    }
    // Just the first word is reported, which covers buttons 0 to 31.
    r.buttons = uint32_t(p->buttons[slot][0]);
    return r;
}

js_corr js_correction(int number, int axis) {
    js_dev *d = js_find(number);
    // An unknown device or axis gives a zeroed correction instead of an error.
    if (!d || axis < 0 || axis >= d->num_axes)
        return js_corr{};
    return d->port->corr[js_slot(d)][axis];
}

}  // namespace sim
