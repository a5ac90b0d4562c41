// The exceptions a widget module throws to the widget server.
#ifndef TEVOERRORS_H
#define TEVOERRORS_H

#include <cstdint>

class QObject;

// setWidget was handed an object of a class the P-object cannot wrap.
struct errorInvalidSet {
    QObject *object;
    const char *className;  // the thrower's class name
};

// A command's arguments could not be read.
struct errorCommandFailed {
    int32_t first;
    int32_t second;
};

#endif
