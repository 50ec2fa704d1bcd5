#pragma once
// Handling events in tests while another thread works.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Handles events until pred holds or timeoutMs pass; true when it holds.
template <class Pred>
bool PumpUntil(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Handles events for ms milliseconds.
inline void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
