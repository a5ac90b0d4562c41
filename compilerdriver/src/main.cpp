// zorc: the compiler driver program.
#include "diag.h"
#include "driver.h"
#include "pex.h"
#include "standard_descriptors.h"

int main(int argc, char **argv) {
    // The driver's pipes, temporary and specs files must never take a closed
    // standard number: a pipe's read end on 0 would pass for our own input,
    // and one on 1 would carry the passes' output.
    if (qn::holdStandardDescriptors() < 0)
        return 1;
    // Setting up the driver's state allocates already: the handler comes first.
    install_allocation_failure_handler();
    reset_driver_state();
    zorc_exit(zorc_main(argc, argv));
}
