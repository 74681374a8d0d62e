/*
 * Manages one reserved address range, one memory file and the views mapped from it, using mmap and
 * memfd_create. The m_views map is the record that the other steps depend on: mapRegion and
 * mapPrivate consult it before they place anything, unmapRegion finds the size in it, and release
 * walks it. Within the range, addresses are always replaced in place and not freed, so the
 * reservation has no gaps until release.
 */
#include "dsp56k/core/mmu_helper.h"

#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

#include "dsp56k/core/logging.h"

namespace dsp56k {
namespace {
// MAP_NORESERVE asks the kernel not to set swap aside for the range, which matters because most of
// a large reservation may never be touched.
constexpr int g_reserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
}

size_t MmuHelper::pageSize() {
    static const size_t s = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return s;
}

MmuHelper::~MmuHelper() { release(); }

void* MmuHelper::reserveAddressRange(size_t size) {
    if (m_base) {
        DSP56K_LOG("MmuHelper: an address range is already reserved");
        return nullptr;
    }
    if (size == 0) return nullptr;
    void* p = ::mmap(nullptr, size, PROT_NONE, g_reserveFlags, -1, 0);
    if (p == MAP_FAILED) {
        DSP56K_LOG("MmuHelper: Failed to reserve address range of " << size << " bytes, err " << errno);
        return nullptr;
    }
    m_base = p;
    m_size = size;
    return p;
}

bool MmuHelper::createBackingStore(uint64_t size) {
    if (m_fd >= 0 || size == 0) {
        DSP56K_LOG_AT(129, "MmuHelper: Failed to create file mapping");
        return false;
    }
    const int fd = ::memfd_create("dsp56k-mmu", MFD_CLOEXEC);
    if (fd < 0) {
        DSP56K_LOG_AT(129, "MmuHelper: Failed to create file mapping");
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        DSP56K_LOG_AT(129, "MmuHelper: Failed to create file mapping");
        return false;
    }
    m_fd = fd;
    m_storeSize = size;
    return true;
}

bool MmuHelper::insideRange(uintptr_t address, size_t size) const {
    const auto b = reinterpret_cast<uintptr_t>(m_base);
    // The size is compared first so that m_size - size cannot wrap; comparing the distance from
    // the base also avoids the overflow that address + size could have.
    return m_base && address >= b && size <= m_size && address - b <= m_size - size;
}

bool MmuHelper::overlapsView(uintptr_t address, size_t size) const {
    // Recorded views never overlap each other, so only the nearest one above and the nearest one
    // at or below the address can collide. The bounds are half-open: a view ending exactly at the
    // address is no overlap.
    auto it = m_views.upper_bound(address);
    if (it != m_views.end() && it->first < address + size) return true;
    if (it != m_views.begin()) {
        --it;
        if (it->first + it->second > address) return true;
    }
    return false;
}

bool MmuHelper::restoreHole(uintptr_t address, size_t size) {
    // MAP_FIXED swaps the view for an inaccessible mapping in one call. A plain munmap would leave
    // the addresses free for some other allocation to take.
    void* p = ::mmap(reinterpret_cast<void*>(address), size, PROT_NONE, g_reserveFlags | MAP_FIXED, -1, 0);
    return p != MAP_FAILED;
}

void* MmuHelper::mapRegion(uint64_t offset, size_t size, void* address, Access access) {
    const auto a = reinterpret_cast<uintptr_t>(address);
    const int prot = access == Access::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    int err = 0;

    if (m_fd < 0 || size == 0 || !address)
        err = EINVAL;
    else if (offset > m_storeSize || size > m_storeSize - offset)
        err = ENXIO;  // beyond the store: its pages would fault on access
    else if (a + size < a || overlapsView(a, size))
        err = EEXIST;

    void* p = MAP_FAILED;
    if (!err) {
        if (insideRange(a, size)) {
            // MAP_FIXED replaces whatever is there without a warning. That is acceptable here
            // because overlapsView has already excluded recorded views, which leaves only the
            // reservation.
            p = ::mmap(address, size, prot, MAP_SHARED | MAP_FIXED, m_fd, static_cast<off_t>(offset));
        } else {
            // Outside the reservation (or straddling its edge) nothing may be replaced.
            const auto b = reinterpret_cast<uintptr_t>(m_base);
            // A region that straddles the edge of the reservation is refused before any mmap call
            // is made.
            if (m_base && a < b + m_size && a + size > b)
                err = EEXIST;
            else
                p = ::mmap(address, size, prot, MAP_SHARED | MAP_FIXED_NOREPLACE, m_fd, static_cast<off_t>(offset));
        }
        if (!err && p == MAP_FAILED) err = errno;
        if (p != MAP_FAILED && p != address) {
            // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint.
            ::munmap(p, size);
            p = MAP_FAILED;
            err = EEXIST;
        }
    }

    if (p == MAP_FAILED) {
        DSP56K_LOG_AT(180, "MmuHelper: Failed to create memory mapping, err " << err);
        return nullptr;
    }
    m_views.emplace(a, size);
    return address;
}

void* MmuHelper::mapPrivate(size_t size, void* address) {
    const auto a = reinterpret_cast<uintptr_t>(address);
    if (size == 0 || !insideRange(a, size) || overlapsView(a, size)) {
        DSP56K_LOG("MmuHelper: Failed to map private memory, err " << EINVAL);
        return nullptr;
    }
    void* p = ::mmap(address, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) {
        DSP56K_LOG("MmuHelper: Failed to map private memory, err " << errno);
        return nullptr;
    }
    m_views.emplace(a, size);
    return address;
}

bool MmuHelper::unmapRegion(void* address) {
    const auto it = m_views.find(reinterpret_cast<uintptr_t>(address));
    if (it == m_views.end()) return false;
    // Address and size are copied because erase invalidates the iterator.
    const uintptr_t a = it->first;
    const size_t size = it->second;
    m_views.erase(it);
    if (insideRange(a, size)) return restoreHole(a, size);
    return ::munmap(address, size) == 0;
}

void MmuHelper::release() {
    // Views inside the range go with the range itself.
    for (const auto& [a, size] : m_views) {
        // This test needs m_base and m_size, so the range is unmapped and cleared only after the
        // loop.
        if (!insideRange(a, size)) ::munmap(reinterpret_cast<void*>(a), size);
    }
    m_views.clear();
    if (m_base) {
        ::munmap(m_base, m_size);
        m_base = nullptr;
        m_size = 0;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_storeSize = 0;
    }
}
}  // namespace dsp56k
