// The engine's helper threads: every slice runs exactly once whether the
// helpers started, started only in part or not at all, while another caller
// holds them, and from within a slice.
#include "vq/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_nStarts{0};

// Starts the first thread asked for, then fails as a process limit would.
int StartOnlyOnce(pthread_t* pThread, const pthread_attr_t* pAttr, void* (*pfn)(void*),
                  void* pArg) {
    if (g_nStarts++ > 0) return EAGAIN;
    return pthread_create(pThread, pAttr, pfn, pArg);
}

int NeverStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

// Runs nSlices slices nRuns times and checks each ran once per run.
void ExpectEverySliceOnce(CVQThreads& threads, UINT nSlices, UINT nRuns) {
    std::vector<std::atomic<UINT>> ran(nSlices);
    for (UINT r = 0; r < nRuns; ++r) {
        threads.Run(nSlices, [&](UINT s) { ran[s]++; });
    }
    for (UINT s = 0; s < nSlices; ++s) ASSERT_EQ(nRuns, ran[s].load()) << "slice " << s;
}

TEST(Threads, EverySliceRunsOnceHoweverManyHelpersStarted) {
    g_nStarts = 0;
    struct CASE {
        const char* name;
        UINT nHelpers;
        CVQThreads::PFNSTART pfnStart;
        UINT nStarted;
    } cases[] = {
        {"all started", 2, pthread_create, 2},
        {"the second start fails", 3, StartOnlyOnce, 1},
        {"no start succeeds", 3, NeverStart, 0},
        {"none asked for", 0, pthread_create, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CVQThreads threads(c.nHelpers, c.pfnStart);
        EXPECT_EQ(c.nStarted, threads.GetHelperCount());
        for (UINT nSlices : {0u, 1u, 2u, 7u, 64u}) ExpectEverySliceOnce(threads, nSlices, 200);
    }
}

// A job that follows a shorter one must not lend a helper still finishing
// the shorter one a slice number past the end of it.
TEST(Threads, JobsOfOtherLengthsNeverShareASlice) {
    CVQThreads threads(3);
    std::vector<std::atomic<UINT>> ran(64);
    const UINT lengths[] = {2, 64, 3, 40, 2, 17};
    for (UINT r = 0; r < 20000; ++r) {
        const UINT nSlices = lengths[r % 6];
        threads.Run(nSlices, [&](UINT s) { ran[s]++; });
        for (UINT s = 0; s < nSlices; ++s) {
            ASSERT_EQ(1u, ran[s].exchange(0)) << "job " << r << ", slice " << s;
        }
    }
}

TEST(Threads, CallersAtOnceEachGetTheirSlicesRun) {
    CVQThreads threads(2);
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] { ExpectEverySliceOnce(threads, 16, 300); });
    }
    for (std::thread& caller : callers) caller.join();
}

TEST(Threads, ASliceMayRunAJobOfItsOwn) {
    CVQThreads threads(2);
    std::vector<std::atomic<UINT>> ran(64);
    for (int r = 0; r < 50; ++r) {
        threads.Run(8, [&](UINT s) { threads.Run(8, [&](UINT t) { ran[8 * s + t]++; }); });
    }
    for (UINT i = 0; i < 64; ++i) ASSERT_EQ(50u, ran[i].load()) << i;
}

}  // namespace

TEST(Threads, OnlyTheHelpersAllowedTakeSlices) {
    CVQThreads threads(3);
    ASSERT_EQ(3u, threads.GetHelperCount());
    // Each slice waits a little, so every thread that may take one does.
    for (UINT nAllowed : {0u, 1u, 3u, 0u}) {
        SCOPED_TRACE(nAllowed);
        threads.SetHelpersAllowed(nAllowed);
        std::mutex lock;
        std::vector<std::thread::id> seen;
        for (int nRun = 0; nRun < 20; ++nRun) {
            threads.Run(16, [&](UINT) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard<std::mutex> guard(lock);
                if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end())
                    seen.push_back(std::this_thread::get_id());
            });
        }
        EXPECT_LE(seen.size(), nAllowed + 1) << "the caller and the helpers allowed";
        ExpectEverySliceOnce(threads, 64, 50);
    }
}
