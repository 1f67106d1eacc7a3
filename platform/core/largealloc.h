#pragma once
// Large arrays that are filled all at once (pictures, block arrays, the
// design's working copies). From 2 MiB up they are mapped in huge pages
// where the system offers them, since a page fault per 4 KiB costs more
// than the work done on those bytes, and a released one is kept for the
// next request of about its size: a batch converts file after file in the
// same memory, touched once. Below that they come from the free store.
//
// AllocateLarge fails like new (std::bad_alloc); TryAllocateLarge gives
// null. Release with the same byte count. The memory is not zero-filled.

#include <cstddef>

void* AllocateLarge(std::size_t nBytes);
void* TryAllocateLarge(std::size_t nBytes);
void ReleaseLarge(void* p, std::size_t nBytes);
