#pragma once
// Large arrays that are filled all at once (block arrays, the design's
// working copies): from 2 MiB up they are asked for in huge pages where the
// system offers them, since a page fault per 4 KiB costs more than the work
// done on those bytes. Allocation fails like new (std::bad_alloc); release
// with the same byte count.

#include <cstddef>

void* AllocateLarge(std::size_t nBytes);
void ReleaseLarge(void* p, std::size_t nBytes);
