// The desktop's directories that programs look up without an application
// object or a display (a CGI program run by the help browser among them).
#ifndef QN_PLATFORM_KDEDIRS_H
#define QN_PLATFORM_KDEDIRS_H

#include <QString>

// The desktop's HTML documentation directory: the first "doc/HTML" found
// in the data directories ($XDG_DATA_HOME, then $XDG_DATA_DIRS); when there
// is none, "doc/HTML" in the last of them (the system's, "/usr/share" by
// default). Never empty, no slash at the end.
QString kde_htmldir();

#endif
