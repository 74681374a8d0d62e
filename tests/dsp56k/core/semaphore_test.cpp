#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "dsp56k/core/fast_cond_var.h"
#include "dsp56k/core/semaphore.h"

namespace dsp56k {
TEST(Semaphore, FastPathWithoutWaiters) {
    Semaphore s;
    s.notify();
    s.notify();
    EXPECT_EQ(s.count(), 2);
    s.wait();
    s.wait();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.slowPathCount(), 0u);

    Semaphore initial(3);
    for (int i = 0; i < 3; ++i) initial.wait();
    EXPECT_EQ(initial.slowPathCount(), 0u);
}

TEST(Semaphore, ThirdWaitBlocksUntilNotified) {
    Semaphore s;
    s.notify();
    s.notify();
    s.wait();
    s.wait();

    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        s.wait();
        passed = true;
    });
    // The waiter announces itself through the count before it blocks.
    while (s.count() >= 0) std::this_thread::yield();
    EXPECT_FALSE(passed.load());
    s.notify();
    waiter.join();
    EXPECT_TRUE(passed.load());
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.slowPathCount(), 2u);  // the waiter's wait and the notify that woke it
}

TEST(Semaphore, BoundedRingOfProducerAndConsumer) {
    // The pair of semaphores a bounded ring uses: free entries and used entries.
    constexpr int capacity = 4, total = 200000;
    Semaphore freeEntries(capacity), usedEntries(0);
    int ring[capacity];
    uint64_t sum = 0;
    std::thread consumer([&] {
        for (int i = 0; i < total; ++i) {
            usedEntries.wait();
            sum += static_cast<uint64_t>(ring[i % capacity]);
            freeEntries.notify();
        }
    });
    for (int i = 0; i < total; ++i) {
        freeEntries.wait();
        ring[i % capacity] = i;
        usedEntries.notify();
    }
    consumer.join();
    EXPECT_EQ(sum, uint64_t(total) * (total - 1) / 2);
}

TEST(FastCondVar, WaitWithoutTheLockIsAnError) {
    std::mutex m;
    FastCondVar cv;
    std::unique_lock lock(m, std::defer_lock);
    EXPECT_THROW(cv.wait(lock), std::system_error);
}

TEST(FastCondVar, NoLostWakeupInPingPong) {
    // A notify between the waiter's predicate check and its wait must not be lost; a lost one
    // would leave this exchange hanging.
    std::mutex m;
    FastCondVar cv;
    int turn = 0;
    constexpr int rounds = 50000;
    auto player = [&](int me) {
        for (int i = 0; i < rounds; ++i) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return turn == me; });
            turn = 1 - me;
            lock.unlock();
            cv.notifyOne();
        }
    };
    std::thread a(player, 0), b(player, 1);
    a.join();
    b.join();
    EXPECT_EQ(turn, 0);
}

TEST(FastCondVar, NotifyAllWakesEveryWaiter) {
    std::mutex m;
    FastCondVar cv;
    bool go = false;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return go; });
            ++woken;
        });
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notifyAll();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(FastCondVar, AddressWaitReturnsAtOnceWhenTheValueDiffers) {
    std::atomic<uint32_t> word{5};
    waitOnAddress(word, 4);  // not 4: returns without blocking
    SUCCEED();
}
}  // namespace dsp56k
