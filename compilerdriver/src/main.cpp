// zorc: the compiler driver program.
#include "diag.h"
#include "driver.h"

int main(int argc, char **argv) {
    reset_driver_state();
    zorc_exit(zorc_main(argc, argv));
}
