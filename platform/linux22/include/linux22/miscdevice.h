/* Misc character devices (major 10), one minor each. */
#ifndef LINUX22_MISCDEVICE_H
#define LINUX22_MISCDEVICE_H

#include <linux22/fs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes a misc device by minor number, name and file operations, in one record that is passed
   to misc_register and later to misc_deregister. */
#define PSMOUSE_MINOR 1
#define USB_MOUSE_MINOR 32

struct miscdevice {
    int minor;
    const char *name;
    struct file_operations *fops;
    struct miscdevice *next;
    struct miscdevice *prev;
};

int misc_register(struct miscdevice *misc);
int misc_deregister(struct miscdevice *misc);

#ifdef __cplusplus
}
#endif
#endif
