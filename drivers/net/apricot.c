/* apricnet: the Intel 82596 Ethernet controller of the Apricot board at
 * I/O 0x300 (module "apricot"). One network device; the chip's command unit
 * runs a list of command blocks (configure, address set-up, cable test,
 * transmit, multicast list) and its receive unit a ring of 16 frames, both
 * in memory the chip reaches by DMA. A stuck transmitter or command unit is
 * cured by resetting the chip. */
#include <linux22/bitops.h>
#include <linux22/io.h>
#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/netdevice.h>
#include <linux22/sched.h>
#include <linux22/skbuff.h>

/* Work reaches the chip as command blocks: i596_add_cmd appends them to the list from cmd_head to
   cmd_tail, and the interrupt handler takes finished ones off the front, frees those that were
   allocated and restarts the chip on the rest. Received frames go the other way: i596_rx copies
   them from the ring at scb.rfd into fresh socket buffers and puts the descriptors back at the
   ring's end. Both paths share the private block and the single SCB command word, which the chip
   clears once it has taken a command. Probe must allocate that block before open, and open must
   build the ring before init_i596_mem starts the chip. Close and reset abort both units before
   they free queued commands. */
static const char version[] = "apricot.c:v1.0 15/07/98\n";

/* Higher values log more: above 0 the version at probe, above 1 opening, closing and resets, from
   3 the headers of frames, above 4 the single steps of command handling. */
int i596_debug = 2;
/* The CONFIGURE parameters; each device changes bytes 8 and 11 of its copy. */
unsigned char init_setup[14] = {
    0x8E, 0xC8, 0x80, 0x2E, 0x00, 0x60, 0x00, 0xF2, 0x00, 0x00, 0x40, 0xFF, 0x00, 0x7F,
};

int irq = 10;
int io = 0x300;
MODULE_PARM(irq, "i");

#define RX_RING_SIZE 16
/* Ends a list in the chip's memory structures, where 0 would count as an address. i596_bus and
   i596_virt translate between this value and NULL. */
#define I596_NULL 0xffffffffU
#define I596_PORTS 17

/* Both limits work together in i596_add_cmd: the chip is reset when more than 16 commands are
   queued and at least 25 ticks have passed since last_cmd was set. */
static const int ticks_limit = 25;
static const int max_cmd_backlog = 16;

/* Command block bits. */
#define CMD_EOL 0x8000
#define CMD_SUSP 0x4000
#define CMD_INTR 0x2000
/* Makes a transmit command fetch its data through the descriptor at tbd instead of from the
   command block itself. */
#define CMD_FLEX 0x0008
#define STAT_C 0x8000
#define STAT_B 0x4000
#define STAT_OK 0x2000

/* The values are the chip's own operation codes, held in the low three bits of a command word, so
   the order must stay. CmdTx is 4, and a queued transmit command reads 0x8000 + 0x2000 + 0x0008 +
   4 = 0xA00C. */
enum commands { CmdNOp, CmdSASetup, CmdConfigure, CmdMulticastList, CmdTx, CmdTDR };

/* SCB command words. */
#define CUC_START 0x0100
#define RX_START 0x0010
#define CUC_ABORT 0x0400
#define RX_ABORT 0x0040

/* Port commands travel in the low four bits of an address, so whatever address goes with one must
   be a multiple of 16. */
#define PORT_RESET 0x00
#define PORT_ALTSCP 0x02

/* Everything the chip reads holds bus addresses, 32 bits wide. */
struct i596_cmd {
    volatile unsigned short status;
    volatile unsigned short command;
    u32 link;
};

struct i596_tbd {
    unsigned short size;
    unsigned short pad;
    u32 link;
    u32 data;
};

/* The command header must come first, because the list code casts between i596_cmd and tx_cmd
   pointers. The chip finds tbd_buf through the bus address in tbd; skb is for the driver alone,
   which needs it to free the frame after sending. */
struct tx_cmd {
    struct i596_cmd cmd;
    u32 tbd;
    unsigned short size;
    unsigned short pad;
    struct sk_buff *skb;
    struct i596_tbd tbd_buf;
    unsigned char short_frame[]; /* a frame below the minimum, padded */
};

struct i596_mc_cmd {
    struct i596_cmd cmd;
    unsigned short mc_cnt;
    unsigned char mc_addrs[];
};

/* One receive descriptor with its frame buffer. The chip fills data and count and then sets STAT_C
   in stat; until then the descriptor belongs to the chip. */
struct i596_rfd {
    volatile unsigned short stat;
    volatile unsigned short cmd;
    u32 link;
    u32 rbd;
    unsigned short count;
    unsigned short size;
    unsigned char data[1532];
};

/* The block through which driver and chip talk. The driver also uses rfd as its own read position
   in the ring, so i596_rx moves it on with each descriptor it takes. */
