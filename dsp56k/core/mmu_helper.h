#pragma once

// Host address windows that show the same memory. MmuHelper reserves one contiguous range of
// host address space (an inaccessible anonymous mapping, so nothing else can take the
// addresses), creates one backing store (an anonymous memory file) and maps views of chosen
// parts of the store at exact addresses inside the range. Views of the same store offset at
// several addresses are aliases of each other. Unmapping a view returns its addresses to the
// reserved, inaccessible state, so the same address can be mapped again.
//
// Calling order: reserveAddressRange, createBackingStore, any number of mapRegion;
// release (or destruction) at the end. One thread at a time; no lock.

#include <cstddef>
#include <cstdint>
#include <map>

namespace dsp56k {
class MmuHelper {
public:
    enum class Access {
        ReadWrite,
        ReadOnly,
    };

    MmuHelper() = default;
    ~MmuHelper();
    MmuHelper(const MmuHelper&) = delete;
    MmuHelper& operator=(const MmuHelper&) = delete;

    // The base of a newly reserved range of size bytes, or null (also when a range is
    // already reserved).
    void* reserveAddressRange(size_t size);

    // True when the backing store of size bytes was created (it reads as zeros).
    bool createBackingStore(uint64_t size);

    // Maps [offset, offset + size) of the store at address. Returns the address when the
    // view landed exactly there, else null and records nothing. Inside the reserved range
    // the view replaces reserved addresses only, never another view; outside it the view may
    // not replace any existing mapping. The view must lie within the store.
    void* mapRegion(uint64_t offset, size_t size, void* address, Access access = Access::ReadWrite);

    // Maps private zero-filled memory (not part of the store, aliased nowhere) at an address
    // inside the reserved range, recorded as a view like the others. Null on failure.
    void* mapPrivate(size_t size, void* address);

    // Unmaps one recorded view; false when the address is not the start of a recorded view
    // or unmapping failed.
    bool unmapRegion(void* address);

    // Unmaps all views, frees the range and closes the store; the object can be used again.
    void release();

    void* base() const { return m_base; }
    size_t reservedSize() const { return m_size; }
    uint64_t backingStoreSize() const { return m_storeSize; }
    bool hasBackingStore() const { return m_fd >= 0; }
    // View address -> view size in bytes.
    const std::map<uintptr_t, size_t>& views() const { return m_views; }

    static size_t pageSize();

private:
    bool insideRange(uintptr_t address, size_t size) const;
    bool overlapsView(uintptr_t address, size_t size) const;
    bool restoreHole(uintptr_t address, size_t size);

    int m_fd = -1;
    uint64_t m_storeSize = 0;
    void* m_base = nullptr;
    size_t m_size = 0;
    std::map<uintptr_t, size_t> m_views;
};
}  // namespace dsp56k
