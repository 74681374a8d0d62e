/*
 * Checks the frame types, the blocking ring buffer and the Audio port built on them, without
 * running a DSP program. A frame written to the port goes through txFrameSink, by default into the
 * transmit ring, and the callback runs as well; a read goes through rxFrameSource, by default out
 * of the receive ring. Both defaults can block, on a full or an empty ring, so the single-threaded
 * tests fill or drain first and the others use a second thread. The later tests cover terminate(),
 * which must release such a thread and then keep frames from crossing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dsp56k/peripherals/audio.h"

namespace dsp56k {
namespace {
// Fills every slot whatever the count, so that the words past the count are known too: with seed
// 0x900, slot 3 word 0 is 0x900 + 3 * 16 = 0x930.
Audio::TxFrame makeTxFrame(uint32_t count, uint32_t seed) {
    Audio::TxFrame f;
    for (uint32_t s = 0; s < Audio::MaxSlots; ++s)
        for (uint32_t w = 0; w < Audio::TxWords; ++w) f.entries[s][w] = seed + s * 16 + w;
    f.count = count;
    return f;
}
}  // namespace

TEST(AudioFrame, CopyMovesOnlyCountEntries) {
    const Audio::TxFrame src = makeTxFrame(3, 0x100);
    Audio::TxFrame dst = makeTxFrame(7, 0x900);
    dst = src;
    EXPECT_EQ(dst.count, 3u);
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(dst.entries[s], src.entries[s]) << s;
    // Entries past the count keep what the destination had.
    EXPECT_EQ(dst.entries[3][0], 0x900u + 3 * 16);

    // A new frame has no earlier contents to keep, so its entries past the count read as zero,
    // unlike those of an assigned one.
    Audio::TxFrame copy(src);
    EXPECT_EQ(copy.count, 3u);
    EXPECT_EQ(copy.entries[2], src.entries[2]);
    EXPECT_EQ(copy.entries[3][0], 0u);

    // Clearing resets the count alone; the entries stay as they were.
    copy.clear();
    EXPECT_EQ(copy.count, 0u);
    EXPECT_EQ(copy.entries[0], src.entries[0]);
}

TEST(RingBuffer, PushPopSizeAndWrap) {
    RingBuffer<uint32_t, 8> ring;
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.capacity(), 8u);
    uint32_t out = 0;
    uint32_t next = 0;
    // Many laps: the counters run past the capacity and the slots wrap.
    for (uint32_t lap = 0; lap < 5; ++lap) {
        // Exactly the capacity: a ninth push would block for good, as the consumer is this same
        // thread.
        for (uint32_t i = 0; i < 8; ++i) ring.push(lap * 100 + i);
        EXPECT_TRUE(ring.full());
        EXPECT_EQ(ring.size(), 8u);
        for (uint32_t i = 0; i < 8; ++i) {
            ring.pop(out);
            EXPECT_EQ(out, lap * 100 + i);
            ++next;
        }
        EXPECT_TRUE(ring.empty());
    }
}

TEST(RingBuffer, ConsumerWaitsForProducer) {
    RingBuffer<uint64_t, 4> ring;
    constexpr uint64_t N = 20000;
    uint64_t sum = 0;
    std::thread consumer([&] {
        uint64_t v = 0;
        for (uint64_t i = 0; i < N; ++i) {
            ring.pop(v);
            EXPECT_EQ(v, i);
            sum += v;
        }
    });
    for (uint64_t i = 0; i < N; ++i) ring.push(i);  // blocks whenever four values wait
    // The join comes before sum is read, because sum is a plain variable written by the consumer
    // thread.
    consumer.join();
    EXPECT_EQ(sum, N * (N - 1) / 2);
    EXPECT_TRUE(ring.empty());
}

TEST(Audio, DefaultSinkAndSourceUseTheRings) {
    Audio audio;
    int calls = 0;
    audio.setCallback([&](Audio* a) {
        EXPECT_EQ(a, &audio);
        ++calls;
    });

    audio.writeTxFrame(makeTxFrame(2, 0x10));
    EXPECT_EQ(audio.getTxFrameCount(), 1u);
    EXPECT_EQ(calls, 1);
    Audio::TxFrame got;
    audio.getTxRing().pop(got);
    EXPECT_EQ(got.count, 2u);
    EXPECT_EQ(got.entries[1][0], 0x10u + 16);

    Audio::RxFrame in;
    in.count = 2;
    in.entries[0] = {1, 2, 3, 4};
    in.entries[1] = {5, 6, 7, 8};
    // Pushed before the read, since the default source would otherwise wait on the empty ring.
    audio.getRxRing().push(in);
    Audio::RxFrame f;
    audio.readRxFrame(f);
    EXPECT_EQ(audio.getRxFrameCount(), 1u);
    EXPECT_EQ(f.count, 2u);
    EXPECT_EQ(f.entries[1][3], 8u);
}

TEST(Audio, EmptyCallbackIsReplacedAndOldOneStaysValid) {
    Audio audio;
    int first = 0;
    audio.setCallback([&](Audio*) { ++first; });
    audio.writeTxFrame(makeTxFrame(1, 0));
    // Calling an empty std::function throws, so the next write shows that something callable took
    // its place; the frame is still counted, but first stays at 1.
    audio.setCallback({});  // must not leave an empty function behind
    audio.writeTxFrame(makeTxFrame(1, 0));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(audio.getTxFrameCount(), 2u);
}

TEST(Audio, ReplacedSinkAndSourceKeepTheCounterContract) {
    Audio audio;
    std::vector<uint32_t> left;
    audio.txFrameSink = [&](uint64_t& counter, const Audio::TxFrame& f) {
        // The port leaves counting to the sink and the source: the frame counts checked below come
        // from these increments.
        ++counter;
        left.push_back(f.entries[0][0]);
    };
    audio.rxFrameSource = [&](uint64_t& counter, Audio::RxFrame& f) {
        ++counter;
        f.count = 0;
    };
    audio.writeTxFrame(makeTxFrame(2, 0x40));
    Audio::RxFrame f;
    // A non-zero count beforehand shows that the 0 checked below was written by the source.
    f.count = 5;
    audio.readRxFrame(f);
    EXPECT_EQ(left, std::vector<uint32_t>{0x40});
    EXPECT_EQ(audio.getTxFrameCount(), 1u);
    EXPECT_EQ(audio.getRxFrameCount(), 1u);
    EXPECT_EQ(f.count, 0u);
    EXPECT_TRUE(audio.getTxRing().empty());
}

TEST(Audio, TerminateLeavesHalfOfEachRing) {
    Audio audio;
    const Audio::TxFrame f = makeTxFrame(2, 0);
    // More than the 16384 that remain, so terminate() has to remove 3616 frames here, while it has
    // to fill the emptied receive ring up to the same level.
    for (int i = 0; i < 20000; ++i) audio.getTxRing().push(f);
    // the default source has taken a frame: a DSP thread may wait on its ring
    Audio::RxFrame in;
    audio.getRxRing().push(in);
    audio.readRxFrame(in);
    audio.terminate();
    EXPECT_EQ(audio.getTxRing().size(), 16384u);
    EXPECT_EQ(audio.getRxRing().size(), 16384u);
    EXPECT_TRUE(audio.isTerminating());
}

// A port whose frames come from a source of its own has nothing waiting on its receive ring:
// terminating it puts nothing there.
TEST(Audio, TerminateLeavesAnUnusedReceiveRingEmpty) {
    Audio audio;
    audio.rxFrameSource = [](uint64_t& counter, Audio::RxFrame& frame) {
        ++counter;
        frame.count = 0;
    };
    Audio::RxFrame f;
    audio.readRxFrame(f);
    audio.terminate();
    EXPECT_TRUE(audio.getRxRing().empty());
}

TEST(Audio, AfterTerminateNoFrameCrosses) {
    Audio audio;
    audio.terminate();
    // Taken after terminate(), which may itself change the ring's level.
    const uint64_t txBefore = audio.getTxRing().size();
    audio.writeTxFrame(makeTxFrame(2, 0));
    EXPECT_EQ(audio.getTxFrameCount(), 0u);
    EXPECT_EQ(audio.getTxRing().size(), txBefore);

    Audio::RxFrame f;
    f.count = 3;
    f.entries[0] = {9, 9, 9, 9};
    audio.readRxFrame(f);
    EXPECT_EQ(audio.getRxFrameCount(), 0u);
    EXPECT_EQ(f.count, 3u);
    EXPECT_EQ(f.entries[0][0], 9u);
}

TEST(Audio, TerminateReleasesABlockedSource) {
    Audio audio;
    Audio::RxFrame f;
    // A marker value: it survives only if the read returns without taking a frame.
    f.count = 7;
    std::thread dspThread([&] { audio.readRxFrame(f); });  // blocks: nothing in the ring
    audio.terminate();
    dspThread.join();
    // Either the thread was waiting and got one of the empty frames the
    // drain pushed, or it came after terminate and took nothing.
    if (audio.getRxFrameCount() == 1)
        EXPECT_EQ(f.count, 0u);
    else
        EXPECT_EQ(f.count, 7u);
}

TEST(Audio, TerminateReleasesABlockedSink) {
    Audio audio;
    const Audio::TxFrame f = makeTxFrame(1, 0);
    for (size_t i = 0; i < Audio::RingSize; ++i) audio.getTxRing().push(f);
    std::thread dspThread([&] { audio.writeTxFrame(f); });  // blocks: ring full
    audio.terminate();
    dspThread.join();
    // The extra one is the writer's own frame, which may land after the drain has left 16384; a
    // writer that starts after terminate() adds none.
    EXPECT_LE(audio.getTxRing().size(), 16385u);
}
}  // namespace dsp56k
