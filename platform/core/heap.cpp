#include "platform/core/heap.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/core/largealloc.h"

namespace {

// The sizes of the pictures that came from the large-block allocator, which
// must be given the size back.
std::mutex g_largeLock;
std::unordered_map<void*, std::size_t>& LargeBlocks() {
    static auto* s_pBlocks = new std::unordered_map<void*, std::size_t>;  // outlives every document
    return *s_pBlocks;
}

}  // namespace

HHEAP GetProcessHeap() {
    static int s_heap;
    return reinterpret_cast<HHEAP>(&s_heap);
}

void* HeapAlloc(HHEAP /*hHeap*/, unsigned dwFlags, std::size_t dwBytes) {
    if (dwBytes > HEAP_MAX_REQUEST) return nullptr;
    // calloc knows when fresh memory is zero already and skips the pass.
    if (dwFlags & HEAP_ZERO_MEMORY) return std::calloc(dwBytes ? dwBytes : 1, 1);
    if (dwBytes < LARGE_FROM) return std::malloc(dwBytes ? dwBytes : 1);
    // A large picture is written whole soon after: huge pages, and the
    // memory of the previous file of a batch.
    void* p = TryAllocateLarge(dwBytes);
    if (!p) return nullptr;
    try {
        std::lock_guard<std::mutex> lock(g_largeLock);
        LargeBlocks().emplace(p, dwBytes);
    } catch (const std::bad_alloc&) {
        ReleaseLarge(p, dwBytes);
        return nullptr;
    }
    return p;
}

bool HeapFree(HHEAP /*hHeap*/, unsigned /*dwFlags*/, void* lpMem) {
    if (!lpMem) return true;
    std::size_t nLarge = 0;
    {
        std::lock_guard<std::mutex> lock(g_largeLock);
        auto it = LargeBlocks().find(lpMem);
        if (it != LargeBlocks().end()) {
            nLarge = it->second;
            LargeBlocks().erase(it);
        }
    }
    if (nLarge) {
        ReleaseLarge(lpMem, nLarge);
    } else {
        std::free(lpMem);
    }
    return true;
}
