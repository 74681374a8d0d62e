// The test-only interface of the fake engine's objects: which module made them, and what they are.
#pragma once

#include "pluginterfaces/base/funknown.h"

class IFakeProbe : public Steinberg::FUnknown {
public:
    virtual const void* PLUGIN_API module() = 0;
    virtual bool PLUGIN_API isComponent() = 0;
    // Inline, so that the engine and the tests agree without a shared object.
    static inline const Steinberg::FUID iid{0x0FAE0001, 0x0FAE0002, 0x0FAE0003, 0x0FAE0004};
};
