/* USB core: driver registry, device numbers, enumeration, configuration
 * reading and parsing, the standard, hub and HID control requests, and the
 * descriptor dumps. Reaches the hardware only through usb_operations. */
#define __NO_VERSION__
#include <linux22/kernel.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/sched.h>

#include "usb.h"

/* The registered drivers, linked through the driver_list inside each struct usb_driver. The list
   owns none of them, so a driver must stay in memory until usb_deregister() takes it out. */
static LIST_HEAD(usb_driver_list);

/* A fresh start of the module begins with no drivers. */
void usb_core_init(void)
{
	/* Only resets the head: drivers still linked are forgotten, not freed, so this has to run
	   before the first usb_register(). */
	INIT_LIST_HEAD(&usb_driver_list);
}

int usb_register(struct usb_driver *new_driver)
{
	/* Adds at the head, so the driver registered last is the first to be offered a new device. */
	list_add(&new_driver->driver_list, &usb_driver_list);
	return 0;
}

void usb_deregister(struct usb_driver *driver)
{
	list_del(&driver->driver_list);
}

/* Offers a configured device to the drivers in list order; the first whose probe returns 0 gets
   it, and the others are not asked. dev->driver is set only after that probe has returned, so the
   probe itself cannot rely on it. A device that nobody wants is dumped to the log and stays
   without a driver. */
void usb_device_descriptor(struct usb_device *dev)
{
	struct list_head *tmp;

	for (tmp = usb_driver_list.next; tmp != &usb_driver_list; tmp = tmp->next) {
		struct usb_driver *driver = list_entry(tmp, struct usb_driver, driver_list);

		if (driver->probe(dev) == 0) {
			dev->driver = driver;
			return;
		}
	}
	printk("Unknown new USB device:\n");
	usb_show_device(dev);
}

void usb_init_root_hub(struct usb_device *dev)
{
	/* A number below 1 belongs to no bit of the bus map; usb_disconnect() skips the map for it
	   until usb_connect() assigns a real one. */
	dev->devnum = -1;
	dev->slow = 0;
}

static int usb_devmap_test(struct usb_bus *bus, int n)
{
	/* The map holds one bit per device number in 32-bit words: number 33 is bit 1 of word 1. */
	return (bus->devmap[n / 32] >> (n % 32)) & 1;
}

static void usb_devmap_clear(struct usb_bus *bus, int n)
{
	bus->devmap[n / 32] &= ~(1U << (n % 32));
}

/* Gives the device the lowest free number of its bus. The search starts at 1 because 0 is the
   address at which a new device answers. With 1 and 2 taken it sets bit 3 and returns 3; on a full
   bus it returns USB_MAXDEVICES and leaves dev->devnum as it was. */
int usb_connect(struct usb_device *dev)
{
	struct usb_bus *bus = dev->bus;
	int devnum;

	/* The smallest packet size of endpoint 0, which holds until the first 8 bytes of the real
	   descriptor have been read. */
	dev->descriptor.bMaxPacketSize0 = 8;
	for (devnum = 1; devnum < USB_MAXDEVICES; devnum++)
		if (!usb_devmap_test(bus, devnum))
			break;
	/* A full bus hands out no number: the map has no bit 128 to set. */
	if (devnum < USB_MAXDEVICES) {
		bus->devmap[devnum / 32] |= 1U << (devnum % 32);
		dev->devnum = devnum;
	}
	return devnum;
}

/* Takes down a device and everything behind it, and clears the caller's pointer before anything
   else, so a second call through the same pointer does nothing. The order matters: transfers stop
   before the driver lets go, the children go while their parent still exists, and the
   configuration is freed before the device itself. */
void usb_disconnect(struct usb_device **pdev)
{
	struct usb_device *dev = *pdev;
	int i;

	if (!dev)
		return;
	*pdev = NULL;

	printk("USB disconnect on device %d\n", dev->devnum);

	/* Nothing may complete into the driver's records once it has let go. */
	if (dev->bus->op->stop_endpoints)
		dev->bus->op->stop_endpoints(dev);
	/* The driver is empty for a device that failed enumeration or that no driver claimed. */
	if (dev->driver)
		dev->driver->disconnect(dev);

	for (i = 0; i < USB_MAXCHILDREN; i++)
		usb_disconnect(&dev->children[i]);

	/* A device that gave up during enumeration has number 0 here; its bit was cleared then and may
	   belong to another device by now. */
	if (dev->devnum > 0 && dev->devnum < USB_MAXDEVICES)
		usb_devmap_clear(dev->bus, dev->devnum);

	usb_destroy_configuration(dev);
	dev->bus->op->deallocate(dev);
}

