// One of the PS/2 mouse tools, chosen when the program is built:
// `MOUSE_TOOL [device]`, the device defaulting to /dev/mouse.
#include "mousetools.h"
#include "standard_descriptors.h"

int main(int argc, char **argv) {
    qn::keepStandardDescriptors(1);
    mouse_hold_signals();
    int status = mouse_tool_main(*mouse_tool(MOUSE_TOOL), argc, argv, serial_host_io(), stdout, stderr);
    return mouse_release_signals(status);
}
