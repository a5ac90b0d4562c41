// zorc: the compiler driver program.
#include "diag.h"
#include "driver.h"
#include "pex.h"

int main(int argc, char **argv) {
    if (!pex_keep_standard_descriptors())
        return 1;
    // Setting up the driver's state allocates already: the handler comes first.
    install_allocation_failure_handler();
    reset_driver_state();
    zorc_exit(zorc_main(argc, argv));
}
