// The end of a widget-server program's run: what Qt leaves to the event loop.
#ifndef SETTLE_H
#define SETTLE_H

// Qt leaves some objects to the event loop: a line edit's fade animation
// (160 ms; it has no parent, and only a tick of its timer ends it once its
// widget is gone) and what is deleted later. Runs the loop until every such
// fade has reached its end and the timers have ticked a few times after
// that, however late a busy machine lets the run go on; then the deferred
// deletions. Called while the application still lives, so that none of it
// outlives the run.
void wsxSettleEvents();

#endif
