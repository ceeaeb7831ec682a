#pragma once
// Runs the Qt event loop until a condition holds or a deadline passes, for
// tests of the real socket layer.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > TimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Keeps the event loop running for a while, e.g. to see that nothing more
// happens.
inline void RunEventsFor(int Milliseconds) {
    WaitUntil([] { return false; }, Milliseconds);
}
