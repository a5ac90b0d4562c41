/* OHCI host controller of usbstack: register window, HCCA, endpoint and
 * transfer descriptors, the controller record and the virtual root hub's
 * request records. */
#ifndef USBSTACK_OHCI_H
#define USBSTACK_OHCI_H

#include <linux22/kernel.h>
#include <linux22/sched.h>

#include "usb.h"

/* The register window; only ever addressed through readl/writel. */
struct ohci_regs {
    __u32 revision;
    __u32 control;
    __u32 cmdstatus;
    __u32 intrstatus;
    __u32 intrenable;
    __u32 intrdisable;
    __u32 hcca;
    __u32 ed_periodcurrent;
    __u32 ed_controlhead;
    __u32 ed_controlcurrent;
    __u32 ed_bulkhead;
    __u32 ed_bulkcurrent;
    __u32 donehead;
    __u32 fminterval;
    __u32 fmremaining;
    __u32 fmnumber;
    __u32 periodicstart;
    __u32 lsthresh;
    struct {
        __u32 a;
        __u32 b;
        __u32 status;
        __u32 portstatus[15]; /* HcRhPortStatus[1] is portstatus[0] */
    } roothub;
};
#define OHCI_MAX_PORTS 15

#define OHCI_CTRL_IR 0x100
#define OHCI_CTRL_CLE 0x10
#define OHCI_CTRL_BLE 0x20
#define OHCI_USB_OPER 0x80
#define OHCI_HCR 1
#define OHCI_CLF 2
#define OHCI_BLF 4
#define OHCI_OCR 8
#define OHCI_INTR_WDH 2
#define OHCI_INTR_SF 4
#define OHCI_INTR_MIE 0x80000000U

struct ohci_hcca {
    __u32 int_table[32];
    __u16 frame_no;
    __u16 pad1;
    __u32 done_head;
    __u8 reserved[116];
};

/* The hardware part of an endpoint descriptor: the interrupt tree's nodes
 * have only this. */
struct ohci_hw_ed {
    __u32 info;
    __u32 tail_td;
    __u32 head_td;
    __u32 next_ed;
} __attribute__((aligned(16)));

#define OHCI_ED_SKIP (1U << 14)
#define OHCI_ED_ISO (1U << 15)
#define OHCI_ED_LOWSPEED (1U << 13)

struct ohci;
struct ohci_td;

/* Completion of a request, called with what was queued. */
typedef int (*ohci_ed_handler)(struct ohci *ohci, unsigned int ep_addr, int setup_len, void *setup,
                               void *data, int data_len, int cc, usb_irq_handler handler,
                               void *dev_id);

struct ohci_ed {
    struct ohci_hw_ed hw;
    ohci_ed_handler handler;
    unsigned int ep_addr;      /* endpoint key */
    struct ohci_ed *ed_list;   /* hash chain, or the remove list */
    struct ohci_hw_ed *ed_prev; /* what precedes it in its hardware list */
} __attribute__((aligned(16)));

/* Endpoint keys: device number << 8 | IN | type << 5 | endpoint number. */
#define OHCI_EP_ISO 0
#define OHCI_EP_INT 1
#define OHCI_EP_CTRL 2
#define OHCI_EP_BULK 3
#define ohci_key_dev(key) (((key) >> 8) & 0x7f)
#define ohci_key_type(key) (((key) >> 5) & 3)
#define ohci_key_ep(key) ((key) & 0xf)

struct ohci_td {
    __u32 info;
    __u32 cur_buf;
    __u32 next_td;
    __u32 buf_end;
    void *buf_start;
    int buf_len;
    ohci_ed_handler handler; /* only on a request's last TD */
    struct ohci_td *prev_td; /* earlier TD of the same request */
    struct ohci_ed *ep;
    struct ohci_td *next_dl_td;
    usb_irq_handler user_handler;
    void *dev_id;
    int retired; /* completed, waiting for the request's last TD */
    void *owned; /* freed with the TD: buffers of an abandoned request */
} __attribute__((aligned(16)));

/* The HC-private part of a usb_device. */
struct ohci_device {
    struct usb_device *usb;
    struct ohci *ohci;
    __u8 data[64] __attribute__((aligned(16)));
};

/* A queued root-hub answer or a pending status-change request. */
struct ohci_rh_req {
    int setup_len;
    void *setup;
    void *data;
    int length;
    ohci_ed_handler handler;
    struct ohci_rh_req *next;
    unsigned int ep_addr;
    usb_irq_handler user_handler;
    void *dev_id;
    int status;
};

struct ohci {
    int irq;
    struct ohci_regs *regs;
    struct ohci_hcca *hcca;
    int root_hub_funct;
    int ohci_int_load[32];
    struct ohci_ed *ed_rm_list;
    struct ohci_ed *ed_bulktail;
    struct ohci_ed *ed_controltail;
    struct ohci_hw_ed *ed_isotail;
    struct ohci_device *ohci_dev;
    struct ohci_ed ed_rh_ep0;
    struct ohci_ed ed_rh_epi;
    struct ohci_rh_req *ed_rh_req;
    unsigned int intrstatus;
    struct ohci_ed *ed_func_ep0[128];
    struct ohci_rh_req *queue_reply_rh;
    int rh_int_interval;
    int rh_int_timer_active;
    struct usb_bus *bus;
    struct ohci_hw_ed *tree; /* the 64 hardware EDs of the block */
    struct wait_queue *rm_wakeup; /* threads waiting for removals at SOF */
};

/* The controller block: HCCA, the ED tree, the record. */
struct ohci_block {
    struct ohci_hcca hcca;
    struct ohci_hw_ed ed[64];
    struct ohci ohci;
};

extern const unsigned char cc_to_status[16];

/* ohci-hcd.c */
extern struct ohci *root_ohci;
struct ohci_ed *usb_ohci_add_ep(struct ohci *ohci, unsigned int key, int interval, int load,
                                ohci_ed_handler handler, int ep_size, int speed);
int usb_ohci_rm_ep(struct ohci *ohci, struct ohci_ed *ed);
int usb_ohci_rm_function(struct ohci *ohci, unsigned int key);
struct ohci_ed *ohci_find_ep(struct ohci *ohci, unsigned int key);
int ohci_trans_req(struct ohci *ohci, unsigned int key, int setup_len, void *setup, void *data,
                   int data_len, usb_irq_handler handler, void *dev_id);
void ohci_rm_eds(struct ohci *ohci);

/* ohci-root-hub.c */
int root_hub_control_msg(struct ohci *ohci, int setup_len, void *setup, void *data, int len,
                         usb_irq_handler handler, void *dev_id, ohci_ed_handler ed_handler);
int root_hub_int_req(struct ohci *ohci, int setup_len, void *setup, void *data, int len,
                     usb_irq_handler handler, void *dev_id, ohci_ed_handler ed_handler);
int root_hub_send_irq(struct ohci *ohci, void *data);
void rh_int_timer_do(unsigned long data);
int ohci_init_rh_int_timer(struct ohci *ohci, int interval);
void ohci_del_rh_int_timer(struct ohci *ohci);
int queue_reply(struct ohci *ohci, unsigned int key, int setup_len, void *setup, void *data, int len,
                usb_irq_handler handler, void *dev_id, ohci_ed_handler ed_handler);
int send_replies(struct ohci *ohci);
/* Drops every queued answer and pending request (resume and teardown). */
void ohci_rh_flush(struct ohci *ohci);

#endif