/* Control requests. */

static int usb_control(struct usb_device *dev, unsigned int pipe, int requesttype, int request,
		       int value, int index, void *data, int length)
{
	/* Every request of this file is built here and handed to the bus driver. The same length goes
	   into the setup packet and to the transfer, so data must have room for that many bytes;
	   callers take a result of 0 as success. */
	struct usb_setup_packet setup;

	setup.requesttype = requesttype;
	setup.request = request;
	setup.value = value;
	setup.index = index;
	setup.length = length;
	return dev->bus->op->control_msg(dev, pipe, &setup, data, length);
}

int usb_set_address(struct usb_device *dev)
{
	/* The device still answers at number 0 with an 8-byte endpoint 0. */
	unsigned int pipe = (2U << 30) | ((unsigned int)dev->slow << 26);

	/* The new number travels as the request's value, while the pipe's device field stays 0. The
	   pipe is therefore built by hand, with only the control type and the speed bit set. */
	return usb_control(dev, pipe, 0x00, USB_REQ_SET_ADDRESS, dev->devnum, 0, NULL, 0);
}

int usb_get_descriptor(struct usb_device *dev, unsigned char type, unsigned char index, void *buf,
		       int size)
{
	/* The value carries the type in its high byte and the index in the low one: the second
	   configuration, type 2 and index 1, is asked for as 0x0201. */
	return usb_control(dev, usb_rcvctrlpipe(dev, 0), 0x80, USB_REQ_GET_DESCRIPTOR,
			   (type << 8) + index, 0, buf, size);
}

int usb_get_device_descriptor(struct usb_device *dev)
{
	return usb_get_descriptor(dev, USB_DT_DEVICE, 0, &dev->descriptor,
				  sizeof(dev->descriptor));
}

int usb_get_hub_descriptor(struct usb_device *dev, void *data, int size)
{
	/* Request type 0xA0 makes this a class request, so it asks for the hub descriptor, unlike the
	   0x80 of the standard descriptors. */
	return usb_control(dev, usb_rcvctrlpipe(dev, 0), 0xA0, USB_REQ_GET_DESCRIPTOR,
			   USB_DT_HUB << 8, 0, data, size);
}

int usb_clear_port_feature(struct usb_device *dev, int port, int feature)
{
	return usb_control(dev, usb_sndctrlpipe(dev, 0), 0x23, USB_REQ_CLEAR_FEATURE, feature,
			   port, NULL, 0);
}

int usb_set_port_feature(struct usb_device *dev, int port, int feature)
{
	return usb_control(dev, usb_sndctrlpipe(dev, 0), 0x23, USB_REQ_SET_FEATURE, feature, port,
			   NULL, 0);
}

int usb_get_hub_status(struct usb_device *dev, void *data)
{
	/* Four bytes are written to data; the port version below needs the same room. */
	return usb_control(dev, usb_rcvctrlpipe(dev, 0), 0xA0, USB_REQ_GET_STATUS, 0, 0, data, 4);
}

int usb_get_port_status(struct usb_device *dev, int port, void *data)
{
	return usb_control(dev, usb_rcvctrlpipe(dev, 0), 0xA3, USB_REQ_GET_STATUS, 0, port, data,
			   4);
}

int usb_set_configuration(struct usb_device *dev, int configuration)
{
	/* Any failure status of the transfer becomes -1, so the caller cannot see the cause; the HID
	   requests below do the same. */
	if (usb_control(dev, usb_sndctrlpipe(dev, 0), 0x00, USB_REQ_SET_CONFIGURATION,
			configuration, 0, NULL, 0))
		return -1;
	return 0;
}

int usb_get_protocol(struct usb_device *dev)
{
	unsigned char type;

	if (usb_control(dev, usb_rcvctrlpipe(dev, 0), 0xA1, USB_REQ_GET_PROTOCOL, 0, 1, &type, 1))
		return -1;
	/* The range 0 to 255 keeps a valid answer apart from the -1 of a failure. */
	return type;
}

