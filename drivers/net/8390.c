/* nsether: the chip-level half of the drivers for Ethernet cards built on
 * the National Semiconductor DP8390 (module "8390"). Two ping-pong transmit
 * buffers, reception from the chip's ring, overrun recovery, error
 * accounting and the multicast filter; everything that touches the card's
 * memory goes through the card driver's hooks. */
#include "8390.h"

#include <linux22/io.h>
#include <linux22/mm.h>
#include <linux22/sched.h>

/* Measured in jiffies since dev->trans_start. Past this limit ei_start_xmit starts to consider a
   busy transmitter stuck. */
#define TX_TIMEOUT 20
#define MAX_SERVICE 12 /* passes of the interrupt loop, plus one */
#define RX_PER_CALL 10 /* frames per ei_receive, plus one */

/* The build for 2.2.5-14BOOT waits for a running handler when it masks the
 * line; the others do not. */
#ifdef NSETHER_WAIT_FOR_HANDLER
#define ei_mask_line(irq) disable_irq(irq)
#else
/* This form returns at once even if the handler is still running, which is why ei_start_xmit tests
   dev->interrupt after masking the line. */
#define ei_mask_line(irq) disable_irq_nosync(irq)
#endif

/* Points to this module from init_module to cleanup_module, and is exported so that other modules
   can reach it. */
struct module *NS8390_module;

/* What fills a short frame up to the minimum the chip sends. */
static const unsigned char ei_zeros[ETH_ZLEN];

static int ei_start_xmit(struct sk_buff *skb, struct device *dev);
static void ei_tx_intr(struct device *dev);
static void ei_tx_err(struct device *dev);
static void ei_receive(struct device *dev);
static void ei_rx_overrun(struct device *dev);
static void NS8390_trigger_send(struct device *dev, unsigned int length, int start_page);
static void do_set_multicast_list(struct device *dev);
static void set_multicast_list(struct device *dev);
static struct net_device_stats *get_stats(struct device *dev);

/* Brings the chip up through NS8390_init with interrupts off, so the handler can't run between the
   chip's start and dev->start being set. It would otherwise take the interrupt for one from a
   stopped card. dev->priv must already be there, or the call fails with -ENXIO. */
int ei_open(struct device *dev)
{
    unsigned long flags;
    struct ei_device *ei_local = dev->priv;

    if (ei_local == NULL) {
        printk(KERN_EMERG "%s: ei_open passed a non-existent device!\n", dev->name);
        return -ENXIO;
    }
    save_flags(flags);
    cli();
    NS8390_init(dev, 1);
    dev->start = 1;
    restore_flags(flags);
    ei_local->irqlock = 0;
    return 0;
}

/* Stops the chip and leaves its interrupts masked, because NS8390_init is called with startp 0.
   With dev->start at 0, get_stats returns the stored totals without reading the chip. dev->priv is
   kept, so a later ei_open can use it again. */
int ei_close(struct device *dev)
{
    unsigned long flags;

    save_flags(flags);
    cli();
    NS8390_init(dev, 0);
    dev->start = 0;
    restore_flags(flags);
    return 0;
}

/* Copies one frame into a free transmit buffer and starts it if nothing is being sent; otherwise
   ei_tx_intr starts it later. tx1 and tx2 each hold 0 for a free buffer, the length for a loaded
   one that waits, and -1 for one being sent. A return of 0 means the skb was consumed; a return of
   1 leaves it with the caller. */
