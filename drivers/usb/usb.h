/* USB core of usbstack: device, bus and driver records, pipes, descriptors,
 * and the operations that class drivers and the host controller call. */
#ifndef USBSTACK_USB_H
#define USBSTACK_USB_H

#include <linux22/kernel.h>
#include <linux22/list.h>

#define USB_MAXCONFIG 8
#define USB_MAXINTERFACES 32
#define USB_MAXENDPOINTS 32
#define USB_MAXCHILDREN 8
#define USB_MAXDEVICES 128
#define USB_CONFIG_BUFFER 400

#define USB_DT_DEVICE 0x01
#define USB_DT_CONFIG 0x02
#define USB_DT_STRING 0x03
#define USB_DT_INTERFACE 0x04
#define USB_DT_ENDPOINT 0x05
#define USB_DT_HUB 0x29
#define USB_DT_CS_INTERFACE 0x24
#define USB_DT_CS_ENDPOINT 0x25

#define USB_REQ_GET_STATUS 0x00
#define USB_REQ_CLEAR_FEATURE 0x01
#define USB_REQ_SET_FEATURE 0x03
#define USB_REQ_SET_ADDRESS 0x05
#define USB_REQ_GET_DESCRIPTOR 0x06
#define USB_REQ_GET_CONFIGURATION 0x08
#define USB_REQ_SET_CONFIGURATION 0x09
#define USB_REQ_GET_REPORT 0x01
#define USB_REQ_GET_PROTOCOL 0x03
#define USB_REQ_SET_IDLE 0x0a
#define USB_REQ_SET_PROTOCOL 0x0b

/* Hub port features. */
#define USB_PORT_FEAT_ENABLE 1
#define USB_PORT_FEAT_SUSPEND 2
#define USB_PORT_FEAT_RESET 4
#define USB_PORT_FEAT_POWER 8
#define USB_PORT_FEAT_C_CONNECTION 16
#define USB_PORT_FEAT_C_ENABLE 17
#define USB_PORT_FEAT_C_SUSPEND 18
#define USB_PORT_FEAT_C_OVER_CURRENT 19
#define USB_PORT_FEAT_C_RESET 20

/* The 8-byte SETUP packet of a control transfer (little-endian fields). */
struct usb_setup_packet {
    __u8 requesttype;
    __u8 request;
    __u16 value;
    __u16 index;
    __u16 length;
};

struct usb_device_descriptor {
    __u8 bLength;
    __u8 bDescriptorType;
    __u16 bcdUSB;
    __u8 bDeviceClass;
    __u8 bDeviceSubClass;
    __u8 bDeviceProtocol;
    __u8 bMaxPacketSize0;
    __u16 idVendor;
    __u16 idProduct;
    __u16 bcdDevice;
    __u8 iManufacturer;
    __u8 iProduct;
    __u8 iSerialNumber;
    __u8 bNumConfigurations;
};

/* The first 7 bytes are the descriptor as read. */
struct usb_endpoint_descriptor {
    __u8 bLength;
    __u8 bDescriptorType;
    __u8 bEndpointAddress;
    __u8 bmAttributes;
    __u16 wMaxPacketSize;
    __u8 bInterval;
};
#define USB_ENDPOINT_DESC_SIZE 7

struct usb_interface_descriptor {
    __u8 bLength;
    __u8 bDescriptorType;
    __u8 bInterfaceNumber;
    __u8 bAlternateSetting;
    __u8 bNumEndpoints;
    __u8 bInterfaceClass;
    __u8 bInterfaceSubClass;
    __u8 bInterfaceProtocol;
    __u8 iInterface;
    struct usb_endpoint_descriptor *endpoint;
};
#define USB_INTERFACE_DESC_SIZE 9

struct usb_config_descriptor {
    __u8 bLength;
    __u8 bDescriptorType;
    __u16 wTotalLength;
    __u8 bNumInterfaces;
    __u8 bConfigurationValue;
    __u8 iConfiguration;
    __u8 bmAttributes;
    __u8 MaxPower;
    struct usb_interface_descriptor *interface;
};
#define USB_CONFIG_DESC_SIZE 9

struct usb_device;
struct usb_bus;

/* Completion of an interrupt endpoint, in interrupt context; nonzero keeps
 * the endpoint polled. */
typedef int (*usb_irq_handler)(int status, void *data, void *dev_id);

struct usb_operations {
    struct usb_device *(*allocate)(struct usb_device *parent);
    int (*deallocate)(struct usb_device *dev);
    int (*control_msg)(struct usb_device *dev, unsigned int pipe, void *setup, void *data, int len);
    int (*request_irq)(struct usb_device *dev, unsigned int pipe, usb_irq_handler handler,
                       int period, void *dev_id);
    /* Stops every endpoint of the device; when it returns, no completion of
     * the device reaches a driver's handler any more. */
    int (*stop_endpoints)(struct usb_device *dev);
};

struct usb_bus {
    __u32 devmap[USB_MAXDEVICES / 32];
    struct usb_operations *op;
    void *hcpriv;
};

struct usb_driver {
    const char *name;
    int (*probe)(struct usb_device *dev);
    void (*disconnect)(struct usb_device *dev);
    struct list_head driver_list;
};

