/* dummy: a network interface without hardware. Every frame handed to it is
 * counted as sent and thrown away, so a machine can carry an address on it.
 * The kernel names it from the pattern "dummy%d". */
#include <linux22/kernel.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/netdevice.h>
#include <linux22/skbuff.h>

static int dummy_probe(struct device *dev);

static char dummy_name[16];
static struct device dev_dummy = {
    .name = dummy_name,
    .init = dummy_probe,
};

static int dummy_xmit(struct sk_buff *skb, struct device *dev)
{
    struct net_device_stats *stats = dev->priv;

    stats->tx_packets++;
    stats->tx_bytes += skb->len;
    dev_kfree_skb(skb);
    return 0;
}

static struct net_device_stats *dummy_get_stats(struct device *dev)
{
    return dev->priv;
}

/* The interface is up: the module must stay. */
static int dummy_open(struct device *dev)
{
    MOD_INC_USE_COUNT;
    return 0;
}

static int dummy_close(struct device *dev)
{
    MOD_DEC_USE_COUNT;
    return 0;
}

static void set_multicast_list(struct device *dev)
{
}

static int dummy_init(struct device *dev)
{
    dev->hard_start_xmit = dummy_xmit;
    dev->priv = kmalloc(sizeof(struct net_device_stats), GFP_KERNEL);
    if (dev->priv == NULL)
        return -ENOMEM;
    memset(dev->priv, 0, sizeof(struct net_device_stats));
    dev->get_stats = dummy_get_stats;
    dev->open = dummy_open;
    dev->stop = dummy_close;
    dev->set_multicast_list = set_multicast_list;
    ether_setup(dev);
    dev->tx_queue_len = 0;
    dev->flags |= IFF_NOARP;
    dev->flags &= ~IFF_MULTICAST;
    return 0;
}

/* A failed init leaves no statistics block: the device must not come. */
static int dummy_probe(struct device *dev)
{
    return dummy_init(dev);
}

int init_module(void)
{
    int err = dev_alloc_name(&dev_dummy, "dummy%d");

    if (err < 0)
        return err;
    if (register_netdev(&dev_dummy) != 0)
        return -EIO;
    return 0;
}

void cleanup_module(void)
{
    unregister_netdev(&dev_dummy);
    kfree(dev_dummy.priv);
    dev_dummy.priv = NULL;
}