static int ei_start_xmit(struct sk_buff *skb, struct device *dev)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    int length, send_length, output_page;
    unsigned long flags;

    /* A transmitter that stays busy too long is reset with the card. */
    if (dev->tbusy) {
        int txsr = inb_p(e8390_base + EN0_TSR), isr;
        int tickssofar = jiffies - dev->trans_start;

        /* Below 20 ticks the caller is told to wait. From 20 to 24 ticks it still waits unless the
           chip reports a completed send, which suggests a missed interrupt: at 22 ticks with
           ENTSR_PTX set the reset goes ahead, without it the answer is 1. From 25 ticks on the
           status no longer matters. */
        if (tickssofar < TX_TIMEOUT || (tickssofar <= TX_TIMEOUT + 4 && !(txsr & ENTSR_PTX)))
            return 1;
        ei_local->stat.tx_errors++;
        isr = inb_p(e8390_base + EN0_ISR);
        if (dev->start == 0) {
            printk(KERN_WARNING "%s: xmit on stopped card\n", dev->name);
            return 1;
        }
        printk(KERN_DEBUG "%s: Tx timed out, %s TSR=%#2x, ISR=%#2x, t=%d.\n", dev->name,
               (txsr & ENTSR_ABT) ? "excess collisions." : (isr) ? "lost interrupt?" : "cable problem?",
               txsr, isr, tickssofar);
        /* No interrupt and nothing ever sent: try the other transceiver. */
        if (!isr && !ei_local->stat.tx_packets)
            ei_local->interface_num ^= 1;
        /* The line stays masked during the reset because NS8390_init rewrites registers and
           switches register pages. It also clears tx1, tx2, txing and dev->tbusy, so frames
           already loaded are dropped and the present one goes on below into an empty buffer. */
        ei_mask_line(dev->irq);
        ei_local->reset_8390(dev);
        NS8390_init(dev, 1);
        enable_irq(dev->irq);
        dev->trans_start = jiffies;
    }

    length = skb->len;

    /* The chip's own interrupts are masked with the processor's interrupts off, then the line is
       masked too. The long copy to card memory below can then run with other devices' interrupts
       enabled. */
    save_flags(flags);
    cli();
    outb_p(0x00, e8390_base + EN0_IMR);
    restore_flags(flags);
    ei_mask_line(dev->irq);

    /* A handler is still at work on this card, so the buffers can't be touched. The frame is
       dropped and counted as an error, and 0 is returned because the skb has been freed and must
       not be offered again. */
    if (dev->interrupt) {
        printk(KERN_WARNING "%s: Tx request while isr active.\n", dev->name);
        outb_p(ENISR_ALL, e8390_base + EN0_IMR);
        enable_irq(dev->irq);
        ei_local->stat.tx_errors++;
        dev_kfree_skb(skb);
        return 0;
    }
    /* Tells ei_interrupt to back out if it is entered while the buffers and the chip's remote
       transfer are in use here. */
    ei_local->irqlock = 1;

    /* A 42-byte frame is sent as 60 bytes, while one of 1000 bytes keeps its length. */
    send_length = ETH_ZLEN < length ? length : ETH_ZLEN;

    /* The first buffer is preferred. The second starts TX_1X_PAGES further on and is taken when
       the first is loaded or being sent. */
    if (ei_local->tx1 == 0) {
        output_page = ei_local->tx_start_page;
        ei_local->tx1 = send_length;
        if (ei_local->tx2 > 0)
            printk(KERN_DEBUG "%s: idle transmitter tx2=%d, lasttx=%d, txing=%d.\n", dev->name,
                   ei_local->tx2, ei_local->lasttx, ei_local->txing);
    } else if (ei_local->tx2 == 0) {
        output_page = ei_local->tx_start_page + TX_1X_PAGES;
        ei_local->tx2 = send_length;
        if (ei_local->tx1 > 0)
            printk(KERN_DEBUG "%s: idle transmitter, tx1=%d, lasttx=%d, txing=%d.\n", dev->name,
                   ei_local->tx1, ei_local->lasttx, ei_local->txing);
    } else {
        /* Both buffers are taken. dev->tbusy is set so that no more frames are offered until
           ei_tx_intr frees a buffer, and the skb stays with the caller, which gets 1. */
        printk(KERN_DEBUG "%s: No Tx buffers free! irq=%ld tx1=%d tx2=%d last=%d\n", dev->name,
               (long)dev->interrupt, ei_local->tx1, ei_local->tx2, ei_local->lasttx);
        ei_local->irqlock = 0;
        dev->tbusy = 1;
        outb_p(ENISR_ALL, e8390_base + EN0_IMR);
        enable_irq(dev->irq);
        ei_local->stat.tx_errors++;
        return 1;
    }

    /* The chip sends send_length bytes from the buffer: behind a short
     * frame they must be zeros, not what an earlier frame left there. */
    if (length < send_length)
        ei_local->block_output(dev, send_length, ei_zeros, output_page);
    /* The data goes in last, since both copies start at the beginning of the buffer. For a 42-byte
       frame, 60 zeros are written and the first 42 then replaced, leaving 18 zeros at the end. */
    ei_local->block_output(dev, length, skb->data, output_page);

    /* An idle transmitter is started here and the buffer marked -1. lasttx records which buffer
       went last: 1 or 2 when ei_tx_intr started it, the same number negated when it was started
       here. */
    if (!ei_local->txing) {
        ei_local->txing = 1;
        NS8390_trigger_send(dev, send_length, output_page);
        dev->trans_start = jiffies;
        if (output_page == ei_local->tx_start_page) {
            ei_local->tx1 = -1;
            ei_local->lasttx = -1;
        } else {
            ei_local->tx2 = -1;
            ei_local->lasttx = -2;
        }
    } else {
        ei_local->txqueue++;
    }

    /* Busy means neither buffer is free, whether waiting or being sent: tx1=-1 with tx2=60 stops
       the queue, tx1=-1 with tx2=0 does not. */
    dev->tbusy = (ei_local->tx1 && ei_local->tx2);

    /* irqlock must be cleared before the chip's interrupts are opened again, or the handler would
       see it set and return without serving the card. */
    ei_local->irqlock = 0;
    outb_p(ENISR_ALL, e8390_base + EN0_IMR);
    enable_irq(dev->irq);

    dev_kfree_skb(skb);
    /* Counts the padded length, so a 42-byte frame adds 60. */
    ei_local->stat.tx_bytes += send_length;
    return 0;
}

