/* Socket buffers: one network packet with room before and after its data. */
#ifndef LINUX22_SKBUFF_H
#define LINUX22_SKBUFF_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the packet buffer that network code passes around: allocate it, reserve headroom while
   it is empty, append bytes at the tail, then prepend or strip headers by moving data. */
struct device;

struct sk_buff {
    struct sk_buff *next;
    struct sk_buff *prev;
    struct device *dev;
    /* Order is head <= data <= tail <= end; on a fresh alloc_skb buffer, reserving 2 and putting
       60 leaves data at head + 2, tail at head + 62. */
    unsigned char *head;
    unsigned char *data;
    unsigned char *tail;
    unsigned char *end;
    unsigned int len;
    unsigned int truesize;
    unsigned short protocol;
    unsigned char pkt_type;
    unsigned char ip_summed;
    unsigned long stamp;
};

#define PACKET_HOST 0
#define PACKET_BROADCAST 1
#define PACKET_MULTICAST 2
#define PACKET_OTHERHOST 3

struct sk_buff *alloc_skb(unsigned int size, int priority);
struct sk_buff *dev_alloc_skb(unsigned int length);
void kfree_skb(struct sk_buff *skb);
void dev_kfree_skb(struct sk_buff *skb);
unsigned char *skb_put(struct sk_buff *skb, unsigned int len);
unsigned char *skb_push(struct sk_buff *skb, unsigned int len);
unsigned char *skb_pull(struct sk_buff *skb, unsigned int len);
/* Shifts data and tail together without changing len, so call it before the first skb_put. */
void skb_reserve(struct sk_buff *skb, unsigned int len);

#ifdef __cplusplus
}
#endif
#endif
