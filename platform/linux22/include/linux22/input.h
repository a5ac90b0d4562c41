/* Console input from drivers: PC scancodes for the keyboard driver and
 * timing samples for the entropy pool. */
#ifndef LINUX22_INPUT_H
#define LINUX22_INPUT_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

void handle_scancode(unsigned char scancode, int down);
void add_mouse_randomness(__u32 mouse_data);
void add_keyboard_randomness(unsigned char scancode);

#ifdef __cplusplus
}
#endif
#endif
