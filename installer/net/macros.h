// The configuration macros of the first stage: a small table of named texts
// that the source dialogs and kickstart set and the URL layer expands (the
// FTP and HTTP proxy settings).
#pragma once

#include <string>

// Defines `name` as `value`, replacing an earlier definition.
void defineMacro(const char *name, const char *value);
void deleteMacro(const char *name);
// `text` with every "%name" and "%{name}" of a defined macro replaced by its
// value and "%%" by "%"; an undefined macro stays as written, so that a
// caller can tell it apart by its leading "%".
std::string expandMacros(const char *text);