/* Reads the chip's interrupt status in a loop and hands each cause to its routine, which
   acknowledges its own bits. dev_id must be the device itself. The number of passes is limited so
   that a busy card can't hold the processor forever. */
void ei_interrupt(int irq, void *dev_id, struct pt_regs *regs)
{
    struct device *dev = dev_id;
    int e8390_base;
    int interrupts, nr_serviced = 0;
    struct ei_device *ei_local;

    if (dev == NULL) {
        printk("net_interrupt(): irq %d for unknown device.\n", irq);
        return;
    }
    e8390_base = dev->base_addr;
    ei_local = dev->priv;

    /* Either ei_start_xmit is using the card or the handler is already running. The status is only
       logged, not acknowledged, so the causes stay pending in the chip. */
    if (dev->interrupt || ei_local->irqlock) {
        int isr = inb_p(e8390_base + EN0_ISR);
        int imr = inb_p(e8390_base + EN0_IMR);

        if (ei_local->irqlock)
            printk("%s: Interrupted while interrupts are masked! isr=%#2x imr=%#2x.\n", dev->name, isr, imr);
        else
            printk("%s: Reentering the interrupt handler! isr=%#2x imr=%#2x.\n", dev->name, isr, imr);
        return;
    }

    dev->interrupt = 1;
    /* The status and mask registers are reached through page 0, so that page is selected before
       the loop reads them. */
    outb_p(E8390_NODMA + E8390_PAGE0, e8390_base + E8390_CMD);

    /* The counter only advances when some bit is set. After eleven full passes the twelfth
       non-zero status ends the loop, with interrupts still non-zero for the check below. */
    while ((interrupts = inb_p(e8390_base + EN0_ISR)) != 0 && ++nr_serviced < MAX_SERVICE) {
        if (dev->start == 0) {
            printk(KERN_WARNING "%s: interrupt from stopped card\n", dev->name);
            interrupts = 0;
            break;
        }
        /* Overrun takes precedence over plain reception because ei_rx_overrun calls ei_receive
           itself once the chip has been restarted. */
        if (interrupts & ENISR_OVER)
            ei_rx_overrun(dev);
        else if (interrupts & (ENISR_RX + ENISR_RX_ERR))
            ei_receive(dev);

        if (interrupts & ENISR_TX)
            ei_tx_intr(dev);
        else if (interrupts & ENISR_TX_ERR)
            ei_tx_err(dev);

        /* The chip's tally counters are small and clear themselves when read, so each reading is
           added to the totals. */
        if (interrupts & ENISR_COUNTERS) {
            ei_local->stat.rx_frame_errors += inb_p(e8390_base + EN0_COUNTER0);
            ei_local->stat.rx_crc_errors += inb_p(e8390_base + EN0_COUNTER1);
            ei_local->stat.rx_missed_errors += inb_p(e8390_base + EN0_COUNTER2);
            outb_p(ENISR_COUNTERS, e8390_base + EN0_ISR);
        }
        if (interrupts & ENISR_RDC)
            outb_p(ENISR_RDC, e8390_base + EN0_ISR);

        outb_p(E8390_NODMA + E8390_PAGE0 + E8390_START, e8390_base + E8390_CMD);
    }

    if (interrupts) {
        outb_p(E8390_NODMA + E8390_PAGE0 + E8390_START, e8390_base + E8390_CMD);
        if (nr_serviced >= MAX_SERVICE) {
            printk(KERN_WARNING "%s: Too much work at interrupt, status %#2.2x\n", dev->name, interrupts);
            outb_p(ENISR_ALL, e8390_base + EN0_ISR);
        } else {
            printk(KERN_WARNING "%s: unknown interrupt %#2x\n", dev->name, interrupts);
            outb_p(0xff, e8390_base + EN0_ISR);
        }
    }
    dev->interrupt = 0;
}

