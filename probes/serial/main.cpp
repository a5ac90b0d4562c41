// serprobe [port]: prints the Hwsift record of the device on a serial port.
#include "serprobe.h"

int main(int argc, char **argv) {
    return serprobe_main(argc, argv, serial_host_io(), stdout, stderr);
}
