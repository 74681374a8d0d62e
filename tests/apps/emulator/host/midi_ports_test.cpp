// Host MIDI ports through the MIDI system: virtual ports carry a note both ways where the
// machine has an ALSA sequencer; without one the lists are empty and opening says why.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "apps/emulator/host/host_midi_in.h"
#include "apps/emulator/host/host_midi_out.h"
#include "apps/emulator/host/midi_system.h"

namespace {

using Bytes = std::vector<uint8_t>;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on.
#define SKIP_WITHOUT_MIDI_SYSTEM()                     \
    do {                                               \
        if (!midi_system::available()) {               \
            std::printf("skipped: no MIDI system\n");  \
            GTEST_SKIP() << "skipped: no MIDI system"; \
        }                                              \
    } while (0)

// Gathers what an input delivers. The mutex guards the bytes between the delivering callback and
// the waiting test. The callback keeps a pointer to this object, so the tests declare it before
// the HostMidiIn, which is then destroyed first.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    Bytes bytes;

    HostMidiIn::ByteCallback callback() {
        return [this](const uint8_t* p, uint64_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            bytes.insert(bytes.end(), p, p + n);
            cv.notify_all();
        };
    }
    // Counts the total so far, not deliveries, so a message may come in several pieces, and bytes
    // that came before the call count too. False after 10 seconds.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return bytes.size() >= count; });
    }
};

// Position of the first name that contains the part anywhere, or -1 when none does.
int indexOf(const std::vector<std::string>& names, const std::string& part) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
}

TEST(HostMidiPorts, WithoutMidiSystemListsAreEmptyAndOpeningSaysSo) {
    if (midi_system::available()) GTEST_SKIP() << "this machine has a MIDI system";
    EXPECT_TRUE(listMidiInDevices().empty());
    EXPECT_TRUE(listMidiOutDevices().empty());
    HostMidiIn in;
    // The empty callback will do here because the open is expected to fail.
    EXPECT_FALSE(in.open(0, {}));
    EXPECT_NE(in.lastError().find("no MIDI system"), std::string::npos) << in.lastError();
    HostMidiOut out;
    EXPECT_FALSE(out.open(0));
    EXPECT_NE(out.lastError().find("no MIDI system"), std::string::npos) << out.lastError();
    EXPECT_FALSE(out.openVirtual("vq4k test"));
}

TEST(HostMidiPorts, VirtualOutputReachesAnInput) {
    SKIP_WITHOUT_MIDI_SYSTEM();
    HostMidiOut out;
    ASSERT_TRUE(out.openVirtual("vq4k test out")) << out.lastError();
    // The virtual port must be open before the list is taken, and the index is a position in that
    // list.
    const int index = indexOf(listMidiInDevices(), "vq4k test out");
    ASSERT_GE(index, 0);
    Received got;
    HostMidiIn in;
    ASSERT_TRUE(in.open(index, got.callback())) << in.lastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the subscription settles
    for (uint8_t b : {0x90, 0x3C, 0x64}) out.send(b);
    ASSERT_TRUE(got.waitFor(3));
    EXPECT_EQ(got.bytes, (Bytes{0x90, 0x3C, 0x64}));
}

TEST(HostMidiPorts, OutputReachesAVirtualInputWithLongSysex) {
    SKIP_WITHOUT_MIDI_SYSTEM();
    Received got;
    HostMidiIn in;
    ASSERT_TRUE(in.openVirtual("vq4k test in", got.callback())) << in.lastError();
    const int index = indexOf(listMidiOutDevices(), "vq4k test in");
    ASSERT_GE(index, 0);
    HostMidiOut out;
    ASSERT_TRUE(out.open(index)) << out.lastError();
    Bytes sent{0x80, 0x3C, 0x00, 0xF0};
    // The mask keeps data bytes below 0x80 (128 becomes 0 again), since a status byte would cut
    // the SysEx short. In all 3 + 1 + 3000 + 1 = 3005 bytes are sent.
    for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<uint8_t>(i & 0x7F));
    sent.push_back(0xF7);
    for (uint8_t b : sent) out.send(b);
    ASSERT_TRUE(got.waitFor(sent.size()));
    EXPECT_EQ(got.bytes, sent);
    EXPECT_EQ(in.bytesReceived.load(), sent.size());
}

}  // namespace
