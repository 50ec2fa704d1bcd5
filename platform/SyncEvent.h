#pragma once
// Auto-reset and manual-reset events on a condition variable, with the
// wait results of the classic event API.
#include <chrono>
#include <condition_variable>
#include <mutex>

enum class TWaitResult { wrSignaled, wrTimeout, wrError };

class TSyncEvent {
public:
    explicit TSyncEvent(bool manualReset, bool initialState = false)
        : FManualReset(manualReset), FState(initialState) {}

    void SetEvent()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FState = true;
        }
        if (FManualReset) FCond.notify_all();
        else FCond.notify_one();
    }
    void ResetEvent()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FState = false;
    }
    bool IsSet() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FState;
    }
    // Waits at most timeoutMs milliseconds; a negative value waits without end.
    TWaitResult WaitFor(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        auto ready = [this] { return FState; };
        if (timeoutMs < 0) FCond.wait(lock, ready);
        else if (!FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return TWaitResult::wrTimeout;
        if (!FManualReset) FState = false;
        return TWaitResult::wrSignaled;
    }

private:
    const bool FManualReset;
    bool FState;
    mutable std::mutex FMutex;
    std::condition_variable FCond;
};