/* Carrier, heartbeat and out-of-window faults of a transmission. */
static void ei_count_tx_faults(struct net_device_stats *stat, int txsr)
{
    if (txsr & ENTSR_CRS)
        stat->tx_carrier_errors++;
    if (txsr & ENTSR_CDH)
        stat->tx_heartbeat_errors++;
    if (txsr & ENTSR_OWC)
        stat->tx_window_errors++;
}

/* An abort or a FIFO underrun ends the frame, so ei_tx_intr is called to free the buffer, start
   the next frame and count the error. Other faults are counted here instead, which keeps one error
   from being counted twice. */
static void ei_tx_err(struct device *dev)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    unsigned char txsr = inb_p(e8390_base + EN0_TSR);
    unsigned char tx_was_aborted = txsr & (ENTSR_ABT + ENTSR_FU);

    outb_p(ENISR_TX_ERR, e8390_base + EN0_ISR);

    if (tx_was_aborted) {
        ei_tx_intr(dev);
    } else {
        ei_local->stat.tx_errors++;
        ei_count_tx_faults(&ei_local->stat, txsr);
    }
}

/* Retires the buffer being sent, the one marked -1, and starts the other if it is loaded. With
   tx1=-1 and tx2=60, tx1 becomes 0, the second buffer is triggered with 60 bytes, tx2 becomes -1
   and lasttx 2. If nothing waits, txing drops to 0 and the next ei_start_xmit has to start the
   chip itself. */
static void ei_tx_intr(struct device *dev)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    /* Read before NS8390_trigger_send can start another frame, so that it describes the one that
       just ended. */
    int status = inb_p(e8390_base + EN0_TSR);

    outb_p(ENISR_TX, e8390_base + EN0_ISR);
    ei_local->txqueue--;

    if (ei_local->tx1 < 0) {
        if (ei_local->lasttx != 1 && ei_local->lasttx != -1)
            printk(KERN_ERR "%s: bogus last_tx_buffer %d, tx1=%d.\n", dev->name, ei_local->lasttx,
                   ei_local->tx1);
        ei_local->tx1 = 0;
        dev->tbusy = 0;
        if (ei_local->tx2 > 0) {
            ei_local->txing = 1;
            NS8390_trigger_send(dev, ei_local->tx2, ei_local->tx_start_page + TX_1X_PAGES);
            dev->trans_start = jiffies;
            /* Marked only after the trigger, because until then tx2 still holds the length to
               send. */
            ei_local->tx2 = -1;
            ei_local->lasttx = 2;
        } else {
            ei_local->lasttx = 20;
            ei_local->txing = 0;
        }
    } else if (ei_local->tx2 < 0) {
        if (ei_local->lasttx != 2 && ei_local->lasttx != -2)
            printk("%s: bogus last_tx_buffer %d, tx2=%d.\n", dev->name, ei_local->lasttx, ei_local->tx2);
        ei_local->tx2 = 0;
        dev->tbusy = 0;
        if (ei_local->tx1 > 0) {
            ei_local->txing = 1;
            NS8390_trigger_send(dev, ei_local->tx1, ei_local->tx_start_page);
            dev->trans_start = jiffies;
            ei_local->tx1 = -1;
            ei_local->lasttx = 1;
        } else {
            ei_local->lasttx = 10;
            ei_local->txing = 0;
        }
    } else {
        printk(KERN_WARNING "%s: unexpected TX-done interrupt, lasttx=%d.\n", dev->name, ei_local->lasttx);
    }

    /* A plain collision counts once. An abort for excess collisions adds 16, the number of
       attempts Ethernet allows for a frame. */
    if (status & ENTSR_COL)
        ei_local->stat.collisions++;
    if (status & ENTSR_PTX) {
        ei_local->stat.tx_packets++;
    } else {
        ei_local->stat.tx_errors++;
        if (status & ENTSR_ABT) {
            ei_local->stat.tx_aborted_errors++;
            ei_local->stat.collisions += 16;
        }
        if (status & ENTSR_FU)
            ei_local->stat.tx_fifo_errors++;
        ei_count_tx_faults(&ei_local->stat, status);
    }
    /* Schedules the network bottom half, so that frames held back while dev->tbusy was set are
       offered again. */
    mark_bh(NET_BH);
}

