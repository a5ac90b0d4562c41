/* OHCI host controller driver and the module life of usbstack: controller
 * set-up and reset, the interrupt ED tree and its balancing, ED and TD
 * queues, removal at start of frame, the done list, the interrupt handler,
 * the root-hub thread, APM suspend and resume. */
#include <linux22/apm.h>
#include <linux22/io.h>
#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/pci.h>
#include <linux22/sched.h>

#include "ohci.h"
#include "usb.h"

/* Drives one OHCI controller: requests become chains of TDs on an endpoint's ED, and the interrupt
   handler turns the finished TDs back into callbacks. init_module maps and resets the controller
   and starts a thread, which brings up the bus, redoes that after a resume and tears everything
   down on a signal. Endpoints are keyed by device, direction, type and number, and each ED keeps
   an empty TD at its tail. A removed ED first waits on ed_rm_list, because the controller may
   still be reading it. Lists shared with the interrupt handler are changed with interrupts off. */
const unsigned char cc_to_status[16] = {
	0x00, 0x04, 0x02, 0x40, 0x40, 0x04, 0x04, 0x40,
	0x20, 0x20, 0x40, 0x40, 0x20, 0x20, 0x80, 0x80,
};

static struct wait_queue *control_wakeup;
static struct wait_queue *root_hub;
struct ohci *root_ohci; /* the controller in use; none before start and after teardown */
static int down;
static int apm_resume;
static int roothub_thread_waiting;

/* A synchronous control transfer's waiter. The last TD points here only
 * while the waiter waits: whoever frees that TD or gives up waiting breaks
 * the link, so a late completion never writes into a stack that is gone. */
struct ctrl_wait {
	/* Starts at 15, which sohci_control_msg takes as "no answer yet". */
	int cc;
	struct ohci_td *last;
};

static int sohci_ctrl_handler(struct ohci *ohci, unsigned int ep_addr, int setup_len, void *setup,
			      void *data, int data_len, int cc, usb_irq_handler handler,
			      void *dev_id);

/* ED and TD memory. */

static struct ohci_td *ohci_alloc_td(void)
{
	/* GFP_ATOMIC because TDs are also allocated with interrupts off and from the completion path,
	   where sleeping is not allowed. */
	struct ohci_td *td = kmalloc(sizeof(*td), GFP_ATOMIC);

	if (td)
		memset(td, 0, sizeof(*td));
	return td;
}

static void ohci_free_td(struct ohci_td *td)
{
	if (td->handler == sohci_ctrl_handler && td->dev_id)
		((struct ctrl_wait *)td->dev_id)->last = NULL;
	/* owned is the bounce buffer of a control request that was given up; it has to live as long as
	   the controller may still write to it. */
	if (td->owned)
		kfree(td->owned);
	kfree(td);
}

/* Frees the TDs of a request that completed before its last TD and only
 * waited for it; the others are freed where they are queued. */
static void ohci_free_retired(struct ohci_td *last)
{
	struct ohci_td *td = last->prev_td;

	while (td) {
		struct ohci_td *prev = td->prev_td;

		if (td->retired)
			ohci_free_td(td);
		td = prev;
	}
}

/* Tree nodes are bare hardware EDs without the driver's fields, so a neighbour found by bus
   address must be checked here before its ed_prev is touched. */
static int ohci_is_tree_node(struct ohci *ohci, __u32 bus)
{
	unsigned long first = virt_to_bus(&ohci->tree[0]);

	return bus >= first && bus < first + 64 * sizeof(struct ohci_hw_ed);
}

/* Interrupt scheduling. */

static int usb_ohci_int_ballance(struct ohci *ohci, int interval, int load)
{
	int i, j, e, c;
	int min = 0;

	for (i = 1; i < 32; i++)
		if (ohci->ohci_int_load[i] < ohci->ohci_int_load[min])
			min = i;
	if (interval < 1)
		interval = 1;
	if (interval > 32)
		interval = 32;
	for (e = 1; e * 2 <= interval; e *= 2)
		;
	c = min % e;
	for (j = c; j < 32; j += e)
		ohci->ohci_int_load[j] += load;
	return e + c;
}

/* Endpoints. */

struct ohci_ed *ohci_find_ep(struct ohci *ohci, unsigned int key)
{
	struct ohci_ed *ed;

	/* The virtual root hub has two fixed EDs outside the device chains. While root_hub_funct is 0,
	   device number 0 means the root hub. */
	if ((int)ohci_key_dev(key) == ohci->root_hub_funct)
		return ohci_key_ep(key) ? &ohci->ed_rh_epi : &ohci->ed_rh_ep0;
	for (ed = ohci->ed_func_ep0[ohci_key_dev(key)]; ed; ed = ed->ed_list)
		if (ed->ep_addr == key)
			return ed;
	return NULL;
}

static __u32 ohci_ed_info(unsigned int key, int ep_size, int speed)
{
	/* Device 3, endpoint 1 and packet size 8 at full speed give 3 + 0x80 + 0x80000 = 0x80083. The
	   direction is left out here: each TD carries its own. */
	return ohci_key_dev(key) | (ohci_key_ep(key) << 7) | (speed ? OHCI_ED_LOWSPEED : 0) |
	       ((__u32)ep_size << 16) | (ohci_key_type(key) == OHCI_EP_ISO ? OHCI_ED_ISO : 0);
}

/* Appends an ED to the control or bulk list, given its tail and its head
 * register. */
