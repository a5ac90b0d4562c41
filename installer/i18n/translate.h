// Translation sets, the language menu and the console font.
#pragma once

#include <cstddef>
#include <cstdint>

// The 32-bit key of a text: byte sum (signed bytes) modulo 65536 in the high
// half, the XOR of the bytes next, the length modulo 256 last.
uint32_t translationKey(const char *text, size_t length);

const char *translateText(const char *text);
void loadTranslations(int setNumber);
void loadTranslationSet(int setNumber, const char *archivePath);
int compareTranslationKeys(const void *a, const void *b);
int selectLanguage();
int loadConsoleFont(const char *fontName);
int writeLanguageConfig(const char *root);
