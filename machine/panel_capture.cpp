/*
 * Collects timestamped tag, sub and value records, stores them in a little-endian "MPCAP" file,
 * reads such files back and hands records to a player. Times are absolute in memory and relative
 * to the base time in the file: encode() subtracts the base and readStream() adds it again. Errors
 * pass through fail(), which builds its message from the source name that write() and read() set
 * first.
 */
#include "machine/panel_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "core/board/file_replace.h"
#include "core/shared/little_endian.h"
#include "machine/steady_time.h"

namespace {

constexpr char kMagic[5] = {'M', 'P', 'C', 'A', 'P'};

bool readExact(std::FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

// Fills bytes 0 to 39: four 8-byte values, two flag bytes, two zero bytes and the 4-byte step at
// offset 36. decodeState() reads the same offsets, so the two must change together.
void encodeState(uint8_t* p, const DeterministicState::Snapshot& s) {
    le::put<uint64_t>(p, s.seedUsed);
    le::put<uint64_t>(p + 8, s.drawCount);
    le::put<int64_t>(p + 16, s.timeMs);
    le::put<uint64_t>(p + 24, s.settings.seed);
    p[32] = s.settings.seedFixed ? 1 : 0;
    p[33] = s.settings.deterministicClock ? 1 : 0;
    p[34] = 0;
    p[35] = 0;
    le::put<uint32_t>(p + 36, s.settings.deterministicStepMs);
}

DeterministicState::Snapshot decodeState(const uint8_t* p) {
    DeterministicState::Snapshot s;
    s.seedUsed = le::get<uint64_t>(p);
    s.drawCount = le::get<uint64_t>(p + 8);
    s.timeMs = le::get<int64_t>(p + 16);
    s.settings.seed = le::get<uint64_t>(p + 24);
    // Any nonzero byte reads as true, though encodeState() writes only 0 or 1.
    s.settings.seedFixed = p[32] != 0;
    s.settings.deterministicClock = p[33] != 0;
    s.settings.deterministicStepMs = le::get<uint32_t>(p + 36);
    return s;
}

// Bytes left in a seekable stream, or -1.
int64_t bytesLeft(std::FILE* f) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    // The position must be put back, since the caller goes on reading captures from there.
    if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
    return end - here;
}

}  // namespace

// Begins a new recording and drops earlier captures and state, so setState() has to come after it.
// The base time is taken before any capture is added, which keeps the differences in encode() from
// going below zero.
void MpCapture::start() {
    m_active = true;
    m_captures.clear();
    m_baseTime = static_cast<uint64_t>(steadyNowNs());
    m_hasState = false;
}

void MpCapture::add(uint8_t tag, uint8_t sub, uint32_t value) {
    // Before start() has made the recording active, captures are dropped silently.
    if (!m_active) return;
    m_captures.push_back(Capture{static_cast<uint64_t>(steadyNowNs()), tag, sub, value});
}

void MpCapture::setState(const DeterministicState::Snapshot& state) {
    m_state = state;
    m_hasState = true;
}

std::vector<uint8_t> MpCapture::encode() const {
    // Magic, version and flag take 10 bytes, followed by the optional state block. Count and base
    // time add 12, so a file with no state and no captures is 22 bytes long.
    const size_t head = 5 + 4 + 1 + (m_hasState ? kStateSize : 0);
    std::vector<uint8_t> out(head + 4 + 8 + kCaptureSize * m_captures.size());
    uint8_t* p = out.data();
    std::memcpy(p, kMagic, sizeof kMagic);
    le::put<uint32_t>(p + 5, kVersion);
    p[9] = m_hasState ? 1 : 0;
    if (m_hasState) encodeState(p + 10, m_state);
    p += head;
    le::put<uint32_t>(p, static_cast<uint32_t>(m_captures.size()));
    le::put<uint64_t>(p + 4, m_baseTime);
    p += 12;
    for (const Capture& c : m_captures) {
        // With a base of 1000, a capture at 1250 is stored as 250, and readStream() turns it back
        // into 1250.
        le::put<uint64_t>(p, c.time - m_baseTime);
        p[8] = c.tag;
        p[9] = c.sub;
        le::put<uint32_t>(p + 10, c.value);
        p += kCaptureSize;
    }
    return out;
}

bool MpCapture::write(const std::string& path) {
    m_source = path;
    // The file's count field has 32 bits, so a larger number has to be refused before encode()
    // narrows it.
    if (m_captures.size() > std::numeric_limits<uint32_t>::max()) return fail("too many captures for one file");
    const std::vector<uint8_t> bytes = encode();
    if (!mcu::writeFileReplacing(path, bytes.data(), bytes.size()))
        return fail("cannot be written (the previous file, if any, is unchanged)");
    m_error.clear();
    return true;
}