int usb_set_protocol(struct usb_device *dev, int protocol)
{
	if (usb_control(dev, usb_sndctrlpipe(dev, 0), 0x21, USB_REQ_SET_PROTOCOL, protocol, 1,
			NULL, 0))
		return -1;
	return 0;
}

int usb_set_idle(struct usb_device *dev, int duration, int report_id)
{
	/* The duration is the high byte, in the 4 ms units of the HID standard, and the report number
	   the low one: duration 4 for report 0 is sent as 0x0400 and means 16 ms. */
	if (usb_control(dev, usb_sndctrlpipe(dev, 0), 0x21, USB_REQ_SET_IDLE,
			(duration << 8) | report_id, 1, NULL, 0))
		return -1;
	return 0;
}

int usb_get_report(struct usb_device *dev)
{
	unsigned char buf[3];

	if (usb_control(dev, usb_rcvctrlpipe(dev, 0), 0xA1, USB_REQ_GET_REPORT, 0x0100, 1, buf, 3))
		return -1;
	/* Three bytes are fetched, but only the first is handed back. */
	return buf[0];
}

int usb_request_irq(struct usb_device *dev, unsigned int pipe, usb_irq_handler handler,
		    int period, void *dev_id)
{
	return dev->bus->op->request_irq(dev, pipe, handler, period, dev_id);
}

/* Configuration parsing. */

/* Finds the next descriptor of the wanted type and minimum length; yields
 * the bytes skipped before it, or -1. */
static int usb_expect_descriptor(unsigned char *ptr, int len, unsigned char desctype,
				 unsigned char descindex)
{
	int parsed = 0;
	int n_len;

	/* Stops once fewer bytes remain than the wanted descriptor needs, so a missing descriptor ends
	   in -1 and not in a read past the data. */
	while (len >= descindex) {
		n_len = ptr[0];
		/* A length below 2 cannot even hold the length and type bytes, and a length of 0 would
		   keep the loop on the same spot for good; one beyond len would run out of the buffer. */
		if (n_len < 2 || n_len > len) {
			printk("Short descriptor.\n");
			return -1;
		}
		if (ptr[1] == desctype) {
			/* Too long is accepted, since the caller copies only the part it knows, while a
			   descriptor of the right type that is too short falls through and is skipped. For a
			   mouse the 9-byte descriptor 0x21 is skipped in the search for the 7-byte endpoint,
			   and the result is 9. */
			if (n_len > descindex)
				printk("bug: oversized descriptor.\n");
			if (n_len >= descindex) {
				printk("Found %02X:%02X\n", desctype, n_len);
				return parsed;
			}
		}
		printk("Expected descriptor %02X/%02X, got %02X/%02X - skipping\n", desctype,
		       descindex, ptr[1], n_len);
		for (int i = 0; i < n_len; i++)
			printk("   %d %02x\n", i, ptr[i]);
		ptr += n_len;
		parsed += n_len;
		len -= n_len;
	}
	return -1;
}

/* Accepts a descriptor of the given type that lies wholly in the data;
 * yields its length, 0 for another type, -1 when it is cut short. */
static int usb_check_descriptor(unsigned char *ptr, int len, unsigned char desctype)
{
	/* Running out of data lands here too. The message can therefore follow the last endpoint of a
	   sound configuration; the callers' loops just end on it. */
	if (len < 2 || ptr[0] < 2 || ptr[0] > len) {
		printk("Short descriptor.\n");
		return -1;
	}
	return ptr[1] == desctype ? ptr[0] : 0;
}

/* Finds the next descriptor of the type, copies it into rec by its own
 * length (at most size bytes) and passes over it; yields the bytes consumed
 * with those skipped before it, or -1. */
static int usb_take_descriptor(unsigned char **ptr, int *len, unsigned char desctype, int size,
			       void *rec)
{
	int skipped = usb_expect_descriptor(*ptr, *len, desctype, size);
	int n;

	if (skipped < 0)
		return -1;
	*ptr += skipped;
	n = (*ptr)[0];
	/* The copy stops at size, so an oversized descriptor cannot overwrite the record beyond it,
	   while ptr passes over the descriptor's full length. */
	memcpy(rec, *ptr, n < size ? n : size);
	*ptr += n;
	*len -= skipped + n;
	return skipped + n;
}

