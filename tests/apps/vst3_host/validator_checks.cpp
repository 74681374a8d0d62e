// The checks that plug-in validators make, through JUCE's VST3 hosting: scan and open, bus
// layouts, processing at the usual rates and block sizes, clean output, state round trips,
// parameter automation (also from another thread while processing), release and re-prepare,
// and many instances in a row.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "apps/plugin_engine/host_parameter_table.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "tests/apps/vst3_host/machine_run.h"
#include "support/x11_desktop.h"

namespace vst3host {
namespace {

// blockSizes and varyingBlocks both walk this list and create a fresh instance for each rate, so
// nothing from one rate carries over to the next.
const double kRates[] = {44100.0, 48000.0, 96000.0};

// Scans only and creates no instance: the checks read the description that the scan returns for
// the bundle.
Outcome scan(const Options& o) {
    HostSession s;
    juce::OwnedArray<juce::PluginDescription> found = s.scan(o.bundle);
    // Exactly one entry is required before found[0] is dereferenced below. The reference d points
    // into the array, so found has to stay alive for the rest of the function.
    HOST_EXPECT(found.size() == 1, "%d plug-ins found", found.size());
    const juce::PluginDescription& d = *found[0];
    std::printf("found '%s' by '%s', version %s, category %s\n", d.name.toRawUTF8(), d.manufacturerName.toRawUTF8(),
                d.version.toRawUTF8(), d.category.toRawUTF8());
    HOST_EXPECT(d.name == "VQ4400R", "name %s", d.name.toRawUTF8());
    HOST_EXPECT(d.isInstrument, "not an instrument");
    HOST_EXPECT(d.pluginFormatName == "VST3", "format %s", d.pluginFormatName.toRawUTF8());
    // The version is compared as literal text, so this line has to change together with the
    // plug-in's version number.
    HOST_EXPECT(d.version == "0.9.8", "version %s", d.version.toRawUTF8());
    // Both words are searched for as substrings, so their order, the separator and further
    // category words do not matter.
    HOST_EXPECT(d.category.contains("Instrument") && d.category.contains("Synth"), "category %s",
                d.category.toRawUTF8());
    return Outcome::pass;
}

Outcome open(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 512);
    HOST_EXPECT(p != nullptr, "not created");
    HOST_EXPECT(p->getName() == "VQ4400R", "name %s", p->getName().toRawUTF8());
    HOST_EXPECT(p->acceptsMidi() && p->producesMidi(), "MIDI in %d out %d", p->acceptsMidi(), p->producesMidi());
    // The panel's 59 parameters come first, under their names; the framework adds the bypass
    // and, so that hosts can send MIDI controllers to an instrument, one parameter per channel
    // and controller.
    auto& params = p->getParameters();
    HOST_EXPECT(params.size() >= 59, "%d parameters", params.size());
    // The order matters beyond this check: stateGarbage picks a parameter by the fixed index 7,
    // and automation treats each index below kCount as a panel parameter. The argument of getName
    // is a maximum length, here 100 characters.
    for (int i = 0; i < hostparams::kCount; ++i)
        HOST_EXPECT(params[i]->getName(100) == hostparams::kTable[static_cast<size_t>(i)].name, "parameter %d is %s", i,
                    params[i]->getName(100).toRawUTF8());
    HOST_EXPECT(p->getMainBusNumOutputChannels() == 2, "%d output channels", p->getMainBusNumOutputChannels());
    return Outcome::pass;
}

// Asks about each layout first and then switches one instance through the supported ones,
// processing in each.
Outcome busLayouts(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 512);
    HOST_EXPECT(p != nullptr, "not created");
    using S = juce::AudioChannelSet;
    struct Case {
        S in, out;
        // The expected answer. An unsupported layout that is accepted fails the check just as a
        // supported one that is refused does.
        bool ok;
    };
    const Case cases[] = {{S::disabled(), S::stereo(), true},
                          {S::mono(), S::stereo(), true},
                          {S::stereo(), S::stereo(), true},
                          {S::stereo(), S::mono(), false},
                          {S::create5point1(), S::stereo(), false}};
    for (const Case& c : cases) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(c.in);
        l.outputBuses.add(c.out);
        const bool got = p->checkBusesLayoutSupported(l);
        HOST_EXPECT(got == c.ok, "%s -> %s supported %d", c.in.getDescription().toRawUTF8(),
                    c.out.getDescription().toRawUTF8(), got);
        // Only supported layouts are applied. Each pass ends with releaseResources, so the next
        // setBusesLayout meets an instance that is not prepared, which JUCE expects when buses
        // change.
        if (c.ok) {
            HOST_EXPECT(p->setBusesLayout(l), "layout %s -> %s not taken", c.in.getDescription().toRawUTF8(),
                        c.out.getDescription().toRawUTF8());
            p->prepareToPlay(48000.0, 256);
            const OutputCheck out = processBlocks(*p, 8, 256, 256);
            HOST_EXPECT(out.ok(), "non-finite %lld denormal %lld", out.nonFinite, out.denormals);
            p->releaseResources();
        }
    }
    return Outcome::pass;
}

