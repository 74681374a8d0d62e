// The H8S/2350 code that the flash-dump version adds to the IPL: it answers a read request
// (command 1) with the bytes at the requested address (source: read_routine.s).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vq4kipl {

constexpr size_t kReadRoutineSize = 366;
constexpr uint32_t kReadRoutineEntry = 0x00408084;

extern const std::array<uint8_t, kReadRoutineSize> kReadRoutine;

}  // namespace vq4kipl
