// serprobe [port]: prints the Hwsift record of the device on a serial port.
#include "serprobe.h"
#include "standard_fds.h"

int main(int argc, char **argv) {
    keep_standard_descriptors(1);
    return serprobe_main(argc, argv, serial_host_io(), stdout, stderr);
}
