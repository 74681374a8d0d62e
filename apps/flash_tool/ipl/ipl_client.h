// The update-mode client: the three exchanges with a unit (query, read, install), with their
// waits, retries and pauses. Every outcome is an IplResult; nothing throws or logs.
//
// Requests and replies are matched only by their order, so each exchange first empties the
// transport's input of anything left from an earlier request (a reply that came after its
// wait had ended), and a read that needed a repeat lets the answers to its unanswered
// requests come in and drops them before it goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "apps/flash_tool/ipl/ipl_transport.h"

namespace vq4kipl {

// Waits and pauses of the exchanges, in milliseconds.
constexpr int kVersionWaitMs = 3000;
constexpr int kSetTypeAckWaitMs = 20000;
constexpr int kBlockAckWaitMs = 30000;
constexpr int kReadReplyWaitMs = 3000;
constexpr int kAfterGoodReplyPauseMs = 20;
constexpr int kAfterReadAttemptPauseMs = 20;
constexpr int kBeforeRetryPauseMs = 300;
// Other messages tolerated while waiting for a version reply or an acknowledgement.
constexpr int kStrayMessagesTolerated = 7;

// Takes and drops every message already waiting in the transport's input.
void drainInput(Transport& transport);

// Sends the query and fills versions from the unit's reply (only on success).
IplResult queryUnit(Transport& transport, UnitVersions& versions);

// Reads length bytes of the unit's address space from address on into out, in chunks of
// 128 bytes; each chunk is tried retries + 1 times.
IplResult readMemory(Transport& transport, uint32_t address, uint32_t length, std::vector<uint8_t>& out,
                     const ProgressFn& progress, int retries);

// Checks the image for the update type, sends Set Type and the image in 8192-byte blocks,
// each acknowledged.
IplResult installImage(Transport& transport, uint8_t updateType, const std::vector<uint8_t>& image,
                       const ProgressFn& progress);

// The code of the next acknowledgement: 0 to 255, -2 when nothing came within one wait,
// -3 when eight other messages came instead.
int waitForAck(Transport& transport, int timeoutMs);

}  // namespace vq4kipl
