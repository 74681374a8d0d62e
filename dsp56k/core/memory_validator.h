#pragma once

// The memory access validator kept by Memory for its owner. Memory's own accessors do not
// consult it; owners that want to reject accesses (diagnostics, tests) call it themselves.

#include <cstdint>

namespace dsp56k
{
  class IMemoryValidator
  {
  public:
    virtual ~IMemoryValidator() = default;
    // area: 0 P, 1 X, 2 Y.
    virtual bool memRead(uint32_t area, uint32_t address) const = 0;
    virtual bool memWrite(uint32_t area, uint32_t address, uint32_t value) const = 0;
  };

  // Accepts every access.
  class DefaultMemoryValidator final : public IMemoryValidator
  {
  public:
    bool memRead(uint32_t, uint32_t) const override { return true; }
    bool memWrite(uint32_t, uint32_t, uint32_t) const override { return true; }
  };
}
