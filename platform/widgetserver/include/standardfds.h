// Start-up of a widget-server program: its standard descriptors.
#ifndef STANDARDFDS_H
#define STANDARDFDS_H

// Puts /dev/null on each of descriptors 0 to 2 that is closed, before
// anything else opens a file, a socket or an event descriptor that would
// take its number (and then receive what the program writes as its output).
// It is opened the other way round (0 for writing, 1 and 2 for reading), so
// that using it fails and the program can say so. False when /dev/null
// cannot be opened.
bool wsxGuardStandardDescriptors();

#endif
