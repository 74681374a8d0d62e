// The window's WAV recorder.
#include "apps/emulator/gui/wav_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "apps/emulator/gui/gui_log.h"

namespace {

// Turns stereo sample words into finished WAV files. start() opens a file with a blank header,
// appendFrames() packs samples and passes blocks to writeFrameBytes(), and finishFile() goes back
// to write the real header once the frame count is known. One mutex guards the file, counters and
// path: the private methods expect it held, so they must not call start(), stop() or path(), which
// would lock it again. A null m_file means idle; m_active mirrors that for readers without the
// lock.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kBytesPerFrame = 6;
constexpr std::size_t kHeaderSize = 44;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Keeps the low 24 bits, least significant byte first: 0x123456 becomes 56 34 12 and -1 becomes FF
// FF FF.
void put24(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
}

std::string localTimeStamp() {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    return stamp;
}

}  // namespace

void makeWavHeader(std::uint8_t h[44], std::uint64_t frames) {
    const std::uint32_t data = static_cast<std::uint32_t>(frames) * kBytesPerFrame;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the file's first 8 bytes, so 36 header bytes are added to the data:
    // 48000 frames give 288000 and 288036.
    put32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, kRate);
    put32(h + 28, kRate * kBytesPerFrame);
    put16(h + 32, kBytesPerFrame);
    put16(h + 34, 24);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

WavRecorder::WavRecorder() : WavRecorder(Options{}) {}

WavRecorder::WavRecorder(Options options) : m_options(std::move(options)) {
    // A limit of 0 selects the largest one. At least one frame per file is what keeps the loop in
    // writeFrameBytes() moving.
    if (m_options.maxFramesPerFile == 0 || m_options.maxFramesPerFile > kWavMaxFrames)
        m_options.maxFramesPerFile = kWavMaxFrames;
}

WavRecorder::~WavRecorder() { stop(); }

// The first part uses the plain base name, the second adds "_part2". If a name is taken, "_2" up
// to "_999" are tried. On failure m_file stays null, which leaves the recorder idle.
bool WavRecorder::openNextFile() {
    ++m_part;
    const std::string stem = m_part == 1 ? m_base : m_base + "_part" + std::to_string(m_part);
    for (int n = 1; n < 1000; ++n) {
        const std::string path = m_options.folder + "/" + (n == 1 ? stem : stem + "_" + std::to_string(n)) + ".wav";
        // "x": exclusive creation, so a recording started in the same second as an earlier
        // one gets a name of its own instead of replacing it.
        std::FILE* f = std::fopen(path.c_str(), "wbx");
        if (!f && errno == EEXIST) continue;
        if (!f) {
            guiLogf("[THIN-GUI] recording not started: cannot create %s (%s)", path.c_str(), std::strerror(errno));
            return false;
        }
        // Reserves the header's place so that samples start at byte 44; finishFile() overwrites
        // it.
        const std::uint8_t zeros[kHeaderSize] = {};
        if (std::fwrite(zeros, 1, kHeaderSize, f) != kHeaderSize) {
            guiLogf("[THIN-GUI] recording not started: cannot write %s (%s)", path.c_str(), std::strerror(errno));
            std::fclose(f);
            std::remove(path.c_str());
            return false;
        }
        m_file = f;
        m_path = path;
        m_frames = 0;
        return true;
    }
    guiLogf("[THIN-GUI] recording not started: no free file name for %s in %s", stem.c_str(), m_options.folder.c_str());
    return false;
}

bool WavRecorder::start() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file) return true;
    std::error_code ec;
    std::filesystem::create_directories(m_options.folder, ec);
    if (ec) {
        guiLogf("[THIN-GUI] recording not started: cannot create the folder %s (%s)", m_options.folder.c_str(),
                ec.message().c_str());
        return false;
    }
    // Stamped once per recording, so later parts share the name even when they begin hours
    // afterwards.
    m_base = "vq4400_" + localTimeStamp();
    m_part = 0;
    m_total = 0;
    if (!openNextFile()) return false;
    // Set only once the file is open; the release store pairs with the acquire load in active().
    m_active.store(true, std::memory_order_release);
    return true;
}

