/* Virtual root hub of the OHCI controller: answers the control requests
 * addressed to it from the HcRh* registers and two fixed descriptors, and
 * emulates its status-change endpoint with a polling timer. */
#define __NO_VERSION__
#include <linux22/io.h>
#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/sched.h>

#include "ohci.h"

/* Decodes each control request by its type and request bytes, reads or writes the hub registers,
   and hands the result to queue_reply, which runs the completion handler before returning.
   Status-change requests wait in ed_rh_req until rh_int_timer_do finds a change bit set and
   completes the oldest one the same way. Both lists hang off the controller record and are changed
   with interrupts off, since timer and callers share them. Replies keep the caller's setup and
   data pointers, so those buffers must outlive the request. */
static const __u8 root_hub_dev_des[18] = {
	0x12, 0x01, 0x00, 0x01, 0x09, 0x00, 0x00, 0x08, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
};

/* The length 25 is repeated as a literal in the 0x0680 case, so both must change together. */
static const __u8 root_hub_config_des[25] = {
	0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0x40, 0x00,
	0x09, 0x04, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00,
	0x07, 0x05, 0x81, 0x03, 0x40, 0x00, 0xff,
};

static struct timer_list rh_int_timer;

/* The low byte of register a may claim up to 255 ports, but portstatus has 15 entries, so the
   count is capped to keep indexing inside the register window. */
static int rh_ports(struct ohci *ohci)
{
	int ndp = readl(&ohci->regs->roothub.a) & 0xff;

	return ndp > OHCI_MAX_PORTS ? OHCI_MAX_PORTS : ndp;
}

/* Storing byte by byte gives little-endian output on any host and allows an unaligned target such
   as buf + 7. */
static void rh_put_le32(__u8 *p, __u32 v)
{
	p[0] = v;
	p[1] = v >> 8;
	p[2] = v >> 16;
	p[3] = v >> 24;
}

static void rh_copy(void *data, int len, const void *src, int n, int *reply_len)
{
	if (n > len)
		n = len;
	/* A negative len would otherwise become a huge size in memcpy. */
	if (n < 0)
		n = 0;
	memcpy(data, src, n);
	*reply_len = n;
}

