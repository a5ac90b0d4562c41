// The exceptions a widget module throws to the widget server.
#ifndef TEVOERRORS_H
#define TEVOERRORS_H

#include <cstdint>

class QObject;

// Thrown in one shared object and caught in another: their type information
// must be the one of the process, whatever visibility a module builds with.
#define TEVO_EXCEPTION __attribute__((visibility("default")))

// setWidget was handed an object of a class the P-object cannot wrap.
struct TEVO_EXCEPTION errorInvalidSet {
    QObject *object;
    const char *className;  // the thrower's class name
};

// A command's arguments could not be read.
struct TEVO_EXCEPTION errorCommandFailed {
    int32_t first;
    int32_t second;
};

#endif
