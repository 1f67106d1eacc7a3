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

thread_local bool t_bAllocationFailed = false;

}  // namespace

bool TakeAllocationFailure() {
    const bool bFailed = t_bAllocationFailed;
    t_bAllocationFailed = false;
    return bFailed;
}

void NoteAllocationFailure() {
    t_bAllocationFailed = true;
}

HHEAP GetProcessHeap() {
    static int s_heap;
    return reinterpret_cast<HHEAP>(&s_heap);
}

void* HeapAlloc(HHEAP /*hHeap*/, unsigned dwFlags, std::size_t dwBytes) {
    if (dwBytes > HEAP_MAX_REQUEST) return nullptr;
    void* p = nullptr;
    if (dwFlags & HEAP_ZERO_MEMORY) {
        // calloc knows when fresh memory is zero already and skips the pass.
        p = std::calloc(dwBytes ? dwBytes : 1, 1);
    } else if (dwBytes < LARGE_FROM) {
        p = std::malloc(dwBytes ? dwBytes : 1);
    } else {
        // A large picture is written whole soon after: huge pages, and the
        // memory of the previous file of a batch.
        p = TryAllocateLarge(dwBytes);
        if (p) {
            try {
                std::lock_guard<std::mutex> lock(g_largeLock);
                LargeBlocks().emplace(p, dwBytes);
            } catch (const std::bad_alloc&) {
                ReleaseLarge(p, dwBytes);
                p = nullptr;
            }
        }
    }
    if (!p) NoteAllocationFailure();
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