static void ohci_append_ed(struct ohci_ed *ed, struct ohci_ed **tail, __u32 *head)
{
	/* The new ED must end the list before the register or the old tail points at it, since the
	   controller may follow that link at once. */
	ed->hw.next_ed = 0;
	if (!*tail) {
		writel(virt_to_bus(ed), head);
		ed->ed_prev = NULL;
	} else {
		(*tail)->hw.next_ed = virt_to_bus(ed);
		ed->ed_prev = &(*tail)->hw;
	}
	*tail = ed;
}

/* Returns the ED if the endpoint was already known, and NULL both for a newly made one and when
   memory ran out; a caller learns of the failure when ohci_trans_req finds no ED and returns -1.
   An existing interrupt ED keeps its place in the tree, whatever interval is passed. */
struct ohci_ed *usb_ohci_add_ep(struct ohci *ohci, unsigned int key, int interval, int load,
				ohci_ed_handler handler, int ep_size, int speed)
{
	struct ohci_ed *ed;
	struct ohci_td *td;
	unsigned long flags;
	int node;

	/* A control endpoint carries both directions, so the direction bit is dropped from its key.
	   ohci_trans_req does the same, as ohci_find_ep compares whole keys. */
	if (ohci_key_type(key) == OHCI_EP_CTRL)
		key &= ~0x80U;

	save_flags(flags);
	cli();
	ed = ohci_find_ep(ohci, key);
	if (ed) {
		if ((int)ohci_key_dev(key) == ohci->root_hub_funct) {
			ed->handler = handler;
			if (ed == &ohci->ed_rh_epi)
				ohci_init_rh_int_timer(ohci, interval);
		} else {
			/* Packet size and speed are set anew on each call, because device number 0 is used by
			   one new device after the other. */
			ed->hw.info = ohci_ed_info(key, ep_size, speed);
			ed->handler = handler;
		}
		restore_flags(flags);
		return ed;
	}

	ed = kmalloc(sizeof(*ed), GFP_ATOMIC);
	td = ohci_alloc_td();
	if (!ed || !td) {
		kfree(ed);
		if (td)
			kfree(td);
		restore_flags(flags);
		return NULL;
	}
	memset(ed, 0, sizeof(*ed));
	ed->hw.info = ohci_ed_info(key, ep_size, speed);
	/* Head equal to tail means an empty queue to the controller. The TD they point to is a
	   placeholder that the next request fills in. */
	ed->hw.tail_td = ed->hw.head_td = virt_to_bus(td);
	ed->handler = handler;
	ed->ep_addr = key;

	switch (ohci_key_type(key)) {
	case OHCI_EP_INT: {
		struct ohci_hw_ed *n;

		node = usb_ohci_int_ballance(ohci, interval, load);
		n = &ohci->tree[node];
		ed->hw.next_ed = n->next_ed;
		/* Only a driver ED has a back link to correct; the next tree node has none. */
		if (n->next_ed && !ohci_is_tree_node(ohci, n->next_ed))
			((struct ohci_ed *)bus_to_virt(n->next_ed))->ed_prev = &ed->hw;
		n->next_ed = virt_to_bus(ed);
		ed->ed_prev = n;
		break;
	}
	case OHCI_EP_CTRL:
		ohci_append_ed(ed, &ohci->ed_controltail, &ohci->regs->ed_controlhead);
		break;
	case OHCI_EP_BULK:
		ohci_append_ed(ed, &ohci->ed_bulktail, &ohci->regs->ed_bulkhead);
		break;
	case OHCI_EP_ISO:
		/* Isochronous EDs hang behind tree node 0, where every branch of the interrupt tree ends,
		   so they are reached in each frame. */
		ed->hw.next_ed = 0;
		ohci->ed_isotail->next_ed = virt_to_bus(ed);
		ed->ed_prev = ohci->ed_isotail;
		ohci->ed_isotail = &ed->hw;
		break;
	}

	ed->ed_list = ohci->ed_func_ep0[ohci_key_dev(key)];
	ohci->ed_func_ep0[ohci_key_dev(key)] = ed;
	restore_flags(flags);
	return NULL;
}

/* Takes the ED off its device's chain and marks it for removal; ohci_rm_eds frees it at the next
   start of frame. An ED that is not on the chain, such as one already removed, gives 0 and is left
   alone. */
int usb_ohci_rm_ep(struct ohci *ohci, struct ohci_ed *ed)
{
	struct ohci_ed **p;
	unsigned long flags;

	save_flags(flags);
	cli();
	for (p = &ohci->ed_func_ep0[ohci_key_dev(ed->ep_addr)]; *p; p = &(*p)->ed_list)
		if (*p == ed)
			break;
	if (!*p) {
		restore_flags(flags);
		return 0;
	}
	*p = ed->ed_list;
	/* The same link serves the device chain and then the remove list, so the ED has to leave the
	   first before it joins the second. */
	ed->ed_list = ohci->ed_rm_list;
	ohci->ed_rm_list = ed;
	ed->hw.info |= OHCI_ED_SKIP;
	switch (ohci_key_type(ed->ep_addr)) {
	case OHCI_EP_CTRL:
		writel(readl(&ohci->regs->control) & ~OHCI_CTRL_CLE, &ohci->regs->control);
		break;
	case OHCI_EP_BULK:
		writel(readl(&ohci->regs->control) & ~OHCI_CTRL_BLE, &ohci->regs->control);
		break;
	}
	/* The start-of-frame interrupt is switched on only while something waits for removal;
	   ohci_interrupt switches it off again. */
	writel(OHCI_INTR_SF, &ohci->regs->intrenable);
	restore_flags(flags);
	return 1;
}

int usb_ohci_rm_function(struct ohci *ohci, unsigned int key)
{
	int devnum = ohci_key_dev(key);

	/* Ends because each call takes the first ED off the chain. */
	while (ohci->ed_func_ep0[devnum])
		usb_ohci_rm_ep(ohci, ohci->ed_func_ep0[devnum]);
	return 1;
}

