// Keymaps: the container "/etc/keymaps.gz", the keyboard menu and the keyboard file.
#pragma once

#include <zlib.h>

#include <string>

int selectKeyboard(std::string *keymapName);
int loadKeymapIntoConsole(gzFile stream);
int writeKeyboardConfig(const char *directory, const char *keymapName);
int readKeyboardConfig(const char *directory, std::string *keymapName);
