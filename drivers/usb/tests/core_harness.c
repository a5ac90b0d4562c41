/* Drives the USB core directly for unit tests and the parser's fuzz
 * target: device records on a bus whose operations need no controller. */
#include <linux22/kernel.h>
#include <linux22/mm.h>

#include "../usb.h"
#include "core_harness.h"

/* Runs USB core code on device records built here, with bus operations that answer nothing and
   allocate plain zeroed memory. harness_parse and harness_probe_order use a record without a bus,
   while harness_connect builds a bus and root hub on which the core hands out numbers. Records
   come from harness_allocate and are freed before the entry point returns, so a test can check for
   leftovers. The probe callbacks share one static buffer, which harness_probe_order returns. */
static struct usb_device *harness_allocate(struct usb_device *parent)
{
	struct usb_device *dev = kmalloc(sizeof(*dev), GFP_KERNEL);

	if (dev) {
		memset(dev, 0, sizeof(*dev));
		if (parent)
			dev->bus = parent->bus;
	}
	return dev;
}

static int harness_deallocate(struct usb_device *dev)
{
	kfree(dev);
	return 0;
}

static int harness_control_msg(struct usb_device *dev, unsigned int pipe, void *setup, void *data,
			       int len)
{
	return 0x04; /* nobody answers */
}

static int harness_request_irq(struct usb_device *dev, unsigned int pipe, usb_irq_handler handler,
			       int period, void *dev_id)
{
	return 0;
}

static struct usb_operations harness_ops = {
	harness_allocate, harness_deallocate, harness_control_msg, harness_request_irq, NULL,
};

int harness_parse(const unsigned char *data, int size, int nconfigs)
{
	struct usb_device *dev = harness_allocate(NULL);
	unsigned char *copy;
	int result;

	if (!dev)
		return -2;
	/* The parser works on a buffer of exactly this size, as read. */
	copy = kmalloc(size > 0 ? size : 1, GFP_KERNEL);
	if (!copy) {
		kfree(dev);
		return -2;
	}
	/* An empty vector's data() may be null, so size 0 copies nothing; the one-byte allocation
	   still gives the parser a real pointer. */
	if (size > 0)
		memcpy(copy, data, size);
	dev->descriptor.bNumConfigurations = nconfigs;
	result = usb_parse_configuration(dev, copy, size);
	/* Dump and destroy also follow a failed parse, so whatever was built before the error is freed
	   too. */
	usb_show_device(dev);
	usb_destroy_configuration(dev);
	kfree(copy);
	kfree(dev);
	return result;
}

int harness_connect(int count, int *numbers, int *devnums, int disconnect_at)
{
	struct usb_bus bus;
	struct usb_device *root;
	struct usb_device *devs[130];
	int i;

	/* One more slot is taken when a device is disconnected and replaced. */
	if (count < 0 || count >= 130)
		return -1;
	root = harness_allocate(NULL);
	if (!root)
		return -1;
	memset(&bus, 0, sizeof(bus));
	bus.op = &harness_ops;
	root->bus = &bus;
	usb_init_root_hub(root);
	for (i = 0; i < count; i++) {
		devs[i] = harness_allocate(root);
		numbers[i] = usb_connect(devs[i]);
		devnums[i] = devs[i]->devnum;
	}
	/* With count 10 and disconnect_at 4, the replacement goes to index 10, so both result arrays
	   need count + 1 entries. Raising count lets the loop below free it. */
	if (disconnect_at >= 0 && disconnect_at < count) {
		usb_disconnect(&devs[disconnect_at]);
		devs[count] = harness_allocate(root);
		numbers[count] = usb_connect(devs[count]);
		devnums[count] = devs[count]->devnum;
		count++;
	}
	for (i = 0; i < count; i++)
		if (devs[i])
			kfree(devs[i]);
	kfree(root);
	return bus.devmap[0] == 0xffffffffU && bus.devmap[3] == 0xffffffffU;
}

static char probe_order[64];

static int probe_note(struct usb_device *dev, char letter)
{
	size_t n = strlen(probe_order);

	/* Leaves room for the letter and its terminator: at most 63 letters fit, further ones are
	   dropped. */
	if (n + 1 < sizeof(probe_order)) {
		probe_order[n] = letter;
		probe_order[n + 1] = 0;
	}
	/* Declining makes the core go on to the next driver, so one device shows the whole order. */
	return -1;
}

static int probe_m(struct usb_device *dev) { return probe_note(dev, 'm'); }
static int probe_k(struct usb_device *dev) { return probe_note(dev, 'k'); }
static int probe_h(struct usb_device *dev) { return probe_note(dev, 'h'); }
static int probe_a(struct usb_device *dev) { return probe_note(dev, 'a'); }
static void disconnect_none(struct usb_device *dev) {}

const char *harness_probe_order(void)
{
	static struct usb_driver drivers[4] = {
		{"mouse", probe_m, disconnect_none, {NULL, NULL}},
		{"keyboard", probe_k, disconnect_none, {NULL, NULL}},
		{"hub", probe_h, disconnect_none, {NULL, NULL}},
		{"audio", probe_a, disconnect_none, {NULL, NULL}},
	};
	struct usb_device *dev = harness_allocate(NULL);
	int i;

	probe_order[0] = 0;
	usb_core_init();
	for (i = 0; i < 4; i++)
		usb_register(&drivers[i]);
	if (dev) {
		usb_device_descriptor(dev);
		kfree(dev);
	}
	/* The records are static and are registered again by the next call, so they must leave the
	   core's list first. */
	for (i = 0; i < 4; i++)
		usb_deregister(&drivers[i]);
	return probe_order;
}
