/* Network devices as 2.2 drivers see them: the device record with its
 * start/tbusy/interrupt flags, statistics, multicast list, registration,
 * Ethernet set-up and the receive path. */
#ifndef LINUX22_NETDEVICE_H
#define LINUX22_NETDEVICE_H

#include <linux22/kernel.h>
#include <linux22/skbuff.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ETH_ALEN 6
#define ETH_HLEN 14
#define ETH_ZLEN 60
#define ETH_DATA_LEN 1500
#define ETH_FRAME_LEN 1514
#define ETH_P_IP 0x0800
#define ETH_P_802_3 0x0001

#define IFNAMSIZ 16

#define IFF_UP 0x1
#define IFF_BROADCAST 0x2
#define IFF_DEBUG 0x4
#define IFF_LOOPBACK 0x8
#define IFF_POINTOPOINT 0x10
#define IFF_RUNNING 0x40
#define IFF_NOARP 0x80
#define IFF_PROMISC 0x100
#define IFF_ALLMULTI 0x200
#define IFF_MULTICAST 0x1000

#define ARPHRD_ETHER 1
#define ARPHRD_VOID 0xffff

struct net_device_stats {
    unsigned long rx_packets, tx_packets, rx_bytes, tx_bytes;
    unsigned long rx_errors, tx_errors, rx_dropped, tx_dropped;
    unsigned long multicast, collisions;
    unsigned long rx_length_errors, rx_over_errors, rx_crc_errors, rx_frame_errors;
    unsigned long rx_fifo_errors, rx_missed_errors;
    unsigned long tx_aborted_errors, tx_carrier_errors, tx_fifo_errors;
    unsigned long tx_heartbeat_errors, tx_window_errors;
};

struct dev_mc_list {
    struct dev_mc_list *next;
    unsigned char dmi_addr[8];
    unsigned char dmi_addrlen;
    int dmi_users;
    int dmi_gusers;
};

struct device {
    char *name;
    unsigned long rmem_end, rmem_start, mem_end, mem_start;
    unsigned long base_addr;
    unsigned int irq;
    unsigned char if_port;
    unsigned char dma;
    volatile unsigned char start;     /* the device runs */
    volatile unsigned char interrupt; /* its interrupt handler runs */
    volatile unsigned long tbusy;     /* the transmitter is busy */
    struct device *next;
    int (*init)(struct device *dev);
    unsigned long trans_start;
    unsigned long last_rx;
    unsigned short flags;
    unsigned short mtu;
    unsigned short type;
    unsigned short hard_header_len;
    unsigned long tx_queue_len; /* frames the layer may queue for it */
    void *priv;
    unsigned char broadcast[8];
    unsigned char dev_addr[8];
    unsigned char addr_len;
    struct dev_mc_list *mc_list;
    int mc_count;
    int promiscuity;
    int allmulti;
    int (*open)(struct device *dev);
    int (*stop)(struct device *dev);
    int (*hard_start_xmit)(struct sk_buff *skb, struct device *dev);
    struct net_device_stats *(*get_stats)(struct device *dev);
    void (*set_multicast_list)(struct device *dev);
    int (*set_mac_address)(struct device *dev, void *addr);
    int (*change_mtu)(struct device *dev, int new_mtu);
};

/* Writes the first free name of the pattern (with one "%d") into the
 * device's name buffer; the number, or -ENFILE when none is free. */
int dev_alloc_name(struct device *dev, const char *pattern);
/* Probes and registers a device; an empty name becomes "eth%d". */
int register_netdev(struct device *dev);
void unregister_netdev(struct device *dev);
/* Fills in Ethernet defaults; allocates priv (sizeof_priv bytes) and, for a
 * null dev, the device itself. */
struct device *init_etherdev(struct device *dev, int sizeof_priv);
void ether_setup(struct device *dev);
unsigned short eth_type_trans(struct sk_buff *skb, struct device *dev);
/* Hands a received packet to the network layer. */
void netif_rx(struct sk_buff *skb);
#define NET_BH 1
void mark_bh(int nr);

#ifdef __cplusplus
}
#endif
#endif
