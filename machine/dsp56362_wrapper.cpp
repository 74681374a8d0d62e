// The link's construction: the boot ROM image, the DSP's memory (mirrored DRAM or flat),
// the peripherals and the DSP, the callbacks of the ESAI and the host port, the engine, the
// interrupt priorities, the boot ROM words and the operating mode; and the teardown.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/mmu_helper.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/peripherals/peripherals.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/dsp_boot_rom.h"
#include "machine/dsp_exec_ring.h"
#include "machine/dsp_memory_layout.h"
#include "machine/env_switches.h"

Dsp56362Wrapper::Dsp56362Wrapper() : Dsp56362Wrapper(Options{}) {}

Dsp56362Wrapper::Dsp56362Wrapper(Options options)
    : m_options(std::move(options)), m_diag(&dspDiagSwitches()), m_diagProcess(dspProcessDiag()) {}

// Also runs for a link whose build failed or was never called, hence the null tests.
Dsp56362Wrapper::~Dsp56362Wrapper() {
    // The DSP thread must end first, since everything below reports on or destroys objects it runs
    // on.
    stopThread();
    if (m_dsp) endReport();
    dsp_exec_ring::disown(this);
    if (!m_dspWavPath.empty() && !m_dspWavSamples.empty()) writeRecording();
    m_dspWavSamples.clear();
    m_dspWavPath.clear();
    if (m_px) m_px->getEsai().terminate();
    m_recompiler.reset();
    m_dsp.reset();
    m_py.reset();
    m_px.reset();
    m_memory.reset();
    m_validator.reset();
    // Released only after the memory that was constructed on its mapping is gone.
    if (m_mmu) m_mmu->release();
    m_mmu.reset();
    m_adcModel.reset();
}

