#pragma once
// A few helper threads for the engine's passes over many blocks: started
// once, kept waiting between passes, and never required. A pass is cut into
// slices whose results the caller combines in slice order, so what comes
// out does not depend on which thread ran which slice, or on whether any
// helper ran at all.
//
// Run falls back to the calling thread alone when no helper could be
// started (address-space or process limits), another caller is using the
// helpers (several conversions at once), or for a while after a helper kept
// the caller waiting (the cores are busy with other work). The caller claims
// slices like any helper and never waits for one that has not claimed any,
// so a helper that is slow to wake, or gone, costs nothing. Nothing here
// throws.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "platform/core/afx.h"

class CVQThreads {
public:
    using PFNSTART = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

    // Starts up to nHelpers threads (at most VQ_MAX_HELPERS) with pfnStart;
    // those that fail to start are done without.
    explicit CVQThreads(UINT nHelpers, PFNSTART pfnStart = pthread_create);
    ~CVQThreads();
    CVQThreads(const CVQThreads&) = delete;
    CVQThreads& operator=(const CVQThreads&) = delete;

    // Helpers that started (0 when every start failed).
    UINT GetHelperCount() const { return m_nHelpers; }
    // Threads a pass may use: the caller and the helpers.
    UINT GetThreadCount() const { return m_nHelpers + 1; }

    // Calls fn(s) once for every s in [0, nSlices) and returns when all have
    // returned. fn must not throw.
    template <typename Fn>
    void Run(UINT nSlices, Fn&& fn) {
        using FN = std::remove_reference_t<Fn>;
        RunSlices(
            nSlices, [](void* pContext, UINT s) { (*static_cast<FN*>(pContext))(s); }, &fn);
    }

    // The process's helpers: one for each further core the process may run
    // on, started at first use.
    static CVQThreads& Shared();
    // Caps the shared helpers, before their first use: a program that keeps
    // every core busy with work of its own (the converter's workers, one
    // file each) wants none.
    static void LimitShared(UINT nHelpers);

    // How many of the helpers may take slices from now on (all, at start);
    // the others sleep. A program that shares the machine's cores with others
    // (a build's jobserver) lends only the helpers it holds a slot for. Any
    // thread may call it; results do not change.
    void SetHelpersAllowed(UINT nHelpers);

    static constexpr UINT VQ_MAX_HELPERS = 3;

private:
    using PFNSLICE = void (*)(void*, UINT);

    void RunSlices(UINT nSlices, PFNSLICE pfnSlice, void* pContext);
    static void* HelperMain(void* pThis);
    void HelperLoop();
    // Runs slices of job nJob until none is left or the job is over.
    void TakeSlices(std::uint32_t nJob);

    pthread_t m_threads[VQ_MAX_HELPERS] = {};
    UINT m_nHelpers = 0;

    // One job at a time: its number (high 32 bits) and next slice (low 32
    // bits) in one word, so taking a slice also proves the job is still on.
    std::atomic<std::uint64_t> m_work{0};
    std::atomic<PFNSLICE> m_pfnSlice{nullptr};
    std::atomic<void*> m_pContext{nullptr};
    std::atomic<UINT> m_nSlices{0};
    std::atomic<UINT> m_nDone{0};
    std::atomic<UINT> m_nSleeping{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<UINT> m_nStarted{0};  // hands each helper its number
    std::atomic<UINT> m_nAllowed{VQ_MAX_HELPERS};
    std::atomic<UINT> m_nAlone{0};     // jobs still to run on the caller alone (busy cores)
    std::atomic<bool> m_bBusy{false};  // a caller's job is on (a slice may call Run again)
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Slices at most in one pass.
constexpr UINT VQ_MAX_SLICES = 8;

// How many slices a pass over n items is cut into, at least nPerSlice items
// each: one when there is no helper to share them with or too few items.
inline UINT SliceCount(const CVQThreads& threads, UINT n, UINT nPerSlice) {
    return threads.GetThreadCount() == 1 || n < 2 * nPerSlice
               ? 1
               : std::min(VQ_MAX_SLICES, n / nPerSlice);
}

// The first item of slice s of nSlices over n items (s = nSlices: n).
inline UINT SliceStart(UINT n, UINT nSlices, UINT s) {
    return static_cast<UINT>(std::uint64_t{n} * s / nSlices);
}

// Runs fn(slice, begin, end) over [0, n) in SliceCount contiguous slices on
// the helper threads. Callers write only to their own items' slots, or to
// the slice's own table which they then add up in slice order, so results
// do not depend on how many slices there are.
template <typename Fn>
void ParallelFor(CVQThreads& threads, UINT n, UINT nPerSlice, Fn fn) {
    const UINT nSlices = SliceCount(threads, n, nPerSlice);
    threads.Run(nSlices,
                [&](UINT s) { fn(s, SliceStart(n, nSlices, s), SliceStart(n, nSlices, s + 1)); });
}
