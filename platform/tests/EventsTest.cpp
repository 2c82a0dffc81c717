/*
 * Drives events between threads: a Receiver runs its handler on the thread that pumps it, and a
 * Target lets other threads post events or send one and wait for the answer. Handlers record what
 * they get in plain locals, which need no lock because the handler runs on the test's own thread.
 * Where a sender blocks, the receiver's thread must pump, close or be destroyed to release it
 * before its wait runs out. Time limits in the checks tell a prompt release from an expired wait.
 */
#include "platform/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace events_test {

using namespace std::chrono_literals;
using platform::events::Event;
using platform::events::Receiver;
using platform::events::Target;

TEST(Events, PostedEventsArriveInOrderOnTheReceiversThreadWithTheirOwnValues) {
    std::vector<Event> seen;
    std::vector<std::thread::id> threads;
    auto receiver = Receiver::Create([&](const Event& e) {
        seen.push_back(e);
        threads.push_back(std::this_thread::get_id());
        return 0;
    });
    Target target(receiver);
    std::thread poster([&] {
        std::string text = "first";
        target.Post({1034, 1, 7, text});
        text = "overwritten"; // the queued event keeps its own copy
        target.Post({1034, 0, 8, text});
    });
    // Joining before the pump ensures that both events are queued, so a single Pump must report
    // exactly 2.
    poster.join();
    EXPECT_EQ(receiver->Pump(), 2u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wParam, 1);
    EXPECT_EQ(seen[0].lParam, 7);
    EXPECT_EQ(seen[0].text, "first");
    EXPECT_EQ(seen[1].text, "overwritten");
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Events, PostNeverWaitsForABusyReceiver) {
    auto receiver = Receiver::Create([](const Event&) { return 0; });
    Target target(receiver);
    const auto start = std::chrono::steady_clock::now();
    // Nobody pumps during the loop, so a Post that waited for the handler would hang here, and all
    // the events must still be pending afterwards.
    for (int i = 0; i < 100000; ++i)
        ASSERT_TRUE(target.Post({1, uint32_t(i), 0, {}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(receiver->Pending(), 100000u);
}

TEST(Events, SendWaitsForTheAnswerOfTheReceiversThread) {
    auto receiver = Receiver::Create([](const Event& e) { return e.wParam * 2; });
    Target target(receiver);
    std::atomic<bool> stop{false};
    std::optional<int64_t> answer;
    std::thread sender([&] {
        answer = target.Send({1025, 21, 0, {}}, 10s);
        stop = true;
    });
    // This thread is the receiver's, so it has to pump while the sender blocks; joining first
    // would leave Send to run out its 10 s. The handler turns 21 into 42.
    while (!stop)
        receiver->WaitAndPump(10ms);
    sender.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
}

TEST(Events, SendGivesUpAfterItsWaitWhenNobodyPumps) {
    auto receiver = Receiver::Create([](const Event&) { return 1; });
    Target target(receiver);
    // Starts with a value, so that an empty result can only come from Send.
    std::optional<int64_t> answer = int64_t(-1);
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] { answer = target.Send({1, 0, 0, {}}, 50ms); });
    sender.join();
    EXPECT_FALSE(answer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    // The late event is still handled; its answer goes nowhere.
    EXPECT_EQ(receiver->Pump(), 1u);
}

TEST(Events, SendOnTheReceiversOwnThreadIsHandledAtOnce) {
    int calls = 0;
    auto receiver = Receiver::Create([&](const Event&) { return ++calls; });
    // A wait of 0 ms can only yield an answer if the handler runs inside Send itself, without
    // going through the queue.
    EXPECT_EQ(receiver->Send({1, 0, 0, {}}, 0ms), std::optional<int64_t>(1));
    EXPECT_EQ(receiver->Pending(), 0u);
}

TEST(Events, ClosingOrDestroyingTheReceiverReleasesWaitingSenders) {
    for (bool destroy : {false, true}) {
        auto receiver = Receiver::Create([](const Event&) { return 1; });
        Target target(receiver);
        std::optional<int64_t> answer = int64_t(-1);
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([&] { answer = target.Send({1, 0, 0, {}}, 30s); });
        // Ending the receiver only after the event is queued makes sure that the sender is caught
        // by it and not turned away at the start.
        while (receiver->Pending() == 0)
            std::this_thread::sleep_for(1ms);
        if (destroy)
            receiver.reset();
        else
            receiver->Close();
        sender.join();
        EXPECT_FALSE(answer) << destroy;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << destroy;
        EXPECT_FALSE(target.IsAlive()) << destroy;
        EXPECT_FALSE(target.Post({1, 0, 0, {}})) << destroy;
    }
}

TEST(Events, AnEmptyTargetAndAThrowingHandlerAreHarmless) {
    Target none;
    EXPECT_FALSE(none.IsAlive());
    EXPECT_FALSE(none.Post({1, 0, 0, {}}));
    EXPECT_FALSE(none.Send({1, 0, 0, {}}, 1ms));
    int after = 0;
    auto receiver = Receiver::Create([&](const Event& e) -> int64_t {
        if (e.id == 1)
            throw 1;
        return ++after;
    });
    receiver->Post({1, 0, 0, {}});
    receiver->Post({2, 0, 0, {}});
    // The event whose handler throws counts as handled too, and the exception neither leaves Pump
    // nor keeps the second event from running.
    EXPECT_EQ(receiver->Pump(), 2u);
    EXPECT_EQ(after, 1);
}

TEST(Events, BindMovesHandlingToAnotherThread) {
    auto receiver = Receiver::Create([](const Event& e) { return e.wParam + 1; });
    Target target(receiver);
    std::atomic<bool> bound{false}, done{false};
    std::thread loop([&] {
        receiver->Bind();
        bound = true;
        while (!done)
            receiver->WaitAndPump(5ms);
    });
    // Until Bind has run, this thread is the receiver's own and Send would be handled in place, so
    // the flag must come first.
    while (!bound)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(target.Send({1, 4, 0, {}}, 10s), std::optional<int64_t>(5));
    done = true;
    loop.join();
}

} // namespace events_test
