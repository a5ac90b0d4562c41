/* ne: a small driver for NE2000-style ISA cards on top of nsether, standing
 * in for the card drivers outside the system (modules.dep: "ne: 8390").
 * The card's buffer memory is reached by remote DMA through its data port;
 * the station address comes from the card's PROM. Parameters: io, irq. */
#include "../8390.h"

#include <linux22/io.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/sched.h>

/* Finds the card, reads its address and gives the 8390 core the callbacks through which it reaches
   the card's memory. Loading registers dev_ne, whose init hook ne_probe fills in ei_status;
   opening and closing then add the interrupt line and use count around the core's own ei_open and
   ei_close. Reads and writes both program the transfer in ne_remote first and move the data as
   16-bit words afterwards. */
#define NE_DATAPORT 0x10
#define NE_RESET 0x1f
#define NE_IO_EXTENT 0x20
#define NESM_START_PG 0x40
#define NESM_STOP_PG 0x80

int io = 0x300;
int irq = 9;
MODULE_PARM(io, "i");
MODULE_PARM(irq, "i");

static char ne_name[IFNAMSIZ];
static struct device dev_ne = {.name = ne_name};

/* Waits (up to about 20 ms) until the card sets an interrupt status bit. */
static int ne_wait_isr(struct device *dev, int bit)
{
    int tries;

    for (tries = 0; tries < 2000; tries++) {
        if (inb_p(dev->base_addr + EN0_ISR) & bit)
            return 1;
        udelay(10);
    }
    return 0;
}

static void ne_reset_8390(struct device *dev)
{
    outb(inb(dev->base_addr + NE_RESET), dev->base_addr + NE_RESET);
    /* ne_probe resets the card before ethdev_init has allocated the private block that ei_status
       refers to. */
    if (dev->priv) {
        ei_status.txing = 0;
        ei_status.dmaing = 0;
    }
    if (!ne_wait_isr(dev, ENISR_RESET))
        printk(KERN_WARNING "%s: ne_reset_8390() did not complete.\n", dev->name);
    outb_p(ENISR_RESET, dev->base_addr + EN0_ISR);
}

static void ne_remote(struct device *dev, int count, int addr, int command)
{
    int base = dev->base_addr;

    /* Selects register page 0, where the count and address registers are. The command that starts
       the transfer comes last, once both are set. */
    outb_p(E8390_NODMA + E8390_PAGE0 + E8390_START, base + E8390_CMD);
    outb_p(count & 0xff, base + EN0_RCNTLO);
    outb_p(count >> 8, base + EN0_RCNTHI);
    outb_p(addr & 0xff, base + EN0_RSARLO);
    outb_p(addr >> 8, base + EN0_RSARHI);
    outb_p(command + E8390_START, base + E8390_CMD);
}

static void ne_read(struct device *dev, unsigned char *buf, int count, int addr)
{
    int base = dev->base_addr;

    /* Word transfers need an even count: for 61 bytes the card is told 62, insw stores 30 words,
       and only the low byte of the last word goes into buf[60], so nothing is written past the
       buffer. */
    ne_remote(dev, count + (count & 1), addr, E8390_RREAD);
    insw(base + NE_DATAPORT, buf, count >> 1);
    if (count & 1)
        buf[count - 1] = inw(base + NE_DATAPORT) & 0xff;
    outb_p(ENISR_RDC, base + EN0_ISR);
}

static void ne_get_8390_hdr(struct device *dev, struct e8390_pkt_hdr *hdr, int ring_page)
{
    /* A page is 256 bytes, so page 0x50 starts at address 0x5000. ne_block_input gets a byte
       address and needs no shift. */
    ne_read(dev, (unsigned char *)hdr, sizeof(struct e8390_pkt_hdr), ring_page << 8);
}

static void ne_block_input(struct device *dev, int count, struct sk_buff *skb, int ring_offset)
{
    ne_read(dev, skb->data, count, ring_offset);
}

