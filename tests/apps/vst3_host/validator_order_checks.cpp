// The validator-style tests run on one instance in random orders, as plug-in validators run
// them: processing, parameter fuzzing, state restoration, automation while processing, release
// and re-prepare, and the state carried into a second instance. Each order comes from a seed
// (VQ4K_HOST_SEED, else a fixed first seed, then the following ones), printed with the order
// when a test fails, so that a failing order can be run again. Parameter fuzzing is always
// followed directly by state restoration: a host that sets parameters and asks for the state
// before the next block is what validators do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "apps/plugin_engine/host_parameter_table.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "tests/apps/vst3_host/machine_run.h"

namespace vst3host {
namespace {

constexpr int kOrdersPerRun = 6;
constexpr unsigned kFirstSeed = 44;

// The panel's parameters that the state carries (panel keys are momentary and are not kept).
bool keptInState(int index) { return hostparams::kTable[static_cast<size_t>(index)].kind != hostparams::Kind::key; }

struct Context {
    HostSession& session;
    const Options& options;
    std::unique_ptr<juce::AudioPluginInstance>& plugin;
    std::mt19937& rng;
    double rate = 48000.0;
    int block = 256;
};

using Step = std::function<Outcome(Context&)>;

float nextValue(std::mt19937& rng) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); }

// Two values of a parameter that mean the same: within `tolerance`, or on the same side for a
// switch (a bool parameter keeps what the host set and reads as on from 0.5).
bool sameValue(int index, float a, float b, float tolerance) {
    return hostparams::isFloat(hostparams::kTable[static_cast<size_t>(index)].kind) ? std::fabs(a - b) < tolerance
                                                                                    : (a >= 0.5f) == (b >= 0.5f);
}

Outcome process(Context& c) {
    const OutputCheck out = processBlocks(*c.plugin, 16, c.block, c.block, c.rng());
    HOST_EXPECT(out.ok(), "non-finite %lld denormal %lld", out.nonFinite, out.denormals);
    return Outcome::pass;
}

Outcome parameterFuzz(Context& c) {
    auto& params = c.plugin->getParameters();
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < hostparams::kCount; ++i) params[i]->setValueNotifyingHost(nextValue(c.rng));
    return Outcome::pass;
}

// Saved, the parameters set to other values, restored: every value is back.
Outcome stateRestoration(Context& c) {
    auto& params = c.plugin->getParameters();
    std::vector<float> before;
    for (int i = 0; i < hostparams::kCount; ++i) before.push_back(params[i]->getValue());
    const juce::MemoryBlock saved = stateOf(*c.plugin);
    for (int i = 0; i < hostparams::kCount; ++i) params[i]->setValueNotifyingHost(nextValue(c.rng));
    c.plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (int i = 0; i < hostparams::kCount; ++i) {
        if (!keptInState(i)) continue;
        HOST_EXPECT(sameValue(i, params[i]->getValue(), before[static_cast<size_t>(i)], 0.1f),
                    "%s not restored on setStateInformation: expected %f, got %f",
                    hostparams::kTable[static_cast<size_t>(i)].name, before[static_cast<size_t>(i)],
                    params[i]->getValue());
    }
    return Outcome::pass;
}

// The values the host set, saved without a block in between, in a second instance.
Outcome stateInAnotherInstance(Context& c) {
    auto& params = c.plugin->getParameters();
    for (int i = 0; i < hostparams::kCount; ++i)
        if (keptInState(i)) params[i]->setValueNotifyingHost(nextValue(c.rng));
    const juce::MemoryBlock saved = stateOf(*c.plugin);
    auto other = c.session.create(c.options.bundle, c.rate, c.block);
    HOST_EXPECT(other != nullptr, "no second instance");
    other->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (int i = 0; i < hostparams::kCount; ++i) {
        if (!keptInState(i)) continue;
        HOST_EXPECT(sameValue(i, other->getParameters()[i]->getValue(), params[i]->getValue(), 1.0f / 1023.0f),
                    "%s: %f in the other instance, %f set", hostparams::kTable[static_cast<size_t>(i)].name,
                    other->getParameters()[i]->getValue(), params[i]->getValue());
    }
    return Outcome::pass;
}

Outcome automation(Context& c) {
    auto& params = c.plugin->getParameters();
    for (int b = 0; b < 16; ++b) {
        params[static_cast<int>(c.rng() % hostparams::kCount)]->setValueNotifyingHost(nextValue(c.rng));
        const OutputCheck out = processBlocks(*c.plugin, 1, c.block, c.block, c.rng());
        HOST_EXPECT(out.ok(), "block %d: non-finite %lld denormal %lld", b, out.nonFinite, out.denormals);
    }
    return Outcome::pass;
}

Outcome releaseAndReprepare(Context& c) {
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const int blocks[] = {64, 256, 1000};
    c.plugin->releaseResources();
    c.rate = rates[c.rng() % 3];
    c.block = blocks[c.rng() % 3];
    c.plugin->prepareToPlay(c.rate, c.block);
    return process(c);
}

struct Test {
    const char* name;
    std::vector<Step> steps;  // run one after the other, as one unit of the order
};

std::vector<Test> tests() {
    return {
        {"process", {process}},
        {"parameter fuzz + state restoration", {parameterFuzz, stateRestoration}},
        {"state restoration", {stateRestoration}},
        {"state in another instance", {stateInAnotherInstance}},
        {"automation", {automation}},
        {"release and re-prepare", {releaseAndReprepare}},
    };
}

std::string orderText(const std::vector<Test>& order) {
    std::string s;
    for (const Test& t : order) s += std::string(s.empty() ? "" : ", ") + t.name;
    return s;
}

Outcome randomOrders(const Options& o) {
    MachineHome home;
    const char* given = std::getenv("VQ4K_HOST_SEED");
    const unsigned first = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : kFirstSeed;
    const int runs = given && *given ? 1 : kOrdersPerRun;
    for (int k = 0; k < runs; ++k) {
        const unsigned seed = first + static_cast<unsigned>(k);
        std::mt19937 rng(seed);
        std::vector<Test> order = tests();
        std::shuffle(order.begin(), order.end(), rng);
        HostSession session;
        auto plugin = session.create(o.bundle, 48000.0, 256);
        HOST_EXPECT(plugin != nullptr, "not created");
        plugin->prepareToPlay(48000.0, 256);
        Context c{session, o, plugin, rng};
        for (const Test& t : order)
            for (const Step& step : t.steps)
                if (step(c) != Outcome::pass) {
                    std::printf("in \"%s\" of the order with seed %u (VQ4K_HOST_SEED=%u): %s\n", t.name, seed, seed,
                                orderText(order).c_str());
                    return Outcome::fail;
                }
        std::printf("seed %u: %s\n", seed, orderText(order).c_str());
    }
    return Outcome::pass;
}

const Register r1("validator-random-order",
                  "the validator-style tests on one instance in seeded random orders, fuzzing then state",
                  randomOrders);

}  // namespace
}  // namespace vst3host
