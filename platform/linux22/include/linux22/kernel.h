/* Base of the Linux 2.2 kernel interfaces that Quenrith's drivers are written
 * against: fixed-size types, the kernel log, errno values, string helpers.
 * Every function here is a kernel export (see ksymtab.txt). */
#ifndef LINUX22_KERNEL_H
#define LINUX22_KERNEL_H

#include <stddef.h>
#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Module builds rename every imported kernel symbol to its versioned form. */
#if defined(MODULE) && defined(LINUX22_KVERSIONS)
#include LINUX22_KVERSIONS
#endif

typedef unsigned char __u8;
typedef signed char __s8;
typedef unsigned short __u16;
typedef signed short __s16;
typedef unsigned int __u32;
typedef signed int __s32;
typedef __u8 u8;
typedef __u16 u16;
typedef __u32 u32;
typedef __s8 s8;
typedef __s16 s16;
typedef __s32 s32;
typedef long loff_t_k;

#define KERN_EMERG "<0>"
#define KERN_ALERT "<1>"
#define KERN_CRIT "<2>"
#define KERN_ERR "<3>"
#define KERN_WARNING "<4>"
#define KERN_NOTICE "<5>"
#define KERN_INFO "<6>"
#define KERN_DEBUG "<7>"

#if !defined(MODULE)
/* On the simulated kernel the kernel's formatter must not take the place of
 * the host C library's. */
#define sprintf linux22_sprintf
#define vsprintf linux22_vsprintf
#endif

int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int sprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int vsprintf(char *buf, const char *fmt, va_list args);

#if defined(MODULE)
/* The string functions are kernel exports too (no builtins in modules). */
void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memmove(void *dst, const void *src, size_t n);
size_t strlen(const char *s);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
int strcmp(const char *a, const char *b);
#else
#include <string.h>
#endif

/* Kernel panic for states the driver cannot survive. */
void panic(const char *fmt, ...) __attribute__((noreturn, format(printf, 1, 2)));

#define EPERM 1
#define ENOENT 2
#define ESRCH 3
#define EINTR 4
#define EIO 5
#define ENXIO 6
#define E2BIG 7
#define EAGAIN 11
#define ENOMEM 12
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define ENODEV 19
#define EINVAL 22
#define ENFILE 23
#define ENOSPC 28
#define ENOSYS 38
#define ETIMEDOUT 110

#ifndef NULL
#define NULL ((void *)0)
#endif

/* The release a module is built for; a build for another kernel sets it. */
#ifndef LINUX22_UTS_RELEASE
#define LINUX22_UTS_RELEASE "2.2.9-19qnr"
#endif

#ifdef __cplusplus
}
#endif
#endif
