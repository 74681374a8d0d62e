// The shim's private engine copies, seen from the host process: two instances run in two
// engine modules and render independently, an instance made after one is gone reuses the free
// engine, and unloading the shim unloads every engine and leaves no copy behind. The
// independent witnesses are the process's own memory map and descriptor table.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "support/engine_modules.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"

namespace vst3host {
namespace {

int openEngineCopies() { return vq4k_test::openEngineCopies(); }

// Prints for the log only; the checks count the mappings themselves.
void printMappings(const Options& o, const char* when) {
    std::printf("engine modules %s:\n", when);
    for (const std::string& m : engineMappings(o.bundle)) std::printf("  %s\n", m.c_str());
}

// Gives the two instances different parameter values, rates and block sizes, runs them at the same
// time, and then looks for anything that leaked from one to the other.
Outcome twoInstances(const Options& o) {
    HostSession s;
    auto a = s.create(o.bundle, 48000.0, 256);
    auto b = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(a && b, "not created");
    printMappings(o, "with two instances");
    const std::vector<std::string> maps = engineMappings(o.bundle);
    // The count covers the whole process, so it holds only if no other engine module was loaded
    // before this check.
    HOST_EXPECT(maps.size() == 2, "%zu engine modules mapped, not 2", maps.size());
    // Two modules but one copy: one instance runs in the bundle's own engine file, the other in a
    // private copy.
    HOST_EXPECT(openEngineCopies() == 1, "%d engine copies open", openEngineCopies());

    // Each renders on its own thread with its own settings.
    a->getParameters()[0]->setValueNotifyingHost(0.1f);
    b->getParameters()[0]->setValueNotifyingHost(0.9f);
    a->prepareToPlay(48000.0, 256);
    // The 128 here is also the largest random block B gets below.
    b->prepareToPlay(44100.0, 128);
    // Each thread writes only its own result, and both are read after the joins, so no lock is
    // needed.
    OutputCheck outA, outB;
    std::thread ta([&] { outA = processBlocks(*a, 200, 256, 256, 1); });
    std::thread tb([&] { outB = processBlocks(*b, 200, 0, 128, 2); });
    ta.join();
    tb.join();
    HOST_EXPECT(outA.ok() && outB.ok(), "unclean output");
    // The temporary state lives until the call returns, and the length of 0 is what makes it
    // empty.
    b->setStateInformation(stateOf(*a).getData(), 0);  // an empty state changes nothing
    // Read after both runs: if the engines shared their parameters, the later write of 0.9 would
    // show up here in A.
    HOST_EXPECT(std::fabs(a->getParameters()[0]->getValue() - 0.1f) < 1e-6f, "A's parameter");
    HOST_EXPECT(std::fabs(b->getParameters()[0]->getValue() - 0.9f) < 1e-6f, "B's parameter");
    HOST_EXPECT(!(stateOf(*a) == stateOf(*b)), "both instances save the same state");
    return Outcome::pass;
}

// Follows the module count through the instances' lives: 2 with a and b, still 2 once c replaces
// a, and 3 when d joins b and c.
Outcome reuse(const Options& o) {
    HostSession s;
    auto a = s.create(o.bundle, 48000.0, 256);
    auto b = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(a && b, "not created");
    HOST_EXPECT(engineMappings(o.bundle).size() == 2, "%zu engine modules", engineMappings(o.bundle).size());
    // Has to happen before c is created; with a and b both alive there is no free engine to take.
    a.reset();
    auto c = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(c != nullptr, "third instance not created");
    printMappings(o, "after the third instance");
    HOST_EXPECT(engineMappings(o.bundle).size() == 2, "%zu engine modules: the free engine was not reused",
                engineMappings(o.bundle).size());
    HOST_EXPECT(openEngineCopies() == 1, "%d engine copies", openEngineCopies());
    c->prepareToPlay(48000.0, 256);
    // Renders 20 blocks of 256 to show that the reused engine still works, beyond being mapped.
    HOST_EXPECT(processBlocks(*c, 20, 256, 256).ok(), "unclean output");
    // With both alive again a further instance needs a second copy.
    auto d = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(d != nullptr, "fourth instance not created");
    HOST_EXPECT(engineMappings(o.bundle).size() == 3, "%zu engine modules with three instances",
                engineMappings(o.bundle).size());
    return Outcome::pass;
}

// The module handled directly through the VST3 interfaces, so that the test decides when it
// is unloaded (JUCE's hosting keeps modules until the framework shuts down).
struct RawInstance {
    // Each pointer holds the one reference createInstance hands over; unload gives it back with
    // release().
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
};

// Takes the module through its whole life by hand: load, ModuleEntry, factory, three instances,
// then everything released in turn before ModuleExit and dlclose. Only after that must the process
// show no engine at all.
Outcome unload(const Options& o) {
    const std::string shimPath = o.bundle + "/Contents/x86_64-linux/VQ4400R.so";
    // RTLD_NOW resolves the symbols at once, so an unresolved function fails here and not in the
    // middle of the check. RTLD_LOCAL keeps the shim's symbols out of the lookup of libraries
    // loaded later.
    void* shim = ::dlopen(shimPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    HOST_EXPECT(shim != nullptr, "%s", ::dlerror());
    auto* entry = reinterpret_cast<bool (*)(void*)>(::dlsym(shim, "ModuleEntry"));
    auto* exitModule = reinterpret_cast<bool (*)()>(::dlsym(shim, "ModuleExit"));
    auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(::dlsym(shim, "GetPluginFactory"));
    HOST_EXPECT(entry && exitModule && getFactory, "exports missing");
    // On Linux the module entry takes the handle from dlopen, and it has to run before the factory
    // is asked for.
    HOST_EXPECT(entry(shim), "ModuleEntry failed");
    Steinberg::IPluginFactory* f = getFactory();
    HOST_EXPECT(f != nullptr, "no factory");

    Steinberg::TUID componentId{}, controllerId{};
    bool haveComponent = false, haveController = false;
    for (Steinberg::int32 i = 0; i < f->countClasses(); ++i) {
        Steinberg::PClassInfo info{};
        if (f->getClassInfo(i, &info) != Steinberg::kResultOk) continue;
        // The category tells the processor class from the controller class. The ids are copied out
        // because `info` lasts for one pass of the loop.
        if (std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            std::memcpy(componentId, info.cid, sizeof componentId);
            haveComponent = true;
        } else if (std::strcmp(info.category, kVstComponentControllerClass) == 0) {
            std::memcpy(controllerId, info.cid, sizeof controllerId);
            haveController = true;
        }
    }
    HOST_EXPECT(haveComponent && haveController, "classes missing");

    // Three instances at once make the shim hold more than one private copy, so the unloading has
    // several engines to clear.
    std::vector<RawInstance> instances(3);
    for (size_t k = 0; k < instances.size(); ++k) {
        RawInstance& r = instances[k];
        // Component, then its controller, as hosts create an instance.
        HOST_EXPECT(f->createInstance(componentId, Steinberg::Vst::IComponent::iid,
                                      reinterpret_cast<void**>(&r.component)) == Steinberg::kResultOk,
                    "component %zu", k);
        // Initialized with a null host context: no host application object is offered to the
        // component or, below, to the controller.
        HOST_EXPECT(r.component->initialize(nullptr) == Steinberg::kResultOk, "component %zu initialize", k);
        HOST_EXPECT(f->createInstance(controllerId, Steinberg::Vst::IEditController::iid,
                                      reinterpret_cast<void**>(&r.controller)) == Steinberg::kResultOk,
                    "controller %zu", k);
        HOST_EXPECT(r.controller->initialize(nullptr) == Steinberg::kResultOk, "controller %zu initialize", k);
    }
    printMappings(o, "with three raw instances");
    HOST_EXPECT(engineMappings(o.bundle).size() == 3, "%zu engine modules", engineMappings(o.bundle).size());
    // One fewer than the modules, as with two instances: the bundle's own engine file serves one
    // of the three.
    HOST_EXPECT(openEngineCopies() == 2, "%d copies", openEngineCopies());
    // Each object is terminated before its last reference goes, the controller ahead of the
    // component it was created after.
    for (RawInstance& r : instances) {
        r.controller->terminate();
        r.controller->release();
        r.component->terminate();
        r.component->release();
    }
    // The factory's code lives in the module, so its reference is given back while the module is
    // still loaded and before ModuleExit.
    f->release();
    HOST_EXPECT(exitModule(), "ModuleExit failed");
    HOST_EXPECT(::dlclose(shim) == 0, "dlclose: %s", ::dlerror());
    printMappings(o, "after unloading");
    // Mappings and descriptors are checked separately, since a copy can be unmapped while its
    // descriptor is still open, and the other way round.
    HOST_EXPECT(engineMappings(o.bundle).empty(), "%zu engine modules still mapped", engineMappings(o.bundle).size());
    HOST_EXPECT(openEngineCopies() == 0, "%d engine copies still open", openEngineCopies());
    return Outcome::pass;
}

const Register r1("shim-two-instances", "two instances in two engine modules render independently", twoInstances);
const Register r2("shim-reuse", "an instance after one is destroyed reuses the free engine", reuse);
const Register r3("shim-unload", "unloading the module unloads every engine and leaves no copy", unload);

}  // namespace
}  // namespace vst3host
