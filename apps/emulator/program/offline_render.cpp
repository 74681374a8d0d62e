/*
 * Renders the machine's sound to a WAV file as fast as the host allows, with MIDI events placed at
 * exact frames. checkRenderRequest() runs before a machine exists and yields the sorted event
 * list, which runOfflineRender() later walks once from front to back. Each block is rendered into
 * float buffers with one valid flag per frame, and only the valid frames are converted to 24 bits
 * and appended. Because silent frames are left out, the loop also tracks how far file time lags
 * behind render time and prints that offset at the end.
 */
#include "apps/emulator/program/offline_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "machine/console_stop.h"
#include "apps/emulator/program/render_wav_writer.h"
#include "core/board/timed_midi_text.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/dsp_boot_rom.h"
#include "machine/machine.h"
#include "machine/machine_folder.h"

namespace {

// Why a machine booted from the folder has no DSP: its boot ROM image is not there or not usable.
std::string missingDspReason(const std::string& folder) {
    // Repeats the search and the load of the image only to find words for the error message, so
    // the result matters for its text alone. The last return is reached when the image loads and
    // yet no DSP exists.
    const std::string found = machinefolder::findDspBootRom(folder);
    if (found.empty()) return "no boot ROM image boot-362.bin in " + folder;
    const std::string path = machinefolder::joinPath(folder, found);
    dsp_boot_rom::Image image;
    std::string problem;
    if (dsp_boot_rom::load(path, false, image, &problem) != dsp_boot_rom::LoadResult::Loaded)
        return "the boot ROM image " + path + " " + problem;
    return "it was not built";
}

// Scales to 24-bit range and clamps: 0.5 becomes 4194304, while 1.0 gives 8388608, one more than
// fits, and is held at 8388607.
int32_t toSample24(float v) {
    const long s = std::lround(static_cast<double>(v) * 8388608.0);
    return static_cast<int32_t>(std::clamp<long>(s, -8388608, 8388607));
}

}  // namespace

