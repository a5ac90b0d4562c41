/* Tasks, virtual time and sleeping: jiffies (HZ 100), timers, wait queues,
 * kernel threads with the calls a daemon makes to shed its user context,
 * signals, and busy-wait delays. */
#ifndef LINUX22_SCHED_H
#define LINUX22_SCHED_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HZ 100

extern volatile unsigned long jiffies;

#define TASK_RUNNING 0
#define TASK_INTERRUPTIBLE 1
#define TASK_UNINTERRUPTIBLE 2
#define TASK_ZOMBIE 4

/* Signal numbers (the host's where it defines them: they agree). */
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGINT
#define SIGINT 2
#endif
#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef SIGUSR1
#define SIGUSR1 10
#endif
#ifndef SIGTERM
#define SIGTERM 15
#endif
#ifndef SIGCHLD
#define SIGCHLD 17
#endif
#ifndef SIGIO
#define SIGIO 29
#endif

#define CLONE_VM 0x00000100
#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400
#define CLONE_SIGHAND 0x00000800

struct task_struct {
    volatile long state;
    int pid;
    char comm[16];
    unsigned long signal;  /* pending signals, bit (sig - 1) */
    unsigned long blocked; /* blocked signals, same bits */
    void *mm;              /* user memory; 0 once given up */
    void *files;           /* open files; 0 once given up */
    void *fs;              /* file-system context; 0 once given up */
    int session;
    int pgrp;
};

struct task_struct *get_current(void);
#define current get_current()

void schedule(void);
/* Sleeps up to timeout jiffies in the state set beforehand; returns the
 * jiffies left when woken early. */
long schedule_timeout(long timeout);
#define MAX_SCHEDULE_TIMEOUT 0x7fffffffL

/* Wait queues: a head pointer and entries that usually live on the
 * sleeper's stack. */
struct wait_queue {
    struct task_struct *task;
    struct wait_queue *next;
};
#define DECLARE_WAITQUEUE(name, tsk) struct wait_queue name = {(tsk), NULL}
void add_wait_queue(struct wait_queue **head, struct wait_queue *entry);
void remove_wait_queue(struct wait_queue **head, struct wait_queue *entry);
int waitqueue_active(struct wait_queue **head);
void __wake_up(struct wait_queue **head, unsigned int mode);
#define wake_up(q) __wake_up((q), TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)
#define wake_up_interruptible(q) __wake_up((q), TASK_INTERRUPTIBLE)
void sleep_on(struct wait_queue **head);
long sleep_on_timeout(struct wait_queue **head, long timeout);
void interruptible_sleep_on(struct wait_queue **head);
long interruptible_sleep_on_timeout(struct wait_queue **head, long timeout);
int wake_up_process(struct task_struct *task);

/* Signals. */
int signal_pending(struct task_struct *task);
int send_sig(int sig, struct task_struct *task, int priv);
int kill_proc(int pid, int sig, int priv);
void flush_signals(struct task_struct *task);

/* Kernel threads: the new thread runs fn(arg); the result is its pid or a
 * negative error. */
int kernel_thread(int (*fn)(void *), void *arg, unsigned long flags);
void exit_mm(struct task_struct *task);
void exit_files(struct task_struct *task);
void exit_fs(struct task_struct *task);

/* Timers: fn(data) runs in timer context once jiffies reaches expires. */
struct timer_list {
    struct timer_list *next;
    struct timer_list *prev;
    unsigned long expires;
    unsigned long data;
    void (*function)(unsigned long);
};
void init_timer(struct timer_list *timer);
void add_timer(struct timer_list *timer);
int del_timer(struct timer_list *timer);
int mod_timer(struct timer_list *timer, unsigned long expires);
int timer_pending(struct timer_list *timer);

/* Busy waits below one jiffy. */
void udelay(unsigned long usecs);
void mdelay(unsigned long msecs);

#ifdef __cplusplus
}
#endif
#endif
