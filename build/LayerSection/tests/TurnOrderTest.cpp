// Items finished out of order by several workers go on in their order, one
// at a time, and no worker runs more than a window ahead of the next item.
#include "TurnOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace turn_order_test {

namespace {

using namespace std::chrono_literals;

// Workers take turns from a counter as packers take layers, finish each
// after a random short while, leave it and pass on what is due.
TEST(TurnOrder, WorkersFinishingOutOfOrderPassItemsOnInTheirOrder) {
    struct Row {
        const char* name;
        int workers;
        std::size_t window;
    };
    const Row rows[] = {
        {"one_worker", 1, 1},         {"window_of_one", 4, 1},  {"narrow_window", 4, 2},
        {"window_per_worker", 6, 12}, {"many_workers", 12, 24},
    };
    constexpr int kItems = 600;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTurnOrder<int> order(row.window);
        std::atomic<int> nextTurn{0}, passed{0}, passing{0};
        std::atomic<bool> twoPassing{false}, tooFarAhead{false};
        std::vector<int> out;
        auto work = [&](unsigned seed) {
            std::mt19937 rng(seed);
            for (;;) {
                const int turn = nextTurn.fetch_add(1);
                if (turn >= kItems)
                    return;
                if (rng() % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
                else
                    std::this_thread::yield();
                if (!order.Leave(std::size_t(turn), int(turn)))
                    return;
                // Only the items before this one's window may still be due.
                if (std::size_t(turn) >= std::size_t(passed.load()) + row.window)
                    tooFarAhead = true;
                for (std::optional<int> item = order.Claim(); item; item = order.Passed()) {
                    if (passing.fetch_add(1) != 0)
                        twoPassing = true;
                    out.push_back(*item);
                    ++passed;
                    passing.fetch_sub(1);
                }
            }
        };
        std::vector<std::thread> workers;
        for (int w = 0; w < row.workers; ++w)
            workers.emplace_back(work, unsigned(w + 1));
        for (std::thread& t : workers)
            t.join();
        ASSERT_EQ(out.size(), std::size_t(kItems));
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(out[std::size_t(i)], i);
        EXPECT_FALSE(twoPassing);
        EXPECT_FALSE(tooFarAhead);
    }
}

// Within the window nobody waits for the item before: later items wait
// unclaimed, and whoever passes the first one on passes them on too.
TEST(TurnOrder, ItemsWithinTheWindowWaitUnclaimedUntilTheFirstGoesOn) {
    CTurnOrder<int> order(3);
    ASSERT_TRUE(order.Leave(2, 20));
    ASSERT_TRUE(order.Leave(1, 10));
    EXPECT_FALSE(order.Claim());
    ASSERT_TRUE(order.Leave(0, 0));
    std::vector<int> out;
    for (std::optional<int> item = order.Claim(); item; item = order.Passed())
        out.push_back(*item);
    EXPECT_EQ(out, (std::vector<int>{0, 10, 20}));
    // Another worker cannot claim while one passes an item on.
    ASSERT_TRUE(order.Leave(3, 30));
    ASSERT_TRUE(order.Leave(4, 40));
    std::optional<int> first = order.Claim();
    ASSERT_TRUE(first);
    EXPECT_FALSE(order.Claim());
    std::optional<int> second = order.Passed();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 40);
    EXPECT_FALSE(order.Passed());
}

// A worker a window ahead waits until the items before it go on, or until
// the order is closed (a stage gave up): then it is let go at once.
TEST(TurnOrder, AWorkerTooFarAheadWaitsUntilTheOrderMovesOrCloses) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "moved on");
        CTurnOrder<int> order(2);
        auto ahead = std::async(std::launch::async, [&] { return order.Leave(2, 2); });
        EXPECT_EQ(ahead.wait_for(50ms), std::future_status::timeout);
        if (close) {
            order.Close();
            ASSERT_EQ(ahead.wait_for(5s), std::future_status::ready);
            EXPECT_FALSE(ahead.get());
            EXPECT_FALSE(order.Leave(0, 0));
            EXPECT_FALSE(order.Claim());
            continue;
        }
        ASSERT_TRUE(order.Leave(0, 0));
        ASSERT_TRUE(order.Claim());
        EXPECT_FALSE(order.Passed()); // 1 is not there yet
        ASSERT_EQ(ahead.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(ahead.get());
    }
}

} // namespace

} // namespace turn_order_test