/* Fills one endpoint record and hands the class-specific descriptors that directly follow it to
   the audio code. Returns the bytes used, skipped ones included: a 9-byte descriptor before a
   7-byte endpoint gives 16. The caller's own ptr and len are not changed, so it has to advance by
   the result. */
static int usb_parse_endpoint(struct usb_endpoint_descriptor *endpoint, unsigned char *ptr, int len)
{
	int parsed = usb_take_descriptor(&ptr, &len, USB_DT_ENDPOINT, USB_ENDPOINT_DESC_SIZE, endpoint);
	int n;

	if (parsed < 0)
		return parsed;
	while ((n = usb_check_descriptor(ptr, len, USB_DT_CS_ENDPOINT)) > 0) {
		usb_audio_endpoint(endpoint, ptr);
		parsed += n;
		len -= n;
		ptr += n;
	}
	return parsed;
}

static int usb_parse_interface(struct usb_interface_descriptor *interface, unsigned char *ptr,
			       int len)
{
	int i, n;
	int parsed = usb_take_descriptor(&ptr, &len, USB_DT_INTERFACE, USB_INTERFACE_DESC_SIZE,
					 interface);

	if (parsed < 0)
		return parsed;
	/* Class-specific descriptors must be taken before the endpoints; left in place, the endpoint
	   search would skip them and the audio code would not see them. */
	while ((n = usb_check_descriptor(ptr, len, USB_DT_CS_INTERFACE)) > 0) {
		usb_audio_interface(interface, ptr);
		parsed += n;
		len -= n;
		ptr += n;
	}

	/* The count comes from the device and sizes the allocation and the loop below, so it is
	   bounded first. */
	if (interface->bNumEndpoints > USB_MAXENDPOINTS) {
		printk(KERN_WARNING "usb: too many endpoints.\n");
		return -1;
	}
	interface->endpoint = kmalloc(interface->bNumEndpoints * sizeof(struct usb_endpoint_descriptor),
				      GFP_KERNEL);
	if (!interface->endpoint) {
		printk(KERN_WARNING "usb: out of memory.\n");
		return -1;
	}
	/* Zeroed so that a parse that ends early leaves empty records, not old memory contents, for
	   whoever walks them. */
	memset(interface->endpoint, 0,
	       interface->bNumEndpoints * sizeof(struct usb_endpoint_descriptor));

	for (i = 0; i < interface->bNumEndpoints; i++) {
		int retval = usb_parse_endpoint(interface->endpoint + i, ptr, len);

		if (retval < 0)
			return retval;
		ptr += retval;
		len -= retval;
		parsed += retval;
	}
	return parsed;
}

static int usb_parse_config(struct usb_config_descriptor *config, unsigned char *ptr, int len)
{
	int i;
	int parsed = usb_take_descriptor(&ptr, &len, USB_DT_CONFIG, USB_CONFIG_DESC_SIZE, config);

	if (parsed < 0)
		return parsed;

	if (config->bNumInterfaces > USB_MAXINTERFACES) {
		printk(KERN_WARNING "usb: too many interfaces.\n");
		return -1;
	}
	config->interface = kmalloc(config->bNumInterfaces * sizeof(struct usb_interface_descriptor),
				    GFP_KERNEL);
	if (!config->interface) {
		printk(KERN_WARNING "usb: out of memory.\n");
		return -1;
	}
	/* The NULL endpoint pointers this leaves mark the interfaces not reached; the dump and
	   usb_destroy_configuration() both test for them. */
	memset(config->interface, 0, config->bNumInterfaces * sizeof(struct usb_interface_descriptor));

	for (i = 0; i < config->bNumInterfaces; i++) {
		int retval = usb_parse_interface(config->interface + i, ptr, len);

		/* An interface that cannot be parsed ends the loop but not the configuration: the bytes
		   used so far are returned, and the interfaces already parsed stay usable. */
		if (retval < 0)
			return parsed;
		ptr += retval;
		len -= retval;
		parsed += retval;
	}
	return parsed;
}

