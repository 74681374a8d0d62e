/*
 * Runs the message exchange with the instrument as a small state machine. loadSyx, or the host
 * directly, calls askChannel; from then on poll drives the exchange: it takes the messages queued
 * by onMachineMidiByte, passes them to handle and checks the time limit. handle moves from asking
 * to sending or receiving, and finish returns to idle. Without regular calls of poll neither
 * answers nor timeouts are noticed. For a receive the host must set savePath and displayName
 * before the dump arrives.
 */
#include "apps/emulator/library/program_librarian.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "apps/emulator/library/file_name.h"
#include "apps/emulator/library/syx_file.h"
#include "apps/emulator/library/syx_format.h"

namespace {

const std::vector<uint8_t> kDeviceInquiryRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

constexpr double kInquiryTimeout = 3.0;
constexpr double kDumpTimeout = 45.0;
constexpr double kAnswerMargin = 30.0;
// 31250 bits per second with ten bits per byte on the wire (start, eight data, stop) gives 3125
// bytes per second.
constexpr double kMidiBytesPerSecond = 31250.0 / 10.0;

// m[2] is not compared because it carries the channel, which handle reads. The size check comes
// first so that no index runs past a short message.
bool isDeviceInquiryReply(const std::vector<uint8_t>& m) {
    return m.size() >= 8 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x02 && m[5] == syx::kManufacturer &&
           m[6] == syx::kModel;
}

}  // namespace

ProgramLibrarian::ProgramLibrarian() : collector(syx::kLargestMessageBytes) {}

ProgramLibrarian::~ProgramLibrarian() = default;

double ProgramLibrarian::now() const {
    if (clock) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the mutex, which is not recursive, so callers must not hold it.
void ProgramLibrarian::setStatus(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    status = std::move(text);
}

std::string ProgramLibrarian::statusText() const {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

uint64_t ProgramLibrarian::queueDrops() const {
    std::lock_guard<std::mutex> lock(mutex);
    return droppedFromQueue;
}

uint64_t ProgramLibrarian::oversizeDrops() const {
    std::lock_guard<std::mutex> lock(mutex);
    return collector.oversizeDrops();
}

void ProgramLibrarian::sendBytes(const std::vector<uint8_t>& bytes) {
    if (send) send(bytes.data(), bytes.size());
}

void ProgramLibrarian::onMachineMidiByte(uint8_t byte) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!collector.feed(byte)) return;
    // With 64 messages waiting the oldest makes room, so a stalled poll loses old answers instead
    // of letting the queue grow.
    if (received.size() >= kMaxQueuedMessages) {
        received.pop_front();
        ++droppedFromQueue;
    }
    received.push_back(collector.take());
}

