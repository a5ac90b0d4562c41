/* Reaches the running controller's virtual root hub and ED tree for tests:
 * raw control requests to the root hub and endpoints added through its
 * add-endpoint request. */
#include <linux22/kernel.h>
#include <linux22/mm.h>

#include "../ohci.h"
#include "rh_harness.h"

/* Gives tests access to the running controller through the global root_ohci: control requests to
   its virtual root hub, and adding, finding and removing endpoints. Without a controller the entry
   points return -1. */
static struct usb_device *rh_device(void)
{
	if (!root_ohci || !root_ohci->ohci_dev || !root_ohci->ohci_dev->usb)
		return NULL;
	return root_ohci->ohci_dev->usb->children[0];
}

int rh_request(int requesttype, int request, int value, int index, int length, void *data, int len)
{
	struct usb_device *dev = rh_device();
	struct usb_setup_packet setup;
	unsigned int pipe;

	if (!dev)
		return -1;
	setup.requesttype = requesttype;
	setup.request = request;
	setup.value = value;
	setup.index = index;
	setup.length = length;
	/* Control type in the top two bits, device number from bit 8, and direction in bit 7, copied
	   from bit 7 of the request type. */
	pipe = (2U << 30) | ((unsigned int)dev->devnum << 8) | ((requesttype & 0x80) ? 0x80 : 0);
	return dev->bus->op->control_msg(dev, pipe, &setup, data, len);
}

static int rh_test_handler(struct ohci *ohci, unsigned int ep_addr, int setup_len, void *setup,
			   void *data, int data_len, int cc, usb_irq_handler handler, void *dev_id)
{
	return 0;
}

int rh_add_int_ep(int devnum, int ep, int interval)
{
	unsigned char d[32];
	/* Must match the key built in rh_tree_node_of and rh_remove_ep, or they miss the endpoint.
	   Device 2, endpoint 1 gives 0x2a1. */
	unsigned int key = (devnum << 8) | 0x80 | (1 << 5) | ep;
	ohci_ed_handler h = rh_test_handler;
	/* With 8-byte pointers at is 12, and the request is 17 of the 32 bytes long. */
	int at = 4 + (int)sizeof(h);

	memset(d, 0, sizeof(d));
	d[0] = key;
	d[1] = key >> 8;
	memcpy(d + 4, &h, sizeof(h));
	d[at] = interval;
	d[at + 1] = 1;
	d[at + 2] = 8;
	return rh_request(0x42, 0x20, 0, 0, at + 5, d, at + 5);
}

int rh_tree_node_of(int devnum, int ep)
{
	unsigned int key = (devnum << 8) | 0x80 | (1 << 5) | ep;
	int node;

	if (!root_ohci)
		return -1;
	/* Starts at 1 because 0 means not found. */
	for (node = 1; node < 64; node++) {
		__u32 next = root_ohci->tree[node].next_ed;
		/* Walk the endpoint EDs hung after this node. */
		while (next) {
			unsigned long first = virt_to_bus(&root_ohci->tree[0]);
			struct ohci_ed *ed;

			/* Reaching another tree node ends this node's own chain; endpoints beyond it belong to
			   that node. */
			if (next >= first && next < first + 64 * sizeof(struct ohci_hw_ed))
				break;
			ed = bus_to_virt(next);
			if (ed->ep_addr == key)
				return node;
			next = ed->hw.next_ed;
		}
	}
	return 0;
}

int rh_remove_ep(int devnum, int ep)
{
	struct ohci_ed *ed;

	if (!root_ohci)
		return -1;
	ed = ohci_find_ep(root_ohci, (devnum << 8) | 0x80 | (1 << 5) | ep);
	return ed ? usb_ohci_rm_ep(root_ohci, ed) : 0;
}

int rh_status_bitmap(unsigned char *buf)
{
	return root_ohci ? root_hub_send_irq(root_ohci, buf) : -1;
}
