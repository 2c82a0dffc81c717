// The hand-off between the stages of a build: items go from givers to
// takers in order, each to one taker, and neither side is left waiting.
#include "TrayBuild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace hand_off_test {

namespace {

using namespace std::chrono_literals;

// One giver, several takers as the packers are: each item reaches exactly
// one taker, its turn is its place in the order put, and finishing lets
// every taker go once the items are gone.
TEST(HandOff, EveryItemReachesOneTakerNumberedInTheOrderPut) {
    struct Row {
        const char* name;
        std::size_t depth;
        int takers;
    };
    const Row rows[] = {
        {"one_taker", 3, 1}, {"depth_one", 1, 4}, {"packers", 3, 6}, {"many_takers", 2, 12}};
    constexpr int kItems = 2000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CHandOff<int> handOff(row.depth);
        std::mutex mutex;
        std::vector<int> itemAtTurn(kItems, -1);
        int taken = 0;
        std::vector<std::thread> takers;
        for (int t = 0; t < row.takers; ++t)
            takers.emplace_back([&] {
                std::size_t turn = 0;
                while (std::optional<int> item = handOff.Take(&turn)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ASSERT_LT(turn, std::size_t(kItems));
                    itemAtTurn[turn] = *item;
                    ++taken;
                }
            });
        for (int i = 0; i < kItems; ++i)
            ASSERT_TRUE(handOff.Put(int(i)));
        handOff.Finish();
        for (std::thread& t : takers)
            t.join();
        EXPECT_EQ(taken, kItems);
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(itemAtTurn[std::size_t(i)], i);
    }
}

// Closing lets a giver held back by a full hand-off go, and every taker
// waiting for an item; nothing is put after it.
TEST(HandOff, ClosingReleasesAHeldGiverAndEveryWaitingTaker) {
    CHandOff<int> full(1);
    ASSERT_TRUE(full.Put(1));
    auto giver = std::async(std::launch::async, [&] { return full.Put(2); });
    EXPECT_EQ(giver.wait_for(50ms), std::future_status::timeout);
    full.Close();
    ASSERT_EQ(giver.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(giver.get());
    EXPECT_FALSE(full.Put(3));
    EXPECT_FALSE(full.Take());

    CHandOff<int> empty(2);
    std::vector<std::future<bool>> takers;
    for (int t = 0; t < 4; ++t)
        takers.push_back(std::async(std::launch::async, [&] { return empty.Take().has_value(); }));
    for (auto& t : takers)
        EXPECT_EQ(t.wait_for(20ms), std::future_status::timeout);
    empty.Close();
    for (auto& t : takers) {
        ASSERT_EQ(t.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(t.get());
    }
}

// A taker with work of its own (a packer making spare planes) asks between
// its steps whether an item waits: yes while one is put and not taken, and
// once closed (the work left is not wanted any more); neither finishing nor
// an empty hand-off says so.
TEST(HandOff, SaysWhetherAnItemWaitsToBeTaken) {
    CHandOff<int> handOff(2);
    EXPECT_FALSE(handOff.HasItemWaiting());
    ASSERT_TRUE(handOff.Put(1));
    EXPECT_TRUE(handOff.HasItemWaiting());
    ASSERT_TRUE(handOff.Put(2));
    ASSERT_TRUE(handOff.Take());
    EXPECT_TRUE(handOff.HasItemWaiting());
    ASSERT_TRUE(handOff.Take());
    EXPECT_FALSE(handOff.HasItemWaiting());
    handOff.GiveBack(3); // a spare is not an item to take
    EXPECT_FALSE(handOff.HasItemWaiting());
    handOff.Finish();
    EXPECT_FALSE(handOff.HasItemWaiting());
    handOff.Close();
    EXPECT_TRUE(handOff.HasItemWaiting());
}

} // namespace

} // namespace hand_off_test
