/* USB boot-protocol keyboard: 8-byte reports become PC set-1 scancodes for
 * the console keyboard driver, with the driver's own autorepeat. */
#define __NO_VERSION__
#include <linux22/input.h>
#include <linux22/irq.h>
#include <linux22/kernel.h>
#include <linux22/list.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/sched.h>

#include "usb.h"

/* Compares each 8-byte boot report with the one before and hands the differences to the console as
   scancodes. The probe switches the keyboard to boot protocol, prepares the timer and starts the
   polling; from then on usb_kbd_irq sends releases and presses and picks the key to repeat, and
   usb_kbd_repeat sends that key again until repeat_key is 0. Both work on the same usb_kbd record,
   so disconnect has to stop the timer before it frees the record. */
#define PCKBD_NEEDS_E0 0x80

/* With HZ at 100 the first repeat comes after 25 ticks and the following ones every 5 ticks. */
#define USBKBD_REPEAT_DELAY (HZ / 4)
#define USBKBD_REPEAT_RATE (HZ / 20)

struct usb_kbd {
	struct usb_device *dev;
	unsigned char oldrep[8];
	unsigned long repeat_key;
	struct timer_list repeat_timer;
	struct list_head list;
};

static LIST_HEAD(usb_kbd_list);

/* HID usage -> set-1 scancode; bit 7 asks for a 0xE0 prefix. Usages
 * 120-127 stand for the eight modifier bits. */
static const unsigned char usb_kbd_map[256] = {
	0x00, 0x00, 0x00, 0x00, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26,
	0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x02, 0x03,
	0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x1c, 0x01, 0xd3, 0x0f, 0x39, 0x0c, 0x0d, 0x1a,
	0x1b, 0x2b, 0x00, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40,
	0x41, 0x42, 0x43, 0x44, 0x57, 0x58, 0xb7, 0x46, 0x00, 0xd2, 0xc7, 0xc9, 0x63, 0xcf, 0xd1, 0xcd,
	0xcb, 0xd0, 0xc8, 0x45, 0xb5, 0x37, 0x4a, 0x4e, 0x9c, 0x4f, 0x50, 0x51, 0x4b, 0x4c, 0x4d, 0x47,
	0x48, 0x49, 0x52, 0x53, 0x00, 0x6d, 0x00, 0x00, 0xbd, 0xbe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1d, 0x2a, 0x38, 0xdb, 0x9d, 0x36, 0xb8, 0xdc,
};

/* Usage 79 maps to 0xcd: bit 7 is set, so 0xe0 goes out first, then 0x4d with the up or down flag.
   Usages mapped to 0 send nothing; that includes 128 and above, since the table fills only its
   first half. */
static void usb_kbd_handle_key(unsigned char key, int down)
{
	int scancode = (int)usb_kbd_map[key];

	if (scancode) {
		if (scancode & PCKBD_NEEDS_E0)
			handle_scancode(0xe0, 1);
		handle_scancode(scancode & ~PCKBD_NEEDS_E0, down);
	}
}

static void usb_kbd_repeat(unsigned long __kbd)
{
	struct usb_kbd *kbd = (struct usb_kbd *)__kbd;
	unsigned long flags;

	save_flags(flags);
	/* Keeps a report from changing repeat_key between the test and the re-arming. The timer fires
	   once per add_timer, so not adding it again ends the repeat. */
	cli();
	if (kbd->repeat_key) {
		usb_kbd_handle_key(kbd->repeat_key, 1);
		kbd->repeat_timer.expires = jiffies + USBKBD_REPEAT_RATE;
		add_timer(&kbd->repeat_timer);
	}
	restore_flags(flags);
}

static int usb_kbd_absent(const unsigned char *keys, unsigned char usage)
{
	int i;

	for (i = 0; i < 6; i++)
		if (keys[i] == usage)
			return 0;
	return 1;
}

