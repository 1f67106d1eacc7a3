/*
 * Serves blocks of 2 MiB or more from aligned memory that Linux may back with huge pages, and
 * smaller ones from plain operator new. ReleaseLarge must be given the size that AllocateLarge
 * got.
 */
#include "vq/largealloc.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(1) << 21;

// Rounds up to whole pages: 2 MiB and one byte reserves 4 MiB.
std::size_t Reserved(std::size_t nBytes) {
    return (nBytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* AllocateLarge(std::size_t nBytes) {
    if (nBytes < kHugePage) return ::operator new(nBytes ? nBytes : 1);
    void* p = ::operator new(Reserved(nBytes), std::align_val_t(kHugePage));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, Reserved(nBytes), MADV_HUGEPAGE);  // advice only: refused, it costs speed alone
#endif
    return p;
}

void ReleaseLarge(void* p, std::size_t nBytes) {
    if (!p) return;
    // Must split at the same size as AllocateLarge, since memory from the aligned operator new has
    // to go back through the aligned delete.
    if (nBytes < kHugePage) {
        ::operator delete(p);
    } else {
        ::operator delete(p, std::align_val_t(kHugePage));
    }
}
