/* Character-device files as 2.2 drivers see them: file operations, poll
 * tables and asynchronous notification. */
#ifndef LINUX22_FS_H
#define LINUX22_FS_H

#include <linux22/kernel.h>
#include <linux22/sched.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File positions are 64 bits on i386, as the i386 C library has them too. */
#if defined(__i386__)
typedef long long loff_t;
#else
typedef long loff_t;
#endif
typedef long ssize_t_k;

struct inode {
    unsigned int i_rdev;
};

struct file {
    unsigned int f_flags;
    loff_t f_pos;
    void *private_data;
    struct file_operations *f_op;
};

struct poll_table_struct;
typedef struct poll_table_struct poll_table;

struct file_operations {
    loff_t (*llseek)(struct file *, loff_t, int);
    long (*read)(struct file *, char *, size_t, loff_t *);
    long (*write)(struct file *, const char *, size_t, loff_t *);
    int (*readdir)(struct file *, void *, void *);
    unsigned int (*poll)(struct file *, poll_table *);
    int (*ioctl)(struct inode *, struct file *, unsigned int, unsigned long);
    int (*mmap)(struct file *, void *);
    int (*open)(struct inode *, struct file *);
    int (*flush)(struct file *);
    int (*release)(struct inode *, struct file *);
    int (*fsync)(struct file *, void *);
    int (*fasync)(int, struct file *, int);
    int (*check_media_change)(unsigned int);
    int (*revalidate)(unsigned int);
    int (*lock)(struct file *, int, void *);
};

#define POLLIN 0x0001
#define POLLPRI 0x0002
#define POLLOUT 0x0004
#define POLLERR 0x0008
#define POLLHUP 0x0010
#define POLLRDNORM 0x0040
#define POLLWRNORM 0x0100

/* Adds the caller to queue so that a wake-up on it ends its poll. */
void poll_wait(struct file *filp, struct wait_queue **queue, poll_table *table);

struct fasync_struct {
    int magic;
    int fa_fd;
    struct fasync_struct *fa_next;
    struct file *fa_file;
};
int fasync_helper(int fd, struct file *filp, int on, struct fasync_struct **list);
void kill_fasync(struct fasync_struct *list, int sig);

#ifdef __cplusplus
}
#endif
#endif
