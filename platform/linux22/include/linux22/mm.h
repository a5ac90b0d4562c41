/* Kernel memory: kmalloc/kfree, whole pages, and the bus addresses that
 * devices see for kernel memory (all of it lies below 4 GB). */
#ifndef LINUX22_MM_H
#define LINUX22_MM_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GFP_ATOMIC 0x01
#define GFP_KERNEL 0x03
#define GFP_DMA 0x80

#define PAGE_SHIFT 12
#define PAGE_SIZE (1UL << PAGE_SHIFT)

void *kmalloc(size_t size, int flags);
void kfree(const void *ptr);
/* 2^order contiguous pages, page aligned, or 0. */
unsigned long __get_free_pages(int flags, unsigned long order);
void free_pages(unsigned long addr, unsigned long order);

/* Bus (physical) address of kernel memory as a device sees it, and back. */
unsigned long virt_to_bus(volatile void *address);
void *bus_to_virt(unsigned long address);
#define virt_to_phys virt_to_bus
#define phys_to_virt bus_to_virt

/* Copies between kernel and user space; the result is the number of bytes
 * left uncopied (0 on success). */
unsigned long copy_to_user(void *to, const void *from, unsigned long n);
unsigned long copy_from_user(void *to, const void *from, unsigned long n);
#define put_user(x, ptr) (copy_to_user((ptr), &(__typeof__(*(ptr))){(x)}, sizeof(*(ptr))) ? -EFAULT : 0)
#define get_user(x, ptr) (copy_from_user(&(x), (ptr), sizeof(*(ptr))) ? -EFAULT : 0)

#ifdef __cplusplus
}
#endif
#endif
