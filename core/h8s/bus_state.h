// State of the memory bus: the RAM stores, the host's bus hooks, the access guards, the
// record of the last write, the board LED latch and the vector-write assist. The six bus
// operations that use it are members of the machine object, defined in bus.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mcu {

namespace bus_diag {
// True when any of the bus's watches or censuses is switched on (process-wide, fixed at start).
bool anyWatchOn();
}  // namespace bus_diag

// Record of the last bus write; read by the slow path's watches after each instruction.
struct BusWriteRecord {
    uint32_t address = 0;
    uint32_t value = 0;
    uint8_t size = 0;  // 1, 2 or 4
    bool valid = false;
};

struct BusState {
    static constexpr uint32_t kOnchipRamSize = 8192;
    static constexpr uint32_t kCpuRamSize = 524288;
    static constexpr uint32_t kExternalSize = 16777216;
    static constexpr uint8_t kRamFill = 0x55;

    std::vector<uint8_t> onchip_ram = std::vector<uint8_t>(kOnchipRamSize, kRamFill);
    std::vector<uint8_t> cpu_ram = std::vector<uint8_t>(kCpuRamSize, kRamFill);
    std::vector<uint8_t> external = std::vector<uint8_t>(kExternalSize, kRamFill);

    // Host hooks; each replaces the whole access of its width when installed.
    std::function<bool(uint32_t, uint8_t&)> read8Hook;
    std::function<void(uint32_t, uint8_t)> write8Hook;
    std::function<uint16_t(uint32_t)> read16Hook;
    std::function<void(uint32_t, uint16_t)> write16Hook;
    std::function<uint32_t(uint32_t)> read32Hook;
    std::function<void(uint32_t, uint32_t)> write32Hook;

    // Any bus watch or census on: the byte accesses take their full path.
    bool busWatchesOn = bus_diag::anyWatchOn();

    int directAccessGuard = 0;  // above zero: flash writes go straight into the array
    int accessDepthGuard = 0;   // above zero: a word or long access is in progress

    BusWriteRecord lastWrite;
    // Stores the MOV forms made in one go (h8s_exec::storePlain): such a store changes nothing
    // but its bytes, its records, the text detector and lastWrite.
    uint32_t plainStores = 0;
    uint8_t ledDataLatch = 0;  // board LED data lines 0-7
    bool tpu2Armed = false;    // TSTR CST2 was written set

    bool vectorWriteAssist = true;   // RAM vector page assist of writeLong
    bool vector4RomFallback = true;  // patch an empty RAM vector 4 from the image
    bool vecPageCandidateSeen = false;
    uint32_t vecPageCandidate = 0;

    // Printable-text detector of byte writes.
    uint32_t asciiRunAddress = 0xFFFFFFFF;
    uint32_t asciiRunLength = 0;
};

// Raises a bus guard counter for the lifetime of the scope.
class BusGuardScope {
public:
    explicit BusGuardScope(int& counter) : m_counter(counter) { ++m_counter; }
    ~BusGuardScope() { --m_counter; }
    BusGuardScope(const BusGuardScope&) = delete;
    BusGuardScope& operator=(const BusGuardScope&) = delete;

private:
    int& m_counter;
};

}  // namespace mcu
