#pragma once
// Window messages between the worker and the windows: posted messages are
// queued Qt events; sent messages are handled in the main thread while the
// sender waits. The main thread can keep handling sent messages while it
// waits for a worker (shutdown), so a worker blocked in a send can finish.
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class TMessageEvent : public QEvent {
public:
    TMessageEvent(int msg, qintptr wParam, qintptr lParam)
        : QEvent(EventType()), Msg(msg), WParam(wParam), LParam(lParam) {}
    static QEvent::Type EventType();
    const int Msg;
    const qintptr WParam;
    const qintptr LParam;
    bool Sent = false;  // delivered by SendMessage: the sender waits until it is handled
};

class TWindowMessenger : public QObject {
    Q_OBJECT
public:
    // Lives in the thread that creates it: the main thread.
    explicit TWindowMessenger(QObject* parent = nullptr);
    ~TWindowMessenger() override;

    // Any thread: queue the message for target; returns at once.
    void PostMessage(QObject* target, int msg, qintptr wParam = 0, qintptr lParam = 0);
    // Any thread: the target handles the message in the main thread; the call
    // returns once it has been handled (directly when called in the main thread).
    void SendMessage(QObject* target, int msg, qintptr wParam = 0, qintptr lParam = 0);
    // Any thread: run fn in the main thread and wait until it has run.
    void RunInMainThread(const std::function<void()>& fn);
    // Main thread: handle every sent message that is waiting.
    void DeliverSentMessages();
    // Main thread: wait until done() holds, handling sent messages meanwhile.
    // done is checked whenever Wake() is called and after each delivery.
    // When pump is given it also runs every few milliseconds, for other
    // work that the waiting thread must go on doing (received blocks).
    void WaitDelivering(const std::function<bool()>& done, const std::function<void()>& pump = {});
    // Any thread: wake a WaitDelivering so that it checks its condition again.
    void Wake();

private:
    struct TRequest {
        std::function<void()> Fn;
        bool Done = false;
    };
    bool InMainThread() const;
    void Enqueue(const std::shared_ptr<TRequest>& req);

    std::mutex FMutex;
    std::condition_variable FCond;
    std::deque<std::shared_ptr<TRequest>> FPending;
    bool FWake = false;
};
