// The CPU-thread sampling profiler: its switches, its files (counts that add up to the
// header), the MCU program counters it reads through the machine's reader, its delay.
//
// How many samples a time gives depends on how busy the machine is (the sampler thread competes
// for the cores): the tests run the profiler until it has the samples they look at, in starts
// that add up, and bound the count only by the sampling period.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/cpu_profiler.h"
#include "machine/module_map.h"
#include "support/temp_dir.h"

namespace {

using vq4k_test::TempDir;

struct Profile {
    bool ok = false;
    uint64_t header = 0;
    std::map<uint64_t, uint64_t> counts;  // offset -> count
    uint64_t sum = 0;
    std::string bad;  // the first line that does not have the documented form
};

Profile readProfile(const std::string& path) {
    Profile p;
    std::istringstream in(vq4k_test::readText(path));
    std::string line;
    if (!std::getline(in, line)) return p;
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("# samples ([0-9]+)"))) {
        p.bad = line;
        return p;
    }
    p.header = std::stoull(m[1]);
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, std::regex("([0-9]+) ([0-9a-f]+)"))) {
            p.bad = line;
            return p;
        }
        const uint64_t count = std::stoull(m[1]);
        const uint64_t offset = std::stoull(m[2], nullptr, 16);
        if (p.counts.count(offset) || count == 0) {
            p.bad = line;
            return p;
        }
        p.counts[offset] = count;
        p.sum += count;
    }
    p.ok = true;
    return p;
}

// The spinning thread's shared values, read and written with the compiler's atomic
// built-ins, which stay inside the spinner's own code even in an unoptimised build.
bool g_spin = true;
uint32_t g_mcuPc = 0x4000;

[[gnu::noinline]] void spinner() {
    uint32_t pc = 0;
    while (__atomic_load_n(&g_spin, __ATOMIC_RELAXED)) {
        pc = (pc + 1) & 0xF;
        __atomic_store_n(&g_mcuPc, 0x4000 + 2 * pc, __ATOMIC_RELAXED);
    }
}

uint32_t readPc(const void* context) {
    return __atomic_load_n(static_cast<const uint32_t*>(context), __ATOMIC_RELAXED);
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VQ4K_PROFILE");
        unsetenv("VQ4K_PROFILE_DELAY");
        __atomic_store_n(&g_spin, true, __ATOMIC_RELAXED);
        worker = std::thread(spinner);
        profiler.setOutputPaths(dir.file("vq4k_profile.txt"), dir.file("vq4k_profile_mcu.txt"));
    }
    void TearDown() override {
        profiler.stop();
        __atomic_store_n(&g_spin, false, __ATOMIC_RELAXED);
        worker.join();
        unsetenv("VQ4K_PROFILE");
        unsetenv("VQ4K_PROFILE_DELAY");
    }
    // What the runs of runUntil printed, how long the profiler ran and how often it started.
    struct Runs {
        std::string out;
        Clock::duration sampling{};
        uint64_t starts = 0;
    };
    // Starts and stops the profiler, `slice` each time, until enough() holds after a stop (a
    // minute as the last guard).
    template <class Enough>
    Runs runUntil(Enough enough, Clock::duration slice) {
        Runs r;
        testing::internal::CaptureStdout();
        const auto guard = Clock::now() + 60s;
        do {
            const auto begin = Clock::now();
            profiler.start(worker);
            std::this_thread::sleep_for(slice);
            profiler.stop();
            r.sampling += Clock::now() - begin;
            ++r.starts;
        } while (!enough() && Clock::now() < guard);
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }

    TempDir dir;
    std::thread worker;
    SamplingProfiler profiler;
};

TEST_F(ProfilerTest, SwitchOffMeansNoThreadNoLineNoFile) {
    for (const char* value : std::vector<const char*>{"0", "", "2", "x1", nullptr}) {
        if (value)
            setenv("VQ4K_PROFILE", value, 1);
        else
            unsetenv("VQ4K_PROFILE");
        testing::internal::CaptureStdout();
        profiler.start(worker);
        EXPECT_FALSE(profiler.isActive()) << (value ? value : "unset");
        profiler.stop();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(std::filesystem::exists(dir.file("vq4k_profile.txt")));
    }
}

TEST_F(ProfilerTest, CountsAddUpToTheHeaderAndLieInTheSampledCode) {
    if (!SamplingProfiler::available()) GTEST_SKIP() << "no thread sampling on this platform";
    setenv("VQ4K_PROFILE", "1x", 1);  // only the first character counts
    const Runs runs = runUntil([&] { return profiler.totalSamples() > 0; }, 300ms);
    const std::string& out = runs.out;
    EXPECT_TRUE(std::regex_match(out, std::regex("(\\[PROFILE\\] sampling the CPU thread \\(VQ4K_PROFILE=1\\)\n"
                                                 "\\[PROFILE\\] [0-9]+ samples -> .*vq4k_profile.txt\n)+")))
        << out;
    const Profile p = readProfile(dir.file("vq4k_profile.txt"));
    ASSERT_TRUE(p.ok) << p.bad;
    EXPECT_EQ(p.header, profiler.totalSamples());
    EXPECT_EQ(p.sum, p.header);
    // At most one sample per 0.25 ms of sampling (and one at each start); a loaded machine
    // gives far fewer.
    EXPECT_GT(p.header, 0u);
    EXPECT_LE(p.header, std::chrono::duration<double>(runs.sampling).count() * 4000 + runs.starts);
    EXPECT_NE(out.find("[PROFILE] " + std::to_string(p.header) + " samples -> "), std::string::npos);
    // The thread did nothing but spin: most samples fall inside the spinner's code.
    const uint64_t start = reinterpret_cast<uintptr_t>(&spinner) - moduleMap().mainBase();
    uint64_t inside = 0;
    for (const auto& [offset, count] : p.counts)
        if (offset >= start && offset < start + 256) inside += count;
    EXPECT_GT(inside * 10, p.header * 8) << inside << " of " << p.header;
    // Without a reader there is no MCU profile.
    EXPECT_FALSE(std::filesystem::exists(dir.file("vq4k_profile_mcu.txt")));
}