/* Walks the configurations laid end to end in the buffer, each starting where the one before
   stopped, and builds the tree of configurations, interfaces and endpoints. On failure the partly
   built tree stays in dev->config; usb_destroy_configuration() frees it when the device is
   disconnected. */
int usb_parse_configuration(struct usb_device *dev, void *__buf, int bytes)
{
	int i;
	unsigned char *ptr = __buf;

	if (dev->descriptor.bNumConfigurations > USB_MAXCONFIG) {
		printk(KERN_WARNING "usb: too many configurations.\n");
		return -1;
	}
	dev->config = kmalloc(dev->descriptor.bNumConfigurations * sizeof(struct usb_config_descriptor),
			      GFP_KERNEL);
	if (!dev->config) {
		printk(KERN_WARNING "usb: out of memory.\n");
		return -1;
	}
	memset(dev->config, 0,
	       dev->descriptor.bNumConfigurations * sizeof(struct usb_config_descriptor));

	for (i = 0; i < dev->descriptor.bNumConfigurations; i++) {
		int retval = usb_parse_config(dev->config + i, ptr, bytes);

		if (retval < 0)
			return retval;
		ptr += retval;
		bytes -= retval;
	}
	return 0;
}

/* Frees the tree from the leaves up. Records are filled in order from zeroed memory, so the first
   NULL pointer marks the end of what was allocated on that level. It may be called without a
   configuration, and the cleared dev->config makes a second call harmless. */
void usb_destroy_configuration(struct usb_device *dev)
{
	int c, i;
	struct usb_config_descriptor *cf;
	struct usb_interface_descriptor *ifp;

	if (!dev->config)
		return;
	for (c = 0; c < dev->descriptor.bNumConfigurations; c++) {
		cf = &dev->config[c];
		if (!cf->interface)
			break;
		for (i = 0; i < cf->bNumInterfaces; i++) {
			ifp = &cf->interface[i];
			if (!ifp->endpoint)
				break;
			kfree(ifp->endpoint);
		}
		kfree(cf->interface);
	}
	kfree(dev->config);
	dev->config = NULL;
}

/* Reads all configurations one after another into a single buffer, then has them parsed together.
   Each is asked for twice: first its 8-byte header for the total length, then the whole. The
   parser copies what it keeps, so the buffer is freed on every path. */
int usb_get_configuration(struct usb_device *dev)
{
	unsigned int cfgno;
	unsigned char *buffer;
	unsigned char *bufptr;
	int bufsize = USB_CONFIG_BUFFER;
	int result = -1;

	buffer = kmalloc(USB_CONFIG_BUFFER, GFP_KERNEL);
	if (!buffer) {
		printk(KERN_WARNING "usb: out of memory.\n");
		return -1;
	}
	/* A device that answers short leaves the rest as zeros, not as
	 * whatever the memory held before. */
	memset(buffer, 0, USB_CONFIG_BUFFER);
	bufptr = buffer;
	for (cfgno = 0; cfgno < dev->descriptor.bNumConfigurations; cfgno++) {
		unsigned int size;

		/* Too little room left for even the header: read no further. */
		if (bufsize < 8)
			break;
		if (usb_get_descriptor(dev, USB_DT_CONFIG, cfgno, bufptr, 8))
			goto out;
		/* The total length lies in bytes 2 and 3, low byte first: 0x22 and 0x00 give 34. */
		size = bufptr[2] | (bufptr[3] << 8);
		if (size > (unsigned int)bufsize) {
			printk(KERN_INFO "usb: truncated DT_CONFIG (want %d).\n", size);
			/* Cut to the room left, so a large length claimed by the device cannot overrun the
			   buffer. */
			size = bufsize;
		}
		if (usb_get_descriptor(dev, USB_DT_CONFIG, cfgno, bufptr, size))
			goto out;
		/* The full read starts at the same place as the header read and overwrites it; only now
		   does the position move on. */
		bufptr += size;
		bufsize -= size;
	}
	/* The parser is given only the bytes asked for, not the size of the buffer. */
	result = usb_parse_configuration(dev, buffer, bufptr - buffer);
out:
	kfree(buffer);
	return result;
}

