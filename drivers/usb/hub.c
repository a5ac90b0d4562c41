/* USB hub driver and khubd: claims hubs (the virtual root hub too), powers
 * their ports and turns port status changes into connects and disconnects.
 * Status changes come in interrupt context; khubd does the sleeping work. */
#define __NO_VERSION__
#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/list.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/sched.h>

#include "usb.h"

struct usb_hub {
	struct usb_device *dev;
	struct list_head event_list;
	int nports;
};

static LIST_HEAD(hub_event_list);
static struct wait_queue *usb_hub_wait;
static struct wait_queue *khubd_exit_wait;
static int khubd_pid;
static int khubd_running;
static int hub_registered;
/* The device tree below the hubs is khubd's: another thread that must
 * change it (the resume re-establishing the bus) holds khubd between two
 * event runs for as long as it works. */
static int khubd_busy;
static int hub_tree_held;
static struct wait_queue *hub_tree_wait;

static int hub_probe(struct usb_device *dev);
static void hub_disconnect(struct usb_device *dev);

static struct usb_driver hub_driver = {
	"hub",
	hub_probe,
	hub_disconnect,
	{NULL, NULL},
};

static int hub_irq(int status, void *data, void *dev_id)
{
	struct usb_hub *hub = dev_id;
	unsigned long flags;

	if (waitqueue_active(&usb_hub_wait)) {
		save_flags(flags);
		cli();
		if (hub->event_list.next == &hub->event_list) {
			list_add(&hub->event_list, &hub_event_list);
			wake_up(&usb_hub_wait);
		}
		restore_flags(flags);
	}
	return 1;
}

static void usb_hub_configure(struct usb_hub *hub)
{
	struct usb_device *dev = hub->dev;
	/* Bytes a short answer leaves out read as zeros. */
	unsigned char buffer[8] = {0};
	unsigned char status[4] = {0};
	int i, nports;

	usb_set_configuration(dev, dev->config[0].bConfigurationValue);
	if (usb_get_hub_descriptor(dev, buffer, 8))
		return;
	nports = buffer[2];
	/* The record has 8 child slots; more ports are watched but not used. */
	dev->maxchild = nports > USB_MAXCHILDREN ? USB_MAXCHILDREN : nports;
	hub->nports = nports;
	printk("hub: %d-port%s detected\n", nports, nports == 1 ? "" : "s");

	switch (buffer[3] & 3) {
	case 0:
		printk("hub: ganged power switching\n");
		break;
	case 1:
		printk("hub: individual port power switching\n");
		break;
	default:
		printk("hub: unknown reserved power switching mode\n");
		break;
	}
	if (buffer[3] & 4)
		printk("hub: part of a compound device\n");
	else
		printk("hub: standalone hub\n");
	switch ((buffer[3] >> 3) & 3) {
	case 0:
		printk("hub: global over current protection\n");
		break;
	case 1:
		printk("hub: individual port over current protection\n");
		break;
	default:
		printk("hub: no over current protection\n");
		break;
	}
	printk("hub: power on to power good time: %dms\n", buffer[5] * 2);
	printk("hub: hub controller current requirement: %dmA\n", buffer[6]);
	/* An 8-byte read holds the removable bits of ports 1 to 7 only. */
	for (i = 1; i <= nports; i++)
		printk("hub:  port %d is%s removable\n", i,
		       i < 8 && (buffer[7] & (1 << i)) ? " not" : "");

	if (usb_get_hub_status(dev, status))
		return;
	printk("hub: local power source is %s\n", (status[0] & 1) ? "lost (inactive)" : "good");
	printk("hub: %sover current condition exists\n", (status[0] & 2) ? "" : "no ");

	printk("enabling power on all ports\n");
	for (i = 0; i < nports; i++)
		usb_set_port_feature(dev, i + 1, USB_PORT_FEAT_POWER);
}

static int hub_probe(struct usb_device *dev)
{
	struct usb_interface_descriptor *interface = usb_sole_interrupt_in(dev);
	struct usb_endpoint_descriptor *endpoint;
	struct usb_hub *hub;

	if (!interface || interface->bInterfaceClass != 9 ||
	    (interface->bInterfaceSubClass != 0 && interface->bInterfaceSubClass != 1))
		return -1;
	endpoint = &interface->endpoint[0];

	printk("USB hub found\n");
	hub = kmalloc(sizeof(*hub), GFP_KERNEL);
	if (!hub) {
		printk("couldn't kmalloc hub struct\n");
		return -1;
	}
	memset(hub, 0, sizeof(*hub));
	dev->private = hub;
	INIT_LIST_HEAD(&hub->event_list);
	hub->dev = dev;

	usb_hub_configure(hub);
	usb_request_irq(dev, usb_rcvctrlpipe(dev, endpoint->bEndpointAddress), hub_irq,
			endpoint->bInterval, hub);
	wake_up(&usb_hub_wait);
	return 0;
}

static void hub_disconnect(struct usb_device *dev)
{
	struct usb_hub *hub = dev->private;
	unsigned long flags;

	save_flags(flags);
	cli();
	if (hub->event_list.next != &hub->event_list)
		list_del(&hub->event_list);
	INIT_LIST_HEAD(&hub->event_list);
	restore_flags(flags);
	dev->private = NULL;
	kfree(hub);
}

