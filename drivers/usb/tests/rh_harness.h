/* Entry points of rh_harness.c for the C++ tests. */
#ifndef USBSTACK_RH_HARNESS_H
#define USBSTACK_RH_HARNESS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A control request to the virtual root hub; the status byte. */
int rh_request(int requesttype, int request, int value, int index, int length, void *data, int len);
/* Adds an interrupt-IN endpoint through the root hub's add-endpoint request. */
int rh_add_int_ep(int devnum, int ep, int interval);
/* The interrupt-tree node after which that endpoint hangs; 0 when none. */
int rh_tree_node_of(int devnum, int ep);
int rh_remove_ep(int devnum, int ep);
/* The root hub's status-change bitmap now; its length. */
int rh_status_bitmap(unsigned char *buf);

#ifdef __cplusplus
}
#endif
#endif