// With a machine the blocks run the test firmware; without one they are silent.
Outcome blockSizes(const Options& o, const std::vector<int>& sizes, int blocksEach, bool withMachine) {
    // Declared before the session and the instances, so it is destroyed after them and the
    // machine's surroundings outlast each plug-in that uses them. It stays null for the silent
    // variant.
    std::unique_ptr<MachineHome> home;
    if (withMachine) home = std::make_unique<MachineHome>();
    HostSession s;
    for (double rate : kRates) {
        // One instance serves all sizes of a rate. It is created for 4096 frames and then prepared
        // again for each size, so the sizes are also tested as changes on a used instance.
        auto p = s.create(o.bundle, rate, 4096);
        HOST_EXPECT(p != nullptr, "not created");
        for (int n : sizes) {
            p->prepareToPlay(rate, n);
            const OutputCheck out = processBlocks(*p, blocksEach, n, n);
            HOST_EXPECT(out.ok(), "%.0f Hz, %d frames: non-finite %lld denormal %lld", rate, n, out.nonFinite,
                        out.denormals);
            // Samples are counted over both output channels: 6 blocks of 4096 frames give 6 * 4096
            // * 2 = 49152. The cast comes first so that the product is computed in long long.
            HOST_EXPECT(out.samples == static_cast<long long>(blocksEach) * n * 2, "%lld samples", out.samples);
            // Without a machine the peak has to be exactly zero, not just small. With one, the
            // level is left unchecked and only the sample count and the clean output matter.
            HOST_EXPECT(withMachine || out.peak == 0.0f, "%.0f Hz, %d frames: %f without a machine", rate, n,
                        out.peak);
            p->releaseResources();
        }
        std::printf("%.0f Hz: %zu block sizes clean\n", rate, sizes.size());
    }
    return Outcome::pass;
}

Outcome varyingBlocks(const Options& o) {
    MachineHome home;
    HostSession s;
    for (double rate : kRates) {
        auto p = s.create(o.bundle, rate, 1024);
        HOST_EXPECT(p != nullptr, "not created");
        p->prepareToPlay(rate, 1024);
        // Block lengths vary between 0 and the prepared maximum of 1024. The last argument comes
        // from the rate, so each rate has its own number and that number is the same on every run.
        const OutputCheck out = processBlocks(*p, 120, 0, 1024, static_cast<unsigned>(rate));
        HOST_EXPECT(out.ok(), "%.0f Hz: non-finite %lld denormal %lld", rate, out.nonFinite, out.denormals);
    }
    return Outcome::pass;
}

