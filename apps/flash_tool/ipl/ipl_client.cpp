/*
 * Carries out the query, read and install exchanges with a unit over a Transport, one request at a
 * time. Each exchange empties the input, sends a message built by the message module, waits for
 * the reply and has it parsed before going on. A read repeats a chunk that failed, while an
 * install ends at the first block that is not acknowledged as good. Progress callbacks run between
 * messages, so a stop by the user takes effect there and not inside a message.
 */
#include "apps/flash_tool/ipl/ipl_client.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "apps/flash_tool/ipl/ipl_messages.h"
#include "apps/flash_tool/ipl/update_file.h"

namespace vq4kipl {

namespace {

// Starts with a space because it is appended to a finished sentence. It belongs to failures after
// the unit has accepted Set Type; earlier ones go without it.
const char* const kContinuation =
    " The unit is still in update mode: do NOT switch it off - run the whole update again.";

std::string blockFailure(int block, const std::string& what) {
    return "block " + std::to_string(block) + ": " + what + "." + kContinuation;
}

// After a chunk that needed repeats, up to `unanswered` late answers to the same request
// may still be on their way; each is taken and dropped so that none is read as the next
// chunk. Stops at the first wait that brings nothing.
void dropLateAnswers(Transport& t, int unanswered) {
    Bytes late;
    // An empty wait ends the loop, so silence costs one wait of 3000 ms however large the count
    // is.
    for (int i = 0; i < unanswered; ++i)
        if (!t.receive(late, kReadReplyWaitMs)) break;
}

}  // namespace

void drainInput(Transport& transport) {
    Bytes stale;
    while (transport.receive(stale, 0)) {}
}

IplResult queryUnit(Transport& t, UnitVersions& versions) {
    drainInput(t);
    if (!t.send(makeQuery())) return IplResult::failure("MIDI send failed");
    int strays = 0;
    for (;;) {
        Bytes reply;
        if (!t.receive(reply, kVersionWaitMs))
            return IplResult::failure(
                "no answer - is the unit in update mode (hold WRITE + TYPE while switching on) and are MIDI IN/OUT "
                "connected both ways?");
        UnitVersions v;
        if (parseVersionReply(reply, v)) {
            versions = v;
            t.pause(kAfterGoodReplyPauseMs);
            return IplResult::success();
        }
        // Seven strays are tolerated and the eighth fails. Each stray starts a new full wait, so
        // the whole query can take close to 8 x 3000 ms, not just 3000.
        if (++strays > kStrayMessagesTolerated)
            return IplResult::failure("unexpected answer (not an VQ4400 / VQ4400R in update mode)");
    }
}

IplResult readMemory(Transport& t, uint32_t address, uint32_t length, std::vector<uint8_t>& out,
                     const ProgressFn& progress, int retries) {
    out.clear();
    out.reserve(length);
    // Rounds up: 300 bytes give (300 + 127) / 128 = 3 chunks, the last of 300 - 256 = 44 bytes.
    // The sum is done in 64 bits because a length near the 32-bit limit would wrap. Length 0 gives
    // no chunks and succeeds without sending.
    const int chunks = static_cast<int>((static_cast<uint64_t>(length) + kMaxReadChunk - 1) / kMaxReadChunk);
    const int attempts = std::max(0, retries) + 1;
    for (int c = 0; c < chunks; ++c) {
        const uint32_t offset = static_cast<uint32_t>(c) * kMaxReadChunk;
        // A stop or a failed chunk leaves the chunks read so far in out, so callers must go by the
        // result and not by whether out is empty.
        if (progress && !progress(c, chunks, "read")) return IplResult::failure("stopped by the user");
        const uint32_t n = std::min<uint32_t>(kMaxReadChunk, length - offset);
        bool got = false;
        int unanswered = 0;
        for (int attempt = 0; attempt < attempts && !got; ++attempt) {
            if (attempt > 0) t.pause(kBeforeRetryPauseMs);
            drainInput(t);
            // A failed send uses up an attempt but is not counted as unanswered, since no answer
            // can be due for it.
            if (!t.send(makeReadRequest(address + offset, n))) continue;
            Bytes reply, data;
            const bool came = t.receive(reply, kReadReplyWaitMs);
            if (came && unpackReadReply(reply, n, data)) {
                out.insert(out.end(), data.begin(), data.end());
                got = true;
            }
            if (!came) ++unanswered;
            t.pause(kAfterReadAttemptPauseMs);
            if (!came) drainInput(t);
        }
        if (!got) {
            char text[96];
            std::snprintf(text, sizeof text, "no valid data for 0x%06X after %d tries", address + offset, attempts);
            return IplResult::failure(std::string(text) +
                                      " - is the flash-dump update installed, and the unit in update mode?");
        }
        // The second request may have been satisfied by the late answer to the first, which is
        // valid because both ask for the same bytes. The second's own answer is then still due,
        // and the next chunk would take it for its data, as a read reply carries no address.
        if (unanswered > 0) dropLateAnswers(t, unanswered);
    }
    if (progress) progress(chunks, chunks, "done");
    return IplResult::success();
}

// The timeout applies to each wait, not to the whole call. The failure values are negative so that
// they cannot collide with a code byte.
int waitForAck(Transport& t, int timeoutMs) {
    int strays = 0;
    for (;;) {
        Bytes reply;
        if (!t.receive(reply, timeoutMs)) return -2;
        int code = 0;
        if (parseAck(reply, code)) return code;
        if (++strays > kStrayMessagesTolerated) return -3;
    }
}

IplResult installImage(Transport& t, uint8_t updateType, const std::vector<uint8_t>& image,
                       const ProgressFn& progress) {
    const std::string refused = validateUpdateFile(updateType, image);
    if (!refused.empty()) return IplResult::failure(refused);
    // A remainder would not be sent, so the image has to be a whole number of blocks; 16384 bytes
    // give 2.
    const int blocks = static_cast<int>(image.size() / kBlockSize);
    if (progress && !progress(0, blocks, "set type")) return IplResult::failure("stopped before anything was sent");
    drainInput(t);
    if (!t.send(makeSetType(updateType))) return IplResult::failure("MIDI send failed");
    const int typeAck = waitForAck(t, kSetTypeAckWaitMs);
    if (typeAck < 0) return IplResult::failure("no answer to Set Type");
    if (typeAck != kReplyOk) return IplResult::failure("Set Type: " + replyText(typeAck));
    t.pause(kAfterGoodReplyPauseMs);
    for (int i = 0; i < blocks; ++i) {
        // Asked before each block, when the previous one has been acknowledged. At i = 0 there is
        // no previous block to name, hence the separate text.
        if (progress && !progress(i, blocks, "block " + std::to_string(i))) {
            if (i == 0)
                return IplResult::failure(std::string("stopped by the user after the Set Type, before block 0.") +
                                          kContinuation);
            return IplResult::failure("stopped by the user after block " + std::to_string(i - 1) + "." + kContinuation);
        }
        drainInput(t);
        if (!t.send(makeBlockMessage(i, image.data() + static_cast<size_t>(i) * kBlockSize)))
            return IplResult::failure("MIDI send failed at block " + std::to_string(i) + "." + kContinuation);
        const int ack = waitForAck(t, kBlockAckWaitMs);
        if (ack < 0) return IplResult::failure(blockFailure(i, "no answer"));
        if (ack != kReplyOk) return IplResult::failure(blockFailure(i, replyText(ack)));
        t.pause(kAfterGoodReplyPauseMs);
    }
    if (progress) progress(blocks, blocks, "done");
    return IplResult::success();
}

}  // namespace vq4kipl
