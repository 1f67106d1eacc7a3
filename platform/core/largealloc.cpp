#include "platform/core/largealloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(1) << 21;
// Released blocks kept for reuse: a few, and not much memory in all.
constexpr int CACHE_SLOTS = 8;
constexpr std::size_t CACHE_BYTES = std::size_t(64) << 20;

std::size_t Reserved(std::size_t nBytes) {
    return (nBytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer sees overruns only in memory it hands out itself.
constexpr bool MAP_DIRECTLY = false;
#else
constexpr bool MAP_DIRECTLY = true;
#endif

struct CACHEDBLOCK {
    void* p;
    std::size_t nBytes;  // a multiple of HUGE_PAGE
};

std::mutex g_cacheLock;
CACHEDBLOCK g_cache[CACHE_SLOTS];
std::size_t g_nCachedBytes = 0;

// The smallest kept block of at least nBytes and at most twice that, or null.
void* TakeCached(std::size_t nBytes) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    int nBest = -1;
    for (int i = 0; i < CACHE_SLOTS; ++i) {
        const CACHEDBLOCK& b = g_cache[i];
        if (b.p && b.nBytes == nBytes) {
            nBest = i;
            break;
        }
        if (b.p && b.nBytes > nBytes && b.nBytes <= 2 * nBytes &&
            (nBest < 0 || b.nBytes < g_cache[nBest].nBytes))
            nBest = i;
    }
    if (nBest < 0) return nullptr;
    void* p = g_cache[nBest].p;
    // A larger block is cut to the size asked for; the rest goes back to the system.
    if (g_cache[nBest].nBytes > nBytes)
        ::munmap(static_cast<char*>(p) + nBytes, g_cache[nBest].nBytes - nBytes);
    g_nCachedBytes -= g_cache[nBest].nBytes;
    g_cache[nBest] = {nullptr, 0};
    return p;
}

// Keeps the block for reuse when there is room, else unmaps it.
void PutCached(void* p, std::size_t nBytes) {
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        if (g_nCachedBytes + nBytes <= CACHE_BYTES) {
            for (CACHEDBLOCK& b : g_cache) {
                if (!b.p) {
                    b = {p, nBytes};
                    g_nCachedBytes += nBytes;
                    return;
                }
            }
        }
    }
    ::munmap(p, nBytes);
}

}  // namespace

void* TryAllocateLarge(std::size_t nBytes) {
    if (!MAP_DIRECTLY || nBytes < HUGE_PAGE)
        return ::operator new(nBytes ? nBytes : 1, std::nothrow);
    const std::size_t nReserved = Reserved(nBytes);
    if (void* p = TakeCached(nReserved)) return p;
    // Map one huge page more than needed, so the block can start on a huge
    // page boundary; the ends beyond it go back at once.
    void* pMapped = ::mmap(nullptr, nReserved + HUGE_PAGE, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMapped == MAP_FAILED) return nullptr;
    char* pStart = static_cast<char*>(pMapped);
    char* pAligned = reinterpret_cast<char*>(
        (reinterpret_cast<std::uintptr_t>(pStart) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
    if (pAligned > pStart) ::munmap(pStart, std::size_t(pAligned - pStart));
    char* pEnd = pStart + nReserved + HUGE_PAGE;
    if (pEnd > pAligned + nReserved)
        ::munmap(pAligned + nReserved, std::size_t(pEnd - (pAligned + nReserved)));
    (void)::madvise(pAligned, nReserved,
                    MADV_HUGEPAGE);  // advice only: refused, it costs speed alone
    return pAligned;
}

void* AllocateLarge(std::size_t nBytes) {
    void* p = TryAllocateLarge(nBytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void ReleaseLarge(void* p, std::size_t nBytes) {
    if (!p) return;
    if (!MAP_DIRECTLY || nBytes < HUGE_PAGE) {
        ::operator delete(p);
        return;
    }
    PutCached(p, Reserved(nBytes));
}