struct i596_scb {
    volatile unsigned short status;
    volatile unsigned short command;
    u32 cmd;
    u32 rfd;
    u32 crc_err, align_err, resource_err, over_err, rcvdt_err, short_err;
    unsigned short t_on, t_off;
};

struct i596_iscp {
    volatile u32 stat;
    u32 scb;
};

struct i596_scp {
    u32 sysbus;
    u32 pad;
    u32 iscp;
};

/* The order of members matters. scp comes first so that it shares the block's 16-byte alignment,
   and eth_addr, i596_config and stat stand directly behind set_add, set_conf and tdr because the
   chip looks for a command's parameters or result right after its header. */
struct i596_private {
    volatile struct i596_scp scp;
    volatile struct i596_iscp iscp;
    volatile struct i596_scb scb;
    struct i596_cmd set_add;
    unsigned char eth_addr[8];
    struct i596_cmd set_conf;
    unsigned char i596_config[16];
    struct i596_cmd tdr;
    volatile u32 stat;
    /* Holds the value of tx_packets at the last kick of the transmitter, not a time. */
    unsigned long last_restart;
    struct i596_rfd *rx_tail;
    /* Meaningful only while cmd_head is not NULL; emptying the list leaves the old pointer here. */
    struct i596_cmd *cmd_tail;
    struct i596_cmd *cmd_head; /* NULL: the list is empty */
    int cmd_backlog;
    /* The jiffies of the last finished command, or of the last chip start if none has finished
       since. */
    unsigned long last_cmd;
    struct net_device_stats stats;
};

/* The allocation the aligned private block lives in. */
static void *i596_block;

/* Where no board address store is read, every board answers with this
 * locally administered station address. */
static const unsigned char apricot_station[6] = {0x02, 0x00, 0x82, 0x59, 0x60, 0x01};

static int i596_open(struct device *dev);
static int i596_start_xmit(struct sk_buff *skb, struct device *dev);
static void i596_interrupt(int irq, void *dev_id, struct pt_regs *regs);
static int i596_close(struct device *dev);
static struct net_device_stats *i596_get_stats(struct device *dev);
static void i596_add_cmd(struct device *dev, struct i596_cmd *cmd);
static void print_eth(unsigned char *);
static void set_multicast_list(struct device *dev);

static u32 i596_bus(void *p)
{
    return p ? (u32)virt_to_bus(p) : I596_NULL;
}

static void *i596_virt(u32 bus)
{
    return bus == I596_NULL ? NULL : bus_to_virt(bus);
}

/* Channel attention: the board turns this pair into the chip's CA pin. */
static void i596_ca(struct device *dev)
{
    inb(dev->base_addr + 0x10);
    outb(4, dev->base_addr + 0xf);
}

static void i596_port(struct device *dev, u32 command, u32 address)
{
    /* For address 0x00123450 and PORT_ALTSCP the value is 0x00123452, written as 0x3452 and then
       0x0012. The low half has to go first. */
    u32 v = command | address;

    outw(v & 0xffff, dev->base_addr);
    outw(v >> 16, dev->base_addr);
}

/* The chip acts on an SCB command only at a channel attention. */
static void i596_scb_command(struct device *dev, struct i596_private *lp, unsigned short cmd)
{
    /* This overwrites whatever the word holds, without waiting. A caller that must not lose a
       command the chip has yet to take calls i596_wait_scb first. */
    lp->scb.command = cmd;
    i596_ca(dev);
}

/* Waits until the chip has taken the last SCB command; after polls tries it
 * logs the line (with the name first when there is one) and goes on. */
static void i596_wait_scb(struct i596_private *lp, int polls, const char *name, const char *line)
{
    /* Each try costs about a microsecond, so 1000 polls wait roughly a millisecond. The caller is
       not told whether the wait succeeded. */
    while (lp->scb.command) {
        if (--polls < 0) {
            if (name)
                printk(line, name, lp->scb.status, lp->scb.command);
            else
                printk(line, lp->scb.status, lp->scb.command);
            return;
        }
        udelay(1);
    }
}

/* Frees the ring, starting behind the tail and stopping when the next link leads back to the
   start. The link is read before its descriptor is freed. The receive unit must be stopped by
   then, or it would write into freed memory. A second call finds rx_tail NULL and does nothing. */
static void remove_rx_bufs(struct device *dev)
{
    struct i596_private *lp = dev->priv;
    struct i596_rfd *first, *rfd;

    if (lp->rx_tail == NULL)
        return;
    first = i596_virt(lp->rx_tail->link);
    for (rfd = first; rfd != NULL;) {
        struct i596_rfd *next = i596_virt(rfd->link);
        kfree(rfd);
        if (next == first)
            break;
        rfd = next;
    }
    lp->rx_tail = NULL;
    lp->scb.rfd = I596_NULL;
}