int root_hub_control_msg(struct ohci *ohci, int setup_len, void *setup, void *data, int len,
			 usb_irq_handler handler, void *dev_id, ohci_ed_handler ed_handler)
{
	struct ohci_regs *regs = ohci->regs;
	unsigned char *cmd = setup;
	__u8 bmRequestType = cmd[0];
	__u8 bRequest = cmd[1];
	__u16 wValue = cmd[2] | (cmd[3] << 8);
	__u16 wIndex = cmd[4] | (cmd[5] << 8);
	__u16 wLength = cmd[6] | (cmd[7] << 8);
	int req_reply_len = len;
	/* Ports are numbered from 1, so wIndex 1 selects portstatus[0]. Index 0 or one past the port
	   count leaves port NULL, which the port cases test before touching a register. */
	int port_ok = wIndex >= 1 && wIndex <= rh_ports(ohci);
	__u32 *port = port_ok ? &regs->roothub.portstatus[wIndex - 1] : NULL;
	/* Room for the longest hub descriptor: 9 + 2 x (255 / 8) bytes. */
	__u8 buf[72];
	__u32 v;
	int i;

	printk("USB root hub: adr: %8x cmd(%8x): ", ohci->root_hub_funct, 8);
	for (i = 0; i < 8; i++)
		printk("%2x", (int)(signed char)cmd[i]);
	printk(" ; \n");

	/* The request type is the low byte and the request the high byte: type 0x80 with request 6
	   gives 0x0680. */
	switch (bmRequestType | (bRequest << 8)) {
	case 0x0080:
		buf[0] = 1;
		buf[1] = 0;
		rh_copy(data, len, buf, 2, &req_reply_len);
		break;
	case 0x0081:
	case 0x0082:
		buf[0] = 0;
		buf[1] = 0;
		rh_copy(data, len, buf, 2, &req_reply_len);
		break;
	case 0x00A0:
		/* Bits 15 and 31 are the controller's remote wakeup controls, not hub status, so they are
		   masked out. */
		rh_put_le32(buf, readl(&regs->roothub.status) & 0x7fff7fff);
		rh_copy(data, len, buf, 4, &req_reply_len);
		break;
	case 0x00A3:
		if (!port)
			break;
		v = readl(port);
		rh_put_le32(buf, v);
		printk("rh: stat %4x wIndex %4x;\n", v, wIndex);
		rh_copy(data, len, buf, 4, &req_reply_len);
		break;
	case 0x0102:
		if (wValue == 1)
			req_reply_len = 0;
		break;
	case 0x0120:
		if (wValue == 1) {
			writel(0x20000, &regs->roothub.status);
			req_reply_len = 0;
		}
		break;
	case 0x0123: {
		/* Indexed by feature selector; a zero entry marks a selector that is not handled. Selector
		   16, for example, writes 0x10000 to acknowledge a connect change. */
		static const __u32 clear_bits[21] = {
			[1] = 0x1, [2] = 0x8, [8] = 0x200, [16] = 0x10000, [17] = 0x20000,
			[18] = 0x40000, [19] = 0x80000, [20] = 0x100000,
		};

		if (port && wValue < 21 && clear_bits[wValue]) {
			/* Each written 1 is a command of its own, so the bit is written alone. Writing back a
			   value read earlier would turn the connected bit 0 into a port disable. */
			writel(clear_bits[wValue], port);
			req_reply_len = 0;
		}
		break;
	}
	case 0x0323:
		if (!port)
			break;
		switch (wValue) {
		case 1:
			writel(0x2, port);
			req_reply_len = 0;
			break;
		case 2:
			writel(0x4, port);
			req_reply_len = 0;
			break;
		case 4:
			/* Reset is started only when bit 0 shows a connected device; an empty port still gets
			   a successful reply. */
			if (readl(port) & 1)
				writel(0x10, port);
			req_reply_len = 0;
			break;
		case 8:
			writel(0x100, port);
			req_reply_len = 0;
			break;
		}
		break;
	case 0x0100:
	case 0x0302:
	case 0x0320:
		break;
	case 0x0500: {
		unsigned long flags;

		/* The address and the interrupt key must change together. Address 5 gives key 0x5A1: IN,
		   interrupt type, endpoint 1. The loop relies on usb_ohci_rm_ep taking the head off the
		   chain each time. */
		save_flags(flags);
		cli();
		ohci->root_hub_funct = wValue & 0x7f;
		ohci->ed_rh_epi.ep_addr = (ohci->root_hub_funct << 8) | 0xA1;
		ohci->ed_rh_epi.ed_list = NULL;
		/* What chain 0 held belongs to no device now: remove it properly. */
		while (ohci->ed_func_ep0[0])
			usb_ohci_rm_ep(ohci, ohci->ed_func_ep0[0]);
		restore_flags(flags);
		req_reply_len = 0;
		break;
	}
	case 0x0680:
		switch (wValue >> 8) {
		case 1:
			rh_copy(data, len, root_hub_dev_des, wLength < 18 ? wLength : 18,
				&req_reply_len);
			break;
		case 2:
			rh_copy(data, len, root_hub_config_des, wLength < 25 ? wLength : 25,
				&req_reply_len);
			break;
		}
		break;
	case 0x06A0: {
		__u32 a = readl(&regs->roothub.a);
		__u32 b = readl(&regs->roothub.b);
		int ndp = a & 0xff;

		/* Bytes not set below are still copied out, so they must start as zero. */
		memset(buf, 0, sizeof(buf));
		buf[0] = 9 + 2 * (ndp / 8);
		buf[1] = 0x29;
		buf[2] = ndp;
		buf[3] = a >> 8;
		buf[4] = a >> 16;
		buf[5] = a >> 24;
		/* Two port bitmaps follow the 7 fixed bytes. Under 8 ports each takes one byte, from the
		   low and high halves of b; with 8 to 15 ports each takes two, so b is stored whole and
		   the length is 11. */
		if (ndp < 8) {
			buf[7] = b;
			buf[8] = b >> 16;
		} else {
			rh_put_le32(buf + 7, b);
		}
		rh_copy(data, len, buf, wLength < buf[0] ? wLength : buf[0], &req_reply_len);
		break;
	}
	case 0x0880:
		buf[0] = 1;
		rh_copy(data, len, buf, 1, &req_reply_len);
		break;
	case 0x0900:
		writel(0x10000, &regs->roothub.status);
		req_reply_len = 0;
		break;
	case 0x2042: {
		/* Add an endpoint: key, ED handler (a pointer of the machine's
		 * size), interval, load, maximum packet, low speed. */
		unsigned char *d = data;
		unsigned int key;
		ohci_ed_handler h;
		/* With 8-byte pointers the fields after the handler start at 12, so 17 bytes are needed. */
		int at = 4 + (int)sizeof(h);

		if (len < at + 5)
			break;
		key = d[0] | (d[1] << 8) | (d[2] << 16) | ((unsigned int)d[3] << 24);
		memcpy(&h, d + 4, sizeof(h));
		usb_ohci_add_ep(ohci, key, d[at], d[at + 1], h, d[at + 2] | (d[at + 3] << 8), d[at + 4]);
		req_reply_len = 0;
		break;
	}
	}

	printk("USB HC roothubstat1: %x \n", readl(&regs->roothub.portstatus[0]));
	printk("USB HC roothubstat2: %x \n", readl(&regs->roothub.portstatus[1]));

	/* The key is built after the switch, so the reply to an address change already carries the new
	   address. */
	queue_reply(ohci, (bmRequestType & 0x80) | 0x40 | (ohci->root_hub_funct << 8), 8, setup, data,
		    req_reply_len, handler, dev_id, ed_handler);
	return 0;
}