/* Finished TDs may still sit on a done list when their ED is freed. Their ep is cleared, and
   usb_ohci_done_list then frees such TDs without calling a handler. The guard stops the walk after
   4096 steps should the chain be circular. */
static void ohci_unlink_done_refs(__u32 head, struct ohci_ed *ed)
{
	int guard;

	for (guard = 0; head && guard < 4096; guard++) {
		struct ohci_td *td = bus_to_virt(head & ~0xfU);

		if (!td)
			break;
		if (td->ep == ed) {
			td->ep = NULL;
			if (td->handler)
				ohci_free_retired(td);
		}
		head = td->next_td;
	}
}

/* Takes every ED of the remove list off its hardware list and frees it;
 * runs at start of frame, when the controller no longer looks at them. */
void ohci_rm_eds(struct ohci *ohci)
{
	struct ohci_ed *ed, *next;
	unsigned long flags;

	save_flags(flags);
	cli();
	for (ed = ohci->ed_rm_list; ed; ed = next) {
		int type = ohci_key_type(ed->ep_addr);
		__u32 succ = ed->hw.next_ed;
		struct ohci_td *td;

		next = ed->ed_list;
		/* Without a predecessor a control or bulk ED was the first of its list, so the head
		   register has to move on to the successor. */
		if (ed->ed_prev)
			ed->ed_prev->next_ed = succ;
		else if (type == OHCI_EP_CTRL)
			writel(succ, &ohci->regs->ed_controlhead);
		else if (type == OHCI_EP_BULK)
			writel(succ, &ohci->regs->ed_bulkhead);
		/* The cast back from the hardware part works only while hw is the first member of struct
		   ohci_ed. */
		if (type == OHCI_EP_CTRL && ohci->ed_controltail == ed)
			ohci->ed_controltail = ed->ed_prev ? (struct ohci_ed *)ed->ed_prev : NULL;
		if (type == OHCI_EP_BULK && ohci->ed_bulktail == ed)
			ohci->ed_bulktail = ed->ed_prev ? (struct ohci_ed *)ed->ed_prev : NULL;
		if (type == OHCI_EP_ISO && ohci->ed_isotail == &ed->hw)
			ohci->ed_isotail = ed->ed_prev;
		if (succ && !ohci_is_tree_node(ohci, succ))
			((struct ohci_ed *)bus_to_virt(succ))->ed_prev = ed->ed_prev;

		/* Two passes: the first still reads every queued TD. */
		for (td = bus_to_virt(ed->hw.head_td & ~0xfU); td;
		     td = bus_to_virt(td->next_td & ~0xfU)) {
			if (td->handler)
				ohci_free_retired(td);
			if (virt_to_bus(td) == (ed->hw.tail_td & ~0xfU))
				break;
		}
		/* The second pass frees the queued TDs and the placeholder at the tail. The link is read
		   before the TD is freed. */
		td = bus_to_virt(ed->hw.head_td & ~0xfU);
		while (td) {
			struct ohci_td *ntd = bus_to_virt(td->next_td & ~0xfU);
			int dummy = virt_to_bus(td) == (ed->hw.tail_td & ~0xfU);

			ohci_free_td(td);
			if (dummy)
				break;
			td = ntd;
		}
		/* Both places are searched: the register holds TDs the controller has not handed over yet,
		   the hcca those that wait for the interrupt handler. */
		ohci_unlink_done_refs(readl(&ohci->regs->donehead), ed);
		ohci_unlink_done_refs(ohci->hcca->done_head, ed);
		kfree(ed);
	}
	ohci->ed_rm_list = NULL;
	/* The controller must not go on from an ED that was just freed; with 0 it starts again at the
	   list head. */
	writel(0, &ohci->regs->ed_controlcurrent);
	writel(0, &ohci->regs->ed_bulkcurrent);
	writel(readl(&ohci->regs->control) | OHCI_CTRL_CLE, &ohci->regs->control);
	/* sohci_stop_endpoints sleeps here until the remove list is empty. */
	wake_up(&ohci->rm_wakeup);
	restore_flags(flags);
}

/* Transfers. */