static void usb_hub_port_connect_change(struct usb_device *hub, int port)
{
	struct usb_device *usb;
	unsigned char buf[4] = {0};
	unsigned short portstatus;

	usb_disconnect(&hub->children[port]);
	usb_set_port_feature(hub, port + 1, USB_PORT_FEAT_RESET);
	current->state = TASK_UNINTERRUPTIBLE;
	schedule_timeout(HZ / 20 + 1);

	if (usb_get_port_status(hub, port + 1, buf)) {
		printk("get_port_status failed\n");
		return;
	}
	portstatus = buf[0] | (buf[1] << 8);
	if (!(portstatus & 1) && !(portstatus & 2))
		return;

	usb = hub->bus->op->allocate(hub);
	if (!usb) {
		printk("couldn't allocate usb_device\n");
		return;
	}
	usb_connect(usb);
	usb->slow = (portstatus & (1 << 9)) ? 1 : 0;
	usb->parent = hub;
	hub->children[port] = usb;
	usb_new_device(usb);
	/* A device that ended without a number of its own still answers at the
	 * default address, where it would take the place of the next device
	 * being set up anywhere on the bus: switch its port off. It stays in its
	 * slot until it is unplugged. */
	if (usb->devnum <= 0)
		usb_clear_port_feature(hub, port + 1, USB_PORT_FEAT_ENABLE);
}

static void usb_hub_events(void)
{
	unsigned long flags;
	unsigned char buf[4];
	unsigned short portchange;
	struct list_head *tmp;
	struct usb_device *dev;
	struct usb_hub *hub;
	int i;

	for (;;) {
		save_flags(flags);
		cli();
		if (list_empty(&hub_event_list)) {
			restore_flags(flags);
			break;
		}
		tmp = hub_event_list.next;
		hub = list_entry(tmp, struct usb_hub, event_list);
		dev = hub->dev;
		list_del(tmp);
		INIT_LIST_HEAD(tmp);
		restore_flags(flags);

		for (i = 0; i < hub->nports; i++) {
			memset(buf, 0, sizeof(buf));
			if (usb_get_port_status(dev, i + 1, buf)) {
				printk("get_port_status failed\n");
				continue;
			}
			portchange = buf[2] | (buf[3] << 8);

			if (portchange & 1) {
				printk("hub: port %d connection change\n", i + 1);
				usb_clear_port_feature(dev, i + 1, USB_PORT_FEAT_C_CONNECTION);
				if (i < USB_MAXCHILDREN)
					usb_hub_port_connect_change(dev, i);
				else
					printk(KERN_WARNING
					       "hub: port %d has no child slot, connect ignored\n",
					       i + 1);
			}
			if (portchange & 2) {
				printk("hub: port %d enable change\n", i + 1);
				usb_clear_port_feature(dev, i + 1, USB_PORT_FEAT_C_ENABLE);
			}
			if (portchange & 4)
				printk("hub: port %d suspend change\n", i + 1);
			if (portchange & 8)
				printk("hub: port %d over-current change\n", i + 1);
			if (portchange & 16) {
				printk("hub: port %d reset change\n", i + 1);
				usb_clear_port_feature(dev, i + 1, USB_PORT_FEAT_C_RESET);
			}
		}
	}
}

static int usb_hub_thread(void *__hub)
{
	printk("usb_hub_thread at %p\n", (void *)usb_hub_thread);
	exit_mm(current);
	exit_files(current);
	exit_fs(current);
	strcpy(current->comm, "khubd");

	do {
		interruptible_sleep_on(&usb_hub_wait);
		while (hub_tree_held)
			sleep_on_timeout(&hub_tree_wait, HZ / 10);
		khubd_busy = 1;
		usb_hub_events();
		khubd_busy = 0;
		wake_up(&hub_tree_wait);
	} while (!signal_pending(current));

	printk("usb_hub_thread exiting\n");
	khubd_running = 0;
	wake_up(&khubd_exit_wait);
	return 0;
}

int hub_init(void)
{
	int pid;

	INIT_LIST_HEAD(&hub_event_list);
	usb_hub_wait = NULL;
	khubd_exit_wait = NULL;
	khubd_pid = 0;
	khubd_busy = 0;
	hub_tree_held = 0;
	hub_tree_wait = NULL;
	usb_register(&hub_driver);
	hub_registered = 1;
	khubd_running = 1;
	pid = kernel_thread(usb_hub_thread, NULL, CLONE_FS | CLONE_FILES | CLONE_SIGHAND);
	if (pid < 0) {
		khubd_running = 0;
		usb_deregister(&hub_driver);
		hub_registered = 0;
		return 0;
	}
	khubd_pid = pid;
	return 0;
}

/* Waits until khubd is between event runs (a run in progress may be in the
 * middle of a device it set up) and keeps it there. */
void usb_hub_hold(void)
{
	hub_tree_held = 1;
	while (khubd_busy)
		sleep_on_timeout(&hub_tree_wait, HZ / 10);
}

void usb_hub_release(void)
{
	hub_tree_held = 0;
	wake_up(&hub_tree_wait);
}

void hub_cleanup(void)
{
	if (khubd_pid) {
		kill_proc(khubd_pid, SIGINT, 1);
		/* khubd may be in the middle of a request to a device that is
		 * about to go: let it finish before anything is torn down. */
		while (khubd_running)
			sleep_on_timeout(&khubd_exit_wait, HZ / 10);
		khubd_pid = 0;
	}
	if (hub_registered) {
		usb_deregister(&hub_driver);
		hub_registered = 0;
	}
}