static int usb_kbd_irq(int state, void *buffer, void *dev_id)
{
	struct usb_kbd *kbd = dev_id;
	unsigned char *data = buffer;
	int i;

	/* An unchanged report leaves before repeat_key is touched, so a held key goes on repeating. */
	if (!memcmp(data, kbd->oldrep, 8))
		return 1;

	/* Only modifier bits that differ are sent: when bit 1 turns on, usage 121 goes down. */
	for (i = 0; i < 8; i++)
		if (((data[0] ^ kbd->oldrep[0]) >> i) & 1)
			usb_kbd_handle_key(120 + i, (data[0] >> i) & 1);

	/* Releases go out before presses. From keys 4, 5 to keys 5, 6 this loop releases 4 and the
	   next one presses 6, while 5 sends nothing. Usages up to 3 are not keys but empty slots and
	   error codes. */
	for (i = 2; i < 8; i++)
		if (kbd->oldrep[i] > 3 && usb_kbd_absent(data + 2, kbd->oldrep[i]))
			usb_kbd_handle_key(kbd->oldrep[i], 0);

	/* A change that brings no new key, even the release of another key, stops the repeat: the
	   pending timer then finds 0. Of several new keys the last one repeats. */
	kbd->repeat_key = 0;
	for (i = 2; i < 8; i++)
		if (data[i] > 3 && usb_kbd_absent(kbd->oldrep + 2, data[i])) {
			usb_kbd_handle_key(data[i], 1);
			kbd->repeat_key = data[i];
		}

	if (kbd->repeat_key) {
		/* The timer may still be pending for the previous key, and a pending timer must not be
		   added again. */
		del_timer(&kbd->repeat_timer);
		kbd->repeat_timer.expires = jiffies + USBKBD_REPEAT_DELAY;
		add_timer(&kbd->repeat_timer);
	}
	memcpy(kbd->oldrep, data, 8);
	return 1;
}

static int usb_kbd_probe(struct usb_device *dev)
{
	struct usb_interface_descriptor *interface;
	struct usb_endpoint_descriptor *endpoint;
	struct usb_kbd *kbd;

	if (!dev->config || dev->descriptor.bNumConfigurations < 1 ||
	    dev->config[0].bNumInterfaces < 1 || !dev->config[0].interface)
		return -1;
	interface = &dev->config[0].interface[0];
	if (interface->bInterfaceClass != 3 || interface->bInterfaceSubClass != 1 ||
	    interface->bInterfaceProtocol != 1)
		return -1;

	printk(KERN_INFO "USB HID boot protocol keyboard detected.\n");
	kbd = kmalloc(sizeof(*kbd), GFP_KERNEL);
	if (!kbd)
		return 0;
	memset(kbd, 0, sizeof(*kbd));
	kbd->dev = dev;
	dev->private = kbd;

	usb_set_configuration(dev, dev->config[0].bConfigurationValue);
	usb_set_protocol(dev, 0);
	usb_set_idle(dev, 0, 0);

	/* Has to be ready before the polling starts, as the first report may already arm it. */
	init_timer(&kbd->repeat_timer);
	kbd->repeat_timer.data = (unsigned long)kbd;
	kbd->repeat_timer.function = usb_kbd_repeat;

	/* An interface without endpoints cannot be polled. */
	if (interface->bNumEndpoints >= 1 && interface->endpoint) {
		endpoint = &interface->endpoint[0];
		usb_request_irq(dev, usb_rcvctrlpipe(dev, endpoint->bEndpointAddress), usb_kbd_irq,
				endpoint->bInterval, kbd);
	}
	list_add(&kbd->list, &usb_kbd_list);
	return 0;
}

static void usb_kbd_disconnect(struct usb_device *dev)
{
	struct usb_kbd *kbd = dev->private;

	if (kbd) {
		dev->private = NULL;
		list_del(&kbd->list);
		del_timer(&kbd->repeat_timer);
		kfree(kbd);
	}
	printk(KERN_INFO "USB HID boot protocol keyboard removed.\n");
}

static struct usb_driver usb_kbd_driver = {
	"keyboard",
	usb_kbd_probe,
	usb_kbd_disconnect,
	{NULL, NULL},
};

int usb_kbd_init(void)
{
	INIT_LIST_HEAD(&usb_kbd_list);
	usb_register(&usb_kbd_driver);
	return 0;
}