Outcome stateRoundTrip(const Options& o) {
    HostSession s;
    auto a = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(a != nullptr, "not created");
    auto& params = a->getParameters();
    // Every third parameter is set, the framework's own included. As 3 and 7 share no factor, the
    // values run through all sevenths below 1: index 0 gives 0, 3 gives 3/7, 6 gives 6/7, 9 gives
    // 2/7.
    for (int i = 0; i < params.size(); i += 3) params[i]->setValueNotifyingHost(static_cast<float>(i % 7) / 7.0f);
    a->prepareToPlay(48000.0, 256);
    processBlocks(*a, 4, 256, 256);  // the host's values reach the plug-in's panel state
    const juce::MemoryBlock first = stateOf(*a);
    HOST_EXPECT(first.getSize() > 0, "empty state");
    // The instance loads its own chunk and saves again with no block in between. The comparison is
    // byte for byte, so saving must not add anything that differs from one save to the next.
    a->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    const juce::MemoryBlock second = stateOf(*a);
    HOST_EXPECT(first == second, "saved %zu bytes, then %zu different bytes", first.getSize(), second.getSize());

    auto b = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(b != nullptr, "second instance not created");
    // The second instance loads and saves without ever being prepared, so the state has to work
    // before prepareToPlay as well.
    b->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    // The panel's parameters that the state carries (panel keys are momentary and are not kept).
    for (int i = 0; i < hostparams::kCount; ++i) {
        if (hostparams::kTable[static_cast<size_t>(i)].kind == hostparams::Kind::key) continue;
        // By now the first instance has loaded the same chunk, so both sides are restored values.
        // That is why the tolerance can be so tight: 3/7 is 0.428571, but the nearest knob step,
        // 438/1023, is 0.428152, which is 0.0004 away.
        HOST_EXPECT(std::fabs(b->getParameters()[i]->getValue() - params[i]->getValue()) < 1e-6f,
                    "parameter %d: %f, not %f", i, b->getParameters()[i]->getValue(), params[i]->getValue());
    }
    const juce::MemoryBlock third = stateOf(*b);
    HOST_EXPECT(third == first, "the other instance saves a different state");
    return Outcome::pass;
}

Outcome stateGarbage(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    // A whole knob step, about 0.250244, is not rounded by the state's 0 to 1023 scale, so the
    // final comparison can use a tolerance of 1e-6.
    const float cutoff = 256.0f / 1023.0f;  // a knob position: the state keeps knobs as 0 to 1023
    p->getParameters()[7]->setValueNotifyingHost(cutoff);
    p->prepareToPlay(48000.0, 256);
    processBlocks(*p, 2, 256, 256);
    const juce::MemoryBlock before = stateOf(*p);
    std::vector<juce::MemoryBlock> bad;
    // Truncations of a real state: a single byte, a third, a half, and all but the last byte. The
    // last one is the hardest to notice, as nearly everything in it is valid.
    for (size_t cut : {size_t{1}, before.getSize() / 3, before.getSize() / 2, before.getSize() - 1})
        bad.emplace_back(before.getData(), cut);
    juce::MemoryBlock noise(4096);
    // A fixed pattern rather than random bytes, so each run feeds the same data: 7, 138, 13 and so
    // on. As 131 is odd, each stretch of 256 bytes holds every byte value once.
    for (size_t i = 0; i < noise.getSize(); ++i) noise[i] = static_cast<char>(i * 131 + 7);
    bad.push_back(noise);
    for (const juce::MemoryBlock& b : bad) {
        p->setStateInformation(b.getData(), static_cast<int>(b.getSize()));
        // Blocks are processed after each bad state, so damage that shows only while rendering is
        // tied to the load that preceded it.
        const OutputCheck out = processBlocks(*p, 2, 256, 256);
        HOST_EXPECT(out.ok(), "output after a bad state");
    }
    // Read once, after all five bad states have been offered to the same instance.
    HOST_EXPECT(std::fabs(p->getParameters()[7]->getValue() - cutoff) < 1e-6f, "a bad state changed a parameter: %f",
                p->getParameters()[7]->getValue());
    return Outcome::pass;
}

