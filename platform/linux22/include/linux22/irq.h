/* Interrupt lines and the one CPU's interrupt flag (the kernel's only lock
 * on a uniprocessor: cli/sti, save_flags/restore_flags). */
#ifndef LINUX22_IRQ_H
#define LINUX22_IRQ_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

struct pt_regs;

#define SA_INTERRUPT 0x20000000
#define SA_SHIRQ 0x04000000
#define SA_SAMPLE_RANDOM 0x10000000

typedef void (*irq_handler_t)(int irq, void *dev_id, struct pt_regs *regs);

int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags,
                const char *name, void *dev_id);
void free_irq(unsigned int irq, void *dev_id);
/* Masks a line; disable_irq also waits for a handler of it that runs on
 * another processor, disable_irq_nosync does not. */
void disable_irq(unsigned int irq);
void disable_irq_nosync(unsigned int irq);
void enable_irq(unsigned int irq);

void cli(void);
void sti(void);
unsigned long __save_flags(void);
void __restore_flags(unsigned long flags);
#define save_flags(x) ((x) = __save_flags())
#define restore_flags(x) __restore_flags(x)
/* Nonzero inside an interrupt handler or a timer function. */
int in_interrupt(void);

#ifdef __cplusplus
}
#endif
#endif
