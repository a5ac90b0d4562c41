/* Bit operations on words that interrupt handlers share with the rest of a
 * driver. One CPU: a single read-modify-write with interrupts off is atomic. */
#ifndef LINUX22_BITOPS_H
#define LINUX22_BITOPS_H

#include <linux22/irq.h>

static inline int test_and_set_bit(int nr, volatile void *addr) {
    volatile unsigned long *word = (volatile unsigned long *)addr + nr / (8 * sizeof(unsigned long));
    unsigned long mask = 1UL << (nr % (8 * sizeof(unsigned long)));
    unsigned long flags;
    int old;
    save_flags(flags);
    cli();
    old = (*word & mask) != 0;
    *word |= mask;
    restore_flags(flags);
    return old;
}

static inline void set_bit(int nr, volatile void *addr) { (void)test_and_set_bit(nr, addr); }

static inline void clear_bit(int nr, volatile void *addr) {
    volatile unsigned long *word = (volatile unsigned long *)addr + nr / (8 * sizeof(unsigned long));
    unsigned long flags;
    save_flags(flags);
    cli();
    *word &= ~(1UL << (nr % (8 * sizeof(unsigned long))));
    restore_flags(flags);
}

#endif
