// ProgramLibrarian: loads program data into the emulated instrument and saves all of its
// programs by exchanging the instrument's own System Exclusive messages with its firmware over
// the emulated MIDI port. It first learns the instrument's MIDI channel with a Universal Device
// Inquiry, then either sends the messages of a .syx file one at a time, waiting for the
// instrument's DATA LOAD answer after each, or requests the dump of all programs and writes it
// to a .syx file.
//
// Threads: onMachineMidiByte runs on the thread that emulates the machine and touches only the
// collector and the received queue, under `mutex`. Everything else belongs to the one host
// thread that calls loadSyx, askChannel and poll; `send` is called from that thread and must be
// safe against the machine's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apps/emulator/library/sysex_collector.h"

class ProgramLibrarian {
public:
    enum State : int { kIdle = 0, kAsking = 1, kSending = 2, kReceiving = 3 };
    enum Operation : int { kSendMessages = 0, kReceiveAll = 1 };

    // Complete messages waiting for poll; older ones are dropped (and counted) beyond this.
    static constexpr size_t kMaxQueuedMessages = 64;

    ProgramLibrarian();
    ~ProgramLibrarian();
    ProgramLibrarian(const ProgramLibrarian&) = delete;
    ProgramLibrarian& operator=(const ProgramLibrarian&) = delete;

    // Every byte the firmware transmits on MIDI OUT.
    void onMachineMidiByte(uint8_t byte);

    // Reads a .syx file and starts sending its instrument messages. False, with the reason in
    // the status text, when busy (status unchanged), unreadable or without instrument messages.
    bool loadSyx(const std::string& path);

    // Starts an operation by asking for the instrument's MIDI channel.
    void askChannel(int operation);

    // One step of the exchange; the host calls it every frame or timer tick.
    void poll();

    void sendNextMessage();
    void finish(const std::string& text);

    // The line the host shows to the user (a copy taken under the mutex).
    std::string statusText() const;

    // Complete messages from the machine dropped because poll did not take them in time, and
    // partial messages dropped because they grew beyond the largest valid message.
    uint64_t queueDrops() const;
    uint64_t oversizeDrops() const;

    // Hands one complete message to the machine's MIDI input; set by the host.
    std::function<void(const uint8_t* bytes, size_t length)> send;
    // Time source in seconds; when empty a monotonic clock is used.
    std::function<double()> clock;

    int operation = kSendMessages;
    int state = kIdle;
    std::vector<std::vector<uint8_t>> messages;  // loaded from a .syx file, in file order
    size_t next = 0;                             // index of the next message to send
    size_t skipped = 0;                          // System Exclusive messages of the file not taken
    int channel = 0;                             // learnt from the Device Inquiry reply
    double startTime = 0;
    double timeout = 0;
    double expected = 0;      // transfer time of the current message in seconds
    std::string displayName;  // file name shown in the texts
    std::string savePath;     // file written by the receive operation

private:
    double now() const;
    void setStatus(std::string text);
    void sendBytes(const std::vector<uint8_t>& bytes);
    // Handles one message in the current state; true when the walk over the messages ends.
    bool handle(const std::vector<uint8_t>& m, double t);
    void saveDump(const std::vector<uint8_t>& m);

    mutable std::mutex mutex;
    SysexCollector collector;
    std::deque<std::vector<uint8_t>> received;
    uint64_t droppedFromQueue = 0;
    std::string status;
};