/* Brings a device from its first answer at address 0 to a driver, after usb_connect() has chosen
   its number. It returns nothing: a step that fails logs a message and leaves the device without a
   driver. Each step needs the one before: packet size, address, full descriptor, configuration,
   probe. */
void usb_new_device(struct usb_device *dev)
{
	int addr, i;

	printk("USB new device connect, assigned device number %d\n", dev->devnum);

	/* A device that got no number (a full bus) is left unconfigured. */
	if (dev->devnum < 1 || dev->devnum >= USB_MAXDEVICES) {
		printk(KERN_WARNING "usb: no free device number.\n");
		return;
	}
	dev->maxpacket = 0;
	addr = dev->devnum;
	/* The device does not know its number yet, so the first requests must go to address 0; the
	   number waits in addr. */
	dev->devnum = 0;

	for (i = 0; i < 5; i++) {
		/* Eight bytes fit into one packet of the smallest endpoint 0, and they already include the
		   real packet size. */
		if (!usb_get_descriptor(dev, USB_DT_DEVICE, 0, &dev->descriptor, 8))
			break;
		printk("get_descriptor failed, waiting\n");
		current->state = TASK_UNINTERRUPTIBLE;
		schedule_timeout(HZ / 5 + 1);
	}
	if (i == 5) {
		printk("giving up\n");
		/* The number was never given to the device; without this it would
		 * stay taken for good. */
		usb_devmap_clear(dev->bus, addr);
		return;
	}

	/* maxpacket is the power of two above 8, so the packet size is 8 << maxpacket: 64 becomes 3.
	   Any other size keeps the 0 set above. */
	switch (dev->descriptor.bMaxPacketSize0) {
	case 8:
		dev->maxpacket = 0;
		break;
	case 16:
		dev->maxpacket = 1;
		break;
	case 32:
		dev->maxpacket = 2;
		break;
	case 64:
		dev->maxpacket = 3;
		break;
	}

	/* Restored before the request, because usb_set_address() sends dev->devnum as the new address. */
	dev->devnum = addr;
	if (usb_set_address(dev)) {
		printk("Unable to set address\n");
		/* The device still answers at the default address: it ends
		 * without a number of its own, so that its hub switches its
		 * port off, and the number goes back to the bus. */
		dev->devnum = 0;
		usb_devmap_clear(dev->bus, addr);
		return;
	}

	current->state = TASK_UNINTERRUPTIBLE;
	/* Leaves the device a fiftieth of a second to take on its new address before it is spoken to
	   there. */
	schedule_timeout(HZ / 50);

	if (usb_get_device_descriptor(dev)) {
		printk("Unable to get device descriptor\n");
		/* From here on the device owns its address, so a failure keeps the number taken;
		   usb_disconnect() gives it back. */
		return;
	}
	if (usb_get_configuration(dev)) {
		printk("Unable to get configuration\n");
		return;
	}
	usb_device_descriptor(dev);
}

/* Descriptor dumps. */

void usb_show_endpoint_descriptor(struct usb_endpoint_descriptor *desc)
{
	static const char *const EndpointType[4] = {"Control", "Isochronous", "Bulk", "Interrupt"};

	printk("    Endpoint:\n");
	/* The mark (!!!) shows a descriptor whose own length differs from the standard size; the
	   interface and configuration dumps use it too. */
	printk("      bLength             = %4d%s\n", desc->bLength,
	       desc->bLength == USB_ENDPOINT_DESC_SIZE ? "" : " (!!!)");
	printk("      bDescriptorType     =   %02x\n", desc->bDescriptorType);
	printk("      bEndpointAddress    =   %02x (%s)\n", desc->bEndpointAddress,
	       (desc->bEndpointAddress & 0x80) ? "in" : "out");
	/* Only the low two bits hold the transfer type; the mask also keeps the index within the four
	   names. */
	printk("      bmAttributes        =   %02x (%s)\n", desc->bmAttributes,
	       EndpointType[desc->bmAttributes & 3]);
	printk("      wMaxPacketSize      = %04x\n", desc->wMaxPacketSize);
	printk("      bInterval           =   %02x\n", desc->bInterval);
}