int ohci_trans_req(struct ohci *ohci, unsigned int key, int setup_len, void *setup, void *data,
		   int data_len, usb_irq_handler handler, void *dev_id)
{
	struct ohci_ed *ed;
	struct ohci_td *fresh[3];
	struct ohci_td *td, *prev = NULL;
	unsigned long flags;
	int type = ohci_key_type(key);
	int ntd, i;
	__u32 info[3];
	void *buf[3];
	int len[3];

	if (type == OHCI_EP_CTRL)
		key &= ~0x80U;
	ed = ohci_find_ep(ohci, key);
	if (!ed)
		return -1;
	if ((int)ohci_key_dev(key) == ohci->root_hub_funct) {
		if (ohci_key_ep(key) == 0)
			return root_hub_control_msg(ohci, setup_len, setup, data, data_len, handler,
						    dev_id, ed->handler);
		return root_hub_int_req(ohci, setup_len, setup, data, data_len, handler, dev_id,
					ed->handler);
	}
	if (type == OHCI_EP_ISO)
		return 0;

	/* A control request has a setup stage, a data stage if there is data, and a status stage that
	   runs against the data direction. Reading 18 bytes takes three TDs with lengths 8, 18 and 0;
	   without data there are two. */
	if (type == OHCI_EP_CTRL) {
		int in = ((unsigned char *)setup)[0] & 0x80;

		ntd = 0;
		info[ntd] = 0xF2000000;
		buf[ntd] = setup;
		len[ntd++] = setup_len;
		if (data_len > 0) {
			info[ntd] = in ? 0xF3140000 : 0xF30C0000;
			buf[ntd] = data;
			len[ntd++] = data_len;
		}
		info[ntd] = in ? 0xF3080000 : 0xF3100000;
		buf[ntd] = NULL;
		len[ntd++] = 0;
	} else {
		ntd = 1;
		info[0] = (key & 0x80) ? 0xF0140000 : 0xF0080000;
		buf[0] = data;
		len[0] = data_len;
	}

	save_flags(flags);
	cli();
	/* Every new dummy first, so a request is queued whole or not at all. */
	for (i = 0; i < ntd; i++) {
		fresh[i] = ohci_alloc_td();
		if (!fresh[i]) {
			while (i-- > 0)
				kfree(fresh[i]);
			restore_flags(flags);
			return -1;
		}
	}
	for (i = 0; i < ntd; i++) {
		/* The request goes into the placeholder at the tail and the fresh TD becomes the new
		   placeholder. The controller stops at the tail, so it sees a TD only when tail_td moves
		   past it; that store has to come after the fields are filled in. */
		td = bus_to_virt(ed->hw.tail_td & ~0xfU);
		td->info = info[i];
		td->cur_buf = len[i] > 0 ? virt_to_bus(buf[i]) : 0;
		/* buf_end is the address of the last byte, not the one after it: 8 bytes at 0x1000 end at
		   0x1007. An empty stage has 0 in both. */
		td->buf_end = len[i] > 0 ? virt_to_bus((char *)buf[i] + len[i] - 1) : 0;
		td->buf_start = buf[i];
		td->buf_len = len[i] > 0 ? len[i] : 0;
		td->prev_td = prev;
		td->ep = ed;
		td->retired = 0;
		td->owned = NULL;
		/* Only the last TD has a handler, so a request is reported once; prev_td leads from it
		   back to the earlier stages. */
		if (i == ntd - 1) {
			td->handler = ed->handler;
			td->user_handler = handler;
			td->dev_id = dev_id;
		} else {
			td->handler = NULL;
			td->user_handler = NULL;
			td->dev_id = NULL;
		}
		td->next_td = virt_to_bus(fresh[i]);
		ed->hw.tail_td = virt_to_bus(fresh[i]);
		prev = td;
	}
	if (type == OHCI_EP_CTRL) {
		/* The waiter learns which TD completes its request. */
		if (dev_id && ed->handler == sohci_ctrl_handler)
			((struct ctrl_wait *)dev_id)->last = prev;
		/* Tells the controller that the list has work again, as it stops looking at a list it
		   found empty. */
		writel(OHCI_CLF, &ohci->regs->cmdstatus);
	} else if (type == OHCI_EP_BULK) {
		writel(OHCI_BLF, &ohci->regs->cmdstatus);
	}
	restore_flags(flags);
	return 0;
}

/* The controller puts each finished TD in front of the others, so the list arrives newest first.
   TDs that finished as A, B, C come in as C, B, A and leave here as A, B, C. */
static struct ohci_td *ohci_reverse_done_list(__u32 head)
{
	struct ohci_td *list = NULL;
	int guard;

	for (guard = 0; head && guard < 4096; guard++) {
		struct ohci_td *td = bus_to_virt(head & ~0xfU);

		if (!td)
			break;
		head = td->next_td;
		td->next_dl_td = list;
		list = td;
	}
	return list;
}

static void usb_ohci_done_list(struct ohci *ohci)
{
	struct ohci_td *td, *next;
	__u32 head = ohci->hcca->done_head;

	/* Cleared before the handlers run, so that the same list is not taken twice. */
	ohci->hcca->done_head = 0;
	for (td = ohci_reverse_done_list(head); td; td = next) {
		int cc = (td->info >> 28) & 0xf;
		struct ohci_ed *ed = td->ep;

		next = td->next_dl_td;
		if (!ed) {
			/* Its endpoint was removed while the TD waited here. */
			ohci_free_td(td);
			continue;
		}
		if (cc) {
			/* An error halts the endpoint with the rest of its TDs still queued. They are put
			   right behind the failed TD, ahead of those from the done list, and their untouched
			   info words still give code 15, so they complete as failed too. */
			struct ohci_td *q = bus_to_virt(ed->hw.head_td & ~0xfU);
			__u32 tail = ed->hw.tail_td & ~0xfU;
			struct ohci_td *after = next;
			struct ohci_td **link = &td->next_dl_td;

			printk("******* USB BUS error %x @ep %x\n", cc, ed->ep_addr);
			/* What is still queued behind the failed TD completes now. */
			while (q && virt_to_bus(q) != tail) {
				*link = q;
				link = &q->next_dl_td;
				q = bus_to_virt(q->next_td & ~0xfU);
			}
			*link = after;
			next = td->next_dl_td;
			/* Empties the queue down to the placeholder. The low bits become 0 as well, which
			   lifts the halt so that the next request can run. */
			ed->hw.head_td = ed->hw.tail_td & ~0xfU;
		}
		if (!td->handler) {
			/* Kept until the last TD of the request is done, because buffers and codes of the
			   earlier stages are read through prev_td. */
			td->retired = 1;
			continue;
		}
		{
			struct ohci_td *data_td = NULL, *setup_td = NULL;
			int rcc;

			if (td->prev_td && td->prev_td->prev_td) {
				data_td = td->prev_td;
				setup_td = data_td->prev_td;
			} else if (td->prev_td) {
				setup_td = td->prev_td;
			}
			/* The earliest failing stage decides. If setup failed with 5, the data and status TDs
			   hold 15 and the handler still gets 5. */
			rcc = setup_td ? (setup_td->info >> 28) & 0xf : 0;
			if (!rcc && data_td)
				rcc = (data_td->info >> 28) & 0xf;
			if (!rcc)
				rcc = cc;
			if (setup_td)
				td->handler(ohci, ed->ep_addr, setup_td->buf_len, setup_td->buf_start,
					    data_td ? data_td->buf_start : NULL,
					    data_td ? data_td->buf_len : 0, rcc, td->user_handler,
					    td->dev_id);
			else
				td->handler(ohci, ed->ep_addr, 0, NULL, td->buf_start, td->buf_len, rcc,
					    td->user_handler, td->dev_id);
			/* Only after the handler has returned, and the earlier TDs first, since they are found
			   through the last one. */
			ohci_free_retired(td);
			ohci_free_td(td);
		}
	}
}

