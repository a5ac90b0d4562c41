/* Needs wsxOrderBase from a library loaded before it. */
int wsxOrderBase(void);
int wsxConsume(void) { return wsxOrderBase() + 1; }