void usb_show_interface_descriptor(struct usb_interface_descriptor *desc)
{
	printk("  Interface:\n");
	printk("    bLength             = %4d%s\n", desc->bLength,
	       desc->bLength == USB_INTERFACE_DESC_SIZE ? "" : " (!!!)");
	printk("    bDescriptorType     =   %02x\n", desc->bDescriptorType);
	printk("    bInterfaceNumber    =   %02x\n", desc->bInterfaceNumber);
	printk("    bAlternateSetting   =   %02x\n", desc->bAlternateSetting);
	printk("    bNumEndpoints       =   %02x\n", desc->bNumEndpoints);
	printk("    bInterfaceClass     =   %02x\n", desc->bInterfaceClass);
	printk("    bInterfaceSubClass  =   %02x\n", desc->bInterfaceSubClass);
	printk("    bInterfaceProtocol  =   %02x\n", desc->bInterfaceProtocol);
	printk("    iInterface          =   %02x\n", desc->iInterface);
}

void usb_show_config_descriptor(struct usb_config_descriptor *desc)
{
	printk("Configuration:\n");
	printk("  bLength             = %4d%s\n", desc->bLength,
	       desc->bLength == USB_CONFIG_DESC_SIZE ? "" : " (!!!)");
	printk("  bDescriptorType     =   %02x\n", desc->bDescriptorType);
	printk("  wTotalLength        = %04x\n", desc->wTotalLength);
	printk("  bNumInterfaces      =   %02x\n", desc->bNumInterfaces);
	printk("  bConfigurationValue =   %02x\n", desc->bConfigurationValue);
	printk("  iConfiguration      =   %02x\n", desc->iConfiguration);
	printk("  bmAttributes        =   %02x\n", desc->bmAttributes);
	/* The field counts in units of 2 mA: 50 is printed as 100mA. */
	printk("  MaxPower            = %4dmA\n", desc->MaxPower * 2);
}

void usb_show_device_descriptor(struct usb_device_descriptor *desc)
{
	/* The version is binary-coded decimal, so hexadecimal output reads correctly: 0x0110 prints as
	   1.10. */
	printk("  USB version %x.%02x\n", desc->bcdUSB >> 8, desc->bcdUSB & 0xff);
	printk("  Vendor:  %04x\n", desc->idVendor);
	printk("  Product: %04x\n", desc->idProduct);
	printk("  Configurations: %d\n", desc->bNumConfigurations);
	printk("  Device Class: %d\n", desc->bDeviceClass);
	switch (desc->bDeviceClass) {
	case 0:
		printk("    Per-interface classes\n");
		break;
	case 9:
		printk("    Hub device class\n");
		break;
	case 0xff:
		printk("    Vendor class\n");
		break;
	default:
		printk("    Unknown class\n");
	}
}

void usb_show_endpoint(struct usb_endpoint_descriptor *endpoint)
{
	usb_show_endpoint_descriptor(endpoint);
}

void usb_show_interface(struct usb_interface_descriptor *altsetting)
{
	int i;

	usb_show_interface_descriptor(altsetting);
	/* The interface may be one that the parser did not finish: it can then state a number of
	   endpoints without having any records for them. */
	if (!altsetting->endpoint)
		return;
	for (i = 0; i < altsetting->bNumEndpoints; i++)
		usb_show_endpoint(altsetting->endpoint + i);
}

void usb_show_config(struct usb_config_descriptor *config)
{
	int i;

	usb_show_config_descriptor(config);
	if (!config->interface)
		return;
	for (i = 0; i < config->bNumInterfaces; i++)
		usb_show_interface(config->interface + i);
}

/* Dumps the whole tree, from the device down to its endpoints. Each level first tests its pointer,
   so a device whose configuration was read only in part, or not at all, can be shown as well. */
void usb_show_device(struct usb_device *dev)
{
	int i;

	usb_show_device_descriptor(&dev->descriptor);
	if (!dev->config)
		return;
	for (i = 0; i < dev->descriptor.bNumConfigurations; i++)
		usb_show_config(dev->config + i);
}

void usb_show_hub_descriptor(void *buffer)
{
	unsigned char *p = buffer;
	int i;

	printk("Interface:");
	/* Reads seven bytes whatever length the descriptor states, so the caller's buffer must hold at
	   least that many. */
	for (i = 0; i < 7; i++)
		printk(" %02x", p[i]);
	printk("\n");
}
