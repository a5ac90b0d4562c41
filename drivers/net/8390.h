/* The interface between nsether, the NS8390 core, and the card drivers built
 * on it: the per-card state with the card's four hooks, and the entry points
 * nsether exports. A card driver detects its card, fills the state, calls
 * ethdev_init at probe, ei_open and ei_close from its own open and close,
 * and installs ei_interrupt as its interrupt handler. */
#ifndef NSETHER_8390_H
#define NSETHER_8390_H

#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/module.h>
#include <linux22/netdevice.h>
#include <linux22/skbuff.h>

/* Module builds carry nsether's exports under their versioned names. */
#if defined(MODULE) && defined(NSETHER_KVERSIONS)
#include NSETHER_KVERSIONS
#endif

#define TX_1X_PAGES 6
#define TX_2X_PAGES 12
#define TX_PAGES TX_2X_PAGES

/* The header the chip writes in front of every received frame. */
struct e8390_pkt_hdr {
    unsigned char status;
    unsigned char next;
    unsigned short count; /* little-endian, header included */
};

struct ei_device {
    const char *name;
    void (*reset_8390)(struct device *);
    void (*get_8390_hdr)(struct device *, struct e8390_pkt_hdr *, int);
    void (*block_output)(struct device *, int, const unsigned char *, int);
    void (*block_input)(struct device *, int, struct sk_buff *, int);
    unsigned char mcfilter[8];
    unsigned open : 1;
    unsigned word16 : 1;  /* a 16-bit card */
    unsigned txing : 1;   /* the transmitter runs */
    unsigned irqlock : 1; /* the transmit path has masked the chip */
    unsigned dmaing : 1;
    unsigned pingpong : 1;
    unsigned char tx_start_page, rx_start_page, stop_page;
    unsigned char current_page; /* the next frame to read */
    unsigned char interface_num;
    unsigned char txqueue;
    short tx1, tx2; /* 0 free, > 0 loaded and waiting, -1 being sent */
    short lasttx;
    unsigned char reg0;
    unsigned char reg5;
    unsigned char saved_irq;
    struct net_device_stats stat;
};

#define ei_status (*(struct ei_device *)(dev->priv))

/* Registers, from the card's base. */
#define E8390_CMD 0x00
#define EN0_STARTPG 0x01
#define EN0_STOPPG 0x02
#define EN0_BOUNDARY 0x03
#define EN0_TSR 0x04
#define EN0_TPSR 0x04
#define EN0_TCNTLO 0x05
#define EN0_TCNTHI 0x06
#define EN0_ISR 0x07
#define EN0_RSARLO 0x08
#define EN0_RSARHI 0x09
#define EN0_RCNTLO 0x0a
#define EN0_RCNTHI 0x0b
#define EN0_RXCR 0x0c
#define EN0_TXCR 0x0d
#define EN0_COUNTER0 0x0d
#define EN0_DCFG 0x0e
#define EN0_COUNTER1 0x0e
#define EN0_IMR 0x0f
#define EN0_COUNTER2 0x0f
#define EN1_PHYS 0x01
#define EN1_CURPAG 0x07
#define EN1_MULT 0x08

/* Command register values. */
#define E8390_STOP 0x01
#define E8390_START 0x02
#define E8390_TRANS 0x04
#define E8390_RREAD 0x08
#define E8390_RWRITE 0x10
#define E8390_NODMA 0x20
#define E8390_PAGE0 0x00
#define E8390_PAGE1 0x40

/* Interrupt status bits. */
#define ENISR_RX 0x01
#define ENISR_TX 0x02
#define ENISR_RX_ERR 0x04
#define ENISR_TX_ERR 0x08
#define ENISR_OVER 0x10
#define ENISR_COUNTERS 0x20
#define ENISR_RDC 0x40
#define ENISR_RESET 0x80
#define ENISR_ALL 0x3f

/* Transmit status bits. */
#define ENTSR_PTX 0x01
#define ENTSR_COL 0x04
#define ENTSR_ABT 0x08
#define ENTSR_CRS 0x10
#define ENTSR_FU 0x20
#define ENTSR_CDH 0x40
#define ENTSR_OWC 0x80

/* Receive status bits. */
#define ENRSR_RXOK 0x01
#define ENRSR_FO 0x08
#define ENRSR_PHY 0x20

int ethdev_init(struct device *dev);
void NS8390_init(struct device *dev, int startp);
int ei_open(struct device *dev);
int ei_close(struct device *dev);
void ei_interrupt(int irq, void *dev_id, struct pt_regs *regs);
extern struct module *NS8390_module;

#endif
