#include "platform/core/heap.h"

#include <cstdlib>

HHEAP GetProcessHeap() {
    static int s_heap;
    return reinterpret_cast<HHEAP>(&s_heap);
}

void* HeapAlloc(HHEAP /*hHeap*/, unsigned dwFlags, std::size_t dwBytes) {
    if (dwBytes > HEAP_MAX_REQUEST) return nullptr;
    if (dwFlags & HEAP_ZERO_MEMORY) return std::calloc(dwBytes ? dwBytes : 1, 1);
    return std::malloc(dwBytes ? dwBytes : 1);
}

bool HeapFree(HHEAP /*hHeap*/, unsigned /*dwFlags*/, void* lpMem) {
    std::free(lpMem);
    return true;
}