/* Builds the ring backwards: each new descriptor links to the one made before it, and the first
   one made becomes the tail. With three descriptors A, B, C the chain is C to B to A, and the last
   step closes it from A to C. If memory runs out, the ring closes over those already made, and
   their number is returned. */
static int init_rx_bufs(struct device *dev, int num)
{
    struct i596_private *lp = dev->priv;
    int i;

    lp->scb.rfd = I596_NULL;
    lp->rx_tail = NULL;
    if (i596_debug > 1)
        printk("%s: init_rx_bufs %d.\n", dev->name, num);

    for (i = 0; i < num; i++) {
        struct i596_rfd *rfd = kmalloc(sizeof(struct i596_rfd), GFP_KERNEL);

        if (rfd == NULL)
            break;
        rfd->stat = 0;
        rfd->rbd = I596_NULL;
        rfd->count = 0;
        rfd->size = 1532;
        if (i == 0) {
            /* The end mark stops the chip at the tail, so that it cannot run round the ring into
               frames the driver has not read yet. */
            rfd->cmd = CMD_EOL;
            lp->rx_tail = rfd;
        } else {
            rfd->cmd = 0;
        }
        rfd->link = lp->scb.rfd;
        lp->scb.rfd = i596_bus(rfd);
    }
    if (i != 0)
        lp->rx_tail->link = lp->scb.rfd;
    return i;
}

/* Resets the chip, hands it the control structures and queues the three start-up commands before
   starting the receiver. The receive ring is left alone, so scb.rfd must already point to it; a
   reset therefore carries on with the ring it finds. */
static void init_i596_mem(struct device *dev)
{
    struct i596_private *lp = dev->priv;
    int boguscnt = 100000;
    unsigned long flags;

    dev->start = 1;
    dev->tbusy = 0;
    dev->interrupt = 0;

    i596_port(dev, PORT_RESET, 0);
    outb(4, dev->base_addr + 0xf);
    /* This only tells the chip where scp lies. It reads the structure at the first channel
       attention after the reset, so the pointers filled in below are still in time. */
    i596_port(dev, PORT_ALTSCP, i596_bus((void *)&lp->scp));

    lp->last_cmd = jiffies;
    lp->scp.iscp = i596_bus((void *)&lp->iscp);
    lp->cmd_backlog = 0;
    lp->iscp.scb = i596_bus((void *)&lp->scb);
    /* The chip clears this word when it has read the structures. The loop below watches for that
       for about 100 milliseconds, then logs the timeout and goes on. */
    lp->iscp.stat = 1;
    lp->scb.cmd = I596_NULL;
    lp->cmd_head = NULL;

    if (i596_debug > 1)
        printk("%s: starting i82596.\n", dev->name);

    i596_ca(dev);
    while (lp->iscp.stat) {
        if (--boguscnt == 0) {
            printk("%s: i82596 initialization timed out with status %4.4x, cmd %4.4x.\n", dev->name,
                   lp->scb.status, lp->scb.command);
            break;
        }
        udelay(1);
    }

    i596_scb_command(dev, lp, 0);

    memcpy(lp->i596_config, init_setup, 14);
    /* Besides naming the operation, a nonzero command word here tells set_multicast_list that the
       block is in use. The interrupt handler sets it to 0 on completion. */
    lp->set_conf.command = CmdConfigure;
    i596_add_cmd(dev, &lp->set_conf);

    memcpy(lp->eth_addr, dev->dev_addr, 6);
    lp->set_add.command = CmdSASetup;
    i596_add_cmd(dev, &lp->set_add);

    lp->tdr.command = CmdTDR;
    i596_add_cmd(dev, &lp->tdr);

    /* The interrupt handler writes the same SCB command word, so interrupts stay off between the
       wait and the start command. */
    save_flags(flags);
    cli();
    i596_wait_scb(lp, 200000, dev->name, "%s: receive unit start timed out with status %4.4x, cmd %4.4x.\n");
    i596_scb_command(dev, lp, RX_START);
    restore_flags(flags);

    i596_wait_scb(lp, 2000, NULL, "i82596 init timed out with status %4.4x, cmd %4.4x.\n");
}

