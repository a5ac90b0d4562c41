// serprobe [port]: prints the Hwsift record of the device on a serial port.
#include "serprobe.h"
#include "standard_descriptors.h"

int main(int argc, char **argv) {
    qn::keepStandardDescriptors(1);
    return serprobe_main(argc, argv, serial_host_io(), stdout, stderr);
}
