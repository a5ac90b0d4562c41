// The PCMCIA step.
#pragma once

#include <string>

int setupPcmcia(std::string *controllerType, int direction);
