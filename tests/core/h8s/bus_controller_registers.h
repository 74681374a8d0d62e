// The bus controller's registers, ABWCR to RTCOR, in their order in the register area.
#pragma once

#include <cstdint>

namespace bus_controller {
enum : uint32_t { kAbwcr = 0xFFFED0, kAstcr, kWcrh, kWcrl, kBcrh, kBcrl, kMcr, kDramcr, kRtcnt, kRtcor };
}  // namespace bus_controller