static int i596_rx(struct device *dev)
{
    struct i596_private *lp = dev->priv;
    int frames = 0;

    if (i596_debug > 3)
        printk("i596_rx()\n");

    /* The loop ends at the first descriptor the chip has not completed. Since stat is cleared on
       each one taken, even a completely full ring is walked only once unless new frames arrive
       meanwhile. */
    while (lp->scb.rfd != I596_NULL) {
        struct i596_rfd *rfd = bus_to_virt(lp->scb.rfd);

        if (!(rfd->stat & STAT_C))
            break;
        if (i596_debug >= 3)
            print_eth(rfd->data);

        if (rfd->stat & STAT_OK) {
            /* The top two bits of count are flags. A count of 0xC040 gives 0x0040, a frame of 64
               bytes. */
            int pkt_len = rfd->count & 0x3fff;

            if (pkt_len > 1532) {
                /* The chip claims more than the frame holds. */
                lp->stats.rx_errors++;
                lp->stats.rx_length_errors++;
            } else {
                struct sk_buff *skb = dev_alloc_skb(pkt_len);

                /* Only the frame is lost when there is no memory; its descriptor still goes back
                   into the ring below. */
                if (skb == NULL) {
                    printk("%s: i596_rx Memory squeeze, dropping packet.\n", dev->name);
                    lp->stats.rx_dropped++;
                } else {
                    skb->dev = dev;
                    memcpy(skb_put(skb, pkt_len), rfd->data, pkt_len);
                    skb->protocol = eth_type_trans(skb, dev);
                    /* The buffer belongs to the network layer from here on, so the byte count
                       below uses pkt_len and not the buffer. */
                    netif_rx(skb);
                    lp->stats.rx_packets++;
                    lp->stats.rx_bytes += pkt_len;
                }
            }
        } else {
            /* The causes are tested independently, so one bad frame may raise several of the
               detailed counters but rx_errors only once. */
            lp->stats.rx_errors++;
            if (rfd->stat & 0x0001)
                lp->stats.collisions++;
            if (rfd->stat & 0x0080)
                lp->stats.rx_length_errors++;
            if (rfd->stat & 0x0100)
                lp->stats.rx_over_errors++;
            if (rfd->stat & 0x0200)
                lp->stats.rx_fifo_errors++;
            if (rfd->stat & 0x0400)
                lp->stats.rx_frame_errors++;
            if (rfd->stat & 0x0800)
                lp->stats.rx_crc_errors++;
            if (rfd->stat & 0x1000)
                lp->stats.rx_length_errors++;
        }

        rfd->stat = 0;
        rfd->count = 0;
        /* The new tail gets its end mark before the old tail loses its own, so the chip finds an
           end at every moment. The links stay as they are, because the ring is closed: only the
           tail and the read position move on by one. */
        rfd->cmd = CMD_EOL;
        lp->rx_tail->cmd = 0;
        lp->rx_tail = rfd;
        lp->scb.rfd = rfd->link;
        frames++;
    }

    if (i596_debug > 3)
        printk("frames %d\n", frames);
    return 0;
}

/* Empties the command list after the units were aborted; the chip must no longer be working on it.
   Transmit and multicast blocks were allocated and are freed here, while the set-up blocks are
   part of the private block and are only unlinked. */
static void i596_cleanup_cmd(struct device *dev, struct i596_private *lp)
{
    if (i596_debug > 4)
        printk("i596_cleanup_cmd\n");

    while (lp->cmd_head != NULL) {
        struct i596_cmd *ptr = lp->cmd_head;

        lp->cmd_head = i596_virt(ptr->link);
        lp->cmd_backlog--;
        ptr->link = I596_NULL;
        switch (ptr->command & 0x7) {
        case CmdTx: {
            struct tx_cmd *tx_cmd = (struct tx_cmd *)ptr;

            dev_kfree_skb(tx_cmd->skb);
            lp->stats.tx_errors++;
            lp->stats.tx_aborted_errors++;
            kfree(tx_cmd);
            break;
        }
        case CmdMulticastList:
            kfree(ptr);
            break;
        default:
            break;
        }
    }

    i596_wait_scb(lp, 1000, NULL, "i596_cleanup_cmd timed out with status %4.4x, cmd %4.4x.\n");
    lp->scb.cmd = I596_NULL;
}

/* Stops both units, drops the queued commands, passes on frames that had already arrived and
   starts the chip afresh. Clearing start keeps the interrupt handler from restarting the units
   meanwhile, and tbusy holds off transmission; init_i596_mem sets both back. As the backlog is
   zero again by then, the commands it queues cannot trigger another reset. */
static void i596_reset(struct device *dev, struct i596_private *lp)
{
    unsigned long flags;

    if (i596_debug > 1)
        printk("i596_reset\n");

    save_flags(flags);
    cli();
    i596_wait_scb(lp, 1000, NULL, "i596_reset timed out with status %4.4x, cmd %4.4x.\n");
    dev->start = 0;
    dev->tbusy = 1;
    i596_scb_command(dev, lp, CUC_ABORT | RX_ABORT);
    i596_wait_scb(lp, 4000, NULL, "i596_reset 2 timed out with status %4.4x, cmd %4.4x.\n");
    restore_flags(flags);

    i596_cleanup_cmd(dev, lp);
    i596_rx(dev);
    init_i596_mem(dev);
}

