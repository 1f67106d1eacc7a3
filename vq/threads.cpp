#include "vq/threads.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

namespace {

// The slices run the engine's kernels, which keep their tables on the heap.
constexpr size_t STACK_BYTES = 1 << 20;

// How long a thread with nothing to do keeps looking for the next job
// before it sleeps. Passes follow one another within microseconds, but
// between them the caller may work alone for a few hundred (a codebook's
// own bookkeeping), and on a virtual machine a sleeping thread's processor
// is halted: waking it costs far more than that, often longer than the job
// it was woken for. On an idle 2-core virtual machine a millisecond took
// a best quality run of a 1024 x 1024 photograph from 132 to 94 ms.
constexpr auto SPIN_TIME = std::chrono::microseconds(1000);

// Jobs run on the caller alone after a helper was found not running (it
// kept the caller waiting longer than the caller worked, by more than
// SPIN_TIME: a helper only slow to wake is not that).
constexpr UINT ALONE_JOBS = 64;

// The slice number of a closed job: no job has that many slices.
constexpr std::uint64_t SLICE_CLOSED = 0xFFFFFFFFu;

// Tells the processor the thread is spinning, so that it saves power and
// yields to its sibling hyperthread.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <typename Ready>
void SpinUntil(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    for (UINT n = 1; !ready(); ++n) {
        SpinPause();
        if (n % 64 == 0 && std::chrono::steady_clock::now() - start > SPIN_TIME) {
            while (!ready()) sched_yield();
            return;
        }
    }
}

std::atomic<UINT> g_nSharedLimit{CVQThreads::VQ_MAX_HELPERS};

UINT HelpersWanted() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int nCpus = 1;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) nCpus = CPU_COUNT(&cpus);
    return static_cast<UINT>(std::clamp(nCpus - 1, 0, int(CVQThreads::VQ_MAX_HELPERS)));
}

}  // namespace

CVQThreads::CVQThreads(UINT nHelpers, PFNSTART pfnStart) {
    nHelpers = std::min(nHelpers, VQ_MAX_HELPERS);
    if (nHelpers == 0) return;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, STACK_BYTES);
    // Signals stay with the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (UINT i = 0; i < nHelpers; ++i) {
        if (pfnStart(&m_threads[m_nHelpers], &attr, HelperMain, this) != 0) break;
        ++m_nHelpers;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
}

CVQThreads::~CVQThreads() {
    if (m_nHelpers == 0) return;
    m_bStop.store(true);
    m_work.fetch_add(std::uint64_t{1} << 32);
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_wake.notify_all();
    for (UINT i = 0; i < m_nHelpers; ++i) pthread_join(m_threads[i], nullptr);
}

CVQThreads& CVQThreads::Shared() {
    static CVQThreads s_threads(std::min(HelpersWanted(), g_nSharedLimit.load()));
    return s_threads;
}

void CVQThreads::LimitShared(UINT nHelpers) {
    g_nSharedLimit.store(nHelpers);
}

void CVQThreads::SetHelpersAllowed(UINT nHelpers) {
    m_nAllowed.store(nHelpers);
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_wake.notify_all();
}

void* CVQThreads::HelperMain(void* pThis) {
    static_cast<CVQThreads*>(pThis)->HelperLoop();
    return nullptr;
}

void CVQThreads::HelperLoop() {
    const UINT nNumber = m_nStarted.fetch_add(1);
    std::uint32_t nSeen = 0;
    for (;;) {
        // A helper not allowed sleeps through the jobs, and wakes for stopping.
        auto fresh = [&] {
            return (m_work.load(std::memory_order_acquire) >> 32) != nSeen &&
                   (nNumber < m_nAllowed.load(std::memory_order_relaxed) || m_bStop.load());
        };
        const auto start = std::chrono::steady_clock::now();
        for (UINT n = 1; !fresh(); ++n) {
            SpinPause();
            if (n % 64 == 0 && std::chrono::steady_clock::now() - start > SPIN_TIME) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_nSleeping.fetch_add(1);
                m_wake.wait(lock, fresh);
                m_nSleeping.fetch_sub(1);
            }
        }
        if (m_bStop.load()) return;
        nSeen = static_cast<std::uint32_t>(m_work.load(std::memory_order_acquire) >> 32);
        TakeSlices(nSeen);
    }
}

void CVQThreads::TakeSlices(std::uint32_t nJob) {
    std::uint64_t work = m_work.load(std::memory_order_acquire);
    for (;;) {
        if ((work >> 32) != nJob) return;
        const UINT s = static_cast<UINT>(work);
        // The job's fields are read before the slice is claimed; the claim
        // fails if the job ended meanwhile, so a stale read is never used.
        const PFNSLICE pfnSlice = m_pfnSlice.load();
        void* pContext = m_pContext.load();
        if (s >= m_nSlices.load()) return;
        if (!m_work.compare_exchange_weak(work, work + 1)) continue;
        pfnSlice(pContext, s);
        m_nDone.fetch_add(1, std::memory_order_release);
        work = m_work.load(std::memory_order_acquire);
    }
}

void CVQThreads::RunSlices(UINT nSlices, PFNSLICE pfnSlice, void* pContext) {
    if (nSlices > 1 && m_nHelpers > 0 && m_nAllowed.load(std::memory_order_relaxed) > 0 &&
        m_nAlone.load(std::memory_order_relaxed) == 0 &&
        !m_bBusy.exchange(true, std::memory_order_acquire)) {
        // The last job is closed before its fields change: a helper that read
        // its word and then reads a field of this job must fail its claim, or
        // it would take a slice past the end of the last job as one of this
        // job's. Every store here and every read in TakeSlices is sequentially
        // consistent, so a claim that sees any new field sees the closing too.
        const std::uint32_t nClosed =
            static_cast<std::uint32_t>(m_work.load(std::memory_order_relaxed) >> 32) + 1;
        m_work.store((std::uint64_t{nClosed} << 32) | SLICE_CLOSED);
        m_pfnSlice.store(pfnSlice);
        m_pContext.store(pContext);
        m_nSlices.store(nSlices);
        m_nDone.store(0);
        const std::uint32_t nJob = nClosed + 1;
        m_work.store(std::uint64_t{nJob} << 32);
        if (m_nSleeping.load() > 0) {
            { std::lock_guard<std::mutex> lock(m_mutex); }
            m_wake.notify_all();
        }
        const auto start = std::chrono::steady_clock::now();
        TakeSlices(nJob);
        const auto done = std::chrono::steady_clock::now();
        SpinUntil([&] { return m_nDone.load(std::memory_order_acquire) == nSlices; });
        // A helper that kept the caller waiting longer than the caller worked
        // was not running: the cores are busy with other work, where waiting
        // for a helper costs more than it saves. The next jobs run here alone.
        if (std::chrono::steady_clock::now() - done > (done - start) + SPIN_TIME) {
            m_nAlone.store(ALONE_JOBS, std::memory_order_relaxed);
        }
        m_bBusy.store(false, std::memory_order_release);
        return;
    }
    if (nSlices > 1 && m_nHelpers > 0) {
        const UINT nAlone = m_nAlone.load(std::memory_order_relaxed);
        if (nAlone > 0) m_nAlone.store(nAlone - 1, std::memory_order_relaxed);
    }
    for (UINT s = 0; s < nSlices; ++s) pfnSlice(pContext, s);
}
