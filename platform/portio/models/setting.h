// Simulated port spaces described by a short text, so that a program can be
// given a whole space through one setting (QN_PORTIO_SIM, see portio.h)
// instead of a served one. Words are joined by ",":
//
//   nothing              no device: every port floats (reads all ones)
//   garbage              SimNoiseBus on every port but 0xffff
//   i82365[:ID]...       SimI82365 at 0x3e0 with the identification values
//                        of its sockets 0, 1, ... (C notation, at most 4);
//                        without values two sockets answering 0x83
//   tcic                 SimTcic at 0x240
//   refused              ioperm is refused with EPERM (an ordinary user)
//
// Later words win where devices overlap ("garbage,tcic": noise around a
// TCIC).
#pragma once

#include "simports.h"

#include <memory>
#include <string>

namespace qnportio {

// The space the text describes, or null and the reason in *error.
std::unique_ptr<SimPortSpace> portio_space_from_setting(const std::string &setting,
                                                        std::string *error);

}  // namespace qnportio