int root_hub_int_req(struct ohci *ohci, int setup_len, void *setup, void *data, int len,
		     usb_irq_handler handler, void *dev_id, ohci_ed_handler ed_handler)
{
	struct ohci_rh_req *req = kmalloc(sizeof(*req), GFP_ATOMIC);
	struct ohci_rh_req **tail;
	unsigned long flags;

	if (!req)
		return 0;
	memset(req, 0, sizeof(*req));
	req->ep_addr = (ohci->root_hub_funct << 8) | 0xA1;
	req->data = data;
	req->length = len;
	req->handler = ed_handler;
	req->user_handler = handler;
	req->dev_id = dev_id;

	save_flags(flags);
	cli();
	/* Appending at the tail makes requests complete in arrival order. */
	for (tail = &ohci->ed_rh_req; *tail; tail = &(*tail)->next)
		;
	*tail = req;
	restore_flags(flags);
	if (!ohci->rh_int_timer_active)
		ohci_init_rh_int_timer(ohci, 255);
	return 0;
}

/* Builds the change bitmap: bit 0 for the hub, bit i for port i, so port 9 sets bit 1 of byte 1.
   The buffer must hold ndp / 8 + 1 bytes. Returns 0 when nothing changed. Change bits are not
   cleared here, so they are reported again until a clear-feature request acknowledges them. */
int root_hub_send_irq(struct ohci *ohci, void *rh_data)
{
	unsigned char *data = rh_data;
	int ndp = readl(&ohci->regs->roothub.a) & 0xff;
	int ports = rh_ports(ohci);
	int changed = 0;
	int i;

	memset(data, 0, ndp / 8 + 1);
	if (readl(&ohci->regs->roothub.status) & 0x30000) {
		data[0] |= 1;
		changed = 1;
	}
	for (i = 1; i <= ports; i++)
		if (readl(&ohci->regs->roothub.portstatus[i - 1]) & 0x1f0000) {
			data[i / 8] |= 1 << (i % 8);
			changed = 1;
		}
	return changed ? ndp / 8 + 1 : 0;
}

/* Yields at least 3 ticks; an interval of 255 gives 25. */
static unsigned long rh_int_delay(int interval)
{
	return interval < 30 ? 3 : interval / 10;
}

