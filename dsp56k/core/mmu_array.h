#pragma once

// A table with one element per address (up to 16M elements) that costs physical memory only
// for the pages that were written. Every page of the reserved range starts as a read-only view
// of one shared template page that holds the initial value, so an untouched table reads as
// fully initialised; before writing an element the user commits its page, which then gets
// memory of its own (initialised again). A write into a page that was not committed faults
// instead of changing every page.
//
// When the host mappings cannot be made the table is an ordinary vector instead, sized to the
// whole requested count at init (so every index below the count can be read) and grown by
// commits beyond it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp56k/core/logging.h"
#include "dsp56k/core/mmu_helper.h"

namespace dsp56k {
template <typename T>
class MmuArray {
public:
    using Initialiser = std::function<void(T* first, uint64_t count)>;

    static constexpr uint64_t elementsPerPage = 16384;
    static constexpr uint64_t pageBytes = elementsPerPage * sizeof(T);

    MmuArray() = default;
    ~MmuArray() {
        m_initialiser = nullptr;
        m_onChange = nullptr;
        release();
    }
    MmuArray(const MmuArray&) = delete;
    MmuArray& operator=(const MmuArray&) = delete;

    // True when the reserved-memory scheme is in use; false for the vector fallback (also
    // for a count of 0).
    bool init(uint64_t count, Initialiser initialiser) {
        release();
        m_initialiser = std::move(initialiser);
        m_requested = count;
        m_usesMmu = false;
        if (count == 0) return false;

        m_pages = (count + elementsPerPage - 1) / elementsPerPage;
        if (!initMmu()) {
            m_mapper.release();
            initFallback(count);
            return false;
        }
        return true;
    }

    // Every element set to value.
    bool init(uint64_t count, const T& value) {
        return init(count, [value](T* first, uint64_t n) { fillPage(first, n, value); });
    }

    static void fillPage(T* first, uint64_t n, const T& value) {
        for (uint64_t i = 0; i < n; ++i) first[i] = value;
    }

    // True when this call gave memory to the page of index (or grew the vector).
    bool commitPage(uint64_t index) {
        if (!m_usesMmu) return commitFallback(index);

        if (index >= m_count) return false;
        const uint64_t page = index / elementsPerPage;
        if (m_committed[page]) return false;

        T* first = m_data + page * elementsPerPage;
        m_mapper.unmapRegion(first);
        if (!m_mapper.mapRegion(page * pageBytes, pageBytes, first)) {
            // The page must not be left without memory and the template must never see its
            // writes: give it private memory of its own instead.
            if (!m_mapper.mapPrivate(pageBytes, first)) {
                DSP56K_LOG("MmuArray: page " << page << " could not be given memory; writes to it will fault");
                m_mapper.mapRegion(m_templateOffset, pageBytes, first, MmuHelper::Access::ReadOnly);
                return false;
            }
        }
        if (m_initialiser) m_initialiser(first, elementsPerPage);
        m_committed[page] = true;
        return true;
    }

    bool isCommitted(uint64_t index) const {
        if (!m_usesMmu) return index < m_count;
        return index < m_count && m_committed[index / elementsPerPage];
    }

    // Gives everything back; the table is empty afterwards.
    void release() {
        if (m_usesMmu)
            m_mapper.release();
        else
            std::vector<T>().swap(m_fallback);
        m_data = nullptr;
        m_count = 0;
        m_committed.clear();
        m_usesMmu = false;
    }

    T& operator[](uint64_t index) { return m_data[index]; }
    const T& operator[](uint64_t index) const { return m_data[index]; }
    T* data() const { return m_data; }
    uint64_t size() const { return m_count; }
    uint64_t requested() const { return m_requested; }
    uint64_t pages() const { return m_pages; }
    uint64_t templateOffset() const { return m_templateOffset; }
    bool usesMmu() const { return m_usesMmu; }

    // Called after the fallback vector grew (its storage may have moved).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    bool initMmu() {
        const uint64_t rangeBytes = m_pages * pageBytes;
        auto* base = static_cast<uint8_t*>(m_mapper.reserveAddressRange(rangeBytes));
        if (!base) return false;
        if (!m_mapper.createBackingStore(rangeBytes + pageBytes)) return false;
        m_templateOffset = rangeBytes;

        // Fill the template through a writable view at the first page, then put the read-only
        // template view at every page.
        if (!m_mapper.mapRegion(m_templateOffset, pageBytes, base)) return false;
        if (m_initialiser) m_initialiser(reinterpret_cast<T*>(base), elementsPerPage);
        if (!m_mapper.unmapRegion(base)) return false;
        for (uint64_t page = 0; page < m_pages; ++page) {
            if (!m_mapper.mapRegion(m_templateOffset, pageBytes, base + page * pageBytes, MmuHelper::Access::ReadOnly))
                return false;
        }

        m_data = reinterpret_cast<T*>(base);
        m_count = m_pages * elementsPerPage;
        m_committed.assign(m_pages, false);
        m_usesMmu = true;
        return true;
    }

    void initFallback(uint64_t count) {
        m_fallback.assign(count, T{});
        if (m_initialiser) m_initialiser(m_fallback.data(), count);
        m_data = m_fallback.data();
        m_count = count;
    }

    bool commitFallback(uint64_t index) {
        if (index < m_count) return false;
        const uint64_t old = m_fallback.size();
        m_fallback.resize(index + 1);
        if (m_initialiser) m_initialiser(m_fallback.data() + old, index + 1 - old);
        m_data = m_fallback.data();
        m_count = m_fallback.size();
        if (m_onChange) m_onChange();
        return true;
    }

    MmuHelper m_mapper;
    T* m_data = nullptr;
    uint64_t m_count = 0;
    uint64_t m_requested = 0;
    uint64_t m_pages = 0;
    uint64_t m_templateOffset = 0;
    bool m_usesMmu = false;
    std::vector<bool> m_committed;
    std::vector<T> m_fallback;
    Initialiser m_initialiser;
    std::function<void()> m_onChange;
};
}  // namespace dsp56k
