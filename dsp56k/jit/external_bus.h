#pragma once

// The DSP's external-bus handler as the recompiler reaches it. A host that gives the recompiler a
// non-empty extra peripheral range (JitSettings::extraPeripheralBegin/End) installs an object of
// this interface in DSP::externalBus; generated code calls read for constant reads inside the
// range and write for writes inside it. The address is the DSP address as the instruction gave it.
// Values are 24-bit words: whatever a handler returns above bit 23 is dropped.

#include <cstdint>

namespace dsp56k {

class IExternalBus {
public:
    virtual ~IExternalBus() = default;
    virtual uint32_t read(uint32_t address) = 0;
    virtual void write(uint32_t address, uint32_t value) = 0;
};

}  // namespace dsp56k
