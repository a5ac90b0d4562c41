/* Entry points of core_harness.c for the C++ tests and the fuzz target. */
#ifndef USBSTACK_CORE_HARNESS_H
#define USBSTACK_CORE_HARNESS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Parses size bytes as a device's configurations, dumps and frees them. */
int harness_parse(const unsigned char *data, int size, int nconfigs);
/* Connects count devices to one bus, recording what usb_connect returned
 * and the device numbers; with disconnect_at >= 0 that device is
 * disconnected and one more connected. Returns 1 when the map is full. */
int harness_connect(int count, int *numbers, int *devnums, int disconnect_at);
/* Registers mouse, keyboard, hub and audio drivers that decline everything
 * and offers them one device; the order they were asked in (m, k, h, a). */
const char *harness_probe_order(void);

#ifdef __cplusplus
}
#endif
#endif
