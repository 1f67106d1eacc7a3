#pragma once
// The process's memory as a long run sees it: resident pages and the bytes
// the C heap has handed out and not had back. Both stay put across a run that
// frees what it takes; under AddressSanitizer the heap figure is not the C
// heap's and the quarantine holds freed memory, and under valgrind the heap is
// valgrind's, so there only the leak check counts.

#include <cstddef>

struct MEMORYFIGURES {
    std::size_t nResident;   // bytes
    std::size_t nHeapInUse;  // bytes
};

MEMORYFIGURES MeasureMemory();

// TRUE where the figures above mean what they say (no sanitizer, no valgrind).
bool MemoryFiguresAreReal();

// after within nPercent of before (plus nSlack bytes for figures that small).
bool WithinPercent(std::size_t nBefore, std::size_t nAfter, int nPercent, std::size_t nSlack);
