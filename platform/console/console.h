// Console ioctls (fonts, keymaps, virtual terminals) behind one thin layer.
// With the environment variable QN_CONSOLE_RECORD naming a file, nothing
// reaches a console: every call is appended to that file as a text line, so
// tests can check what would have been loaded.
#pragma once

#include <sys/types.h>

namespace qnconsole {

// Opens a console device ("/dev/console", "/dev/tty1"...); in recording mode
// a descriptor on "/dev/null".
int open(const char *path, int flags);

// Font and screen-map loading on `fd`.
int loadFont(int fd, const unsigned char *glyphs, size_t length);        // PIO_FONT
int clearUnicodeMap(int fd);                                             // PIO_UNIMAPCLR
int loadUnicodeMap(int fd, const unsigned short *pairs, unsigned count); // PIO_UNIMAP
int loadScreenMap(int fd, const unsigned short map[256]);                // PIO_UNISCRNMAP

// One keymap entry: KDSKBENT {table, index, value}.
int setKeymapEntry(int fd, unsigned char table, unsigned char index, unsigned short value);

// Switches to virtual terminal `number` (VT_ACTIVATE).
int activateTerminal(int fd, int number);

}  // namespace qnconsole
