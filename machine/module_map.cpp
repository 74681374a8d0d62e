/*
 * Collects the address ranges of the loaded modules through the dynamic loader and publishes them
 * by switching an index. refresh() fills the table that is not current, then stores its index with
 * release ordering; lookups load the index with acquire ordering and so see a completely filled
 * table. A returned pointer refers into that table, which the second refresh after it overwrites.
 */
#include "machine/module_map.h"

#include <link.h>
#include <unistd.h>

#include <cstring>

namespace {

struct Collect {
    ModuleRange* modules;
    size_t capacity;
    size_t count;
};

void copyBaseName(char (&out)[64], const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // At most 63 characters are taken, which leaves room for the NUL.
    const size_t n = strnlen(name, sizeof out - 1);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

int collectOne(dl_phdr_info* info, size_t, void* data) {
    auto* c = static_cast<Collect*>(data);
    // A nonzero return ends dl_iterate_phdr, so modules beyond the table's capacity are left out.
    if (c->count >= c->capacity) return 1;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < lo) lo = start;
        // The range runs from the lowest to the highest loaded segment, gaps included. With a load
        // bias of 0x1000 and segments at 0x0 (size 0x200) and 0x1000 (size 0x300), it is 0x1000 to
        // 0x2300.
        if (start + ph.p_memsz > hi) hi = start + ph.p_memsz;
    }
    // hi is still 0 when the entry had no PT_LOAD segment; it is skipped without using a slot.
    if (hi == 0) return 0;
    ModuleRange& m = c->modules[c->count];
    m = ModuleRange{};
    m.start = lo;
    m.end = hi;
    m.base = info->dlpi_addr;
    const char* path = info->dlpi_name;
    char self[4096];
    if (c->count == 0 && (!path || path[0] == '\0')) {
        // The first entry is the program itself, listed without a name.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink adds no NUL, and on failure returns -1, which leaves an empty name here.
        self[n > 0 ? n : 0] = '\0';
        path = self;
    }
    copyBaseName(m.name, path ? path : "");
    ++c->count;
    return 0;
}

}  // namespace

void ModuleMap::refresh() {
    // Refreshes are rare (install, profiler start); a second one at the same time waits.
    while (m_refreshing.exchange(true, std::memory_order_acquire)) {}
    // Relaxed is enough: only refresh() stores this index, and taking m_refreshing with acquire
    // ordering makes the previous store visible.
    const int next = 1 - m_current.load(std::memory_order_relaxed);
    Table& t = m_tables[next];
    Collect c{t.modules, kMaxModules, 0};
    dl_iterate_phdr(collectOne, &c);
    t.count = c.count;
    m_current.store(next, std::memory_order_release);
    m_refreshing.store(false, std::memory_order_release);
}

const ModuleRange* ModuleMap::find(uintptr_t address) const {
    const Table& t = m_tables[m_current.load(std::memory_order_acquire)];
    for (size_t i = 0; i < t.count; ++i)
        if (address >= t.modules[i].start && address < t.modules[i].end) return &t.modules[i];
    return nullptr;
}

uintptr_t ModuleMap::mainBase() const {
    const Table& t = m_tables[m_current.load(std::memory_order_acquire)];
    return t.count > 0 ? t.modules[0].base : 0;
}

size_t ModuleMap::size() const { return m_tables[m_current.load(std::memory_order_acquire)].count; }

const ModuleRange* ModuleMap::at(size_t i) const {
    const Table& t = m_tables[m_current.load(std::memory_order_acquire)];
    return i < t.count ? &t.modules[i] : nullptr;
}

ModuleMap& moduleMap() {
    static ModuleMap map;
    return map;
}
