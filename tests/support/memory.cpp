#include "support/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

MEMORYFIGURES MeasureMemory() {
    // Give back what the heap holds free, so both figures count what is live.
    ::malloc_trim(0);
    std::size_t nPages = 0, nResidentPages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &nPages, &nResidentPages) != 2) nResidentPages = 0;
        std::fclose(f);
    }
    const struct mallinfo2 info = ::mallinfo2();
    return {nResidentPages * std::size_t(::sysconf(_SC_PAGESIZE)), info.uordblks};
}

bool MemoryFiguresAreReal() {
    // Under valgrind the heap is valgrind's and the process carries its tool.
    const char* pszPreload = std::getenv("LD_PRELOAD");
    if (pszPreload && std::strstr(pszPreload, "vgpreload")) return false;
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

bool WithinPercent(std::size_t nBefore, std::size_t nAfter, int nPercent, std::size_t nSlack) {
    return nAfter <= nBefore + nBefore * std::size_t(nPercent) / 100 + nSlack;
}
