/*
 * Sizes thread batches by CPU affinity and limits glibc's malloc to one arena under an
 * address-space limit.
 */
#include "cli/workers.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

UINT CoresToRunOn() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    // hardware_concurrency may give 0 when unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

void ShareHeapUnderLimit() {
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        ::mallopt(M_ARENA_MAX, 1);
}
