/*
 * Checks the DSP log on its two paths: formatted lines that go at once to a replaceable sink, and
 * queued lines that a background writer appends to a dated file. The sink tests read the lines
 * back through LogCapture. The file tests work in a folder of their own and must call logShutdown
 * before reading the file, because only then has the writer finished with the queue.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "dsp56k/core/logging.h"
#include "dsp56k/core/log_capture.h"

namespace fs = std::filesystem;

namespace dsp56k {
namespace {
void logMemoryRead(uint32_t address) {
    // The first argument is the number printed after the @, so the expected text does not depend
    // on where this statement stands in the source.
    DSP56K_LOG_AT(177, "DSP 56300 ERROR: "
                           << "Memory Read: " << DSP56K_HEX(address));
}

// Inside a constructor the function name equals the class name, which gives the line its "Widget@"
// start.
struct Widget {
    Widget() { DSP56K_LOG_AT(169, "built"); }
};

std::vector<std::string> readLines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> r;
    std::string l;
    while (std::getline(in, l)) r.push_back(l);
    return r;
}

// Runs the test body inside a fresh empty working directory (the log file is relative).
class LogFileTest : public ::testing::Test {
protected:
    // The old working directory is kept for TearDown. Removing the folder first clears what an
    // earlier process with the same id may have left.
    void SetUp() override {
        m_old = fs::current_path();
        m_dir = fs::temp_directory_path() / ("dsp56k_log_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
    }
    void TearDown() override {
        // The writer has to end before the working directory changes back and the folder with its
        // file is deleted.
        logShutdown();
        fs::current_path(m_old);
        fs::remove_all(m_dir);
    }
    fs::path m_old, m_dir;
};

TEST(LogLine, FormOfTheLine) {
    test::LogCapture capture;
    logMemoryRead(0xABCD);
    logMemoryRead(0x1234567);  // wider than six digits: written in full
    Widget w;
    DSP56K_LOG_AT(12, "a " << 10 << " b " << DSP56K_HEX(0x1f) << " then " << 255 << " dec " << std::dec << 255);
    logLine("LoadFileReader", 40, "text");

    const auto lines = test::LogCapture::take();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "logMemoryRead@177: DSP 56300 ERROR: Memory Read: 00abcd");
    EXPECT_EQ(lines[1], "logMemoryRead@177: DSP 56300 ERROR: Memory Read: 1234567");
    EXPECT_EQ(lines[2], "Widget@169: built");
    // Once hexadecimal, later numbers stay hexadecimal (without fill) until switched back.
    EXPECT_EQ(lines[3], "TestBody@12: a 10 b 00001f then ff dec 255");
    EXPECT_EQ(lines[4], "LoadFileReader@40: text");
}

TEST(LogLine, SinkReplacementAndRestore) {
    EXPECT_EQ(getLogSink(), &defaultLogSink);
    {
        test::LogCapture capture;
        EXPECT_NE(getLogSink(), &defaultLogSink);
    }
    EXPECT_EQ(getLogSink(), &defaultLogSink);
    // A null sink selects the default one, so the getter never hands out null here.
    const LogSink prev = setLogSink(nullptr);
    EXPECT_EQ(prev, &defaultLogSink);
    EXPECT_EQ(getLogSink(), &defaultLogSink);
}

TEST(LogLine, DefaultSinkWritesLineAndLineEnd) {
    testing::internal::CaptureStderr();
    callLogSink("x@1: hello");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x@1: hello\n");
}

TEST(LogFileName, DatedName) {
    // The date and time take 19 characters and the extension 4, which makes 23. The dashes stand
    // at 4, 7, 10, 13 and 16.
    const std::string& n = logFileName();
    // "%Y-%m-%d-%H-%M-%S.log"
    ASSERT_EQ(n.size(), 23u);
    EXPECT_EQ(n.substr(19), ".log");
    for (size_t i : {4u, 7u, 10u, 13u, 16u}) EXPECT_EQ(n[i], '-') << n;
}

TEST_F(LogFileTest, LinesQueuedBeforeShutdownAreInTheFile) {
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([t] {
            for (int i = 0; i < 500; ++i) logEnqueue("t" + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& p : producers) p.join();
    logEnqueue("last");
    logShutdown();

    const auto lines = readLines(logFileName());
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines.back(), "last");
    // Each producer's lines keep their order.
    int next[4] = {};
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const int t = lines[i][1] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(lines[i], "t" + std::to_string(t) + " line " + std::to_string(next[t]));
        ++next[t];
    }
    EXPECT_FALSE(logFileFailed());
}

TEST_F(LogFileTest, WriterRestartsAfterShutdownAndAppends) {
    logEnqueue("one");
    logShutdown();
    logEnqueue("two");
    // The second line starts a new writer, which must append to the file and not truncate it.
    logShutdown();
    logShutdown();  // nothing running: no effect
    EXPECT_EQ(readLines(logFileName()), (std::vector<std::string>{"one", "two"}));
}

TEST_F(LogFileTest, UnopenableFileDropsLinesInsteadOfQueueing) {
    // A directory in place of the file: opening it for appending fails.
    fs::create_directory(logFileName());
    test::LogCapture capture;

    logEnqueue("lost 1");
    logShutdown();  // the writer has ended by now
    EXPECT_TRUE(logFileFailed());
    for (int i = 0; i < 1000; ++i) logEnqueue("lost");
    // The one line queued before the failure was known counts as dropped too: 1 + 1000.
    EXPECT_EQ(logDroppedLines(), 1001u);

    const auto lines = test::LogCapture::take();
    // The failure is reported once, however many lines are lost after it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot open log file " + logFileName()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("dropped"), std::string::npos);
}

}  // namespace

}  // namespace dsp56k
