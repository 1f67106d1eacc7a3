#pragma once
// The process heap for picture buffers: allocation that gives null on
// failure (never throws), zero-filled with HEAP_ZERO_MEMORY (buffers that
// are written whole go without, and cost no extra pass), and release.
// Requests above the limit fail like an exhausted heap, so no file can make
// Pelmor reserve absurd amounts of memory.

#include <cstddef>

constexpr unsigned HEAP_ZERO_MEMORY = 0x00000008;
constexpr std::size_t HEAP_MAX_REQUEST = std::size_t(1) << 30;  // 1 GiB

struct PROCESSHEAP;
typedef PROCESSHEAP* HHEAP;

HHEAP GetProcessHeap();
// A size of 0 is not an error: a valid pointer is returned.
void* HeapAlloc(HHEAP hHeap, unsigned dwFlags, std::size_t dwBytes);
bool HeapFree(HHEAP hHeap, unsigned dwFlags, void* lpMem);

// Whether an allocation failed on this thread (the heap, the large-block
// allocator, or the free store as the caller noted it) since the last call;
// the call clears it. A batch tries such a file again once memory is freer.
bool TakeAllocationFailure();
void NoteAllocationFailure();