bool Dsp56362Wrapper::build(uint32_t extalHz, uint32_t sampleRate) {
    // A second call keeps the existing DSP and ignores its arguments.
    if (m_dsp) return true;
    m_extalHz = extalHz;

    if (const char* v = machine_env::value("VQ4K_FSPHASE")) {
        const double phase = std::atof(v);
        if (phase > 0.0 && phase < 1.0) {
            // The phase is a fraction of one sample period, counted in units of 1/kMcuClockHz:
            // 0.25 becomes 2,500,000. The DSP side and the catch-up each keep a phase, so both
            // must start from the same value.
            m_samplePhase = static_cast<uint64_t>(phase * kMcuClockHz);
            m_catchUp.setSamplePhase(m_samplePhase);
            std::printf("[DSP56362] VQ4K_FSPHASE=%.4f (DIAGNOSTIC)\n", phase);
        }
    }
    if (const char* v = machine_env::value("VQ4K_DSPSPEED")) {
        const double speed = std::atof(v);
        if (speed > 0.1 && speed < 10.0) {
            // Scales the clock before the sample clock is set up from it below: 1.5 turns
            // 3,072,000 Hz into 4,608,000 Hz. Factors outside 0.1 to 10 are ignored.
            m_extalHz = static_cast<uint32_t>(m_extalHz * speed);
            std::printf("[DSP56362] VQ4K_DSPSPEED=%.3f: EXTAL %u Hz (EXPERIMENT)\n", speed, m_extalHz);
        }
    }

    // The boot ROM image.
    const char* romSwitch = machine_env::value("VQ4K_DSPROM");
    std::string path;
    // The switch names the file itself and skips the folder search.
    if (romSwitch) {
        path = romSwitch;
    } else {
        // The name as found, relative to the current folder when the folder is ".".
        const std::string& folder = m_options.bootRomFolder;
        const std::string found = dsp_boot_rom::find(folder);
        // When nothing is found the default name is still tried, so the failure line below can
        // name a file.
        const std::string name = found.empty() ? dsp_boot_rom::kDefaultPath : found;
        path = folder == "." ? name : dsp_boot_rom::joinPath(folder, name);
    }
    dsp_boot_rom::Image image;
    std::string problem;
    const dsp_boot_rom::LoadResult loaded =
        dsp_boot_rom::load(path, dsp_boot_rom::mayPatch(path, romSwitch != nullptr), image, &problem);
    if (loaded != dsp_boot_rom::LoadResult::Loaded) {
        std::printf(
            "[DSP56362] NOT BUILT - boot ROM '%s' %s (need 768 bytes = 192 words x 4, LE). Put boot-362.bin beside "
            "flash.bin or in its 'full FW' subfolder (no sound without it).\n",
            path.c_str(), problem.c_str());
        // Nothing has been constructed yet, so m_dsp stays null and build can be called again.
        return false;
    }
    if (image.patched)
        std::printf("[DSP56362] boot ROM: %s with words $17/$2D corrected $FF0018 -> $FF0019\n", path.c_str());
    m_bootRomPath = path;

    // Memory.
    m_validator = std::make_unique<dsp56k::DefaultMemoryValidator>();
    // A null base selects flat memory, both for the switch and for a failed mapping.
    uint32_t* base = nullptr;
    if (machine_env::is("VQ4K_DSPDRAM", "flat")) {
        std::printf("[DSP56362] DRAM: VQ4K_DSPDRAM=flat - flat X/Y/P, no DRAM aliasing (A/B only)\n");
    } else {
        m_mmu = std::make_unique<dsp56k::MmuHelper>();
        base = dsp_memory::mapMirrored(*m_mmu);
        if (base) {
            std::printf("[DSP56362] DRAM: Y:$400000-$7FFFFF = one 1M-word array (KM416V1204, A0-A9), MMU-mapped x4\n");
        } else {
            // dramMirrored() reports whether this object exists, so it must not survive a failed
            // mapping.
            m_mmu.reset();
            std::printf(
                "[DSP56362] DRAM: MMU mapping FAILED - falling back to FLAT memory (Y DRAM not aliased). This is a "
                "known deviation, not a model.\n");
        }
    }
    m_memory = std::make_unique<dsp56k::Memory>(*m_validator, dsp_memory::kWordsPerArea, base);
    m_px = std::make_unique<dsp56k::Peripherals56362>();
    m_py = std::make_unique<dsp56k::PeripheralsNop>();
    // The DSP is given references to the memory and both peripheral objects, so they are made
    // before it and destroyed after it.
    m_dsp = std::make_unique<dsp56k::DSP>(*m_memory, m_px.get(), m_py.get());
    // Installed whichever engine is chosen, so makeRecompiler can fall back to interpreting by
    // simply returning.
    dsp56k::installInterpreter(*m_dsp);

    // The caller's sample rate goes to the ADC model only; the sample clock below runs at
    // kSampleRate.
    m_adcModel = std::make_unique<AdcModel>(sampleRate);
    if (const char* wav = machine_env::value("VQ4K_AUDIOIN")) loadAudioInputWav(wav);
    // Read once per process, so later links share the first link's answer.
    static const bool emptyRxFrames = machine_env::is("VQ4K_RXFRAME", "empty");
    m_emptyRxFrames = emptyRxFrames;
    if (const char* l = std::getenv("VQ4K_DSPLAZY")) m_lazySwitchOff = l[0] == 'o' && l[1] == 'f';

    installCallbacks();
    dsp56k::SampleClock& clock = m_px->getSampleClock();
    clock.setExtal(m_extalHz);
    clock.setSampleRate(kSampleRate);
    clock.useCycleCounter();

    makeRecompiler();

    const bool nest = !machine_env::is("VQ4K_DSPNEST", "off");
    // The table is given the registers' storage, not their present values. That storage belongs to
    // m_px.
    m_priorities.bind(m_px->storagePointer(kIprcAddress), m_px->storagePointer(kIprpAddress));
    if (nest) {
        // The callback holds a bare pointer to a member, which is valid because the destructor
        // drops the DSP before the members go. With nesting off no callback is set.
        DspPriorityTable* table = &m_priorities;
        m_dsp->setInterruptPriority([table](uint32_t vector) { return table->lookup(vector); });
    }
    std::printf("[DSP56362] interrupt priorities + nesting: %s\n",
                nest ? "ON (IPRC/IPRP, FM 2-14)" : "OFF (VQ4K_DSPNEST=off)");

    // The 192 words fill P:$FF0000 to P:$FF00BF, where enterBootMode then points the program
    // counter.
    for (uint32_t i = 0; i < dsp_boot_rom::kWords; ++i)
        m_memory->set(dsp56k::MemArea_P, kBootAddress + i, image.words[i]);
    enterBootMode();
    m_diagLink.bootRomPc = kBootAddress;
    std::printf(
        "[DSP56362] BUILT - Peripherals56362, boot ROM '%s', mode 5 (SHI SPI slave), %u Hz core clock (PLL off, EXTAL "
        "= 64FS2), %s\n",
        path.c_str(), m_extalHz, dspEngineName(m_engine));
    return true;
}