static void ohci_interrupt(int irq, void *dev_id, struct pt_regs *r)
{
	struct ohci *ohci = dev_id;
	struct ohci_regs *regs = ohci->regs;
	unsigned int ints;

	/* A done list with bit 0 clear means that nothing else is pending, which saves the slow
	   register reads. With bit 0 set there are other causes, so the status is read. */
	if (ohci->hcca->done_head && !(ohci->hcca->done_head & 1)) {
		ints = OHCI_INTR_WDH;
	} else {
		ints = readl(&regs->intrstatus) & readl(&regs->intrenable);
		/* The interrupt line is shared: without a cause of its own the handler leaves it to the
		   other devices. */
		if (!ints)
			return;
	}
	ohci->intrstatus |= ints;

	if (ints & OHCI_INTR_WDH) {
		writel(OHCI_INTR_WDH, &regs->intrdisable);
		ohci->intrstatus &= ~OHCI_INTR_WDH;
		usb_ohci_done_list(ohci);
		/* Acknowledged only after the list was worked off, because the controller writes no new
		   done list to the hcca until this bit is cleared. */
		writel(OHCI_INTR_WDH, &regs->intrstatus);
		writel(OHCI_INTR_WDH, &regs->intrenable);
	}
	if (ints & OHCI_INTR_SF) {
		writel(OHCI_INTR_SF, &regs->intrdisable);
		writel(OHCI_INTR_SF, &regs->intrstatus);
		ohci->intrstatus &= ~OHCI_INTR_SF;
		if (ohci->ed_rm_list)
			ohci_rm_eds(ohci);
	}
	writel(OHCI_INTR_MIE, &regs->intrenable);
}

/* The usb_operations of this controller. */

static int sohci_ctrl_handler(struct ohci *ohci, unsigned int ep_addr, int setup_len, void *setup,
			      void *data, int data_len, int cc, usb_irq_handler handler,
			      void *dev_id)
{
	struct ctrl_wait *w = dev_id;

	/* NULL when the waiter gave up: sohci_control_msg broke the link. */
	if (w) {
		w->cc = cc;
		w->last = NULL;
		wake_up(&control_wakeup);
	}
	return 0;
}

static int sohci_int_handler(struct ohci *ohci, unsigned int ep_addr, int setup_len, void *setup,
			     void *data, int data_len, int cc, usb_irq_handler handler,
			     void *dev_id)
{
	int ret = handler(cc_to_status[cc & 0xf], data, dev_id);

	/* Polls again into the same buffer if the driver returned nonzero and the transfer went well.
	   After an error, or when the driver returns 0, the endpoint stays idle. */
	if (ret && cc == 0)
		ohci_trans_req(ohci, ep_addr, 0, NULL, data, 8, handler, dev_id);
	return 0;
}

static struct usb_device *sohci_usb_allocate(struct usb_device *parent)
{
	struct usb_device *usb_dev = kmalloc(sizeof(*usb_dev), GFP_KERNEL);
	struct ohci_device *dev = kmalloc(sizeof(*dev), GFP_KERNEL);

	if (!usb_dev || !dev) {
		if (usb_dev)
			kfree(usb_dev);
		if (dev)
			kfree(dev);
		return NULL;
	}
	memset(usb_dev, 0, sizeof(*usb_dev));
	memset(dev, 0, sizeof(*dev));
	dev->usb = usb_dev;
	usb_dev->hcpriv = dev;
	/* Without a parent, bus and ohci stay NULL and the caller has to set them, as alloc_ohci does. */
	if (parent) {
		usb_dev->bus = parent->bus;
		dev->ohci = ((struct ohci_device *)parent->hcpriv)->ohci;
	}
	return usb_dev;
}

static int sohci_usb_deallocate(struct usb_device *usb_dev)
{
	struct ohci_device *dev = usb_dev->hcpriv;

	if (usb_dev->devnum >= 0)
		usb_ohci_rm_function(dev->ohci, usb_dev->devnum << 8);
	kfree(dev);
	kfree(usb_dev);
	return 0;
}

/* Runs one control transfer and sleeps until it is done or HZ / 10 has passed. The result is a
   value of cc_to_status: 0 for success, 0x80 if no answer came or nothing could be queued. */
