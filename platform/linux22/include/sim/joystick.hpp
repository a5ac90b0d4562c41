// The joystick core's side of the simulated kernel, for tests of gameport
// drivers: the devices registered with the core, opening and closing them,
// and the core's poll, which reads a port through its driver's read
// function and applies each axis's correction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <linux22/joystick.h>
}

namespace sim {

struct JsDevice {
    int number = -1;   // joystick number the core gave it
    int slot = -1;     // device slot in its port
    std::string name;  // the core's own copy
    int axes = 0;
    int buttons = 0;
    js_port *port = nullptr;
};
std::vector<JsDevice> js_devices();

// The device's open and close operations, as the core calls them when a
// program opens or closes the joystick; -ENODEV for an unknown number,
// -EBADF for closing a device that is not open (its close is not called).
int js_open(int number);
int js_close(int number);

struct JsReading {
    int result = 0;              // the read function's result
    std::vector<int> raw;        // axes as the driver left them
    std::vector<int> corrected;  // after the correction
    uint32_t buttons = 0;
};
// Polls the port that device number belongs to and returns that device's
// values.
JsReading js_poll(int number);
// The correction the driver set for an axis.
js_corr js_correction(int number, int axis);
// The core's broken-line correction of one value.
int js_correct(int value, const js_corr &corr);

}  // namespace sim
