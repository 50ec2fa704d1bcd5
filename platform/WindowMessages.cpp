/*
 * Moves work from other threads into the thread the messenger lives in. Posted messages go through
 * Qt's event queue, while sent ones become requests in FPending, which DeliverSentMessages takes
 * in order, run either by the event loop or by WaitDelivering. FMutex guards the queue, the Done
 * flags and FWake; senders and WaitDelivering wait on the same FCond.
 */
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

QEvent::Type TMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TWindowMessenger::TWindowMessenger(QObject* parent) : QObject(parent) {}

TWindowMessenger::~TWindowMessenger() = default;

bool TWindowMessenger::InMainThread() const
{
    return QThread::currentThread() == thread();
}

void TWindowMessenger::PostMessage(QObject* target, int msg, qintptr wParam, qintptr lParam)
{
    if (!target) return;
    // Qt owns the posted event and deletes it after delivery, so it must come from the heap.
    QCoreApplication::postEvent(target, new TMessageEvent(msg, wParam, lParam));
}

void TWindowMessenger::SendMessage(QObject* target, int msg, qintptr wParam, qintptr lParam)
{
    if (!target) return;
    // The target may be destroyed while the request waits; the guard is then null and the sender
    // still returns.
    QPointer<QObject> guard(target);
    RunInMainThread([guard, msg, wParam, lParam] {
        if (!guard) return;
        TMessageEvent ev(msg, wParam, lParam);
        ev.Sent = true;
        QCoreApplication::sendEvent(guard.data(), &ev);
    });
}

void TWindowMessenger::RunInMainThread(const std::function<void()>& fn)
{
    if (InMainThread()) {
        fn();
        return;
    }
    auto req = std::make_shared<TRequest>();
    req->Fn = fn;
    Enqueue(req);
    std::unique_lock<std::mutex> lock(FMutex);
    FCond.wait(lock, [&] { return req->Done; });
}

void TWindowMessenger::Enqueue(const std::shared_ptr<TRequest>& req)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FPending.push_back(req);
        FWake = true;
    }
    FCond.notify_all();
    // Serves a running event loop, whereas FWake serves WaitDelivering; whichever comes second
    // finds the queue empty.
    QMetaObject::invokeMethod(this, &TWindowMessenger::DeliverSentMessages, Qt::QueuedConnection);
}

void TWindowMessenger::DeliverSentMessages()
{
    for (;;) {
        std::shared_ptr<TRequest> req;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FPending.empty()) return;
            req = FPending.front();
            FPending.pop_front();
        }
        try {
            // Runs without FMutex, since a handler that sends, posts a wake or delivers would lock
            // it again.
            req->Fn();
        } catch (...) {
            // A failing handler must not leave its sender waiting.
        }
        {
            std::lock_guard<std::mutex> lock(FMutex);
            req->Done = true;
        }
        FCond.notify_all();
    }
}

void TWindowMessenger::Wake()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWake = true;
    }
    FCond.notify_all();
}

void TWindowMessenger::WaitDelivering(const std::function<bool()>& done, const std::function<void()>& pump)
{
    constexpr auto kPumpInterval = std::chrono::milliseconds(5);
    for (;;) {
        DeliverSentMessages();
        if (pump) pump();
        if (done()) return;
        std::unique_lock<std::mutex> lock(FMutex);
        // FWake keeps a Wake that falls between done() and this wait from being lost.
        const auto woken = [&] { return FWake || !FPending.empty(); };
        if (pump) FCond.wait_for(lock, kPumpInterval, woken);
        else FCond.wait(lock, woken);
        FWake = false;
    }
}