// Stores the message and returns false, so a caller can report and leave in one statement. With no
// source name set, the message says "stream".
bool MpCapture::fail(const std::string& why) {
    m_error = "panel capture " + (m_source.empty() ? std::string("stream") : "'" + m_source + "'") + ": " + why;
    return false;
}

bool MpCapture::read(const std::string& path) {
    m_source = path;
    // The smart pointer closes the file on every return below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return fail(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    // Examines the opened file rather than the path, so the checks apply to the same file that is
    // then read.
    if (::fstat(::fileno(f.get()), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail("not a regular file");
        if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
            return fail("too large (" + std::to_string(st.st_size) + " bytes; the limit is " +
                        std::to_string(kMaxFileBytes) + ")");
    }
    return readStream(f.get());
}

bool MpCapture::readStream(std::FILE* f) {
    uint8_t magic[5];
    if (!readExact(f, magic, sizeof magic)) return fail("shorter than its magic");
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) return fail("not a panel capture file (no \"MPCAP\" magic)");
    uint8_t word[8];
    if (!readExact(f, word, 4)) return fail("ends inside its version");
    const uint32_t version = le::get<uint32_t>(word);
    if (version != 1 && version != 2) return fail("version " + std::to_string(version) + " is not supported (1 or 2)");

    bool hasState = false;
    // The header is parsed into locals first, so that a failure inside it leaves the members other
    // than the error text as they were.
    DeterministicState::Snapshot state = m_state;
    // Version 1 has no flag byte: its count follows the version directly, and it never carries a
    // state.
    if (version == 2) {
        uint8_t flag;
        if (!readExact(f, &flag, 1)) return fail("ends inside its header");
        hasState = flag != 0;
        if (hasState) {
            uint8_t block[kStateSize];
            if (!readExact(f, block, sizeof block)) return fail("ends inside its deterministic state");
            state = decodeState(block);
            if (state.drawCount > kMaxDrawCount)
                return fail("deterministic state draw count " + std::to_string(state.drawCount) + " is beyond " +
                            std::to_string(kMaxDrawCount));
        }
    }
    uint8_t countAndBase[12];
    if (!readExact(f, countAndBase, sizeof countAndBase)) return fail("ends inside its header");
    const uint32_t count = le::get<uint32_t>(countAndBase);
    const uint64_t base = le::get<uint64_t>(countAndBase + 4);

    // The header is complete, so the old contents are replaced from here on. A failure further
    // down leaves the captures read so far in m_captures.
    m_hasState = hasState;
    if (hasState) m_state = state;
    m_baseTime = base;
    m_captures.clear();
    const int64_t left = bytesLeft(f);
    // The count comes from the file and may be far larger than the data. With room for 10 records
    // left, a count of 4,000,000,000 reserves only 10. When the stream cannot seek, at most 4096
    // are reserved and the vector grows as records arrive.
    const uint64_t room = left < 0 ? 4096 : static_cast<uint64_t>(left) / kCaptureSize;
    m_captures.reserve(static_cast<size_t>(std::min<uint64_t>(count, room)));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t c[kCaptureSize];
        if (!readExact(f, c, sizeof c))
            return fail("ends after " + std::to_string(i) + " of its " + std::to_string(count) + " captures");
        m_captures.push_back(Capture{le::get<uint64_t>(c) + base, c[8], c[9], le::get<uint32_t>(c + 10)});
    }
    // The file must end exactly after the counted captures; a single further byte makes the read
    // fail.
    if (std::fgetc(f) != EOF) return fail("holds bytes after its last capture");
    m_error.clear();
    return true;
}

// Takes its own copy of the captures and leaves the player stopped at the first one until start()
// is called.
void MpPlayer::load(const std::vector<Capture>& captures) {
    m_captures = captures;
    m_index = 0;
    m_active = false;
    // front() is undefined on an empty vector, so the times are set only when there is a capture.
    if (!m_captures.empty()) {
        m_startTime = steadyNowNs();
        m_firstTime = m_captures.front().time;
    }
}

// Plays from the first capture again, even when already active, with a fresh start time. The first
// capture's time stays as load() set it, and with nothing loaded the player stays inactive.
void MpPlayer::start() {
    if (m_captures.empty()) return;
    m_active = true;
    m_startTime = steadyNowNs();
    m_index = 0;
}