// Writes the header for the frames in the file and closes it; with the lock held.
void WavRecorder::finishFile(bool report) {
    std::uint8_t header[kHeaderSize];
    makeWavHeader(header, m_frames);
    // Buffered samples are flushed first, so a late write error shows before the header is
    // written. The error text is taken at once because later calls may change errno.
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    const char* why = ok ? nullptr : std::strerror(errno);
    if (ok)
        ok = std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, kHeaderSize, m_file) == kHeaderSize &&
             std::fflush(m_file) == 0;
    if (!ok && !why) why = std::strerror(errno);
    if (std::fclose(m_file) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    // The file counts as closed whatever the outcome; m_path and m_total stay, so path() and
    // seconds() still answer after a stop.
    m_file = nullptr;
    if (!report) return;
    if (ok) {
        guiLogf("[THIN-GUI] recorded %.1f s to %s", static_cast<double>(m_frames) / kRate, m_path.c_str());
    } else {
        guiLogf("[THIN-GUI] recording %s could not be finished (%s)", m_path.c_str(), why ? why : "write error");
    }
}

void WavRecorder::stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_file) return;
    m_active.store(false, std::memory_order_release);
    finishFile(true);
}

// A write failed: keep what reached the file, describe exactly that in the header, end.
void WavRecorder::failWrite() {
    // Saved first, as the calls below may overwrite errno before the log line.
    const int error = errno;
    m_active.store(false, std::memory_order_release);
    std::clearerr(m_file);
    std::fflush(m_file);
    std::clearerr(m_file);
    struct stat st {};
    std::uint64_t onDisk = 0;
    // Only whole frames count: a file of 648 bytes holds 604 after the header, which makes 100
    // frames, and the truncation below drops the 4 bytes left over.
    if (::fstat(::fileno(m_file), &st) == 0 && st.st_size > static_cast<off_t>(kHeaderSize))
        onDisk = (static_cast<std::uint64_t>(st.st_size) - kHeaderSize) / kBytesPerFrame;
    if (onDisk < m_frames) m_frames = onDisk;
    if (::ftruncate(::fileno(m_file), static_cast<off_t>(kHeaderSize + m_frames * kBytesPerFrame)) != 0) {
        // The header below still describes only whole frames that are there.
    }
    guiLogf("[THIN-GUI] recording write failed (%s): recording stopped", std::strerror(error));
    finishFile(true);
}

bool WavRecorder::writeFrameBytes(const std::uint8_t* bytes, std::size_t frames) {
    while (frames > 0) {
        // Never 0 here, because a full file is replaced as soon as it fills. With a limit of 1000
        // and 900 frames written, a block of 256 is split into 100 for this file and 156 for the
        // next.
        const std::uint64_t room = m_options.maxFramesPerFile - m_frames;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, frames));
        if (std::fwrite(bytes, kBytesPerFrame, n, m_file) != n) {
            failWrite();
            return false;
        }
        m_frames += n;
        m_total += n;
        bytes += n * kBytesPerFrame;
        frames -= n;
        if (m_frames == m_options.maxFramesPerFile) {
            // The header's sizes are 32-bit: end this file and go on in the next part.
            finishFile(true);
            if (!openNextFile()) {
                m_active.store(false, std::memory_order_release);
                return false;
            }
        }
    }
    return true;
}

void WavRecorder::append(std::int32_t left, std::int32_t right) {
    const std::int32_t frame[2] = {left, right};
    appendFrames(frame, 1);
}

void WavRecorder::appendFrames(const std::int32_t* lr, std::size_t frames) {
    std::uint8_t bytes[kBytesPerFrame * 256];
    std::lock_guard<std::mutex> lock(m_lock);
    // m_file is tested under the lock, so frames that arrive after a stop are dropped even if the
    // caller saw active() as true just before.
    while (m_file && frames > 0) {
        const std::size_t n = std::min<std::size_t>(frames, 256);
        for (std::size_t i = 0; i < n; ++i) {
            put24(bytes + i * kBytesPerFrame, lr[2 * i]);
            put24(bytes + i * kBytesPerFrame + 3, lr[2 * i + 1]);
        }
        if (!writeFrameBytes(bytes, n)) return;
        lr += 2 * n;
        frames -= n;
    }
}

double WavRecorder::seconds() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<double>(m_total) / kRate;
}

std::string WavRecorder::path() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

WavRecorder& wavRecorder() {
    // Destroyed at normal process exit, when the destructor's stop() completes a recording still
    // running.
    static WavRecorder recorder;
    return recorder;
}

void startWavRecording() { wavRecorder().start(); }

void stopWavRecording() { wavRecorder().stop(); }