void ProgramLibrarian::askChannel(int op) {
    {
        // Discards messages left from an earlier exchange, which could be taken for answers to
        // this one. The lock ends with the block because setStatus locks again.
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    operation = op;
    state = kAsking;
    startTime = now();
    setStatus("Asking the VQ4400 for its MIDI channel...");
    sendBytes(kDeviceInquiryRequest);
}

void ProgramLibrarian::sendNextMessage() {
    // A host may start sending with an empty or exhausted list, or put a message in it that is
    // too short to carry a channel byte: end the operation instead of reading past the list.
    if (next >= messages.size() || messages[next].size() < 6) {
        finish(next >= messages.size()
                   ? "Nothing to send to the VQ4400"
                   : "Message " + std::to_string(next + 1) + " of " + displayName + " is not a VQ4400 message");
        return;
    }
    std::vector<uint8_t> m = messages[next];
    // From here on next is also the one-based number of the message under way, which the status
    // texts use.
    ++next;
    // Addresses the copy to the learnt channel in place of the file's own; the entry in messages
    // stays as loaded.
    m[2] = static_cast<uint8_t>(syx::kChannelBase + channel);
    // A 6250-byte message is expected to take 6250 / 3125 = 2 s and times out after 32 s.
    expected = static_cast<double>(m.size()) / kMidiBytesPerSecond;
    timeout = expected + kAnswerMargin;
    startTime = now();
    state = kSending;
    sendBytes(m);
}

void ProgramLibrarian::finish(const std::string& text) {
    setStatus(text);
    state = kIdle;
}

void ProgramLibrarian::saveDump(const std::vector<uint8_t>& m) {
    std::string error;
    if (syx::writeFile(savePath, m, error))
        finish("Saved all 128 programs to " + displayName + " (" + std::to_string(m.size()) + " bytes)");
    else
        finish("Could not write " + savePath);
}

bool ProgramLibrarian::handle(const std::vector<uint8_t>& m, double t) {
    if (state == kAsking && isDeviceInquiryReply(m)) {
        channel = m[2] & 0x0F;
        if (operation == kReceiveAll) {
            timeout = kDumpTimeout;
            startTime = t;
            state = kReceiving;
            sendBytes(syx::makeMessage(channel, syx::kAllProgramDumpRequest));
        } else {
            sendNextMessage();
        }
        return true;
    }
    // Messages of other makers or models, and ones too short for a function byte, change nothing;
    // poll goes on with the next.
    if (m.size() <= 4 || m[1] != syx::kManufacturer || m[3] != syx::kModel) return false;
    const uint8_t f = m[4];
    if (state == kSending && (f == syx::kDataLoadError || f == syx::kDataFormatError)) {
        finish(std::string("The VQ4400 answered ") +
               (f == syx::kDataLoadError ? "DATA LOAD ERROR (memory protect on? GLOBAL)" : "DATA FORMAT ERROR") +
               " to message " + std::to_string(next) + " of " + displayName);
        return true;
    }
    if (state == kSending && f == syx::kDataLoadCompleted) {
        // With three messages, the first answer finds next at 1 and sends the second; the third
        // answer finds next at 3 and ends the load.
        if (next < messages.size()) {
            sendNextMessage();
        } else {
            std::string text = "Loaded " + displayName + ": the VQ4400 answered DATA LOAD COMPLETED";
            if (messages.size() >= 2) text += " to all " + std::to_string(messages.size()) + " messages";
            if (skipped != 0) text += " (" + std::to_string(skipped) + " other messages left out)";
            finish(text);
        }
        return true;
    }
    if (state == kReceiving && f == syx::kAllProgramDump) {
        saveDump(m);
        return true;
    }
    if (state == kReceiving && f == syx::kDataLoadError) {
        finish("The VQ4400 answered DATA LOAD ERROR to the dump request");
        return true;
    }
    return false;
}

void ProgramLibrarian::poll() {
    if (state == kIdle) return;
    std::deque<std::vector<uint8_t>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping keeps the lock short, so the machine's thread is not held up while messages are
        // handled or a file is written.
        taken.swap(received);
    }
    const double t = now();
    for (const auto& m : taken)
        if (handle(m, t)) return;  // messages after the one that ended the walk are discarded

    // Reached when no message ended the walk, so startTime still belongs to the step being waited
    // for.
    const double elapsed = t - startTime;
    if (state == kAsking && elapsed > kInquiryTimeout) {
        finish("No answer to the Device Inquiry - is the machine running?");
    } else if ((state == kSending || state == kReceiving) && elapsed > timeout) {
        finish("No answer from the VQ4400 in time (" + displayName + ")");
    } else if (state == kSending) {
        char line[160];
        std::snprintf(line, sizeof line, "Loading %s: message %zu of %zu, %.0f of ~%.0f s", displayName.c_str(), next,
                      messages.size(), elapsed, expected);
        setStatus(line);
    } else if (state == kReceiving) {
        char line[160];
        std::snprintf(line, sizeof line, "Receiving the programs: %.0f of ~12 s", elapsed);
        setStatus(line);
    }
}

bool ProgramLibrarian::loadSyx(const std::string& path) {
    if (state != kIdle) return false;
    syx::Bytes bytes;
    std::string error;
    if (!syx::readFile(path, bytes, error)) {
        setStatus(error);
        return false;
    }
    syx::SplitResult split = syx::splitMessages(bytes);
    // From here the previous list is gone, even if this file turns out to hold nothing to send.
    messages = std::move(split.messages);
    if (messages.empty()) {
        setStatus("No VQ4400 SysEx in " + path);
        return false;
    }
    displayName = fileNameOf(path);
    next = 0;
    skipped = split.skipped;
    askChannel(kSendMessages);
    return true;
}