/* Appends a block to the list and starts the command unit if the list was empty. The block belongs
   to the list from then on: the interrupt handler or a reset may free an allocated one before this
   returns, so callers must not touch it afterwards. */
static void i596_add_cmd(struct device *dev, struct i596_cmd *cmd)
{
    struct i596_private *lp = dev->priv;
    unsigned long flags;

    if (i596_debug > 4)
        printk("i596_add_cmd\n");

    cmd->status = 0;
    cmd->command |= (CMD_EOL | CMD_INTR);
    cmd->link = I596_NULL;

    save_flags(flags);
    cli();
    if (lp->cmd_head != NULL) {
        /* Linking is enough here. The former tail still has its end mark, so the chip may stop
           there; the interrupt handler then starts it again on what is left. */
        lp->cmd_tail->link = i596_bus(cmd);
    } else {
        lp->cmd_head = cmd;
        i596_wait_scb(lp, 1000, NULL, "i596_add_cmd timed out with status %4.4x, cmd %4.4x.\n");
        lp->scb.cmd = i596_bus(cmd);
        i596_scb_command(dev, lp, CUC_START);
    }
    lp->cmd_tail = cmd;
    lp->cmd_backlog++;
    restore_flags(flags);

    if (lp->cmd_backlog > max_cmd_backlog) {
        unsigned long tickssofar = jiffies - lp->last_cmd;

        if (tickssofar < (unsigned long)ticks_limit)
            return;
        printk("%s: command unit timed out, status resetting.\n", dev->name);
        i596_reset(dev, lp);
    }
}

static int i596_open(struct device *dev)
{
    int i;

    if (i596_debug > 1)
        printk("%s: i596_open() irq %d.\n", dev->name, dev->irq);

    if (request_irq(dev->irq, i596_interrupt, 0, "apricot", dev))
        return -EAGAIN;

    if ((i = init_rx_bufs(dev, RX_RING_SIZE)) < RX_RING_SIZE)
        printk("%s: only able to allocate %d receive buffers\n", dev->name, i);

    /* A short ring is accepted down to four descriptors. Below that, open gives back the interrupt
       and the descriptors and fails. */
    if (i < 4) {
        free_irq(dev->irq, dev);
        remove_rx_bufs(dev);
        return -EAGAIN;
    }

    MOD_INC_USE_COUNT;
    init_i596_mem(dev);
    return 0;
}

static int i596_start_xmit(struct sk_buff *skb, struct device *dev)
{
    struct i596_private *lp = dev->priv;
    struct tx_cmd *tx_cmd;

    if (i596_debug > 2)
        printk("%s: 82596 start xmit\n", dev->name);

    /* A transmitter busy for more than 4 ticks is stuck. */
    if (dev->tbusy) {
        long tickssofar = jiffies - dev->trans_start;

        if (tickssofar < 5)
            return 1;
        printk("%s: transmit timed out, status resetting.\n", dev->name);
        lp->stats.tx_errors++;
        /* If tx_packets has not moved since the last kick, kicking did not help and the chip is
           reset. With 40 packets counted and last_restart at 12, the chip is kicked and
           last_restart becomes 40; another timeout still at 40 leads to the reset. */
        if (lp->last_restart == lp->stats.tx_packets) {
            if (i596_debug > 1)
                printk("Resetting board.\n");
            i596_reset(dev, lp);
        } else {
            if (i596_debug > 1)
                printk("Kicking board.\n");
            i596_scb_command(dev, lp, CUC_START | RX_START);
            lp->last_restart = lp->stats.tx_packets;
        }
        dev->tbusy = 0;
        dev->trans_start = jiffies;
    }

    if (i596_debug > 2)
        printk("%s: i596_start_xmit() called\n", dev->name);

    if (test_and_set_bit(0, (void *)&dev->tbusy) != 0) {
        printk("%s: Transmitter access conflict.\n", dev->name);
    } else {
        unsigned short length = ETH_ZLEN < skb->len ? skb->len : ETH_ZLEN;
        /* Room for a whole padded copy, not just for the missing bytes. A frame of 42 bytes gets
           60 bytes of room, filled with its 42 bytes and 18 zeros; one of 60 bytes or more is sent
           straight from its socket buffer. */
        int pad = skb->len < ETH_ZLEN ? ETH_ZLEN : 0;

        dev->trans_start = jiffies;
        tx_cmd = kmalloc(sizeof(struct tx_cmd) + pad, GFP_ATOMIC);
        if (tx_cmd == NULL) {
            printk("%s: i596_xmit Memory squeeze, dropping packet.\n", dev->name);
            /* The frame is freed and 0 returned below, so the caller takes it as dealt with and
               does not offer it again. */
            lp->stats.tx_dropped++;
            dev_kfree_skb(skb);
        } else {
            tx_cmd->tbd = i596_bus(&tx_cmd->tbd_buf);
            tx_cmd->cmd.command = CMD_FLEX | CmdTx;
            tx_cmd->pad = 0;
            tx_cmd->size = 0;
            tx_cmd->skb = skb;
            tx_cmd->tbd_buf.pad = 0;
            /* The top bit marks the last buffer of the frame; 60 bytes give 0x803C. */
            tx_cmd->tbd_buf.size = 0x8000 | length;
            tx_cmd->tbd_buf.link = I596_NULL;
            if (pad) {
                /* The chip sends the minimum length: zeros after a short
                 * frame, not whatever memory follows its buffer. */
                memcpy(tx_cmd->short_frame, skb->data, skb->len);
                memset(tx_cmd->short_frame + skb->len, 0, ETH_ZLEN - skb->len);
                tx_cmd->tbd_buf.data = i596_bus(tx_cmd->short_frame);
            } else {
                tx_cmd->tbd_buf.data = i596_bus(skb->data);
            }

            if (i596_debug > 3)
                print_eth(skb->data);

            i596_add_cmd(dev, (struct i596_cmd *)tx_cmd);

            /* The frame may already be sent and freed, so the counters use the saved length. They
               count frames queued; a failed one raises tx_errors as well. */
            lp->stats.tx_packets++;
            lp->stats.tx_bytes += length;
        }
    }

    /* Cleared once the frame is queued, not when it is sent, so several frames can wait in the
       command list at a time. */
    dev->tbusy = 0;
    return 0;
}

