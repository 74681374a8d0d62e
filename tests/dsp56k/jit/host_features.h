// The code generator's host features for a scope: the host's own, or without BMI, BMI2 and AVX2
// (the code generated for hosts without them); the host's again at the scope's end.
#pragma once

#include "dsp56k/jit/jit_emitter.h"

namespace dsp56k::test {
struct HostFeaturesScope {
    explicit HostFeaturesScope(bool hide) { JitHostFeatures::hideExtensions(hide); }
    ~HostFeaturesScope() { JitHostFeatures::hideExtensions(false); }
    HostFeaturesScope(const HostFeaturesScope&) = delete;
    HostFeaturesScope& operator=(const HostFeaturesScope&) = delete;
};
}  // namespace dsp56k::test