/* Takes up to nine frames out of the ring. The boundary register stays one page behind the next
   frame to read, and the chip's current page marks where it will write next. Frames are passed up
   with netif_rx, and each step of the boundary gives pages back to the chip. */
static void ei_receive(struct device *dev)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    unsigned char rxing_page, this_frame;
    int next_frame;
    unsigned short current_offset;
    int rx_pkt_count = 0;
    struct e8390_pkt_hdr rx_frame;
    int num_rx_pages = ei_local->stop_page - ei_local->rx_start_page;

    while (++rx_pkt_count < RX_PER_CALL) {
        int pkt_len, pkt_stat;

        /* Where the chip writes, and the frame after the boundary. */
        outb_p(E8390_NODMA + E8390_PAGE1, e8390_base + E8390_CMD);
        /* The current page register is on page 1 and the boundary on page 0, hence the switch
           there and back. */
        rxing_page = inb_p(e8390_base + EN1_CURPAG);
        outb_p(E8390_NODMA + E8390_PAGE0, e8390_base + E8390_CMD);

        /* The page after the boundary, wrapped at the end of the ring. In a ring from 0x46 up to
           but not including 0x60, a boundary of 0x5f gives 0x60, which becomes 0x46. */
        this_frame = inb_p(e8390_base + EN0_BOUNDARY) + 1;
        if (this_frame >= ei_local->stop_page)
            this_frame = ei_local->rx_start_page;

        if (this_frame != ei_local->current_page)
            printk(KERN_ERR "%s: mismatched read page pointers %2x vs %2x.\n", dev->name, this_frame,
                   ei_local->current_page);

        /* Reading has caught up with the chip's writing: the ring is empty. */
        if (this_frame == rxing_page)
            break;

        current_offset = this_frame << 8;
        ei_local->get_8390_hdr(dev, &rx_frame, this_frame);

        pkt_len = rx_frame.count - sizeof(struct e8390_pkt_hdr);
        pkt_stat = rx_frame.status;

        /* The page expected after this frame. count includes the header: a frame at 0x50 with
           count 1514 fills six pages and leads to 0x56. The check below allows one page more, and
           either value less the ring size for a wrap. With 26 pages from 0x46, a frame at 0x5e
           gives 0x64, which may appear as 0x4a. */
        next_frame = this_frame + 1 + (rx_frame.count >> 8);

        /* A header whose next page lies nowhere near the frame's end is
         * garbage: start again where the chip writes now. */
        if (rx_frame.next != next_frame && rx_frame.next != next_frame + 1 &&
            rx_frame.next != next_frame - num_rx_pages && rx_frame.next != next_frame + 1 - num_rx_pages) {
            /* All frames between the bad header and the chip's write page are given up, as their
               links can't be found. */
            ei_local->current_page = rxing_page;
            outb_p(ei_local->current_page - 1, e8390_base + EN0_BOUNDARY);
            ei_local->stat.rx_errors++;
            continue;
        }

        /* Only the data is refused here. The header passed the link check, so the ring still moves
           on to its next page. */
        if (pkt_len < 60 || pkt_len > 1518) {
            printk(KERN_DEBUG "%s: bogus packet size: %d, status=%#2x nxpg=%#2x.\n", dev->name,
                   rx_frame.count, rx_frame.status, rx_frame.next);
            ei_local->stat.rx_errors++;
            ei_local->stat.rx_length_errors++;
        } else if ((pkt_stat & 0x0f) == ENRSR_RXOK) {
            struct sk_buff *skb = dev_alloc_skb(pkt_len + 2);

            if (skb == NULL) {
                /* The frame stays in the ring for the next call. */
                ei_local->stat.rx_dropped++;
                break;
            }
            /* Two spare bytes put the 14-byte Ethernet header in front of an IP header that starts
               on a 16-byte offset. */
            skb_reserve(skb, 2);
            skb->dev = dev;
            skb_put(skb, pkt_len);
            /* The frame's data begins just past its header in the ring. It must be copied before
               eth_type_trans, which reads the Ethernet header from the skb. */
            ei_local->block_input(dev, pkt_len, skb, current_offset + sizeof(rx_frame));
            skb->protocol = eth_type_trans(skb, dev);
            /* netif_rx takes over the skb, so the statistics below use pkt_len and not the skb. */
            netif_rx(skb);
            ei_local->stat.rx_packets++;
            ei_local->stat.rx_bytes += pkt_len;
            if (pkt_stat & ENRSR_PHY)
                ei_local->stat.multicast++;
        } else {
            printk(KERN_DEBUG "%s: bogus packet: status=%#2x nxpg=%#2x size=%d\n", dev->name,
                   rx_frame.status, rx_frame.next, rx_frame.count);
            ei_local->stat.rx_errors++;
            if (pkt_stat & ENRSR_FO)
                ei_local->stat.rx_fifo_errors++;
        }
        next_frame = rx_frame.next;

        /* A next page outside the ring, below it too, cannot be followed. */
        if (next_frame >= ei_local->stop_page || next_frame < ei_local->rx_start_page) {
            printk("%s: next frame inconsistency, %#2x\n", dev->name, next_frame);
            next_frame = ei_local->rx_start_page;
        }
        /* Moving the boundary lets the chip overwrite this frame's pages, so it comes after the
           copy. current_page keeps the same position for the mismatch check on the next pass. */
        ei_local->current_page = next_frame;
        outb_p(next_frame - 1, e8390_base + EN0_BOUNDARY);
    }

    outb_p(ENISR_RX + ENISR_RX_ERR, e8390_base + EN0_ISR);
}