static void print_eth(unsigned char *add)
{
    int i;

    printk("print_eth(%08x)\n", (unsigned int)(unsigned long)add);
    printk("Dest  ");
    for (i = 0; i < 6; i++)
        printk(" %2.2X", add[i]);
    printk("\n");
    printk("Source");
    for (i = 0; i < 6; i++)
        printk(" %2.2X", add[i + 6]);
    printk("\n");
    printk("type %2.2X%2.2X\n", add[12], add[13]);
}

/* The 17 ports from base stay claimed from probe to unload. */
int i82596_probe(struct device *dev)
{
    int i;
    struct i596_private *lp;

    if (check_region(dev->base_addr, I596_PORTS))
        return -EBUSY;

    ether_setup(dev);
    printk("%s: 82596 at %#3lx,", dev->name, dev->base_addr);

    for (i = 0; i < 6; i++)
        printk(" %2.2X", dev->dev_addr[i] = apricot_station[i]);

    printk(" IRQ %d.\n", dev->irq);

    if (i596_debug > 0)
        printk(version);

    dev->open = i596_open;
    dev->stop = i596_close;
    dev->hard_start_xmit = i596_start_xmit;
    dev->get_stats = i596_get_stats;
    dev->set_multicast_list = set_multicast_list;

    i596_block = kmalloc(sizeof(struct i596_private) + 0x0f, GFP_KERNEL);
    if (i596_block == NULL)
        return -ENOMEM;
    /* Rounds up to a multiple of 16, for which the 15 extra bytes leave room: 0x1008 becomes
       0x1010. The unrounded pointer stays in i596_block, as kfree needs that one. */
    lp = (struct i596_private *)(((unsigned long)i596_block + 0x0f) & ~0x0fUL);
    dev->priv = lp;

    if (i596_debug)
        printk("%s: lp at 0x%08lx, lp->scb at 0x%08lx\n", dev->name, (unsigned long)lp,
               (unsigned long)&lp->scb);

    memset(lp, 0, sizeof(struct i596_private));
    lp->scb.command = 0;
    lp->scb.cmd = I596_NULL;
    lp->scb.rfd = I596_NULL;

    /* Claimed last, so a failed allocation above leaves no ports behind. */
    request_region(dev->base_addr, I596_PORTS, "apricot");
    return 0;
}

