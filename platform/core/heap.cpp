#include "platform/core/heap.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(1) << 21;

}  // namespace

HHEAP GetProcessHeap() {
    static int s_heap;
    return reinterpret_cast<HHEAP>(&s_heap);
}

void* HeapAlloc(HHEAP /*hHeap*/, unsigned dwFlags, std::size_t dwBytes) {
    if (dwBytes > HEAP_MAX_REQUEST) return nullptr;
    // calloc knows when fresh memory is zero already and skips the pass.
    if (dwFlags & HEAP_ZERO_MEMORY) return std::calloc(dwBytes ? dwBytes : 1, 1);
    if (dwBytes < HUGE_PAGE) return std::malloc(dwBytes ? dwBytes : 1);
    // A picture is written whole soon after: in huge pages where the system
    // has them, one fault for 2 MiB instead of 512. The advice may be refused.
    const std::size_t nReserved = (dwBytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = std::aligned_alloc(HUGE_PAGE, nReserved);
    if (p) (void)::madvise(p, nReserved, MADV_HUGEPAGE);
    return p;
}

bool HeapFree(HHEAP /*hHeap*/, unsigned /*dwFlags*/, void* lpMem) {
    std::free(lpMem);
    return true;
}
