#pragma once

// The memory access validator kept by Memory for its owner. Memory's own accessors do not
// consult it; owners that want to reject accesses (diagnostics, tests) call it themselves.

#include "dsp56k/core/types.h"

namespace dsp56k {
class IMemoryValidator {
public:
    virtual ~IMemoryValidator() = default;
    virtual bool memRead(EMemArea area, TWord address) const = 0;
    virtual bool memWrite(EMemArea area, TWord address, TWord value) const = 0;
};

// Accepts every access.
class DefaultMemoryValidator final : public IMemoryValidator {
public:
    bool memRead(EMemArea, TWord) const override { return true; }
    bool memWrite(EMemArea, TWord, TWord) const override { return true; }
};
}  // namespace dsp56k