static void i596_interrupt(int irq, void *dev_id, struct pt_regs *regs)
{
    struct device *dev = dev_id;
    struct i596_private *lp;
    unsigned short status, ack_cmd = 0;
    const char *timeout = "%s: i596 interrupt, timeout status %4.4x command %4.4x.\n";

    if (dev == NULL) {
        printk("i596_interrupt(): irq %d for unknown device.\n", irq);
        return;
    }

    if (i596_debug > 3)
        printk("%s: i596_interrupt(): irq %d\n", dev->name, irq);

    if (dev->interrupt)
        printk("%s: Re-entering the interrupt handler.\n", dev->name);

    dev->interrupt = 1;
    lp = dev->priv;

    i596_wait_scb(lp, 2000, dev->name, timeout);
    status = lp->scb.status;

    if (i596_debug > 4)
        printk("%s: i596 interrupt, status %4.4x.\n", dev->name, status);

    /* The top four status bits name the events, and writing them back in the command word
       acknowledges them. Status 0xA000 with more commands waiting is answered by 0xA100:
       acknowledge both events and start the command unit. */
    ack_cmd = status & 0xf000;

    if ((status & 0x8000) || (status & 0x2000)) {
        struct i596_cmd *ptr;

        if ((i596_debug > 4) && (status & 0x8000))
            printk("%s: i596 interrupt completed command.\n", dev->name);
        if ((i596_debug > 4) && (status & 0x2000))
            printk("%s: i596 interrupt command unit inactive %x.\n", dev->name, status & 0x0700);

        /* Commands finish in list order, so the first one without STAT_C ends the search. */
        while ((lp->cmd_head != NULL) && (lp->cmd_head->status & STAT_C)) {
            ptr = lp->cmd_head;

            if (i596_debug >= 3)
                printk("cmd_head->status = %04x, ->command = %04x\n", lp->cmd_head->status,
                       lp->cmd_head->command);
            lp->cmd_head = i596_virt(ptr->link);
            lp->cmd_backlog--;

            switch (ptr->command & 0x7) {
            case CmdTx: {
                struct tx_cmd *tx_cmd = (struct tx_cmd *)ptr;
                struct sk_buff *skb = tx_cmd->skb;

                if (ptr->status & STAT_OK) {
                    if (i596_debug > 2)
                        print_eth(skb->data);
                } else {
                    lp->stats.tx_errors++;
                    if (ptr->status & 0x0020)
                        lp->stats.collisions++;
                    if (!(ptr->status & 0x0040))
                        lp->stats.tx_heartbeat_errors++;
                    if (ptr->status & 0x0400)
                        lp->stats.tx_carrier_errors++;
                    if (ptr->status & 0x0800)
                        lp->stats.collisions++;
                    if (ptr->status & 0x1000)
                        lp->stats.tx_aborted_errors++;
                }
                dev_kfree_skb(skb);
                kfree(tx_cmd);
                /* The block is gone; NULL keeps the code after the switch from writing its link. */
                ptr = NULL;
                break;
            }
            case CmdMulticastList:
                kfree(ptr);
                ptr = NULL;
                break;
            case CmdConfigure:
                /* A new configuration may be queued from now on. */
                ptr->command = 0;
                break;
            case CmdTDR: {
                /* The cable test leaves its result directly behind the tdr block; the low 11 bits
                   are a time. */
                u32 result = lp->stat;

                if (result & 0x8000) {
                    if (i596_debug > 3)
                        printk("%s: link ok.\n", dev->name);
                } else {
                    if (result & 0x4000)
                        printk("%s: Transceiver problem.\n", dev->name);
                    if (result & 0x2000)
                        printk("%s: Termination problem.\n", dev->name);
                    if (result & 0x1000)
                        printk("%s: Short circuit.\n", dev->name);
                    if (i596_debug > 1)
                        printk("%s: Time %ld.\n", dev->name, (long)(result & 0x07ff));
                }
                break;
            }
            default:
                break;
            }
            if (ptr != NULL)
                ptr->link = I596_NULL;
            lp->last_cmd = jiffies;
        }

        ptr = lp->cmd_head;
        /* Blocks that have gained a successor lose their end, suspend and interrupt bits, so
           0xA00C becomes 0x000C and the chip runs through to the tail. The tail alone keeps its
           marks and reports when it is done. */
        while ((ptr != NULL) && (ptr != lp->cmd_tail)) {
            ptr->command &= 0x1fff;
            ptr = i596_virt(ptr->link);
        }

        if ((lp->cmd_head != NULL) && (dev->start))
            ack_cmd |= CUC_START;
        /* Set before the channel attention below, since the start command makes the chip begin at
           this address. */
        lp->scb.cmd = i596_bus(lp->cmd_head);
    }
    if ((status & 0x1000) || (status & 0x4000)) {
        if ((i596_debug > 4) && (status & 0x4000))
            printk("%s: i596 interrupt received a frame.\n", dev->name);
        if (status & 0x1000) {
            if (dev->start)
                ack_cmd |= RX_START;
            if (i596_debug > 1)
                printk("%s: i596 interrupt receive unit inactive %x.\n", dev->name, status & 0x00f0);
        }
        /* Runs before the command is issued, so a receive unit being restarted finds emptied
           descriptors from scb.rfd onwards. */
        i596_rx(dev);
    }

    i596_wait_scb(lp, 1000, dev->name, timeout);
    i596_scb_command(dev, lp, ack_cmd);

    if (i596_debug > 4)
        printk("%s: exiting interrupt.\n", dev->name);

    dev->interrupt = 0;
}

/* The chip is stopped before anything it reads or writes is freed. With start cleared, an
   interrupt arriving meanwhile does not restart the units. The private block stays, so the device
   can be opened again. */
