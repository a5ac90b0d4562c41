/* The stand-in for the kernel's joystick core module: ports with device
 * slots read through a driver's read function, devices with axes and
 * buttons, broken-line axis corrections and the core's time source. */
#ifndef LINUX22_JOYSTICK_H
#define LINUX22_JOYSTICK_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JS_CORR_NONE 0
#define JS_CORR_BROKEN 1

struct js_corr {
    int type;
    int prec;
    int coef[8];
};

struct js_dev;

struct js_port {
    struct js_port *next;
    struct js_port *prev;
    int (*read)(void *info, int **axes, int **buttons);
    int ndevs;
    struct js_dev **devs;
    int **axes;
    int **buttons;
    struct js_corr **corr;
    void *info;
    int fail;
    int total;
};

struct js_dev {
    struct js_dev *next;
    struct js_dev *prev;
    struct js_port *port;
    int num_axes;
    int num_buttons;
    char *name;
    int (*open)(struct js_dev *dev);
    void (*close)(struct js_dev *dev);
    int number;
};

/* Registers a port with devs device slots and an info block of infos bytes
 * (copied); returns the new head of the port list. */
struct js_port *js_register_port(struct js_port *port, void *info, int devs, int infos,
                                 int (*read)(void *, int **, int **));
/* Unregisters a port; returns the port that followed it. */
struct js_port *js_unregister_port(struct js_port *port);
/* Registers device number in a port's slot; returns its joystick number or
 * a negative error. */
int js_register_device(struct js_port *port, int number, int axes, int buttons, char *name,
                       int (*open)(struct js_dev *), void (*close)(struct js_dev *));
void js_unregister_device(struct js_dev *dev);

/* The core's time source (microseconds) and differences between readings. */
typedef unsigned int js_time_t;
js_time_t js_get_time(void);
int js_delta(js_time_t x, js_time_t y);
extern int js_time_speed;

#ifdef __cplusplus
}
#endif
#endif