TEST_F(ProfilerTest, McuProgramCountersThroughTheReader) {
    if (!SamplingProfiler::available()) GTEST_SKIP() << "no thread sampling on this platform";
    setenv("VQ4K_PROFILE", "1", 1);
    profiler.setMcuPcReader(&readPc, &g_mcuPc);
    const std::string out = runUntil([&] { return profiler.mcuSamples() > 0; }, 200ms).out;
    EXPECT_NE(out.find("[PROFILE] " + std::to_string(profiler.mcuSamples()) + " MCU samples -> "), std::string::npos)
        << out;
    const Profile p = readProfile(dir.file("vq4k_profile_mcu.txt"));
    ASSERT_TRUE(p.ok) << p.bad;
    EXPECT_GT(p.header, 0u);
    EXPECT_EQ(p.sum, p.header);
    EXPECT_EQ(p.header, profiler.totalSamples());
    for (const auto& [pc, count] : p.counts) {
        EXPECT_GE(pc, 0x4000u);
        EXPECT_LE(pc, 0x401Eu);
        EXPECT_EQ(pc % 2, 0u);
    }
}

TEST_F(ProfilerTest, StopDuringTheDelayWritesAnEmptyProfile) {
    if (!SamplingProfiler::available()) GTEST_SKIP() << "no thread sampling on this platform";
    setenv("VQ4K_PROFILE", "1", 1);
    setenv("VQ4K_PROFILE_DELAY", "2.5", 1);
    EXPECT_EQ(SamplingProfiler::delayMs(), 2500);
    // A delay far longer than any hold-up of a loaded machine: a stop that waited it out
    // would take over 100 s.
    setenv("VQ4K_PROFILE_DELAY", "100", 1);
    testing::internal::CaptureStdout();
    profiler.start(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    profiler.stop();
    const auto took = std::chrono::steady_clock::now() - before;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_NE(out.find("[PROFILE] 0 samples -> "), std::string::npos) << out;
    EXPECT_EQ(vq4k_test::readText(dir.file("vq4k_profile.txt")), "# samples 0\n");
}

// The first runs read the MCU's counter as one address, the later ones as another: after them
// the profile holds both.
TEST_F(ProfilerTest, ASecondRunAddsToTheFirst) {
    if (!SamplingProfiler::available()) GTEST_SKIP() << "no thread sampling on this platform";
    setenv("VQ4K_PROFILE", "1", 1);
    static const uint32_t kFirstPc = 0x5000, kSecondPc = 0x6000;
    profiler.setMcuPcReader(&readPc, &kFirstPc);
    runUntil([&] { return profiler.mcuCounts().count(kFirstPc) > 0; }, 100ms);
    const uint64_t first = profiler.totalSamples();
    ASSERT_GT(first, 0u);
    profiler.setMcuPcReader(&readPc, &kSecondPc);
    runUntil([&] { return profiler.mcuCounts().count(kSecondPc) > 0; }, 100ms);
    EXPECT_GT(profiler.totalSamples(), first);
    EXPECT_EQ(profiler.mcuCounts().count(kFirstPc), 1u) << "the first runs' counts were kept";
    EXPECT_EQ(profiler.mcuCounts().count(kSecondPc), 1u);
    const Profile p = readProfile(dir.file("vq4k_profile.txt"));
    ASSERT_TRUE(p.ok) << p.bad;
    EXPECT_EQ(p.header, profiler.totalSamples());
    EXPECT_EQ(p.sum, p.header);
}

TEST_F(ProfilerTest, OneProfilerAtATimeAndAnUnwritableFileIsLostQuietly) {
    if (!SamplingProfiler::available()) GTEST_SKIP() << "no thread sampling on this platform";
    setenv("VQ4K_PROFILE", "1", 1);
    testing::internal::CaptureStdout();
    profiler.start(worker);
    SamplingProfiler other;
    other.start(worker);
    EXPECT_TRUE(profiler.isActive());
    EXPECT_FALSE(other.isActive());
    profiler.setOutputPaths(dir.file("missing/vq4k_profile.txt"), dir.file("missing/mcu.txt"));
    profiler.stop();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[PROFILE] sampling the CPU thread (VQ4K_PROFILE=1)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(SamplingProfiler, ProcessInstanceStartsInactive) {
    EXPECT_FALSE(SamplingProfiler::instance().isActive());
    EXPECT_EQ(SamplingProfiler::instance().totalSamples(), 0u);
}

}  // namespace
