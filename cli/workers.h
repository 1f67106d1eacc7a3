#pragma once
// The threads of a batch: workers with small stacks, so that many fit under
// an address-space limit (those that cannot be started are done without),
// the cores the process may run on, and the heap they share under a limit.

#include <pthread.h>

#include <cstddef>
#include <vector>

#include "platform/core/afx.h"

// The batch's workers: threads with small stacks (a conversion keeps its
// data on the heap), so that many fit under an address-space limit. Those
// that cannot be started are done without.
class CWorkers {
public:
    // work must not throw. Where even the list of threads finds no memory,
    // none is started.
    CWorkers(unsigned nWanted, void (*pfnWork)(void*, unsigned), void* pContext)
        : m_pfnWork(pfnWork), m_pContext(pContext) {
        try {
            m_starts.reserve(nWanted);
            m_threads.reserve(nWanted);
        } catch (const std::bad_alloc&) {
            return;
        }
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return;
        pthread_attr_setstacksize(&attr, STACK_BYTES);
        for (unsigned t = 0; t < nWanted; ++t) {
            m_starts.push_back({this, t + 1});
            pthread_t thread;
            if (pthread_create(&thread, &attr, Run, &m_starts.back()) != 0) break;
            m_threads.push_back(thread);
        }
        pthread_attr_destroy(&attr);
    }
    ~CWorkers() { Join(); }
    CWorkers(const CWorkers&) = delete;
    CWorkers& operator=(const CWorkers&) = delete;
    void Join() {
        for (pthread_t thread : m_threads) pthread_join(thread, nullptr);
        m_threads.clear();
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr size_t STACK_BYTES = size_t(8) << 20;  // the sanitizer's frames are larger
#else
    static constexpr size_t STACK_BYTES = size_t(1) << 20;
#endif
    struct START {
        CWorkers* pWorkers;
        unsigned nWorker;  // 0 is the thread that made them
    };
    static void* Run(void* pStart) {
        const auto* p = static_cast<START*>(pStart);
        p->pWorkers->m_pfnWork(p->pWorkers->m_pContext, p->nWorker);
        return nullptr;
    }
    void (*m_pfnWork)(void*, unsigned);
    void* m_pContext;
    std::vector<START> m_starts;  // reserved whole: never moves
    std::vector<pthread_t> m_threads;
};

// The cores this process may run on (its affinity), at least 1.
UINT CoresToRunOn();
// Under a limit of address space, every worker thread's own heap arena
// would reserve 64 MiB of it, room the pictures need: the workers share the
// process's one heap instead. Without a limit the arenas spare them the lock.
void ShareHeapUnderLimit();
