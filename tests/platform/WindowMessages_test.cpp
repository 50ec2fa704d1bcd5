// Posted and sent window messages between a std::thread and the main thread.
#include "WindowMessages.h"
#include "PlatformTestUtil.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A target that records the messages it handles and the thread they ran in.
class TTarget : public QObject {
public:
    struct TSeen {
        int Msg;
        qintptr WParam;
        qintptr LParam;
        bool InMainThread;
    };
    std::vector<TSeen> Seen;
    std::function<void(int)> OnMessage;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != TMessageEvent::EventType()) return QObject::event(e);
        const auto* m = static_cast<TMessageEvent*>(e);
        Seen.push_back({m->Msg, m->WParam, m->LParam, QThread::currentThread() == QCoreApplication::instance()->thread()});
        if (OnMessage) OnMessage(m->Msg);
        return true;
    }
};

TEST(WindowMessages, PostedMessagesArriveInOrderInTheMainThread)
{
    TWindowMessenger messenger;
    TTarget target;
    std::thread worker([&] {
        messenger.PostMessage(&target, 1025, 1, 2);
        messenger.PostMessage(&target, 1027, 3, 0);
        messenger.PostMessage(nullptr, 1027);  // no target: ignored
    });
    worker.join();  // posting never waits for the main thread
    EXPECT_TRUE(target.Seen.empty());
    ASSERT_TRUE(WaitUntil([&] { return target.Seen.size() == 2; }));
    EXPECT_EQ(target.Seen[0].Msg, 1025);
    EXPECT_EQ(target.Seen[0].WParam, 1);
    EXPECT_EQ(target.Seen[0].LParam, 2);
    EXPECT_EQ(target.Seen[1].Msg, 1027);
    EXPECT_TRUE(target.Seen[0].InMainThread && target.Seen[1].InMainThread);
}

TEST(WindowMessages, SentMessageBlocksTheSenderUntilHandled)
{
    TWindowMessenger messenger;
    TTarget target;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        messenger.SendMessage(&target, 1024);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // main thread handles nothing yet
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(target.Seen.empty());
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    worker.join();
    ASSERT_EQ(target.Seen.size(), 1u);
    EXPECT_EQ(target.Seen[0].Msg, 1024);
    EXPECT_TRUE(target.Seen[0].InMainThread);
}

TEST(WindowMessages, SendInTheMainThreadIsDirect)
{
    TWindowMessenger messenger;
    TTarget target;
    messenger.SendMessage(&target, 1026);
    ASSERT_EQ(target.Seen.size(), 1u);
    int ran = 0;
    messenger.RunInMainThread([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(WindowMessages, AFailingHandlerDoesNotLeaveTheSenderWaiting)
{
    TWindowMessenger messenger;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        messenger.RunInMainThread([] { throw std::runtime_error("handler failed"); });
        returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    worker.join();
}

TEST(WindowMessages, WaitDeliveringLetsABlockedSenderFinish)
{
    // The shutdown case: the main thread waits for the worker to end (no
    // event loop running) while the worker is inside a blocking send.
    TWindowMessenger messenger;
    TTarget target;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        messenger.SendMessage(&target, 1024);
        messenger.SendMessage(&target, 1028);
        finished = true;
        messenger.Wake();
    });
    messenger.WaitDelivering([&] { return finished.load(); });
    worker.join();
    ASSERT_EQ(target.Seen.size(), 2u);
    EXPECT_EQ(target.Seen[0].Msg, 1024);
    EXPECT_EQ(target.Seen[1].Msg, 1028);
    EXPECT_TRUE(target.Seen[1].InMainThread);
}

}  // namespace