static int sohci_control_msg(struct usb_device *usb_dev, unsigned int pipe, void *cmd, void *data,
			     int len)
{
	struct ohci_device *dev = usb_dev->hcpriv;
	struct ohci *ohci = dev->ohci;
	unsigned int key = (usb_pipedevice(pipe) << 8) | (OHCI_EP_CTRL << 5) | usb_pipeendpoint(pipe);
	struct ctrl_wait w = {15, NULL};
	DECLARE_WAITQUEUE(wait, current);
	unsigned long flags;
	long timeout = HZ / 10;
	unsigned char *bounce;

	if (len < 0)
		len = 0;
	/* The controller sees only this request's own buffer, never the
	 * caller's: a request that is given up keeps it until its TDs go. */
	bounce = kmalloc(8 + len, GFP_KERNEL);
	if (!bounce)
		return cc_to_status[15];
	/* The setup packet takes the first 8 bytes and the data follows. Data is copied in for reads
	   too, so bytes a short answer leaves out come back as the caller had them. */
	memcpy(bounce, cmd, 8);
	if (len)
		memcpy(bounce + 8, data, len);

	usb_ohci_add_ep(ohci, key, 0, 0, sohci_ctrl_handler, usb_maxpacket(pipe), usb_pipeslow(pipe));

	/* Interrupts go off before the request is queued, so that its completion cannot slip in
	   between the test of w.cc and going to sleep. */
	save_flags(flags);
	cli();
	add_wait_queue(&control_wakeup, &wait);
	if (ohci_trans_req(ohci, key, 8, bounce, len ? bounce + 8 : NULL, len, NULL, &w) < 0) {
		remove_wait_queue(&control_wakeup, &wait);
		restore_flags(flags);
		kfree(bounce);
		return cc_to_status[15];
	}
	while (w.cc == 15 && timeout > 0) {
		current->state = TASK_UNINTERRUPTIBLE;
		timeout = schedule_timeout(timeout);
	}
	/* Giving up: a later completion must find no waiter, and the buffers
	 * stay with the request. */
	if (w.cc == 15 && w.last) {
		w.last->dev_id = NULL;
		w.last->owned = bounce;
		bounce = NULL;
	}
	remove_wait_queue(&control_wakeup, &wait);
	current->state = TASK_RUNNING;
	restore_flags(flags);
	if (bounce) {
		if (len && (((unsigned char *)cmd)[0] & 0x80))
			memcpy(data, bounce + 8, len);
		kfree(bounce);
	}
	return cc_to_status[w.cc & 0xf];
}

/* Starts polling with up to 8 bytes per report, received in the device's own buffer, which the
   completion handler queues again and again. Each endpoint counts as load 1, whatever its packet
   size. */
static int sohci_request_irq(struct usb_device *usb_dev, unsigned int pipe, usb_irq_handler handler,
			     int period, void *dev_id)
{
	struct ohci_device *dev = usb_dev->hcpriv;
	struct ohci *ohci = dev->ohci;
	unsigned int key = (usb_pipedevice(pipe) << 8) | (usb_pipein(pipe) ? 0x80 : 0) |
			   (OHCI_EP_INT << 5) | usb_pipeendpoint(pipe);

	usb_ohci_add_ep(ohci, key, period, 1, sohci_int_handler, usb_maxpacket(pipe),
			usb_pipeslow(pipe));
	ohci_trans_req(ohci, key, 0, NULL, dev->data, 8, handler, dev_id);
	return 0;
}

static int ohci_operational(struct ohci *ohci)
{
	return (readl(&ohci->regs->control) & 0xc0) == OHCI_USB_OPER;
}

/* Removes the device's endpoints and waits until the controller has let go
 * of them, so that no completion reaches its driver afterwards. */
static int sohci_stop_endpoints(struct usb_device *usb_dev)
{
	struct ohci_device *dev = usb_dev->hcpriv;
	struct ohci *ohci = dev->ohci;
	int tries;

	if (!ohci || usb_dev->devnum < 0)
		return 0;
	if (usb_dev->devnum == ohci->root_hub_funct) {
		ohci_rh_flush(ohci);
		return 0;
	}
	usb_ohci_rm_function(ohci, usb_dev->devnum << 8);
	/* At most five sleeps of 2 ticks. Waiting makes sense only while the controller runs, since a
	   stopped one gives no start-of-frame interrupt. */
	for (tries = 0; ohci->ed_rm_list && tries < 5 && ohci_operational(ohci); tries++)
		sleep_on_timeout(&ohci->rm_wakeup, 2);
	/* The controller is stopped (or stuck): nothing walks the lists. */
	if (ohci->ed_rm_list)
		ohci_rm_eds(ohci);
	return 0;
}

static struct usb_operations sohci_device_operations = {
	sohci_usb_allocate,
	sohci_usb_deallocate,
	sohci_control_msg,
	sohci_request_irq,
	sohci_stop_endpoints,
};

/* Controller set-up. */

static void reset_hc(struct ohci *ohci)
{
	struct ohci_regs *regs = ohci->regs;
	int timeout = 30;
	int smm_timeout = 5;
	unsigned int fminterval;

	/* The firmware still owns the controller: ask for it and wait up to five times a little over a
	   tenth of a second. After that the set-up goes on regardless. */
	if (readl(&regs->control) & OHCI_CTRL_IR) {
		writel(OHCI_OCR, &regs->cmdstatus);
		printk("USB HC TakeOver from SMM\n");
		while (readl(&regs->control) & OHCI_CTRL_IR) {
			if (!smm_timeout--) {
				printk("USB HC TakeOver timed out!\n");
				break;
			}
			current->state = TASK_UNINTERRUPTIBLE;
			schedule_timeout(HZ / 10 + 1);
		}
	}
	writel(OHCI_INTR_MIE, &regs->intrdisable);

	/* Saved first, because the reset puts the register back to its default. */
	fminterval = readl(&regs->fminterval) & 0x3fff;
	writel(OHCI_HCR, &regs->cmdstatus);
	while (readl(&regs->cmdstatus) & OHCI_HCR) {
		if (!--timeout) {
			printk("USB HC reset timed out!\n");
			return;
		}
		udelay(1);
	}
	/* A frame interval of 11999 gives (11999 - 210) * 6 / 7 = 10104 for the upper half, the
	   largest packet that may still start, and 10799, nine tenths, as the start of the periodic
	   work. */
	writel(fminterval | ((unsigned int)(((int)fminterval - 210) * 6 / 7) << 16), &regs->fminterval);
	writel((fminterval * 9) / 10, &regs->periodicstart);
}