static int i596_close(struct device *dev)
{
    struct i596_private *lp = dev->priv;
    unsigned long flags;

    dev->start = 0;
    dev->tbusy = 1;

    if (i596_debug > 1)
        printk("%s: Shutting down ethercard, status was %4.4x.\n", dev->name, lp->scb.status);

    save_flags(flags);
    cli();
    i596_wait_scb(lp, 2000, dev->name, "%s: close1 timed out with status %4.4x, cmd %4.4x.\n");
    i596_scb_command(dev, lp, CUC_ABORT | RX_ABORT);
    i596_wait_scb(lp, 2000, dev->name, "%s: close2 timed out with status %4.4x, cmd %4.4x.\n");
    restore_flags(flags);

    i596_cleanup_cmd(dev, lp);
    free_irq(dev->irq, dev);
    remove_rx_bufs(dev);
    MOD_DEC_USE_COUNT;
    return 0;
}

static struct net_device_stats *i596_get_stats(struct device *dev)
{
    struct i596_private *lp = dev->priv;

    return &lp->stats;
}

static void set_multicast_list(struct device *dev)
{
    struct i596_private *lp = dev->priv;
    unsigned char *config = lp->i596_config;
    int config_changed = 0;

    if (i596_debug > 1)
        printk("%s: set multicast list, %d entries, promisc %s, allmulti %s\n", dev->name, dev->mc_count,
               dev->flags & IFF_PROMISC ? "ON" : "OFF", dev->flags & IFF_ALLMULTI ? "ON" : "OFF");

    if ((dev->flags & IFF_PROMISC) && !(config[8] & 0x01)) {
        config[8] |= 0x01;
        config_changed = 1;
    }
    if (!(dev->flags & IFF_PROMISC) && (config[8] & 0x01)) {
        config[8] &= ~0x01;
        config_changed = 1;
    }
    /* This bit works the other way round from the promiscuous one: cleared, it lets all multicast
       frames in. The table's 0xFF therefore starts with it off. */
    if ((dev->flags & IFF_ALLMULTI) && (config[11] & 0x20)) {
        config[11] &= ~0x20;
        config_changed = 1;
    }
    if (!(dev->flags & IFF_ALLMULTI) && !(config[11] & 0x20)) {
        config[11] |= 0x20;
        config_changed = 1;
    }
    if (config_changed) {
        /* The block is still in the command list, and queueing it twice would corrupt the links. */
        if (lp->set_conf.command) {
            printk("%s: config change request already queued\n", dev->name);
        } else {
            lp->set_conf.command = CmdConfigure;
            i596_add_cmd(dev, &lp->set_conf);
        }
    }

    if (dev->mc_count > 0) {
        struct dev_mc_list *dmi;
        unsigned char *cp;
        struct i596_mc_cmd *cmd;
        int i;

        /* Three addresses take 8 + 2 + 18 = 28 bytes. mc_cnt counts bytes, not addresses, so it is
           18 then. The block is freed when the command completes or the list is emptied. */
        cmd = kmalloc(sizeof(struct i596_cmd) + 2 + dev->mc_count * 6, GFP_ATOMIC);
        if (cmd == NULL) {
            printk("%s: set_multicast Memory squeeze.\n", dev->name);
            return;
        }
        cmd->cmd.command = CmdMulticastList;
        cmd->mc_cnt = dev->mc_count * 6;
        cp = cmd->mc_addrs;
        for (i = 0, dmi = dev->mc_list; i < dev->mc_count && dmi != NULL; i++, dmi = dmi->next, cp += 6) {
            memcpy(cp, dmi->dmi_addr, 6);
            if (i596_debug > 1)
                printk("%s: Adding address %02x:%02x:%02x:%02x:%02x:%02x\n", dev->name, cp[0], cp[1],
                       cp[2], cp[3], cp[4], cp[5]);
        }
        if (i596_debug > 2)
            print_eth(cmd->mc_addrs);
        i596_add_cmd(dev, &cmd->cmd);
    }
}

static char devicename[IFNAMSIZ];
static struct device dev_apricot = {
    .name = devicename,
    .base_addr = 0x300,
    .irq = 10,
    .init = i82596_probe,
};

int init_module(void)
{
    dev_apricot.base_addr = io;
    dev_apricot.irq = irq;
    /* Registration calls i82596_probe through the init hook, so the port and interrupt must be set
       before it. */
    if (register_netdev(&dev_apricot) != 0)
        return -EIO;
    return 0;
}

void cleanup_module(void)
{
    /* Comes first, because the device's methods use the private block and the ports until it is
       unregistered. */
    unregister_netdev(&dev_apricot);
    kfree(i596_block);
    i596_block = NULL;
    dev_apricot.priv = NULL;
    release_region(dev_apricot.base_addr, I596_PORTS);
}