void rh_int_timer_do(unsigned long data)
{
	struct ohci *ohci = (struct ohci *)data;
	struct ohci_rh_req *req = ohci->ed_rh_req;
	int len;

	if (req && (len = root_hub_send_irq(ohci, req->data)) > 0) {
		/* Unlinked before the reply because the handler runs inside queue_reply and may queue a
		   new request on this list. */
		ohci->ed_rh_req = req->next;
		queue_reply(ohci, req->ep_addr, 0, NULL, req->data, len, req->user_handler,
			    req->dev_id, req->handler);
		kfree(req);
	}
	/* Kernel timers fire once, so polling goes on only by re-arming, even with no request waiting. */
	rh_int_timer.expires = jiffies + rh_int_delay(ohci->rh_int_interval);
	add_timer(&rh_int_timer);
}

int ohci_init_rh_int_timer(struct ohci *ohci, int interval)
{
	/* Initialising a timer that is still pending would corrupt the timer list; the interval of a
	   repeated call is ignored. */
	if (ohci->rh_int_timer_active)
		return 0;
	ohci->rh_int_interval = interval;
	init_timer(&rh_int_timer);
	rh_int_timer.function = rh_int_timer_do;
	rh_int_timer.data = (unsigned long)ohci;
	rh_int_timer.expires = jiffies + rh_int_delay(interval);
	add_timer(&rh_int_timer);
	ohci->rh_int_timer_active = 1;
	return 0;
}

void ohci_del_rh_int_timer(struct ohci *ohci)
{
	del_timer(&rh_int_timer);
	ohci->rh_int_timer_active = 0;
}

int queue_reply(struct ohci *ohci, unsigned int key, int setup_len, void *setup, void *data, int len,
		usb_irq_handler handler, void *dev_id, ohci_ed_handler ed_handler)
{
	struct ohci_rh_req *reply;
	unsigned long flags;

	printk("queue_reply ep: %x len: %x\n", key, len);
	reply = kmalloc(sizeof(*reply), GFP_ATOMIC);
	if (!reply)
		return 0;
	memset(reply, 0, sizeof(*reply));
	reply->ep_addr = key;
	reply->setup_len = setup_len;
	reply->setup = setup;
	reply->data = data;
	/* A negative len travels as the status with length 0: -5 becomes status -5. */
	reply->status = len < 0 ? len : 0;
	reply->length = len < 0 ? 0 : len;
	reply->handler = ed_handler;
	reply->user_handler = handler;
	reply->dev_id = dev_id;

	save_flags(flags);
	cli();
	reply->next = ohci->queue_reply_rh;
	ohci->queue_reply_rh = reply;
	restore_flags(flags);
	send_replies(ohci);
	return 0;
}

int send_replies(struct ohci *ohci)
{
	struct ohci_rh_req *reply, *next;
	unsigned long flags;

	save_flags(flags);
	cli();
	/* The whole list is detached first, so handlers run without this function's cli and may queue
	   further replies, which a nested call delivers. */
	reply = ohci->queue_reply_rh;
	ohci->queue_reply_rh = NULL;
	restore_flags(flags);

	for (; reply; reply = next) {
		next = reply->next;
		if (reply->handler)
			reply->handler(ohci, reply->ep_addr, reply->setup_len, reply->setup, reply->data,
				       reply->length, reply->status, reply->user_handler,
				       reply->dev_id);
		kfree(reply);
	}
	return 0;
}

static void rh_free_list(struct ohci_rh_req *req)
{
	struct ohci_rh_req *next;

	for (; req; req = next) {
		next = req->next;
		kfree(req);
	}
}

/* Frees the records without calling their handlers, so the requesters get no completion; the data
   buffers are left alone. */
void ohci_rh_flush(struct ohci *ohci)
{
	unsigned long flags;

	save_flags(flags);
	cli();
	rh_free_list(ohci->ed_rh_req);
	ohci->ed_rh_req = NULL;
	rh_free_list(ohci->queue_reply_rh);
	ohci->queue_reply_rh = NULL;
	restore_flags(flags);
}
