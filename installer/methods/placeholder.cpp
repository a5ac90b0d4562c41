// The PCMCIA step is not part of this build yet: it behaves as on a machine
// without a PC Card controller.
#include "methods/pcmcia.h"

int setupPcmcia(std::string *, int direction) { return direction < 0 ? -1 : 0; }
