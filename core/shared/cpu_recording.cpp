/*
 * Writes timestamped events to a stream one at a time, and reads such a stream back whole into a
 * queue. When recording, the typed writers pack their arguments and hand them to appendEvent. A
 * replay is parsed completely before open returns; peekNextCycle and applyNext then consume the
 * queue from the front without touching the stream. Both directions share one stream, mode and
 * error text, and nothing here locks, so calls on one object must not overlap.
 */
#include "core/shared/cpu_recording.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/shared/little_endian.h"

namespace {

// Zero bytes succeed without a read, which events with no payload rely on. A short read gives
// false for end of file and error alike.
bool readExact(std::FILE* f, void* out, size_t n) { return n == 0 || std::fread(out, 1, n, f) == n; }

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

}  // namespace

CpuRecording::~CpuRecording() { close(); }

// No result may exceed the 3 bytes of Event::payload, because loadEvents reads this many straight
// into that array.
size_t CpuRecording::payloadLength(uint8_t type) {
    switch (type) {
        case IrqRaise:
        case IrqClear: return 1;
        case Pair: return 2;
        case Value10: return 3;
        default: return 0;
    }
}

// Returns false so that callers can report and leave in one statement; the stream and mode are
// left as they are.
bool CpuRecording::fail(const std::string& why) {
    m_error = "CPU recording " + (m_path.empty() ? std::string("stream") : "'" + m_path + "'") + ": " + why;
    return false;
}

bool CpuRecording::open(const std::string& path, int mode) {
    close();
    m_writeFailed = false;
    m_written = 0;
    m_path = path;
    m_mode = mode;
    m_error.clear();
    if (mode == Recording) {
        m_stream = std::fopen(path.c_str(), "wb");
        if (!m_stream) {
            // Saved first, since building the message could change errno.
            const int err = errno;
            m_mode = Closed;
            return fail(std::string("cannot be created: ") + std::strerror(err));
        }
        uint8_t header[kFileHeaderSize] = {};
        le::put<uint32_t>(header, kMagic);
        le::put<uint32_t>(header + 4, kVersion);
        // The flush makes a failed header write show up here instead of at the first event.
        const bool ok = std::fwrite(header, 1, sizeof header, m_stream) == sizeof header && std::fflush(m_stream) == 0;
        if (!ok) {
            close();
            return fail("the header could not be written");
        }
        return true;
    }
    if (mode == Replaying) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            const int err = errno;
            m_mode = Closed;
            return fail(std::string("cannot be opened: ") + std::strerror(err));
        }
        return openReplayStream(f);
    }
    m_mode = Closed;
    return fail("unknown mode " + std::to_string(mode));
}

// Overwrites m_stream without closing it, so an earlier stream must be closed beforehand, as open
// does.
bool CpuRecording::openReplayStream(std::FILE* stream) {
    m_stream = stream;
    m_mode = Replaying;
    m_cutShort = false;
    m_queue.clear();
    m_replay = ReplayState{};
    if (!loadEvents()) {
        const std::string why = m_error;
        close();
        m_error = why;
        return false;
    }
    return true;
}

bool CpuRecording::loadEvents() {
    struct stat st {};
    const int fd = ::fileno(m_stream);
    // A stream with no file descriptor skips both checks; the running count in the loop then
    // enforces the size limit.
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail("not a regular file");
        if (static_cast<uint64_t>(st.st_size) > kMaxReplayBytes)
            return fail("too large (" + std::to_string(st.st_size) + " bytes; the limit is " +
                        std::to_string(kMaxReplayBytes) + ")");
    }
    uint8_t header[kFileHeaderSize];
    if (!readExact(m_stream, header, sizeof header)) return fail("shorter than the 16-byte file header");
    const uint32_t magic = le::get<uint32_t>(header);
    if (magic != kMagic)
        return fail("not a CPU recording (magic " + hex32(magic) + ", expected " + hex32(kMagic) + ")");
    const uint32_t version = le::get<uint32_t>(header + 4);
    if (version != kVersion) return fail("version " + std::to_string(version) + " is not supported (expected 1)");

    // Counts the header and whole events: a file with one Pair event reaches 16 + 16 + 2 = 34.
    uint64_t consumed = kFileHeaderSize;
    for (;;) {
        uint8_t h[kEventHeaderSize];
        const size_t got = std::fread(h, 1, sizeof h, m_stream);
        if (got != sizeof h) {
            // Zero bytes means the data ended on an event boundary; 1 to 15 means a header was
            // cut.
            m_cutShort = got != 0;
            break;
        }
        Event e;
        e.cycles = le::get<uint64_t>(h);
        e.type = h[8];
        e.length = static_cast<uint8_t>(payloadLength(e.type));
        if (!readExact(m_stream, e.payload, e.length)) {
            m_cutShort = true;
            break;
        }
        consumed += kEventHeaderSize + e.length;
        // Still needed after the size check, as the file may have grown since or its size may be
        // unknown.
        if (consumed > kMaxReplayBytes) {
            m_queue.clear();
            return fail("too large (more than " + std::to_string(kMaxReplayBytes) + " bytes)");
        }
        m_queue.push_back(e);
    }
    // A short fread also ends the loop on a read error. Unlike a cut file, that discards the
    // events already loaded.
    if (std::ferror(m_stream)) {
        m_queue.clear();
        return fail("read error");
    }
    return true;
}

