/* Device registers: memory-mapped windows (ioremap, readl/writel) and the
 * x86 I/O port space with its region bookkeeping. Register accesses are
 * calls, so the kernel decides what answers them. */
#ifndef LINUX22_IO_H
#define LINUX22_IO_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

void *ioremap_nocache(unsigned long phys, unsigned long size);
void *ioremap(unsigned long phys, unsigned long size);
void iounmap(void *addr);

unsigned int readl(volatile void *addr);
unsigned short readw(volatile void *addr);
unsigned char readb(volatile void *addr);
void writel(unsigned int value, volatile void *addr);
void writew(unsigned short value, volatile void *addr);
void writeb(unsigned char value, volatile void *addr);

unsigned char inb(unsigned int port);
unsigned short inw(unsigned int port);
unsigned int inl(unsigned int port);
void outb(unsigned char value, unsigned int port);
void outw(unsigned short value, unsigned int port);
void outl(unsigned int value, unsigned int port);
/* Port accesses with a pause after them: a write to the unused port 0x80,
 * as slow ISA chips need between accesses. */
static inline unsigned char inb_p(unsigned int port) {
    unsigned char v = inb(port);
    outb(0, 0x80);
    return v;
}
static inline void outb_p(unsigned char value, unsigned int port) {
    outb(value, port);
    outb(0, 0x80);
}
void insw(unsigned int port, void *dst, unsigned long count);
void outsw(unsigned int port, const void *src, unsigned long count);

/* 0 when the range is free, -EBUSY otherwise. */
int check_region(unsigned long from, unsigned long extent);
void request_region(unsigned long from, unsigned long extent, const char *name);
void release_region(unsigned long from, unsigned long extent);

#ifdef __cplusplus
}
#endif
#endif