static void start_hc(struct ohci *ohci)
{
	struct ohci_regs *regs = ohci->regs;
	struct usb_device *usb_dev;

	/* The reset in found_ohci cleared what alloc_ohci wrote here, so the address is set again. */
	writel(virt_to_bus(ohci->hcca), &regs->hcca);
	writel(0, &regs->control);
	current->state = TASK_UNINTERRUPTIBLE;
	schedule_timeout(HZ / 50);
	writel(0x97, &regs->control);
	writel(0x10000, &regs->roothub.status);
	current->state = TASK_UNINTERRUPTIBLE;
	schedule_timeout(HZ / 20 + 1);
	writel(OHCI_INTR_MIE | OHCI_INTR_WDH, &regs->intrenable);
	writel(OHCI_INTR_MIE | OHCI_INTR_WDH, &regs->intrstatus);

	/* The device made here is the virtual root hub. It sits in slot 0 of the outer record and is
	   enumerated like any other device. */
	usb_dev = sohci_usb_allocate(ohci->ohci_dev->usb);
	if (!usb_dev) {
		printk(KERN_WARNING "usb: out of memory.\n");
		return;
	}
	usb_dev->parent = ohci->ohci_dev->usb;
	usb_connect(usb_dev);
	ohci->ohci_dev->usb->children[0] = usb_dev;
	usb_new_device(usb_dev);
}

static struct ohci *alloc_ohci(void *mem_base)
{
	struct ohci_block *block;
	struct ohci *ohci;
	struct usb_bus *bus;
	struct usb_device *usb;
	int i, maxchild;

	/* Order 1 gives two pages in one piece; hcca, tree and struct ohci all live in this block. */
	block = (struct ohci_block *)__get_free_pages(GFP_KERNEL, 1);
	if (!block)
		return NULL;
	memset(block, 0, sizeof(*block));
	ohci = &block->ohci;
	/* No interrupt yet; release_ohci calls free_irq only from 0 up. */
	ohci->irq = -1;
	ohci->regs = mem_base;
	ohci->hcca = &block->hcca;
	ohci->tree = block->ed;
	writel(virt_to_bus(ohci->hcca), &ohci->regs->hcca);

	/* The interrupt tree: node j of level L links one level down, ED 1
	 * to ED 0. The block is zeroed: loads, list tails and ED 0's link. */
	block->ed[0].info = OHCI_ED_SKIP;
	/* Nodes 32 to 63 are the entry points of the 32 frames, and each level below has half as many.
	   Frame 5 starts at node 37 and goes on through 21, 13, 5, 3, 1 and 0. Node 13 is also reached
	   from frames 13, 21 and 29, so its EDs run every 8 frames. */
	for (i = 1; i < 64; i++) {
		int level = 0, parent;

		while ((2 << level) <= i)
			level++;
		parent = level ? (1 << (level - 1)) + (i % (1 << (level - 1))) : 0;
		block->ed[i].info = OHCI_ED_SKIP;
		block->ed[i].next_ed = virt_to_bus(&block->ed[parent]);
	}
	for (i = 0; i < 32; i++)
		ohci->hcca->int_table[i] = virt_to_bus(&block->ed[32 + i]);
	ohci->ed_isotail = &block->ed[0];
	writel(0, &ohci->regs->ed_controlhead);
	writel(0, &ohci->regs->ed_bulkhead);

	bus = kmalloc(sizeof(*bus), GFP_KERNEL);
	if (!bus)
		goto fail_block;
	memset(bus, 0, sizeof(*bus));
	bus->op = &sohci_device_operations;
	bus->hcpriv = ohci;
	ohci->bus = bus;

	usb = sohci_usb_allocate(NULL);
	if (!usb)
		goto fail_bus;
	usb->bus = bus;
	ohci->ohci_dev = usb->hcpriv;
	ohci->ohci_dev->ohci = ohci;
	maxchild = readl(&ohci->regs->roothub.a) & 0xff;
	/* The record has only so many child slots. */
	usb->maxchild = maxchild > USB_MAXCHILDREN ? USB_MAXCHILDREN : maxchild;
	usb_init_root_hub(usb);
	return ohci;

fail_bus:
	kfree(bus);
fail_block:
	free_pages((unsigned long)block, 1);
	return NULL;
}

/* Takes apart what alloc_ohci built, including struct ohci itself. The interrupt goes first and
   the controller is stopped next, so the EDs can be freed at once without waiting for a start of
   frame. */
static void release_ohci(struct ohci *ohci)
{
	struct usb_device *root = ohci->ohci_dev->usb;
	int i;

	if (ohci->irq >= 0) {
		free_irq(ohci->irq, ohci);
		ohci->irq = -1;
	}
	writel(0xc0, &ohci->regs->control);
	for (i = 0; i < 128; i++)
		usb_ohci_rm_function(ohci, i << 8);
	ohci_rm_eds(ohci);
	for (i = 0; i < root->maxchild; i++)
		usb_disconnect(&root->children[i]);
	ohci_rh_flush(ohci);

	kfree(root->hcpriv);
	kfree(root);
	kfree(ohci->bus);
	/* Before the block is freed, since the regs pointer lies in it. */
	iounmap(ohci->regs);
	/* Stands for the whole block, so hcca has to remain its first member. */
	free_pages((unsigned long)ohci->hcca, 1);
}

