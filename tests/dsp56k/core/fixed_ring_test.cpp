/*
 * Checks a fixed-capacity ring first on one thread, refilled and half drained over many wraps,
 * then between a producer thread and the test thread, which expects numbered values back in order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dsp56k/core/fixed_ring.h"

using dsp56k::FixedRing;

namespace {
TEST(FixedRing, OrderSizeAndFullAcrossManyWraps) {
    FixedRing<4> r;
    EXPECT_TRUE(r.empty());
    uint32_t next = 0, expect = 0;
    for (int round = 0; round < 10; ++round) {
        while (!r.full()) r.push(next++);
        EXPECT_EQ(r.size(), 4u);
        EXPECT_EQ(r.front(), expect);
        EXPECT_EQ(r.entry(3), expect + 3);
        EXPECT_EQ(r.pop(), expect++);
        EXPECT_EQ(r.pop(), expect++);
        EXPECT_EQ(r.size(), 2u);
    }
    // The first round pushes 4 into the empty ring and each of the nine later rounds refills the 2
    // popped slots, giving 4 + 18 = 22.
    EXPECT_EQ(r.writeCount(), 4u + 9u * 2u);
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.readCount(), r.writeCount());
}

TEST(FixedRing, OneProducerOneConsumer) {
    FixedRing<32> r;
    constexpr uint32_t count = 100000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < count; ++i) {
            r.waitNotFull();
            r.push(i * 7);
        }
    });
    for (uint32_t i = 0; i < count;) {
        if (r.empty()) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(r.pop(), i * 7);
        ++i;
    }
    producer.join();
    EXPECT_TRUE(r.empty());
}
}  // namespace
