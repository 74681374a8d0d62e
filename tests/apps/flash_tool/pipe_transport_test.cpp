// The in-process transport, as a bridge joins it: the client's messages go to a sink, the
// peer's answers come back through deliver() from the peer's own thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "apps/flash_tool/ipl/ipl_client.h"
#include "apps/flash_tool/ipl/pipe_transport.h"
#include "tests/apps/flash_tool/fake_unit.h"
#include "tests/apps/flash_tool/system_file.h"

namespace {

using namespace vq4kipl;
using namespace flash_tool_test;

// A unit on its own thread behind the pipe, answering in arrival order.
class ThreadedUnit {
public:
    // Members are initialised in declaration order, so m_thread, declared last, starts serve()
    // only after the mutex, queue and flag it uses exist.
    explicit ThreadedUnit(FakeUnit& unit)
        : m_unit(unit), m_pipe([this](const Bytes& m) { return take(m); }), m_thread([this] { serve(); }) {}
    // The flag is set under the mutex so that serve() cannot miss it between testing its condition
    // and going to sleep. The join ends the thread before the members it uses are destroyed.
    ~ThreadedUnit() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    PipeTransport& pipe() { return m_pipe; }

private:
    // Runs in the sending thread, as the pipe's sink: it only queues a copy, and the unit does its
    // work in serve().
    bool take(const Bytes& m) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inbox.push_back(m);
        }
        m_wake.notify_one();
        return true;
    }
    void serve() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_done || !m_inbox.empty(); });
            // Tested before the queue, so messages still waiting at shutdown go unanswered.
            if (m_done) return;
            const Bytes m = std::move(m_inbox.front());
            m_inbox.pop_front();
            // Unlocked while the unit works and delivers, so take() can queue the next message
            // meanwhile; the lock is held again before the wait, which needs it.
            lock.unlock();
            for (Bytes& answer : m_unit.handle(m)) m_pipe.deliver(std::move(answer));
            lock.lock();
        }
    }

    FakeUnit& m_unit;
    PipeTransport m_pipe;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Bytes> m_inbox;
    bool m_done = false;
    std::thread m_thread;
};

TEST(PipeTransport, JoinsTheClientToAPeerOnAnotherThread) {
    const auto system = makeSystemFile();
    FakeUnit unit(makeFlash(flashDumpOf(system)));
    ThreadedUnit peer(unit);
    UnitVersions v;
    ASSERT_TRUE(queryUnit(peer.pipe(), v).ok);
    EXPECT_EQ(v.system, 0x0107);
    std::vector<uint8_t> out;
    ASSERT_TRUE(readMemory(peer.pipe(), 0x2000, 1000, out, {}, 3).ok);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), unit.flash().begin() + 0x2000));
}

TEST(PipeTransport, RefusesIncompleteMessagesBothWays) {
    std::vector<Bytes> sunk;
    PipeTransport pipe([&sunk](const Bytes& m) {
        sunk.push_back(m);
        return true;
    });
    // Starts with F0 but lacks the closing F7; the next has only the F7. F0 F7 is complete even
    // with nothing between.
    EXPECT_FALSE(pipe.send({0xF0, 0x42}));
    EXPECT_FALSE(pipe.send({0xF7}));
    EXPECT_TRUE(pipe.send({0xF0, 0xF7}));
    EXPECT_EQ(sunk.size(), 1u);
    EXPECT_FALSE(pipe.deliver({0x90, 0x3C, 0x7F}));
    EXPECT_TRUE(pipe.deliver({0xF0, 0x01, 0xF7}));
    Bytes m;
    EXPECT_TRUE(pipe.receive(m, 0));
    EXPECT_EQ(m, (Bytes{0xF0, 0x01, 0xF7}));
    // The refused 90 3C 7F was not queued either: one message came out, and a zero timeout finds
    // no second.
    EXPECT_FALSE(pipe.receive(m, 0));
    PipeTransport unconnected({});
    EXPECT_FALSE(unconnected.send({0xF0, 0xF7}));
}

}  // namespace
