/* USB boot-protocol mouse: reports become 3-byte PS/2-style packets on the
 * misc device "USB mouse" (minor 32). One state serves all USB mice. */
#define __NO_VERSION__
#include <linux22/fs.h>
#include <linux22/input.h>
#include <linux22/kernel.h>
#include <linux22/miscdevice.h>
#include <linux22/mm.h>
#include <linux22/module.h>
#include <linux22/sched.h>

#include "usb.h"

/* Adds up the motion of USB mice in one shared state and hands it to readers of the misc device as
   3-byte packets. The probe starts the polling and sets present, without which the device cannot
   be opened; mouse_irq then collects reports while a handle is open and wakes sleepers and SIGIO
   listeners; read_mouse takes the sums out and zeroes them. All open handles share these sums and
   the packet position in state, so what one reader takes is gone for the others. */
struct mouse_state {
	unsigned char buttons;
	int dx, dy, wheel;
	int present;
	int active;
	int ready;
	struct wait_queue *wait;
	struct fasync_struct *fasync;
};

static struct mouse_state static_mouse_state;
static int state;

static int mouse_irq(int status, void *__buffer, void *dev_id)
{
	signed char *data = __buffer;
	struct mouse_state *mouse = &static_mouse_state;

	/* Without an open handle the report is dropped, but the 1 keeps the polling going for a later
	   open. */
	if (!mouse->active)
		return 1;
	mouse->buttons = data[0] & 0x07;
	mouse->dx += data[1];
	/* A boot report counts y downwards and a PS/2 packet upwards, hence the minus. Motion adds up
	   until a read collects it. */
	mouse->dy -= data[2];
	mouse->wheel += data[3];
	mouse->ready = 1;
	add_mouse_randomness(((unsigned int)mouse->buttons << 24) + ((unsigned int)mouse->wheel << 16) +
			     ((unsigned int)mouse->dy << 8) + (unsigned int)mouse->dx);
	wake_up_interruptible(&mouse->wait);
	if (mouse->fasync)
		kill_fasync(mouse->fasync, SIGIO);
	return 1;
}

static int fasync_mouse(int fd, struct file *filp, int on)
{
	/* A positive result of fasync_helper means the list changed; callers of this method see only 0
	   or an error. */
	int retval = fasync_helper(fd, filp, on, &static_mouse_state.fasync);

	if (retval < 0)
		return retval;
	return 0;
}

static int release_mouse(struct inode *inode, struct file *file)
{
	/* Takes the closing file off the SIGIO list, so that mouse_irq does not signal through a file
	   that is gone. */
	fasync_mouse(-1, file, 0);
	static_mouse_state.active--;
	MOD_DEC_USE_COUNT;
	return 0;
}

static int open_mouse(struct inode *inode, struct file *file)
{
	struct mouse_state *mouse = &static_mouse_state;

	if (!mouse->present)
		return -EINVAL;
	/* An open handle calls into this module until it is closed, so the
	 * module must outlive it. */
	MOD_INC_USE_COUNT;
	/* Only the first opener clears the sums; later ones join in with whatever has gathered. */
	if (mouse->active++)
		return 0;
	mouse->buttons = 0;
	mouse->dx = 0;
	mouse->dy = 0;
	mouse->wheel = 0;
	return 0;
}

static long write_mouse(struct file *file, const char *buffer, size_t count, loff_t *ppos)
{
	return -EINVAL;
}

/* Never waits: without motion it returns a packet of zeros, so a reader that wants to sleep uses
   poll. With button bit 0 set, dx -3 and dy 4 the bytes are 0x11, 0xfd, 0x04. The position
   survives between calls, so three reads of one byte give one packet, while a read of 5 bytes
   stops after 3. */
static long read_mouse(struct file *file, char *buffer, size_t count, loff_t *ppos)
{
	struct mouse_state *mouse = &static_mouse_state;
	size_t n = 0;

	if (count == 0)
		return 0;
	mouse->ready = 0;
	while (n < count) {
		unsigned char c;

		switch (state) {
		case 0:
			c = mouse->buttons;
			if (mouse->dx < 0)
				c |= 0x10;
			if (mouse->dy < 0)
				c |= 0x20;
			mouse->buttons = 0;
			break;
		case 1:
			c = (unsigned char)mouse->dx;
			mouse->dx = 0;
			break;
		default:
			c = (unsigned char)mouse->dy;
			mouse->dy = 0;
			break;
		}
		if (put_user(c, (unsigned char *)buffer + n))
			return -EFAULT;
		n++;
		state = (state + 1) % 3;
		/* A read ends with its packet. */
		if (state == 0)
			break;
	}
	return n;
}

static unsigned int mouse_poll(struct file *file, poll_table *wait)
{
	poll_wait(file, &static_mouse_state.wait, wait);
	if (static_mouse_state.ready)
		return POLLIN | POLLRDNORM;
	return 0;
}

static struct file_operations usb_mouse_fops = {
	.read = read_mouse,
	.write = write_mouse,
	.poll = mouse_poll,
	.open = open_mouse,
	.release = release_mouse,
	.fasync = fasync_mouse,
};

static struct miscdevice usb_mouse = {
	USB_MOUSE_MINOR, "USB mouse", &usb_mouse_fops, NULL, NULL,
};

static int mouse_probe(struct usb_device *dev)
{
	struct usb_interface_descriptor *interface = usb_sole_interrupt_in(dev);
	struct usb_endpoint_descriptor *endpoint;

	if (!interface || interface->bInterfaceClass != 3 || interface->bInterfaceSubClass != 1 ||
	    interface->bInterfaceProtocol != 2)
		return -1;
	endpoint = &interface->endpoint[0];

	printk("USB mouse found\n");
	usb_set_configuration(dev, dev->config[0].bConfigurationValue);
	/* No dev_id is needed, as mouse_irq works on the static state. */
	usb_request_irq(dev, usb_rcvctrlpipe(dev, endpoint->bEndpointAddress), mouse_irq,
			endpoint->bInterval, NULL);
	static_mouse_state.present = 1;
	return 0;
}

static void mouse_disconnect(struct usb_device *dev)
{
	static_mouse_state.present = 0;
}

static struct usb_driver mouse_driver = {
	"mouse",
	mouse_probe,
	mouse_disconnect,
	{NULL, NULL},
};

int usb_mouse_init(void)
{
	struct mouse_state *mouse = &static_mouse_state;

	misc_register(&usb_mouse);
	/* The state is reset before the driver is registered: from then on a probe may set present,
	   which a later reset would wipe out. */
	mouse->active = 0;
	mouse->present = 0;
	mouse->wait = NULL;
	mouse->fasync = NULL;
	state = 0;
	usb_register(&mouse_driver);
	printk(KERN_INFO "USB HID boot protocol mouse registered.\n");
	return 0;
}

void usb_mouse_cleanup(void)
{
	usb_deregister(&mouse_driver);
	misc_deregister(&usb_mouse);
}
