/* A self-contained library to load, look up and unload. */
int wsxPlain(void) { return 7; }
