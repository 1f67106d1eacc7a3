#pragma once
// What the C library's rooms share: the caller's allocator, the objects the
// header names only, and the one boundary every entry point goes through,
// where what the engine throws becomes a status. Nothing here is exported;
// the header's functions are the library's only symbols.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "pelmor.h"

class CPelmorDoc;

// The allocator pelmor_set_allocator gave (malloc and free by default).
// Allocate gives null when it fails.
void* LibAllocate(std::size_t nBytes) noexcept;
void LibRelease(void* p) noexcept;

// The caller's allocator for the containers the objects hold; a failure
// throws std::bad_alloc, which the boundary turns into a status.
template <typename T>
struct CLibAllocator {
    using value_type = T;
    CLibAllocator() = default;
    template <typename U>
    CLibAllocator(const CLibAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = LibAllocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { LibRelease(p); }
    template <typename U>
    bool operator==(const CLibAllocator<U>&) const noexcept {
        return true;
    }
};
using LIBBYTES = std::vector<std::uint8_t, CLibAllocator<std::uint8_t>>;

// An object made in the caller's memory; throws std::bad_alloc when there is none.
template <typename T, typename... Args>
T* LibNew(Args&&... args) {
    void* p = LibAllocate(sizeof(T));
    if (!p) throw std::bad_alloc();
    try {
        return new (p) T(std::forward<Args>(args)...);
    } catch (...) {
        LibRelease(p);
        throw;
    }
}
template <typename T>
void LibDelete(T* p) noexcept {
    if (!p) return;
    p->~T();
    LibRelease(p);
}

// Runs fn, which returns a status: memory running out is
// PELMOR_ERROR_OUT_OF_MEMORY, anything else thrown PELMOR_ERROR_INTERNAL.
template <typename Fn>
pelmor_status Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return PELMOR_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return PELMOR_ERROR_INTERNAL;
    }
}

// What a C caller put in an enum field or argument, which may be any
// integer: read as that integer, never as the C++ enum, which has no other
// values. Check an enum with it before anything reads it as the enum.
template <typename E>
std::underlying_type_t<E> RawValue(const E& value) {
    std::underlying_type_t<E> n;
    std::memcpy(&n, &value, sizeof n);
    return n;
}
template <typename E>
bool IsBetween(const E& value, E first, E last) {
    const auto n = RawValue(value);
    return n >= static_cast<decltype(n)>(first) && n <= static_cast<decltype(n)>(last);
}

// The options a caller gave, read as far as its struct_size reaches, the
// defaults beyond; false for a size smaller than the first version's.
bool ReadOptions(const pelmor_options* pGiven, pelmor_options* pOptions);

// A picture: its pixels in the form the readers made, bottom-up and packed.
struct pelmor_picture {
    pelmor_picture_desc desc = {};
    LIBBYTES pixels;
};

// A texture: its .vqt file, and where each part of it lies.
struct pelmor_texture {
    pelmor_texture_desc desc = {};
    LIBBYTES vqt;
    std::uint16_t codebook[256 * 4] = {};
    struct LEVEL {
        std::uint32_t nWidth, nHeight;
        std::size_t nAt;  // of its index map in vqt
    };
    std::vector<LEVEL, CLibAllocator<LEVEL>> levels;
    std::vector<pelmor_figures, CLibAllocator<pelmor_figures>> figures;
};

// The pixel form of a document (PF_*) as the header names it.
pelmor_format FormatOfPixelFormat(int nPixelFormat);

// Makes doc the bitmap document of image, as the readers would make it of
// a file holding those pixels; with bAnySides any sides a resize takes,
// else a texture's. *pnSoftAlpha: as the readers count it.
pelmor_status MakeSourceDocument(const pelmor_image& image, bool bAnySides, CPelmorDoc& doc,
                                 std::size_t* pnSoftAlpha);

// Bytes of one pixel of format (0 for a format the header does not name).
std::size_t PixelBytes(pelmor_format format);

// Writes 8-bit (or RGB565) pixels of one picture row after another into a
// caller's buffer: row y (top-down) at pixels + y * stride, or flipped.
std::uint8_t* OutputRow(void* pPixels, std::uint32_t nWidth, std::uint32_t nHeight,
                        pelmor_format format, std::ptrdiff_t nStride, int bBottomUp,
                        std::uint32_t y);
