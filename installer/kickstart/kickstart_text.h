// The kickstart reader's text half, for the fuzz target: parse a whole text
// as if read from `path`, and forget everything read so far.
#pragma once

#include <string>

void kickstartParseText(std::string text, const char *path);
void kickstartForget();