static void ne_block_output(struct device *dev, int count, const unsigned char *buf, int start_page)
{
    int base = dev->base_addr;

    /* Clears an old completion bit, so that the wait below sees the end of this transfer. */
    outb_p(ENISR_RDC, base + EN0_ISR);
    ne_remote(dev, count + (count & 1), start_page << 8, E8390_RWRITE);
    outsw(base + NE_DATAPORT, buf, count >> 1);
    if (count & 1)
        outw(buf[count - 1], base + NE_DATAPORT);
    if (!ne_wait_isr(dev, ENISR_RDC))
        printk(KERN_WARNING "%s: timeout waiting for Tx RDC.\n", dev->name);
    outb_p(ENISR_RDC, base + EN0_ISR);
}

static int ne_open(struct device *dev)
{
    /* The line comes first: if it is taken, the chip has not been started and the use count is
       unchanged. */
    int err = request_irq(dev->irq, ei_interrupt, 0, "ne", dev);

    if (err)
        return err;
    ei_open(dev);
    MOD_INC_USE_COUNT;
    return 0;
}

static int ne_close(struct device *dev)
{
    /* Stops the chip before its interrupt handler is removed. */
    ei_close(dev);
    free_irq(dev->irq, dev);
    MOD_DEC_USE_COUNT;
    return 0;
}

static int ne_probe(struct device *dev)
{
    unsigned char prom[32];
    int base = dev->base_addr;
    int i;

    /* Only a check: the ports are claimed after the last step that can fail, so the error returns
       have nothing to release. */
    if (check_region(base, NE_IO_EXTENT))
        return -EBUSY;
    /* Reading all ones usually means that no card answers at this address. */
    if (inb_p(base + E8390_CMD) == 0xff)
        return -ENODEV;
    ne_reset_8390(dev);

    /* Word transfers, then the PROM: every address byte comes twice. */
    outb_p(E8390_NODMA + E8390_PAGE0 + E8390_STOP, base + E8390_CMD);
    outb_p(0x49, base + EN0_DCFG);
    outb_p(0x00, base + EN0_IMR);
    outb_p(0xff, base + EN0_ISR);
    ne_read(dev, prom, sizeof prom, 0);
    for (i = 0; i < ETH_ALEN; i++)
        dev->dev_addr[i] = prom[2 * i];

    /* Must precede the ei_status assignments, which write into the block allocated here. */
    if (ethdev_init(dev))
        return -ENOMEM;
    request_region(base, NE_IO_EXTENT, "ne");
    printk("%s: NE2000 at %#3x, IRQ %d,", dev->name, base, dev->irq);
    for (i = 0; i < ETH_ALEN; i++)
        printk(" %2.2x", dev->dev_addr[i]);
    printk(".\n");

    ei_status.name = "NE2000";
    ei_status.word16 = 1;
    ei_status.tx_start_page = NESM_START_PG;
    /* The receive ring follows the transmit pages and ends before page 0x80; together they span 64
       pages, or 16 KB. */
    ei_status.rx_start_page = NESM_START_PG + TX_PAGES;
    ei_status.stop_page = NESM_STOP_PG;
    ei_status.reset_8390 = ne_reset_8390;
    ei_status.get_8390_hdr = ne_get_8390_hdr;
    ei_status.block_input = ne_block_input;
    ei_status.block_output = ne_block_output;
    dev->open = ne_open;
    dev->stop = ne_close;
    NS8390_init(dev, 0);
    return 0;
}

int init_module(void)
{
    dev_ne.base_addr = io;
    dev_ne.irq = irq;
    dev_ne.init = ne_probe;
    /* Runs ne_probe through the init hook, so a failed probe fails the load. */
    return register_netdev(&dev_ne);
}

void cleanup_module(void)
{
    unregister_netdev(&dev_ne);
    /* Freed only after the device is unregistered and can no longer use it. */
    kfree(dev_ne.priv);
    dev_ne.priv = NULL;
    release_region(dev_ne.base_addr, NE_IO_EXTENT);
}