Outcome automation(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 128);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 128);
    auto& params = p->getParameters();
    // The panel's parameters through their range with every value read back; the framework's
    // bypass and MIDI-controller parameters at both ends and the middle.
    for (int i = 0; i < params.size(); ++i) {
        const bool panel = i < hostparams::kCount;
        // 16 steps give 17 values from 0 to 1, and 2 steps give 0, 0.5 and 1. Both divisors are
        // powers of two, so each value is exact as a float.
        const int steps = panel ? 16 : 2;
        for (int step = 0; step <= steps; ++step) {
            const float v = static_cast<float>(step) / static_cast<float>(steps);
            params[i]->setValueNotifyingHost(v);
            // One block runs between setting and reading, so the value read back is the one that
            // stands after the plug-in has processed the change.
            const OutputCheck out = processBlocks(*p, 1, 128, 128);
            HOST_EXPECT(out.ok(), "parameter %d at %f", i, v);
            const float got = params[i]->getValue();
            if (!panel) continue;
            const bool isBool = params[i]->isBoolean();
            // A switch only has to land on the right side: 7/16 reads as off, 8/16 as on. Other
            // parameters must keep the host's value more finely than a knob step: 0.5 rounded to
            // 512/1023 would be off by 0.0005 and fail.
            HOST_EXPECT(isBool ? (got >= 0.5f) == (v >= 0.5f) : std::fabs(got - v) < 1e-4f,
                        "parameter %d: set %f, reads %f", i, v, got);
        }
    }
    return Outcome::pass;
}

Outcome automationFromAnotherThread(const Options& o) {
    MachineHome home;  // the changes reach a running machine
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<long> sets{0};
    std::thread automator([&] {
        auto& params = p->getParameters();
        for (unsigned k = 0; !stop.load(); ++k) {
            // Walks through all parameters in turn with values from 0 to 1 in hundredths; k = 250
            // sets 48/100. The counter is unsigned, so it wraps around without undefined
            // behaviour.
            params[static_cast<int>(k % static_cast<unsigned>(params.size()))]->setValueNotifyingHost(
                static_cast<float>(k % 101) / 100.0f);
            sets.fetch_add(1);
            if (k % 64 == 0) std::this_thread::yield();
        }
    });
    // Processing starts once the automating thread runs, and goes on until it has made a good
    // number of changes (or ten seconds pass), so the two really overlap on a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sets.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    OutputCheck out;
    // At least 400 blocks run, about 2.1 seconds of audio, and more while fewer than 5000 changes
    // have been made and time remains. The loop ends at the first unclean block, so out still
    // holds its counts for the message.
    for (int i = 0; out.ok() && (i < 400 || (sets.load() < 5000 && std::chrono::steady_clock::now() < until)); ++i)
        out = processBlocks(*p, 1, 256, 256, static_cast<unsigned>(i));
    // The thread is stopped and joined before any result is checked: destroying a std::thread that
    // is still joinable ends the process. After the join the count of changes is final as well.
    stop = true;
    automator.join();
    HOST_EXPECT(out.ok(), "non-finite %lld denormal %lld", out.nonFinite, out.denormals);
    std::printf("%ld parameter changes while processing\n", sets.load());
    HOST_EXPECT(sets.load() > 0, "no parameter changes");
    return Outcome::pass;
}

Outcome releaseAndReprepare(const Options& o) {
    MachineHome home;  // the machine keeps running through every re-prepare
    HostSession s;
    auto p = s.create(o.bundle, 44100.0, 512);
    HOST_EXPECT(p != nullptr, "not created");
    // The settings mix larger and smaller blocks than the 512 frames given at creation, down to a
    // single frame. Three rounds over the five also cover the step from the last setting back to
    // the first.
    const std::pair<double, int> settings[] = {
        {44100.0, 512}, {96000.0, 64}, {48000.0, 1024}, {44100.0, 1}, {48000.0, 333}};
    for (int round = 0; round < 3; ++round)
        for (const auto& [rate, block] : settings) {
            p->prepareToPlay(rate, block);
            const OutputCheck out = processBlocks(*p, 10, block, block);
            HOST_EXPECT(out.ok(), "%.0f Hz / %d", rate, block);
            p->releaseResources();
        }
    return Outcome::pass;
}

Outcome manyInstances(const Options& o) {
    HostSession s;
    for (int i = 0; i < 24; ++i) {
        // The instance lives for one pass of the loop, so each is destroyed before the next is
        // created, all within the same host session.
        auto p = s.create(o.bundle, 48000.0, 256);
        HOST_EXPECT(p != nullptr, "instance %d not created", i);
        p->prepareToPlay(48000.0, 256);
        HOST_EXPECT(processBlocks(*p, 2, 256, 256).ok(), "instance %d", i);
        p->releaseResources();
    }
    // Several alive at once, then destroyed in creation order.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;
    // These six are never prepared: this part is about instances existing side by side and being
    // destroyed while others still live.
    for (int i = 0; i < 6; ++i) {
        alive.push_back(s.create(o.bundle, 48000.0, 256));
        HOST_EXPECT(alive.back() != nullptr, "instance %d of the group not created", i);
    }
    alive.clear();
    return Outcome::pass;
}

