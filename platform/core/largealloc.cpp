#include "platform/core/largealloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/core/heap.h"

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(1) << 21;
constexpr std::size_t MEDIUM_ALIGN = 64;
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

// One lock for the cache and the medium pages: a file takes a dozen blocks.
std::mutex g_lock;
CACHEDBLOCK g_cache[CACHE_SLOTS];
std::size_t g_nCachedBytes = 0;

// The smallest kept block of at least nBytes (a larger one is cut to size,
// its rest kept), or null. Under g_lock.
void* TakeCached(std::size_t nBytes) {
    int nBest = -1;
    for (int i = 0; i < CACHE_SLOTS; ++i) {
        const CACHEDBLOCK& b = g_cache[i];
        if (b.p && b.nBytes >= nBytes && (nBest < 0 || b.nBytes < g_cache[nBest].nBytes)) nBest = i;
    }
    if (nBest < 0) return nullptr;
    CACHEDBLOCK& b = g_cache[nBest];
    void* p = b.p;
    g_nCachedBytes -= nBytes;
    if (b.nBytes > nBytes) {
        b = {static_cast<char*>(p) + nBytes, b.nBytes - nBytes};
    } else {
        b = {nullptr, 0};
    }
    return p;
}

// Keeps the block for reuse when there is room, else unmaps it. Under g_lock.
void PutCached(void* p, std::size_t nBytes) {
    if (g_nCachedBytes + nBytes <= CACHE_BYTES) {
        for (CACHEDBLOCK& b : g_cache) {
            if (!b.p) {
                b = {p, nBytes};
                g_nCachedBytes += nBytes;
                return;
            }
        }
    }
    ::munmap(p, nBytes);
}

// Fresh memory on huge-page boundaries, advised into huge pages, or null.
void* MapHuge(std::size_t nReserved) {
    // One huge page more than needed, so the block can start on a boundary;
    // the ends beyond it go back at once.
    void* pMapped = ::mmap(nullptr, nReserved + HUGE_PAGE, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMapped == MAP_FAILED) return nullptr;
    char* pStart = static_cast<char*>(pMapped);
    char* pAligned = reinterpret_cast<char*>(
        (reinterpret_cast<std::uintptr_t>(pStart) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
    char* pEnd = pStart + nReserved + HUGE_PAGE;
    if (pAligned > pStart) ::munmap(pStart, std::size_t(pAligned - pStart));
    if (pEnd > pAligned + nReserved) {
        ::munmap(pAligned + nReserved, std::size_t(pEnd - (pAligned + nReserved)));
    }
    (void)::madvise(pAligned, nReserved,
                    MADV_HUGEPAGE);  // advice only: refused, it costs speed alone
    return pAligned;
}

// A huge page cut into medium blocks from the front; it goes back to the
// cache when the last of them is released. The header lives in its first bytes.
struct MEDIUMPAGE {
    std::size_t nUsed;  // bytes handed out from the front, header included
    std::size_t nLive;  // blocks not yet released
};
MEDIUMPAGE* g_pMediumPage = nullptr;  // the page new medium blocks come from

void* TakeMedium(std::size_t nBytes) {
    const std::size_t nRounded = (nBytes + MEDIUM_ALIGN - 1) / MEDIUM_ALIGN * MEDIUM_ALIGN;
    constexpr std::size_t nHeader =
        (sizeof(MEDIUMPAGE) + MEDIUM_ALIGN - 1) / MEDIUM_ALIGN * MEDIUM_ALIGN;
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_pMediumPage || g_pMediumPage->nUsed + nRounded > HUGE_PAGE) {
        void* pPage = TakeCached(HUGE_PAGE);
        if (!pPage) pPage = MapHuge(HUGE_PAGE);
        if (!pPage) return nullptr;
        // The page given up keeps its live blocks and is cached when they go.
        if (g_pMediumPage && g_pMediumPage->nLive == 0) PutCached(g_pMediumPage, HUGE_PAGE);
        g_pMediumPage = new (pPage) MEDIUMPAGE{nHeader, 0};
    }
    char* p = reinterpret_cast<char*>(g_pMediumPage) + g_pMediumPage->nUsed;
    g_pMediumPage->nUsed += nRounded;
    ++g_pMediumPage->nLive;
    return p;
}

void ReleaseMedium(void* p) {
    auto* pPage =
        reinterpret_cast<MEDIUMPAGE*>(reinterpret_cast<std::uintptr_t>(p) & ~(HUGE_PAGE - 1));
    std::lock_guard<std::mutex> lock(g_lock);
    if (--pPage->nLive > 0) return;
    if (pPage == g_pMediumPage) {
        pPage->nUsed = (sizeof(MEDIUMPAGE) + MEDIUM_ALIGN - 1) / MEDIUM_ALIGN * MEDIUM_ALIGN;
    } else {
        PutCached(pPage, HUGE_PAGE);
    }
}

}  // namespace

void* TryAllocateLarge(std::size_t nBytes) {
    if (!MAP_DIRECTLY || nBytes < LARGE_FROM)
        return ::operator new(nBytes ? nBytes : 1, std::nothrow);
    if (nBytes <= HUGE_PAGE / 2 + HUGE_PAGE / 4) return TakeMedium(nBytes);
    const std::size_t nReserved = Reserved(nBytes);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (void* p = TakeCached(nReserved)) return p;
    }
    return MapHuge(nReserved);
}

void* AllocateLarge(std::size_t nBytes) {
    void* p = TryAllocateLarge(nBytes);
    if (!p) {
        NoteAllocationFailure();
        throw std::bad_alloc();
    }
    return p;
}

void ReleaseLarge(void* p, std::size_t nBytes) {
    if (!p) return;
    if (!MAP_DIRECTLY || nBytes < LARGE_FROM) {
        ::operator delete(p);
    } else if (nBytes <= HUGE_PAGE / 2 + HUGE_PAGE / 4) {
        ReleaseMedium(p);
    } else {
        std::lock_guard<std::mutex> lock(g_lock);
        PutCached(p, Reserved(nBytes));
    }
}
