// Network devices, socket buffers and the joystick core of the simulated
// kernel, for the network and gameport drivers: registration with the names
// the kernel hands out, Ethernet defaults, the receive path (packets are
// kept for tests) and ports and devices of the joystick core.
#include "state.hpp"

#include <cstdio>
#include <cstring>

extern "C" {
#include <linux22/joystick.h>
#include <linux22/mm.h>
#include <linux22/netdevice.h>
#include <linux22/skbuff.h>
}

namespace sim::detail {
namespace {

struct Net {
    std::vector<device *> devs;
    std::vector<std::vector<uint8_t>> received;
    std::vector<js_port *> ports;
    std::vector<js_dev *> jsdevs;
    int next_js = 0;
};

Net &N() {
    static Net n;
    return n;
}

}  // namespace

void net_reset() {
    Net &n = N();
    n.devs.clear();
    n.received.clear();
    n.ports.clear();
    n.jsdevs.clear();
    n.next_js = 0;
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
    skb->head = skb->data = skb->tail = data;
    skb->end = data + size;
    skb->truesize = size;
    return skb;
}

struct sk_buff *dev_alloc_skb(unsigned int length) {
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
    if (len > skb->len)
        return nullptr;
    skb->data += len;
    skb->len -= len;
    return skb->data;
}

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
    dev->flags = IFF_BROADCAST | IFF_MULTICAST;
    std::memset(dev->broadcast, 0xff, ETH_ALEN);
}

struct device *init_etherdev(struct device *dev, int sizeof_priv) {
    bool made = false;
    if (!dev) {
        dev = static_cast<device *>(kmalloc(sizeof(device), GFP_KERNEL));
        if (!dev)
            return nullptr;
        std::memset(dev, 0, sizeof *dev);
        made = true;
    }
    if (sizeof_priv && !dev->priv) {
        dev->priv = kmalloc(size_t(sizeof_priv), GFP_KERNEL);
        if (!dev->priv) {
            if (made)
                kfree(dev);
            return nullptr;
        }
        std::memset(dev->priv, 0, size_t(sizeof_priv));
    }
    ether_setup(dev);
    return dev;
}

int register_netdev(struct device *dev) {
    Net &n = N();
    // A name with "%d" gets the first free number.
    if (dev->name && std::strchr(dev->name, '%')) {
        for (int i = 0; i < 100; i++) {
            char buf[32];
            std::snprintf(buf, sizeof buf, dev->name, i);
            bool taken = false;
            for (device *d : n.devs)
                taken |= d->name && std::strcmp(d->name, buf) == 0;
            if (!taken) {
                std::strcpy(dev->name, buf);
                break;
            }
        }
    }
    if (dev->init && dev->init(dev) != 0)
        return -ENODEV;
    n.devs.push_back(dev);
    return 0;
}

void unregister_netdev(struct device *dev) {
    auto &v = N().devs;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == dev) {
            v.erase(it);
            return;
        }
    bug_soft("unregister_netdev of a device that is not registered");
}

unsigned short eth_type_trans(struct sk_buff *skb, struct device *dev) {
    skb->dev = dev;
    unsigned char *eth = skb->data;
    skb_pull(skb, ETH_HLEN);
    if (eth[0] & 1)
        skb->pkt_type = std::memcmp(eth, dev->broadcast, ETH_ALEN) ? PACKET_MULTICAST : PACKET_BROADCAST;
    else if (std::memcmp(eth, dev->dev_addr, ETH_ALEN))
        skb->pkt_type = PACKET_OTHERHOST;
    unsigned short proto = uint16_t(eth[12] << 8 | eth[13]);
    if (proto >= 1536)
        return uint16_t((proto >> 8) | (proto << 8));
    return uint16_t((ETH_P_802_3 >> 8) | (ETH_P_802_3 << 8));
}

void netif_rx(struct sk_buff *skb) {
    // The packet with its link header, as the network layer would see it.
    unsigned char *start = skb->data - (skb->data - skb->head >= ETH_HLEN ? ETH_HLEN : 0);
    N().received.emplace_back(start, skb->data + skb->len);
    kfree_skb(skb);
}

void mark_bh(int nr) {}

int js_time_speed = 1000;

js_time_t js_get_time(void) { return js_time_t(K().now); }
int js_delta(js_time_t x, js_time_t y) { return int(x - y); }

struct js_port *js_register_port(struct js_port *port, void *info, int devs, int infos,
                                 int (*read)(void *, int **, int **)) {
    auto *p = new js_port{};
    p->next = port;
    if (port)
        port->prev = p;
    p->read = read;
    p->ndevs = devs;
    p->devs = new js_dev *[size_t(devs)]();
    p->axes = new int *[size_t(devs)]();
    p->buttons = new int *[size_t(devs)]();
    p->corr = new js_corr *[size_t(devs)]();
    p->info = new char[size_t(infos)];
    std::memcpy(p->info, info, size_t(infos));
    N().ports.push_back(p);
    return p;
}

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
    if (number < 0 || number >= port->ndevs || port->devs[number])
        return -EINVAL;
    auto *d = new js_dev{};
    d->port = port;
    d->num_axes = axes;
    d->num_buttons = buttons;
    d->name = name;
    d->open = open;
    d->close = close;
    d->number = N().next_js++;
    port->devs[number] = d;
    port->axes[number] = new int[size_t(axes > 0 ? axes : 1)]();
    port->buttons[number] = new int[size_t((buttons + 31) / 32 + 1)]();
    port->corr[number] = new js_corr[size_t(axes > 0 ? axes : 1)]();
    N().jsdevs.push_back(d);
    return d->number;
}

void js_unregister_device(struct js_dev *dev) {
    auto &v = N().jsdevs;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == dev) {
            v.erase(it);
            break;
        }
    for (int i = 0; i < dev->port->ndevs; i++)
        if (dev->port->devs[i] == dev)
            dev->port->devs[i] = nullptr;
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

}  // namespace sim