bool parseRenderMidi(const std::string& text, std::vector<TimedMidi>& out, std::string& error) {
    using Status = mcu::TimedMidiEntry::Status;
    // On failure the list may already hold the entries before the bad one, so callers must not use
    // it when false comes back.
    out.clear();
    for (const mcu::TimedMidiEntry& e : mcu::parseTimedMidiText(text)) {
        // The limit of 1e9 seconds keeps the product with 48000 at 4.8e13 or less, well within
        // what llround can return.
        if (e.status == Status::NoColon || e.status == Status::BadTime || e.timeHasMore || e.seconds > 1e9) {
            error = "--render-midi entry '" + e.text + "' needs the form seconds:hex bytes (e.g. 0.5:90 45 64)";
            return false;
        }
        if (e.status == Status::BadBytes) {
            error = "--render-midi entry '" + e.text + "': '" + e.badBytes + "' is not a hexadecimal byte";
            return false;
        }
        if (e.bytes.empty() || e.bytes.size() > 3) {
            error = "--render-midi entry '" + e.text + "' needs 1 to 3 bytes (one short MIDI message)";
            return false;
        }
        // An entry at 0.5 seconds lands on frame 24000.
        out.push_back({static_cast<uint64_t>(std::llround(e.seconds * 48000.0)), e.bytes});
    }
    // The sort is stable, so messages given for the same frame keep the order they were typed in,
    // for example a bank select ahead of its program change.
    std::stable_sort(out.begin(), out.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
    return true;
}

bool checkRenderRequest(const CommandLineOptions& o, std::vector<TimedMidi>& events, std::string& error) {
    // Widened before the multiplication, since 100,000 seconds already make 4.8e9 frames, more
    // than 32 bits hold.
    const uint64_t frames = uint64_t(o.duration) * 48000;
    if (frames > RenderWavWriter::kMaxFrames) {
        error = "--duration " + std::to_string(o.duration) + " is too long for one WAV file (at most " +
                std::to_string(RenderWavWriter::kMaxFrames / 48000) + " seconds)";
        return false;
    }
    return parseRenderMidi(o.renderMidi, events, error);
}

int runOfflineRender(VQ4400::Vq4kRunner& runner, const ProgramContext& context, const std::vector<TimedMidi>& events) {
    const std::string file = userPath(context.options.renderTest);
    // Without its DSP the machine makes no sound: a render would be an empty file.
    if (!runner.machine() || !runner.machine()->dsp()) {
        std::cerr << "ERROR: the machine has no DSP (" << missingDspReason(runner.config().machineFolder)
                  << "), so it makes no sound: " << file << " not written\n";
        return kExitIoError;
    }
    // The machine starts before the output is opened, so a failed start does not touch the file.
    // From here on each return must first stop the runner and then report save failures.
    if (!runner.startManual()) {
        std::cerr << "ERROR: startManual failed\n";
        return kExitIoError;
    }
    RenderWavWriter wav;
    if (!wav.open(file)) {
        std::cerr << "ERROR: the render cannot be written to " << file << " (" << wav.error() << ")\n";
        runner.stop();
        reportSaveFailures(runner);
        return kExitIoError;
    }
    for (const std::string& removed : wav.removedLeftovers())
        std::cout << "[RENDER-TEST] removed " << removed << ", left by a render that was cut short\n";

    const uint64_t total = uint64_t(context.options.duration) * 48000;
    // 1024 is the largest block RenderBlockSizes can give (1008 + 16), so the buffers must grow
    // with it if that formula changes.
    std::vector<float> left(1024), right(1024);
    std::vector<uint8_t> valid(1024, 0);
    std::vector<VQ4400::Vq4kRunner::MidiEvent> blockEvents;
    RenderBlockSizes sizes;
    size_t nextEvent = 0;
    uint64_t done = 0, blocks = 0, silenceAfterFirst = 0;
    int64_t firstFrame = -1;
    // The DSP may pause after its first frame; from the first frame after its last pause on,
    // file time and render time differ by a fixed number of frames.
    uint64_t steadyFrom = 0, droppedBeforeSteady = 0;
    // Starts as true so that the very first valid frame sets the offset in the same way as the
    // first one after a pause.
    bool inGap = true;
    bool writeFailed = false;

    const auto wallStart = std::chrono::steady_clock::now();
    while (done < total && !consoleStopRequested()) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes.next(), total - done));
        blockEvents.clear();
        // Takes the events that fall inside this block. With done at 1000 and n at 500, an event
        // at frame 1200 gets offset 200, while one at 1500 waits and gets offset 0 in the next
        // block. The index never moves back, which is why the list must be sorted.
        for (; nextEvent < events.size() && events[nextEvent].frame < done + n; ++nextEvent) {
            VQ4400::Vq4kRunner::MidiEvent e;
            e.frame = events[nextEvent].frame > done ? static_cast<uint32_t>(events[nextEvent].frame - done) : 0;
            e.length = static_cast<uint8_t>(events[nextEvent].bytes.size());
            // Copies without a length check of its own and relies on parseRenderMidi() having
            // limited each event to 1 to 3 bytes.
            std::copy(events[nextEvent].bytes.begin(), events[nextEvent].bytes.end(), e.data);
            blockEvents.push_back(e);
        }
        runner.render(left.data(), right.data(), n, blockEvents.data(), blockEvents.size(), valid.data());
        ++blocks;
        for (uint32_t i = 0; i < n && !writeFailed; ++i) {
            if (valid[i]) {
                if (firstFrame < 0) firstFrame = static_cast<int64_t>(done + i);
                if (inGap) {
                    steadyFrom = done + i;
                    // This has to be worked out before the frame is appended. After 300 silent
                    // frames, 1000 written ones and a pause of 50, steadyFrom is 1350 and the file
                    // holds 1000, so 350 frames have been left out.
                    droppedBeforeSteady = steadyFrom - wav.frames();
                    inGap = false;
                }
                writeFailed = !wav.appendFrame(toSample24(left[i]), toSample24(right[i]));
            } else {
                if (firstFrame >= 0) ++silenceAfterFirst;
                inGap = true;
            }
        }
        done += n;
        if (writeFailed) break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // Tells a console stop apart from a failed write, as both leave the loop early. An interrupted
    // render is still finished and keeps the frames it has.
    const bool interrupted = done < total && !writeFailed;
    if (interrupted) std::cout << "[RENDER-TEST] interrupted after " << done << " frames\n";

    // A duration of 0 and an interrupted run are exempt, because neither shows that the DSP is
    // silent.
    if (total != 0 && firstFrame < 0 && !interrupted) {
        // Every frame was silence: the DSP never produced one. That is no render.
        std::cout.flush();
        runner.stop();
        std::cerr << "ERROR: the DSP produced no audio in " << done << " frames of render: " << file
                  << " not written\n";
        reportSaveFailures(runner);
        return kExitFailed;
    }
    if (total != 0)
        std::cout << "[RENDER-TEST] silence frames after the DSP's first frame: " << silenceAfterFirst << "\n";
    // finish() is skipped once a write has failed, so the error printed below is the one from that
    // write.
    const bool written = !writeFailed && wav.finish();
    const VQ4400::Machine* machine = runner.machine();
    // The cycle count is taken at ten million per second, so 25,000,000 cycles print as 2.5 s.
    const double mcuSeconds = machine ? static_cast<double>(machine->board().getCycles()) / 1e7 : 0.0;
    std::cout << "[RENDER-TEST] silence frames " << runner.underrunFrames() << "\n";
    std::cout << "[RENDER-TEST] " << done << " frames in " << blocks << " blocks, MCU t=" << mcuSeconds << " s, wall "
              << wall << " s -> " << file << "\n";
    // Rendered seconds over elapsed seconds: 480,000 frames in 4 s print as 2.5. The test avoids a
    // division by zero.
    if (wall > 0) std::cout << "[RENDER-TEST] " << (done / 48000.0) / wall << " x real time\n";
    if (written) {
        // What the file holds: the frames the DSP produced, from its first one on. A sound at
        // render time t lies earlier in the file by the frames left out before it.
        std::ostringstream last;
        last << std::fixed << std::setprecision(3) << "[RENDER-TEST] " << file << " holds " << wav.frames()
             << " frames (" << static_cast<double>(wav.frames()) / 48000.0 << " s)";
        if (firstFrame >= 0) {
            const double first = static_cast<double>(firstFrame) / 48000.0;
            const double offset = static_cast<double>(droppedBeforeSteady) / 48000.0;
            last << ": the DSP's frames from render time " << first << " s; ";
            // The extra clause appears only if the DSP paused after its first frame, since the
            // offset holds only from steadyFrom on. With 350 frames left out, the offset prints as
            // 0.007 s.
            if (steadyFrom != static_cast<uint64_t>(firstFrame))
                last << "from render time " << static_cast<double>(steadyFrom) / 48000.0 << " s on, ";
            last << "a sound at render time t is at t - " << offset << " s in the file (" << droppedBeforeSteady
                 << " frames earlier)";
        }
        std::cout << last.str() << "\n";
    }
    std::cout.flush();
    runner.stop();
    const bool stateLost = reportSaveFailures(runner);
    if (!written) {
        std::cerr << "ERROR: the render was not written to " << file << " (" << wav.error() << ")\n";
        return kExitIoError;
    }
    // A file written in full still ends in an error code when the machine's state could not be
    // saved.
    return stateLost ? kExitIoError : kExitOk;
}
