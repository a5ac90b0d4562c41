// What Qt leaves to the event loop, run to its end.
#include "settle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

void wsxSettleEvents() {
    const int fadeMs = 250, ticksAfterFade = 3;
    QElapsedTimer since;
    since.start();
    QEventLoop loop;
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (since.elapsed() >= fadeMs && ++ticks >= ticksAfterFade)
            loop.quit();
    });
    tick.start(16);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