static void cleanup_drivers(void)
{
	/* Stops khubd first, so that nothing changes the device tree while the rest is taken down. */
	hub_cleanup();
	usb_mouse_cleanup();
}

/* After a resume the devices under the old root hub are gone as far as the
 * controller knows: they are disconnected, and the virtual root hub starts
 * over at number 0 so that the new root hub is enumerated like the first. */
static void ohci_forget_devices(struct ohci *ohci)
{
	struct usb_device *root = ohci->ohci_dev->usb;
	unsigned long flags;
	int i;

	/* With the controller stopped, ohci_rm_eds can be called directly below. */
	writel(0, &ohci->regs->control);
	ohci_rh_flush(ohci);
	save_flags(flags);
	cli();
	ohci->root_hub_funct = 0;
	restore_flags(flags);
	for (i = 0; i < root->maxchild; i++)
		usb_disconnect(&root->children[i]);
	usb_ohci_rm_function(ohci, 0);
	ohci_rm_eds(ohci);
}

static int ohci_roothub_thread(void *data)
{
	struct ohci *ohci = data;

	printk("ohci_roothub_thread at %p\n", (void *)ohci_roothub_thread);
	exit_mm(current);
	exit_files(current);
	exit_fs(current);
	strcpy(current->comm, "root-hub");

	start_hc(ohci);
	writel(0x10000, &ohci->regs->roothub.status);
	current->state = TASK_UNINTERRUPTIBLE;
	schedule_timeout(HZ / 20 + 1);

	/* Sleeps until a resume or a signal. A resume restarts the bus; a signal ends the loop, and
	   the thread itself then releases the controller and gives back the module's use count. */
	do {
		if (apm_resume) {
			apm_resume = 0;
			/* khubd may be in the middle of a device under the old
			 * root hub: the tree is changed only while it waits. */
			usb_hub_hold();
			ohci_forget_devices(ohci);
			start_hc(ohci);
			usb_hub_release();
			continue;
		}
		roothub_thread_waiting = 1;
		interruptible_sleep_on(&root_hub);
		roothub_thread_waiting = 0;
	} while (!signal_pending(current));

	ohci_del_rh_int_timer(ohci);
	cleanup_drivers();
	release_ohci(ohci);
	root_ohci = NULL;
	MOD_DEC_USE_COUNT;
	printk("ohci_control_thread exiting\n");
	return 0;
}

static int handle_apm_event(apm_event_t event)
{
	switch (event) {
	case APM_SYS_SUSPEND:
	case APM_USER_SUSPEND:
		/* down pairs the events: a second suspend or a resume without a suspend is only logged. */
		if (down) {
			printk(KERN_DEBUG "ohci: received extra suspend event\n");
			break;
		}
		down = 1;
		break;
	case APM_NORMAL_RESUME:
	case APM_CRITICAL_RESUME:
		if (!down) {
			printk(KERN_DEBUG "ohci: received bogus resume event\n");
			break;
		}
		down = 0;
		if (roothub_thread_waiting) {
			apm_resume = 1;
			wake_up(&root_hub);
		}
		break;
	}
	return 0;
}

static int found_ohci(int irq, void *mem_base)
{
	struct ohci *ohci;
	int pid;

	ohci = alloc_ohci(mem_base);
	if (!ohci) {
		/* alloc_ohci does not unmap when it fails; once it has succeeded, release_ohci does it. */
		iounmap(mem_base);
		return -ENOMEM;
	}
	reset_hc(ohci);
	if (request_irq(irq, ohci_interrupt, SA_SHIRQ, "ohci-usb", ohci)) {
		release_ohci(ohci);
		return -EBUSY;
	}
	/* Taken for the thread, which runs module code until it drops the count at its end. */
	MOD_INC_USE_COUNT;
	ohci->irq = irq;
	root_ohci = ohci;
	pid = kernel_thread(ohci_roothub_thread, ohci, CLONE_FS | CLONE_FILES | CLONE_SIGHAND);
	if (pid < 0) {
		MOD_DEC_USE_COUNT;
		root_ohci = NULL;
		release_ohci(ohci);
		return pid;
	}
	return 0;
}

static int start_ohci(struct pci_dev *dev)
{
	unsigned long mem_base = dev->base_address[0];
	void *base;

	/* Bit 0 of the base address marks I/O ports; the registers used here are memory mapped. The
	   low flag bits are masked off before mapping. */
	if (mem_base & PCI_BASE_ADDRESS_SPACE_IO)
		return -ENODEV;
	mem_base &= PCI_BASE_ADDRESS_MEM_MASK;
	base = ioremap_nocache(mem_base, 4096);
	if (!base) {
		printk("Error mapping OHCI memory\n");
		return -EFAULT;
	}
	return found_ohci(dev->irq, base);
}

int init_module(void)
{
	struct pci_dev *dev;
	int retval;

	down = 0;
	apm_resume = 0;
	roothub_thread_waiting = 0;
	control_wakeup = NULL;
	root_hub = NULL;
	usb_core_init();

	dev = pci_find_class(PCI_CLASS_SERIAL_USB_OHCI, NULL);
	if (!dev)
		return -ENODEV;
	retval = start_ohci(dev);
	if (retval < 0)
		return retval;

	usb_mouse_init();
	usb_kbd_init();
	hub_init();
	usb_audio_init();
	apm_register_callback(handle_apm_event);
	return 0;
}

/* Little is left to do here: the thread holds a use count, so the module can go only after the
   thread has released the controller. */
void cleanup_module(void)
{
	apm_unregister_callback(handle_apm_event);
}