Outcome editorWhileProcessing(const Options& o) {
    if (!o.display) return Outcome::skip;
    MachineHome home;  // the editor reads the machine's lamps and display while it renders
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 256);
    std::atomic<bool> stop{false};
    // Starts true and is only ever cleared, so one unclean block anywhere in the run is remembered
    // until the check at the end.
    std::atomic<bool> clean{true};
    std::thread audio([&] {
        for (unsigned i = 0; !stop.load(); ++i)
            if (!processBlocks(*p, 1, 256, 256, i).ok()) clean = false;
    });
    for (int round = 0; round < 3; ++round) {
        // The caller owns the editor that JUCE returns, hence the unique_ptr. Each round creates a
        // new one, as the previous editor has been destroyed by then.
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
        HOST_EXPECT(editor != nullptr, "no editor");
        editor->addToDesktop(0);
        editor->setVisible(true);
        // The editor lives on this thread, and its window events and repaints are handled only
        // while the message loop runs; the audio thread goes on rendering meanwhile.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
        HOST_EXPECT(editor->getWidth() > 0 && editor->getHeight() > 0, "editor of %d x %d", editor->getWidth(),
                    editor->getHeight());
        editor.reset();
        // The loop runs again after the editor is gone, so that messages left over from closing it
        // are handled before the next one opens.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    stop = true;
    audio.join();
    HOST_EXPECT(clean.load(), "unclean output while the editor was open");
    HOST_EXPECT(vq4k_test::x11ErrorCount() == 0, "%d X errors", vq4k_test::x11ErrorCount());
    return Outcome::pass;
}

// These objects sit at namespace scope, so they are constructed during static initialisation. The
// unnamed namespace keeps their short names apart from the same names in other check files.
const Register r1("scan", "the bundle holds one instrument", scan);
const Register r2("open", "an instance opens with its buses, MIDI and 59 parameters", open);
const Register r3("bus-layouts", "stereo output with no, mono or stereo input; nothing else", busLayouts);
// The lambda supplies the extra arguments of blockSizes, as a check takes only the options. Three
// rates, ten sizes and 6 blocks each make 180 blocks.
const Register r4("block-sizes-1-4096", "44.1/48/96 kHz at block sizes 1 to 4,096, silent without a machine",
                  [](const Options& o) { return blockSizes(o, {1, 2, 3, 17, 64, 100, 512, 1024, 2048, 4096}, 6, false); });
// Sizes such as 480 and 1000 are mixed in with the powers of two. With 12 blocks each, three rates
// and nine sizes make 324 blocks.
const Register r5("block-sizes-64-1024", "44.1/48/96 kHz at block sizes 64 to 1,024 with the machine, clean output",
                  [](const Options& o) {
                      return blockSizes(o, {64, 128, 192, 256, 480, 512, 768, 1000, 1024}, 12, true);
                  });
const Register r6("varying-block-size", "random block sizes up to 1,024 at each rate", varyingBlocks);
const Register r7("state-round-trip", "saved, restored and saved again: the same chunk; another instance too",
                  stateRoundTrip);
const Register r8("state-garbage", "truncated and random states change nothing and crash nothing", stateGarbage);
const Register r9("automation", "every parameter automated through its range", automation);
const Register r10("automation-thread", "parameters changed from another thread while processing",
                   automationFromAnotherThread);
const Register r11("release-reprepare", "release and prepare again at other rates and sizes", releaseAndReprepare);
const Register r12("many-instances", "instances created and destroyed in a row", manyInstances);
const Register r13("editor-while-processing", "the editor opened and closed while audio is processed",
                   editorWhileProcessing);

}  // namespace
}  // namespace vst3host
