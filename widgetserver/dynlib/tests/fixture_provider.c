/* A library whose symbol a later-loaded library needs. */
int wsxOrderBase(void) { return 42; }