// Harmless when nothing is open. The path, error text, write-failure flag and counters stay
// readable afterwards.
void CpuRecording::close() {
    if (m_stream) std::fclose(m_stream);  // a failed close only loses buffered bytes; each event is flushed
    m_stream = nullptr;
    m_mode = Closed;
    m_queue.clear();
    m_replay = ReplayState{};
}

void CpuRecording::beginRecording(std::FILE* stream) {
    close();
    m_writeFailed = false;
    m_path.clear();
    m_error.clear();
    m_stream = stream;
    // A null stream leaves the object closed, so later events are ignored.
    m_mode = stream ? Recording : Closed;
    m_written = 0;
}

// The length is not stored in the file: the loader derives it from the type. A payload of another
// length than payloadLength(type) would shift every later event header.
void CpuRecording::appendEvent(uint64_t cycles, uint8_t type, const void* payload, size_t length) {
    if (!isRecording()) return;
    uint8_t event[kEventHeaderSize + 8] = {};
    le::put<uint64_t>(event, cycles);
    event[8] = type;
    if (length > 8) length = 8;
    if (length) std::memcpy(event + kEventHeaderSize, payload, length);
    if (m_writeFailed) return;  // after a write error later events go nowhere
    const size_t size = kEventHeaderSize + length;
    // Header and payload go out in one write, and m_written counts the event only after its flush
    // succeeds.
    if (std::fwrite(event, 1, size, m_stream) != size || std::fflush(m_stream) != 0) {
        const int err = errno;
        // The mode stays Recording, so isRecording() remains true; only writeFailed() shows the
        // loss.
        m_writeFailed = true;
        fail("writing stopped after " + std::to_string(m_written) + " events: " + std::strerror(err));
        return;
    }
    ++m_written;
}

void CpuRecording::writeIrqRaise(uint64_t cycles, uint8_t vector) { appendEvent(cycles, IrqRaise, &vector, 1); }

void CpuRecording::writeIrqClear(uint64_t cycles, uint8_t vector) { appendEvent(cycles, IrqClear, &vector, 1); }

void CpuRecording::writePair(uint64_t cycles, uint8_t a, uint8_t b) {
    const uint8_t p[2] = {a, b};
    appendEvent(cycles, Pair, p, sizeof p);
}

void CpuRecording::writeValue10(uint64_t cycles, uint8_t a, uint16_t value) {
    // Keeps 10 bits, low byte first: 0x2A5 is stored as 0xA5, 0x02, and applyNext rebuilds it as
    // 0xA5 | (0x02 << 8).
    value &= 0x3FF;
    const uint8_t p[3] = {a, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    appendEvent(cycles, Value10, p, sizeof p);
}

std::optional<uint64_t> CpuRecording::peekNextCycle() const {
    if (!hasEvents()) return std::nullopt;
    return m_queue.front().cycles;
}

bool CpuRecording::applyNext() {
    if (!hasEvents()) return false;
    // Copied, because pop_front destroys the queued element.
    const Event e = m_queue.front();
    m_queue.pop_front();
    switch (e.type) {
        case IrqRaise:
        // Raise and clear both land in the same field, so the replay state alone does not tell
        // them apart.
        case IrqClear: m_replay.vector = e.payload[0]; break;
        case Pair:
            m_replay.pairA = e.payload[0];
            m_replay.pairB = e.payload[1];
            break;
        case Value10:
            m_replay.valueByte = e.payload[0];
            m_replay.value10 = static_cast<uint16_t>(e.payload[1] | ((e.payload[2] & 0x03) << 8));
            break;
        // Other types change no value but are still consumed and counted.
        default: break;
    }
    ++m_applied;
    return true;
}
