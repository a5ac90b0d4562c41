// kvoltline: the laptop control panel, its start-up role and the battery
// daemon, in one program.
#include "kinputapplication.h"

int main(int argc, char **argv) { return kvoltlineMain(argc, argv); }