/* Recovers from a full ring: stop the chip, restart it with the transmit configuration at 0x02,
   empty the ring through ei_receive, acknowledge the overrun and restore the configuration. It
   runs within the interrupt handler, so the wait holds up the processor too. */
static void ei_rx_overrun(struct device *dev)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    unsigned char was_txing, must_resend = 0;

    /* Must be read before the stop command overwrites the command register. */
    was_txing = inb_p(e8390_base + E8390_CMD) & E8390_TRANS;
    outb_p(E8390_NODMA + E8390_PAGE0 + E8390_STOP, e8390_base + E8390_CMD);
    ei_local->stat.rx_over_errors++;

    /* The chip needs 10 ms to come to a stop: a busy wait. */
    mdelay(10);

    outb_p(0x00, e8390_base + EN0_RCNTLO);
    outb_p(0x00, e8390_base + EN0_RCNTHI);

    if (was_txing) {
        /* If a frame was being sent and the chip reports neither success nor failure, the stop cut
           it short and it has to be sent again. If a result is present, the frame is left to the
           normal transmit handling. */
        unsigned char tx_completed = inb_p(e8390_base + EN0_ISR) & (ENISR_TX + ENISR_TX_ERR);

        if (!tx_completed)
            must_resend = 1;
    }

    outb_p(0x02, e8390_base + EN0_TXCR);
    outb_p(E8390_NODMA + E8390_PAGE0 + E8390_START, e8390_base + E8390_CMD);

    ei_receive(dev);
    outb_p(ENISR_OVER, e8390_base + EN0_ISR);

    /* The normal transmit setting comes back before any resend, so the interrupted frame goes out
       under it. Its length and start page were loaded earlier and only the transmit bit is needed. */
    outb_p(0x00, e8390_base + EN0_TXCR);
    if (must_resend)
        outb_p(E8390_NODMA + E8390_PAGE0 + E8390_START + E8390_TRANS, e8390_base + E8390_CMD);
}

/* Adds the chip's error counters to the running totals and returns a pointer to them. The caller
   sees the live structure, not a copy. A stopped card isn't read. */
static struct net_device_stats *get_stats(struct device *dev)
{
    short ioaddr = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    unsigned long flags;

    if (!dev->start)
        return &ei_local->stat;

    /* The handler adds the same self-clearing counters to the same totals, so reading and adding
       are done with interrupts off. */
    save_flags(flags);
    cli();
    ei_local->stat.rx_frame_errors += inb_p(ioaddr + EN0_COUNTER0);
    ei_local->stat.rx_crc_errors += inb_p(ioaddr + EN0_COUNTER1);
    ei_local->stat.rx_missed_errors += inb_p(ioaddr + EN0_COUNTER2);
    restore_flags(flags);

    return &ei_local->stat;
}

/* The Ethernet CRC as the chip's hash sees it: polynomial 0x04C11DB7,
 * starting from all ones, each byte least significant bit first, not
 * inverted at the end. */
