// The queue between the import's reading and writing threads: the bound holds, closing lets
// the consumer finish what is queued, and either side giving up wakes the other one wherever it
// waits (a full queue, an empty one), so no thread is left waiting.
#include "util/BoundedQueue.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kelbra;

TEST(BoundedQueue, ABoundedHandOverInOrderUntilClosed) {
    BoundedQueue<int> q(3);
    std::vector<int> taken;
    std::thread consumer([&] {
        while (std::optional<int> v = q.pop()) {
            taken.push_back(*v);
            if (taken.size() % 100 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a slow consumer now and then
        }
    });
    int waits = 0;
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(q.push(
            i, [&] { ++waits; }, std::chrono::milliseconds(1)));
    q.close();
    consumer.join();
    ASSERT_EQ(taken.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(taken[std::size_t(i)], i);
    EXPECT_LE(q.highWater(), 3u);
    EXPECT_GT(waits, 0); // the producer did wait on a full queue, its own work going on meanwhile
}

TEST(BoundedQueue, GivingUpWakesTheOtherSide) {
    // The consumer gives up while the producer waits on a full queue.
    {
        BoundedQueue<int> q(1);
        ASSERT_TRUE(q.push(1));
        std::thread consumer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            q.abort();
        });
        EXPECT_FALSE(q.push(2));
        consumer.join();
        EXPECT_FALSE(q.pop().has_value()); // what was queued is dropped
    }
    // The producer gives up while the consumer waits on an empty queue.
    {
        BoundedQueue<int> q(4);
        std::optional<int> got = 0;
        std::thread consumer([&] { got = q.pop(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.abort();
        consumer.join();
        EXPECT_FALSE(got.has_value());
        EXPECT_FALSE(q.push(1));
    }
    // The producer's own work throws while it waits: the item is not queued.
    {
        BoundedQueue<int> q(1);
        ASSERT_TRUE(q.push(1));
        EXPECT_THROW(q.push(
                         2, [] { throw std::runtime_error("stop"); }, std::chrono::milliseconds(1)),
                     std::runtime_error);
        q.close();
        EXPECT_EQ(q.pop(), std::optional<int>(1));
        EXPECT_FALSE(q.pop().has_value());
    }
}