// Connects the ESAI's frames and frame sync and the host port to this link's handlers. The
// callbacks capture this, which is one reason the link cannot be copied.
void Dsp56362Wrapper::installCallbacks() {
    dsp56k::Esai& esai = m_px->getEsai();
    esai.rxFrameSource = [this](uint64_t& counter, dsp56k::Audio::RxFrame& frame) { onEsaiRxFrame(counter, frame); };
    esai.frameSyncCallback = [this] { onEsaiFrameSync(); };
    if (const char* wav = machine_env::value("VQ4K_DSPWAV")) m_dspWavPath = wav;
    // The DAC model is on by default; only a value beginning with 0 turns it off.
    if (machine_env::beginsWith("VQ4K_DACMODEL", '0')) m_dacModelOn = 0;
    esai.txFrameSink = [this](uint64_t& counter, const dsp56k::Audio::TxFrame& frame) {
        onEsaiTxFrame(counter, frame);
    };
    m_px->getHdi08().portDataCallback = [this](uint32_t value) { onHostPortWrite(value); };
}

// Leaves m_engine naming the engine that really runs, which the BUILT line and engine() report. A
// missing factory, an exception and a null result all end with the interpreter.
void Dsp56362Wrapper::makeRecompiler() {
    m_engine = dspEngineFromSwitch(m_options.engine);
    if (m_engine != DspEngine::Recompiler) return;
    if (!m_options.recompiler) {
        std::printf("[DSP56362] no recompiler in this build - the DSP is interpreted\n");
        m_engine = DspEngine::Interpreter;
        return;
    }
    try {
        m_recompiler = m_options.recompiler(*m_dsp);
    } catch (const std::exception& e) {
        // The assignment did not happen, so m_recompiler is still null and the test below handles
        // this case too.
        std::printf("[DSP56362] recompiler not made (%s) - the DSP is interpreted\n", e.what());
    }
    if (!m_recompiler) {
        m_engine = DspEngine::Interpreter;
        return;
    }
    // Switched only once a recompiler exists; until then the DSP stays on the engine it was
    // constructed with.
    m_dsp->setEngine(dsp56k::DSP::Engine::Recompiler);
}

void Dsp56362Wrapper::enterBootMode() {
    dsp56k::DspRegs& r = m_dsp->getRegs();
    // Clears bits 1 and 3 and sets bits 0 and 2, so the low four bits become 0101, mode 5,
    // whatever they were; a low digit of $F becomes $5. The other bits of OMR are kept.
    r.omr = (r.omr & ~0xAu) | 5u;
    m_dsp->setPC(kBootAddress);
}

std::string Dsp56362Wrapper::engineFailure() const {
    // The text is copied under the lock, so the caller's string does not change if the DSP thread
    // stores a message later.
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_failure;
}

Dsp56362Wrapper::Counters Dsp56362Wrapper::counters() const {
    // The fields are read one after another without a common lock, so they need not all belong to
    // the same instant.
    Counters c{};
    c.syncCalls = m_syncCalls;
    c.pendingFlushes = m_pendingFlushes;
    c.lazyCatchUps = m_lazyCatchUps;
    c.execCalls = m_execCalls;
    c.totalMcuCycles = m_totalMcuCycles;
    c.resetReleases = m_resetReleases;
    c.wordsReceived = m_wordsReceived;
    c.rxOverruns = m_rxOverruns;
    c.frameSyncs = m_frameSyncs;
    c.irqbEdges = m_irqbEdges;
    c.irqdEdges = m_irqdEdges;
    c.irqdDmaNanoseconds = m_irqdDmaNanoseconds;
    c.framesProduced = m_framesProduced.load(std::memory_order_acquire);
    c.outputOverflows = m_output.overflows.load(std::memory_order_relaxed);
    c.inputDrops = m_inputDrops.load(std::memory_order_relaxed);
    c.adcClips[0] = m_adcClips[0].load(std::memory_order_relaxed);
    c.adcClips[1] = m_adcClips[1].load(std::memory_order_relaxed);
    return c;
}
