// The codebook design per quality on 1024 x 1024 pictures with their mip
// chain: time of the design (pushes included), blocks per second and the
// PSNR of level 0 as it decodes; each quality also on the calling thread
// alone, which shows what the helper threads buy. Pictures: every *.bmp (24-bit) in the folder
// PELMOR_BENCH_PICTURES (scripts/bench-quality.sh makes them from a package
// of photographs), else one photo-like picture made here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "vq/refine.h"

namespace {

struct BENCHPICTURE {
    std::string name;
    PICTURE picture;
};

const std::vector<BENCHPICTURE>& Pictures() {
    static const std::vector<BENCHPICTURE> pictures = [] {
        std::vector<BENCHPICTURE> list;
        if (const char* pDir = std::getenv("PELMOR_BENCH_PICTURES")) {
            std::vector<std::filesystem::path> paths;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(pDir, ec)) {
                if (entry.path().extension() == ".bmp") paths.push_back(entry.path());
            }
            std::sort(paths.begin(), paths.end());
            for (const auto& path : paths) {
                BENCHPICTURE item;
                item.name = path.stem().string();
                if (LoadBmp24(path.string(), item.picture)) list.push_back(std::move(item));
            }
        }
        if (list.empty()) list.push_back({"synthetic", MakePhotoLike(1024, 1024, 7)});
        return list;
    }();
    return pictures;
}

// The calling thread alone: a pool whose helpers never start.
CVQThreads& OneThread() {
    static CVQThreads s_none(0);
    return s_none;
}

// The caller and three helpers, whatever the machine.
CVQThreads& FourThreads() {
    static CVQThreads s_three(3);
    return s_three;
}

// Each quality at each SIMD width (the kernels of that width, or the
// widest below it that this CPU runs), on one thread and on four: the time
// of the design (pushes included).
void BM_Width(benchmark::State& state, size_t nPicture, UINT nQuality, UINT nSimd, bool bFour) {
    const PICTURE& picture = Pictures()[nPicture].picture;
    VQOPTIONS options;
    options.nSimd = nSimd;
    options.pThreads = bFour ? &FourThreads() : &OneThread();
    for (auto _ : state) {
        CVQCompressor vq;
        vq.SetOptions(options);
        PushChain(vq, picture, true);
        CVQRefiner refiner;
        refiner.SetOptions(options);
        refiner.SetQuality(nQuality);
        if (nQuality != VQ_QUALITY_DEFAULT) refiner.Capture(vq, PF_RGB888);
        vq.DesignCodebook(VQ_CODEWORDS, 4);
        if (nQuality != VQ_QUALITY_DEFAULT) refiner.Refine(vq);
    }
    state.counters["simd"] = VqSimdLevel(nSimd);
}

void BM_Design(benchmark::State& state, size_t nPicture, UINT nQuality, bool bOneThread) {
    const PICTURE& picture = Pictures()[nPicture].picture;
    double psnr = 0.0;
    std::uint64_t nBlocks = 0;
    VQREFINESTATS stats;
    for (auto _ : state) {
        CVQCompressor vq;
        VQOPTIONS options;
        if (bOneThread) options.pThreads = &OneThread();
        vq.SetOptions(options);
        PushChain(vq, picture, true);
        if (nQuality == VQ_QUALITY_DEFAULT) {
            vq.DesignCodebook(VQ_CODEWORDS, 4);
        } else {
            CVQRefiner refiner;
            refiner.SetOptions(options);
            refiner.SetQuality(nQuality);
            refiner.Capture(vq, PF_RGB888);
            vq.DesignCodebook(VQ_CODEWORDS, 4);
            refiner.Refine(vq);
            stats = refiner.GetStats();
        }
        state.PauseTiming();
        psnr = Level0Psnr(vq, picture);
        nBlocks = 0;
        for (UINT l = 0; l < vq.GetLevelCount(); ++l) nBlocks += vq.GetLevel(l)->m_nBlocks;
        state.ResumeTiming();
    }
    state.counters["psnr_dB"] = psnr;
    state.counters["blocks_per_s"] = benchmark::Counter(
        static_cast<double>(nBlocks), benchmark::Counter::kIsIterationInvariantRate);
    if (nQuality != VQ_QUALITY_DEFAULT) {
        state.counters["passes"] = stats.nIterations;
        state.counters["kept"] = stats.bKept;
    }
    if (nQuality == VQ_QUALITY_MAX) {
        state.counters["moves"] = stats.nMoves;
        state.counters["nudges"] = stats.nNudges;
    }
}

// The refinement alone: pushes, capture and design are left out of the time.
void BM_RefineOnly(benchmark::State& state, size_t nPicture) {
    const PICTURE& picture = Pictures()[nPicture].picture;
    VQREFINESTATS stats;
    double cpuMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        CVQCompressor vq;
        PushChain(vq, picture, true);
        CVQRefiner refiner;
        refiner.Capture(vq, PF_RGB888);
        vq.DesignCodebook(VQ_CODEWORDS, 4);
        state.ResumeTiming();
        const std::clock_t start = std::clock();
        refiner.Refine(vq);
        cpuMs += 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
        stats = refiner.GetStats();
    }
    // Processor time of every thread: the work, whatever else runs beside it.
    state.counters["cpu_ms"] = cpuMs / double(state.iterations());
    state.counters["passes"] = stats.nIterations;
    state.counters["psnr_gain_dB"] = PsnrOfSquaredError(stats.nErrorRefined, stats.nComponents) -
                                     PsnrOfSquaredError(stats.nErrorDesign, stats.nComponents);
}

const bool g_bRegistered = [] {
    for (size_t i = 0; i < Pictures().size(); ++i) {
        const std::string& name = Pictures()[i].name;
        for (bool bOneThread : {false, true}) {
            const std::string suffix = bOneThread ? "/one_thread" : "";
            benchmark::RegisterBenchmark(("Design/default/" + name + suffix).c_str(), BM_Design, i,
                                         UINT(VQ_QUALITY_DEFAULT), bOneThread)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Design/best/" + name + suffix).c_str(), BM_Design, i,
                                         UINT(VQ_QUALITY_BEST), bOneThread)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Design/max/" + name + suffix).c_str(), BM_Design, i,
                                         UINT(VQ_QUALITY_MAX), bOneThread)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("Refine/" + name).c_str(), BM_RefineOnly, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        const char* qualities[] = {"default", "best", "max"};
        const char* widths[] = {"", "plain", "sse2", "avx2", "avx512"};
        for (UINT nQuality : {0u, 1u, 2u}) {
            for (UINT nSimd = VQ_SIMD_SCALAR; nSimd <= VQ_SIMD_AVX512; ++nSimd) {
                for (bool bFour : {false, true}) {
                    const std::string label = std::string("Width/") + qualities[nQuality] + "/" +
                                              name + "/" + widths[nSimd] +
                                              (bFour ? "/four_threads" : "/one_thread");
                    benchmark::RegisterBenchmark(label.c_str(), BM_Width, i, nQuality, nSimd, bFour)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
    }
    return true;
}();

}  // namespace