static u32 ether_crc(int length, const unsigned char *data)
{
    u32 crc = 0xffffffff;

    while (--length >= 0) {
        /* Each data bit, lowest first, is compared with the top bit of the crc. If they differ,
           the polynomial is folded in after the shift. */
        unsigned char octet = *data++;
        int bit;

        for (bit = 0; bit < 8; bit++, octet >>= 1)
            crc = (crc << 1) ^ ((((crc >> 31) ^ octet) & 1) ? 0x04c11db7 : 0);
    }
    return crc;
}

/* Sets one filter bit for each multicast address. It never clears any, so the caller must zero the
   eight bytes first. Addresses of the wrong length are skipped. */
static void make_mc_bits(unsigned char *bits, struct device *dev)
{
    struct dev_mc_list *dmi;
    int i;

    for (i = 0, dmi = dev->mc_list; dmi != NULL && i < dev->mc_count; i++, dmi = dmi->next) {
        u32 crc;

        if (dmi->dmi_addrlen != ETH_ALEN) {
            printk(KERN_INFO "%s: invalid multicast address length given.\n", dev->name);
            continue;
        }
        crc = ether_crc(ETH_ALEN, dmi->dmi_addr);
        /* The top three bits of the crc pick the byte and the next three the bit. A crc of
           0xb8000000 gives byte 5 and bit 6, so bits[5] gains 0x40. Different addresses can share
           a bit. */
        bits[crc >> 29] |= (1 << ((crc >> 26) & 7));
    }
}

/* Works out the filter in mcfilter, then loads it into the chip and sets the receive mode. The
   handler must be kept out meanwhile, because page 1 is selected during the load and its register
   accesses would land in the wrong place. */
static void do_set_multicast_list(struct device *dev)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    int i;

    if (!(dev->flags & (IFF_PROMISC | IFF_ALLMULTI))) {
        memset(ei_local->mcfilter, 0, 8);
        if (dev->mc_list)
            make_mc_bits(ei_local->mcfilter, dev);
    } else {
        /* With all 64 bits set, every multicast hash matches. */
        memset(ei_local->mcfilter, 0xff, 8);
    }

    if (dev->start)
        outb_p(0x04, e8390_base + EN0_RXCR);
    outb_p(E8390_NODMA + E8390_PAGE1, e8390_base + E8390_CMD);
    for (i = 0; i < 8; i++)
        outb_p(ei_local->mcfilter[i], e8390_base + EN1_MULT + i);
    outb_p(E8390_NODMA + E8390_PAGE0, e8390_base + E8390_CMD);

    /* Promiscuous mode is tested first because it includes the others. Each wider mode keeps the
       bits of the narrower one: 0x04, 0x0c, 0x1c. */
    if (dev->flags & IFF_PROMISC)
        outb_p(0x1c, e8390_base + EN0_RXCR);
    else if (dev->flags & IFF_ALLMULTI || dev->mc_list)
        outb_p(0x0c, e8390_base + EN0_RXCR);
    else
        outb_p(0x04, e8390_base + EN0_RXCR);
}

/* The device's hook for filter changes. It supplies the protection from interrupts that
   do_set_multicast_list relies on. */
static void set_multicast_list(struct device *dev)
{
    unsigned long flags;

    save_flags(flags);
    cli();
    do_set_multicast_list(dev);
    restore_flags(flags);
}

/* Prepares a device for this driver: allocates dev->priv if the caller hasn't, zeroes it and
   installs the hooks. An existing dev->priv is left as it is. The page numbers and card hooks in
   it must be filled in before NS8390_init or ei_open is used. On -ENOMEM no hook has been set. */
int ethdev_init(struct device *dev)
{
    if (dev->priv == NULL) {
        dev->priv = kmalloc(sizeof(struct ei_device), GFP_KERNEL);
        if (dev->priv == NULL)
            return -ENOMEM;
        memset(dev->priv, 0, sizeof(struct ei_device));
    }
    dev->hard_start_xmit = ei_start_xmit;
    dev->get_stats = get_stats;
    dev->set_multicast_list = set_multicast_list;
    ether_setup(dev);
    return 0;
}

/* Puts the chip into a known state with an empty ring and empty transmit buffers. With startp 0 it
   stays stopped and masked; otherwise it is started and the multicast filter loaded. Callers keep
   the card's interrupts out, since register pages are switched and the transmit state is cleared. */
