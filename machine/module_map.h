// The code modules loaded in the process (the program and its shared libraries) with their
// address ranges, taken by `refresh` in normal context and read without locks or heap by
// signal handlers: a crash line names a return address as module + offset, the offset
// being what addr2line takes for that module.
//
// Modules loaded after the last refresh are not known; addresses in them read as "no module".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ModuleRange {
    uintptr_t start = 0;  // lowest mapped address of the module's loaded segments
    uintptr_t end = 0;    // one past the highest
    uintptr_t base = 0;   // load bias: address - base is the module's own (file) address
    char name[64] = {};   // file name without folders, cut to 63 characters
};

class ModuleMap {
public:
    static constexpr size_t kMaxModules = 128;

    // Reads the loaded modules (dl_iterate_phdr). Not for signal handlers.
    void refresh();
    // The module that contains address, or null. Signal-safe.
    const ModuleRange* find(uintptr_t address) const;
    // Load bias of the main program (0 before the first refresh). Signal-safe.
    uintptr_t mainBase() const;
    size_t size() const;
    const ModuleRange* at(size_t i) const;

private:
    struct Table {
        ModuleRange modules[kMaxModules];
        size_t count = 0;
    };
    // Two tables: refresh fills the one readers do not use, then publishes it.
    Table m_tables[2];
    std::atomic<int> m_current{0};
    std::atomic<bool> m_refreshing{false};
};

// The process's map (refreshed by the crash handler's install and by the profiler's start).
ModuleMap& moduleMap();
