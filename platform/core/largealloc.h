#pragma once
// Large arrays that are filled all at once (pictures, block arrays, the
// design's working copies), in huge pages where the system offers them: on
// this kind of machine a page fault per 4 KiB costs more than the work done
// on those bytes, and one per 2 MiB next to nothing. From LARGE_FROM up to
// half a huge page, requests share huge pages; above that each is mapped
// whole. A released block is kept for the next request of about its size,
// so a batch converts file after file in the same memory, touched once.
// Below LARGE_FROM they come from the free store.
//
// AllocateLarge fails like new (std::bad_alloc); TryAllocateLarge gives
// null. Release with the same byte count. The memory is not zero-filled.

#include <cstddef>
#include <new>
#include <vector>

constexpr std::size_t LARGE_FROM = std::size_t(32) << 10;

void* AllocateLarge(std::size_t nBytes);
void* TryAllocateLarge(std::size_t nBytes);
void ReleaseLarge(void* p, std::size_t nBytes);

// A large array for the length of a scope (a scratch buffer, a working
// copy of the blocks), or memory borrowed from someone else who releases it.
template <typename T>
class CLargeArray {
public:
    CLargeArray() = default;
    explicit CLargeArray(std::size_t n) { Allocate(n); }
    ~CLargeArray() { Release(); }
    CLargeArray(const CLargeArray&) = delete;
    CLargeArray& operator=(const CLargeArray&) = delete;

    void Allocate(std::size_t n) {
        Release();
        m_nBytes = n * sizeof(T);
        m_p = static_cast<T*>(AllocateLarge(m_nBytes));
    }
    // Memory that is someone else's to release.
    void Borrow(T* p) {
        Release();
        m_p = p;
        m_bOwned = false;
    }
    void Release() {
        if (m_bOwned) ReleaseLarge(m_p, m_nBytes);
        m_p = nullptr;
        m_nBytes = 0;
        m_bOwned = true;
    }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
    std::size_t m_nBytes = 0;
    bool m_bOwned = true;
};

using CLargeBuffer = CLargeArray<unsigned char>;

// An allocator for containers of such arrays (index maps, ...). Elements are
// default-initialised, so a vector of bytes grows without a zero-fill: the
// caller writes what it asks for.
template <typename T>
struct CLargeAllocator {
    using value_type = T;
    CLargeAllocator() = default;
    template <typename U>
    CLargeAllocator(const CLargeAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { ReleaseLarge(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }
    template <typename U>
    bool operator==(const CLargeAllocator<U>&) const {
        return true;
    }
};

// Bytes in large-block memory, not zero-filled when the vector grows.
using LARGEBYTES = std::vector<unsigned char, CLargeAllocator<unsigned char>>;