void NS8390_init(struct device *dev, int startp)
{
    int e8390_base = dev->base_addr;
    struct ei_device *ei_local = dev->priv;
    int i;
    int endcfg = ei_local->word16 ? 0x49 : 0x48;

    outb_p(E8390_NODMA + E8390_PAGE0 + E8390_STOP, e8390_base + E8390_CMD);
    outb_p(endcfg, e8390_base + EN0_DCFG);
    outb_p(0x00, e8390_base + EN0_RCNTLO);
    outb_p(0x00, e8390_base + EN0_RCNTHI);
    outb_p(0x20, e8390_base + EN0_RXCR);
    outb_p(0x02, e8390_base + EN0_TXCR);

    outb_p(ei_local->tx_start_page, e8390_base + EN0_TPSR);
    ei_local->tx1 = ei_local->tx2 = 0;
    outb_p(ei_local->rx_start_page, e8390_base + EN0_STARTPG);
    /* The boundary on the last page and the current page on the first make an empty ring:
       ei_receive adds one, wraps to rx_start_page and finds it equal to the chip's write page. */
    outb_p(ei_local->stop_page - 1, e8390_base + EN0_BOUNDARY);
    ei_local->current_page = ei_local->rx_start_page;
    outb_p(ei_local->stop_page, e8390_base + EN0_STOPPG);

    /* Writing ones clears pending interrupt bits. */
    outb_p(0xff, e8390_base + EN0_ISR);
    outb_p(0x00, e8390_base + EN0_IMR);

    /* The station address and current page registers are on page 1. The chip is kept stopped while
       they are written, and page 0 is selected again afterwards. */
    outb_p(E8390_NODMA + E8390_PAGE1 + E8390_STOP, e8390_base + E8390_CMD);
    for (i = 0; i < 6; i++) {
        outb_p(dev->dev_addr[i], e8390_base + EN1_PHYS + i);
        /* Each address byte is read back; a difference is only logged and setup continues. */
        if (inb_p(e8390_base + EN1_PHYS + i) != dev->dev_addr[i])
            printk(KERN_ERR "Hw. address read/write mismap %d\n", i);
    }
    outb_p(ei_local->rx_start_page, e8390_base + EN1_CURPAG);
    outb_p(E8390_NODMA + E8390_PAGE0 + E8390_STOP, e8390_base + E8390_CMD);

    dev->tbusy = 0;
    dev->interrupt = 0;
    ei_local->tx1 = ei_local->tx2 = 0;
    ei_local->txing = 0;

    if (startp) {
        /* Old causes are cleared before the mask is opened, so nothing stale raises an interrupt
           at the start. */
        outb_p(0xff, e8390_base + EN0_ISR);
        outb_p(ENISR_ALL, e8390_base + EN0_IMR);
        outb_p(E8390_NODMA + E8390_PAGE0 + E8390_START, e8390_base + E8390_CMD);
        outb_p(0x00, e8390_base + EN0_TXCR);
        outb_p(0x04, e8390_base + EN0_RXCR);
        do_set_multicast_list(dev);
    }
}

/* Gives the chip the length and first page of a frame and issues the transmit command. The frame
   must already be in card memory. If a transmission is still running, nothing is changed, as its
   registers would be overwritten. */
static void NS8390_trigger_send(struct device *dev, unsigned int length, int start_page)
{
    int e8390_base = dev->base_addr;

    outb_p(E8390_NODMA + E8390_PAGE0, e8390_base + E8390_CMD);

    if (inb_p(e8390_base + E8390_CMD) & E8390_TRANS) {
        printk(KERN_WARNING "%s: trigger_send() called with the transmitter busy.\n", dev->name);
        return;
    }
    /* The length is split over two byte registers: 1514 is 0x5ea, written as 0xea and 0x05. */
    outb_p(length & 0xff, e8390_base + EN0_TCNTLO);
    outb_p(length >> 8, e8390_base + EN0_TCNTHI);
    outb_p(start_page, e8390_base + EN0_TPSR);
    outb_p(E8390_NODMA + E8390_TRANS + E8390_START, e8390_base + E8390_CMD);
}

EXPORT_SYMBOL(ei_open);
EXPORT_SYMBOL(ei_close);
EXPORT_SYMBOL(ei_interrupt);
EXPORT_SYMBOL(ethdev_init);
EXPORT_SYMBOL(NS8390_init);
EXPORT_SYMBOL(NS8390_module);

/* Touches no hardware. Card drivers do the real setup through the exported functions. */
int init_module(void)
{
    NS8390_module = &__this_module;
    return 0;
}

void cleanup_module(void)
{
    NS8390_module = NULL;
}
