/* Calls a function that nothing defines: loads only with lazy binding. */
int wsxNowhere(void);
int wsxLazyCaller(void) { return wsxNowhere(); }
