#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace velmora::bench {

// Runs the event loop until `done` holds or `timeoutMs` passes. A real event loop, not
// QTest's polling wait: the web engine's tasks reach the main thread through it, and a wait
// that sleeps between polls makes every page load take a second longer than it does.
template <typename Predicate>
bool RunUntil(Predicate done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(1);
    if (!done()) {
        loop.exec();
    }
    return done();
}

}  // namespace velmora::bench
