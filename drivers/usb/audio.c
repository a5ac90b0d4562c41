/* USB audio-class probe: recognises audio devices and reports their
 * interfaces; no streaming. */
#define __NO_VERSION__
#include <linux22/kernel.h>
#include <linux22/list.h>
#include <linux22/mm.h>
#include <linux22/module.h>

#include "usb.h"

/* Claims a USB device when its first configuration has at least one interface of class 1, and logs
   the kind of each such interface. The probe hangs a usb_audio record on dev->private and on
   usb_audio_list, and disconnect takes it back through the same pointer. Received data is not
   looked at: the interrupt callback only keeps the polling alive. */
struct usb_audio {
	struct usb_device *dev;
	struct list_head list;
};

static LIST_HEAD(usb_audio_list);

static int usb_audio_irq(int state, void *buffer, void *dev_id)
{
	/* Nonzero asks the host controller driver to queue the buffer again after a transfer without
	   error; 0 would end the polling. */
	return 1;
}

void usb_audio_interface(struct usb_interface_descriptor *interface, unsigned char *data)
{
}

void usb_audio_endpoint(struct usb_endpoint_descriptor *endpoint, unsigned char *data)
{
}

static int usb_audio_probe(struct usb_device *dev)
{
	struct usb_interface_descriptor *interface;
	struct usb_audio *aud;
	int i, na = 0;

	if (!dev->config || dev->descriptor.bNumConfigurations < 1 || !dev->config[0].interface)
		return -1;
	for (i = 0; i < dev->config[0].bNumInterfaces; i++) {
		interface = &dev->config[0].interface[i];
		if (interface->bInterfaceClass != 1)
			continue;
		printk(KERN_INFO "USB audio device detected.\n");
		switch (interface->bInterfaceSubClass) {
		case 1:
			printk(KERN_INFO "audio: Control device.\n");
			break;
		case 2:
			printk(KERN_INFO "audio: streaming.\n");
			break;
		case 3:
			printk(KERN_INFO "audio: nonstreaming.\n");
			break;
		}
		na++;
	}
	/* na counts the class 1 interfaces; without one the probe declines the device with -1. */
	if (!na)
		return -1;

	aud = kmalloc(sizeof(*aud), GFP_KERNEL);
	if (aud) {
		memset(aud, 0, sizeof(*aud));
		aud->dev = dev;
		dev->private = aud;
		interface = &dev->config[0].interface[0];
		if (interface->bNumEndpoints > 0 && interface->endpoint) {
			struct usb_endpoint_descriptor *endpoint = &interface->endpoint[0];

			usb_request_irq(dev, usb_rcvctrlpipe(dev, endpoint->bEndpointAddress),
					usb_audio_irq, endpoint->bInterval, NULL);
		}
		list_add(&aud->list, &usb_audio_list);
	}
	return 0;
}

static void usb_audio_disconnect(struct usb_device *dev)
{
	struct usb_audio *aud = dev->private;

	/* private is NULL when the probe had no memory for the record: it returned 0 all the same. */
	if (aud) {
		dev->private = NULL;
		list_del(&aud->list);
		kfree(aud);
	}
	printk(KERN_INFO "USB audio driver removed.\n");
}

static struct usb_driver usb_audio_driver = {
	"audio",
	usb_audio_probe,
	usb_audio_disconnect,
	{NULL, NULL},
};

int usb_audio_init(void)
{
	INIT_LIST_HEAD(&usb_audio_list);
	usb_register(&usb_audio_driver);
	return 0;
}