struct usb_device {
    int devnum;
    int slow;
    int maxpacket;
    struct usb_bus *bus;
    struct usb_driver *driver;
    struct usb_device_descriptor descriptor;
    struct usb_config_descriptor *config;
    struct usb_device *parent;
    int maxchild;
    struct usb_device *children[USB_MAXCHILDREN];
    void *hcpriv;
    void *private;
};

/* Pipes: endpoint-0 packet code in bits 0-1, IN in bit 7, device number in
 * 8-14, endpoint in 15-18, low speed in 26, transfer type in 30-31. */
static inline unsigned int usb_create_pipe(struct usb_device *dev, unsigned int endpoint) {
    return ((unsigned int)dev->devnum << 8) | (endpoint << 15) | ((unsigned int)dev->slow << 26) |
           (unsigned int)dev->maxpacket;
}
#define usb_sndctrlpipe(dev, ep) ((2U << 30) | usb_create_pipe((dev), (ep)))
#define usb_rcvctrlpipe(dev, ep) ((2U << 30) | usb_create_pipe((dev), (ep)) | 0x80)
#define usb_maxpacket(pipe) (8 << ((pipe) & 3))
#define usb_pipein(pipe) (((pipe) >> 7) & 1)
#define usb_pipedevice(pipe) (((pipe) >> 8) & 0x7f)
#define usb_pipeendpoint(pipe) (((pipe) >> 15) & 0xf)
#define usb_pipeslow(pipe) (((pipe) >> 26) & 1)
#define usb_pipetype(pipe) (((pipe) >> 30) & 3)

/* The one interface of a device that has exactly one configuration with
 * exactly one interface, when that interface has exactly one endpoint and
 * it is interrupt IN (hubs and mice); else none. */
static inline struct usb_interface_descriptor *usb_sole_interrupt_in(struct usb_device *dev)
{
    struct usb_interface_descriptor *interface;
    struct usb_endpoint_descriptor *endpoint;

    if (dev->descriptor.bNumConfigurations != 1 || !dev->config ||
        dev->config[0].bNumInterfaces != 1 || !dev->config[0].interface)
        return NULL;
    interface = &dev->config[0].interface[0];
    if (interface->bNumEndpoints != 1 || !interface->endpoint)
        return NULL;
    endpoint = &interface->endpoint[0];
    if (!(endpoint->bEndpointAddress & 0x80) || (endpoint->bmAttributes & 3) != 3)
        return NULL;
    return interface;
}

/* Registry and device life. */
void usb_core_init(void);
int usb_register(struct usb_driver *driver);
void usb_deregister(struct usb_driver *driver);
void usb_device_descriptor(struct usb_device *dev);
void usb_init_root_hub(struct usb_device *dev);
int usb_connect(struct usb_device *dev);
void usb_disconnect(struct usb_device **slot);
void usb_new_device(struct usb_device *dev);
int usb_get_configuration(struct usb_device *dev);
int usb_parse_configuration(struct usb_device *dev, void *buffer, int size);
void usb_destroy_configuration(struct usb_device *dev);
int usb_request_irq(struct usb_device *dev, unsigned int pipe, usb_irq_handler handler, int period,
                    void *dev_id);

/* Control requests. */
int usb_set_address(struct usb_device *dev);
int usb_get_descriptor(struct usb_device *dev, unsigned char type, unsigned char index, void *buf,
                       int size);
int usb_get_device_descriptor(struct usb_device *dev);
int usb_get_hub_descriptor(struct usb_device *dev, void *data, int size);
int usb_clear_port_feature(struct usb_device *dev, int port, int feature);
int usb_set_port_feature(struct usb_device *dev, int port, int feature);
int usb_get_hub_status(struct usb_device *dev, void *data);
int usb_get_port_status(struct usb_device *dev, int port, void *data);
int usb_set_configuration(struct usb_device *dev, int configuration);
int usb_get_protocol(struct usb_device *dev);
int usb_set_protocol(struct usb_device *dev, int protocol);
int usb_set_idle(struct usb_device *dev, int duration, int report_id);
int usb_get_report(struct usb_device *dev);

/* Descriptor dumps to the kernel log. */
void usb_show_device(struct usb_device *dev);
void usb_show_config(struct usb_config_descriptor *config);
void usb_show_interface(struct usb_interface_descriptor *interface);
void usb_show_endpoint(struct usb_endpoint_descriptor *endpoint);
void usb_show_device_descriptor(struct usb_device_descriptor *desc);
void usb_show_config_descriptor(struct usb_config_descriptor *desc);
void usb_show_interface_descriptor(struct usb_interface_descriptor *desc);
void usb_show_endpoint_descriptor(struct usb_endpoint_descriptor *desc);
void usb_show_hub_descriptor(void *buffer);

/* Class drivers registered by the module's start (hub.c, mouse.c,
 * keyboard.c, audio.c). */
int hub_init(void);
void hub_cleanup(void);
/* Another thread that changes the device tree does it between these. */
void usb_hub_hold(void);
void usb_hub_release(void);
int usb_mouse_init(void);
void usb_mouse_cleanup(void);
int usb_kbd_init(void);
int usb_audio_init(void);
/* Audio-class hooks for class-specific descriptors met while parsing. */
void usb_audio_interface(struct usb_interface_descriptor *interface, unsigned char *data);
void usb_audio_endpoint(struct usb_endpoint_descriptor *endpoint, unsigned char *data);

#endif
