// lptsniff port: prints the Hwsift record of the IEEE 1284 device on a
// parallel port. QN_PORTIO_SIM points it at a simulated port space instead
// of the machine's ports.
#include "lptsniff.h"
#include "standard_descriptors.h"

int main(int argc, char **argv) {
    qn::keepStandardDescriptors(1);
    return lptsniff_main(argc, argv, qnportio::portio_selected(), stdout, stderr);
}
