#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace dsp56k {
// A fixed-size array of trivially copyable elements backed by anonymous zero pages: the
// host commits a page only when it is first written, so a table with one element per
// program word (16M of them) costs only what is touched. An all-zero element is the
// array's initial value and the value that reset() brings every element back to.
template <typename T>
class ZeroPageArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are raw zero-initialised memory");

public:
    ZeroPageArray() = default;
    explicit ZeroPageArray(size_t count) { resize(count); }
    ~ZeroPageArray() { release(); }

    ZeroPageArray(const ZeroPageArray&) = delete;
    ZeroPageArray& operator=(const ZeroPageArray&) = delete;

    // Gives the array count zero elements (every old element is dropped).
    void resize(size_t count) {
        release();
        if (!count) return;
        const size_t bytes = count * sizeof(T);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<T*>(p);
        m_count = count;
        m_bytes = bytes;
    }

    // Every element back to zero; the pages return to the host.
    void reset() {
        if (m_data && madvise(m_data, m_bytes, MADV_DONTNEED) != 0) std::memset(static_cast<void*>(m_data), 0, m_bytes);
    }

    size_t size() const { return m_count; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

private:
    void release() {
        if (m_data) munmap(m_data, m_bytes);
        m_data = nullptr;
        m_count = 0;
        m_bytes = 0;
    }

    T* m_data = nullptr;
    size_t m_count = 0;
    size_t m_bytes = 0;
};
}  // namespace dsp56k
