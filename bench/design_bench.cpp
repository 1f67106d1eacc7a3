// The VQ engine on procedural photo-like pictures: the codebook design
// alone (one level or the whole mip chain, RGB565 and 24-bit), cutting and
// reduction, and the whole Mipmap Compress of a 24-bit picture through the
// document's new-texture start-up, with its peak memory.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "compress/reduce.h"
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/heap.h"
#include "support/pictures.h"
#include "vq/threads.h"
#include "vq/vq.h"

namespace {

const std::vector<uint32_t>& Photo(UINT nSide) {
    static std::map<UINT, std::vector<uint32_t>> s_photos;
    auto it = s_photos.find(nSide);
    if (it == s_photos.end()) it = s_photos.emplace(nSide, MakePhoto(nSide, nSide, 1996)).first;
    return it->second;
}

// Pushes the picture (and its mip chain) in the given format, as the driver does.
void PushPicture(CVQCompressor& compressor, UINT nSide, int nFormat, bool bChain) {
    const std::vector<uint32_t>& photo = Photo(nSide);
    const std::vector<uint16_t> p565 =
        nFormat == PF_RGB565 ? To565(photo) : std::vector<uint16_t>();
    PushLevels(compressor, nFormat, nSide, nSide,
               nFormat == PF_RGB565 ? static_cast<const void*>(p565.data()) : photo.data(),
               bChain ? ChainLevels(nSide, nSide) : 1);
}

UINT BlockCount(const CVQCompressor& compressor) {
    UINT n = 0;
    for (UINT l = 0; l < compressor.GetLevelCount(); ++l) n += compressor.GetLevel(l)->m_nBlocks;
    return n;
}

// PSNR of the decoded level 0 against the picture, over 8-bit components.
double Psnr(const CVQCompressor& compressor, UINT nSide) {
    const std::vector<uint32_t>& photo = Photo(nSide);
    const CBlockSet* pSet = compressor.GetLevel(0);
    uint64_t nError = 0;
    for (UINT y = 0; y < nSide; ++y) {
        for (UINT x = 0; x < nSide; ++x) {
            const VQBLOCK& block = pSet->m_pBlocks[(y / 2) * (nSide / 2) + x / 2];
            const UINT slot = 2 * (y % 2) + x % 2;
            const uint32_t p = photo[static_cast<size_t>(y) * nSide + x];
            nError += SquaredDifference({BYTE(p >> 16), BYTE(p >> 8), BYTE(p)},
                                        {block.r[slot], block.g[slot], block.b[slot]});
        }
    }
    return PsnrOfSquaredError(nError, 3 * uint64_t(nSide) * nSide);
}

// Processor time of the whole process, helper threads included.
double ProcessSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The calling thread alone: a pool whose helpers never start.
CVQThreads& OneThread() {
    static CVQThreads s_none(0);
    return s_none;
}

// Args: side, format (PF_RGB565 or PF_RGB888), whole mip chain (0 or 1),
// threads (0: the shared helpers, 1: the calling thread alone). The time is
// the wall clock of the design; cpu_ms counts every thread's processor time,
// which on a machine shared with other work shows the work itself.
void BM_DesignCodebook(benchmark::State& state) {
    const UINT nSide = static_cast<UINT>(state.range(0));
    const int nFormat = static_cast<int>(state.range(1));
    const bool bChain = state.range(2) != 0;
    VQOPTIONS options;
    if (state.range(3) == 1) options.pThreads = &OneThread();
    UINT nBlocks = 0;
    double psnr = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        CVQCompressor compressor;
        compressor.SetOptions(options);
        PushPicture(compressor, nSide, nFormat, bChain);
        nBlocks = BlockCount(compressor);
        state.ResumeTiming();
        const double start = ProcessSeconds();
        compressor.DesignCodebook(256, 4);
        cpuSeconds += ProcessSeconds() - start;
        state.PauseTiming();
        psnr = Psnr(compressor, nSide);
        state.ResumeTiming();
    }
    state.counters["blocks"] = nBlocks;
    state.counters["blocks/s"] =
        benchmark::Counter(nBlocks, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR"] = psnr;
    state.counters["cpu_ms"] = 1000.0 * cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DesignCodebook)
    ->ArgNames({"side", "fmt", "chain", "one_thread"})
    ->Args({256, PF_RGB565, 0, 0})
    ->Args({256, PF_RGB888, 0, 0})
    ->Args({1024, PF_RGB565, 0, 0})
    ->Args({1024, PF_RGB888, 0, 0})
    ->Args({1024, PF_RGB565, 1, 0})
    ->Args({1024, PF_RGB888, 1, 0})
    ->Args({1024, PF_RGB888, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Cutting and reduction alone: copy of the source, every push and reduction.
void BM_CutAndReduce(benchmark::State& state) {
    const UINT nSide = static_cast<UINT>(state.range(0));
    const int nFormat = static_cast<int>(state.range(1));
    Photo(nSide);
    for (auto _ : state) {
        CVQCompressor compressor;
        PushPicture(compressor, nSide, nFormat, true);
        benchmark::DoNotOptimize(compressor.GetLevel(0)->m_pBlocks);
    }
}
BENCHMARK(BM_CutAndReduce)
    ->ArgNames({"side", "fmt"})
    ->Args({1024, PF_RGB565})
    ->Args({1024, PF_RGB888})
    ->Unit(benchmark::kMillisecond);

// A 24-bit bitmap document as the reader makes it.
struct CSourceBitmap {
    explicit CSourceBitmap(UINT nSide) {
        const std::vector<uint32_t>& photo = Photo(nSide);
        m_doc.m_nDocKind = DOC_BITMAP;
        m_doc.m_nPixelFormat = PF_RGB888;
        m_doc.m_dib.bmiHeader.biWidth = static_cast<LONG>(nSide);
        m_doc.m_dib.bmiHeader.biHeight = static_cast<LONG>(nSide);
        m_doc.m_dib.bmiHeader.biBitCount = 32;
        m_doc.m_pBits =
            static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, photo.size() * 4));
        std::memcpy(m_doc.m_pBits, photo.data(), photo.size() * 4);
        m_doc.SetPathName("photo.bmp", FALSE);
    }
    CPelmorDoc m_doc;
};

// The whole Mipmap Compress: copy, cut, reduce, design, index map, pack, decode.
void BM_MipmapCompress24(benchmark::State& state) {
    const UINT nSide = static_cast<UINT>(state.range(0));
    CSourceBitmap source(nSide);
    CCompressHandOff handOff(&source.m_doc, TRUE);
    UINT nBlocks = 0;
    for (auto _ : state) {
        CPelmorDoc texture;
        if (!texture.OnNewDocument()) state.SkipWithError("compress failed");
        nBlocks = BlockCount(texture.m_compressor);
    }
    state.counters["blocks/s"] =
        benchmark::Counter(nBlocks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MipmapCompress24)->Arg(1024)->Unit(benchmark::kMillisecond);

long ProcStatusKb(const char* pszField) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(pszField);
    while (std::getline(status, line)) {
        if (line.compare(0, n, pszField) == 0) return std::stol(line.substr(n + 1));
    }
    return -1;
}

// Peak resident memory of one Mipmap Compress above what the process held
// before it. Large blocks are mapped and unmapped afresh, so the resident
// size follows what the compress really holds.
void BM_MipmapCompress24PeakMemory(benchmark::State& state) {
    const UINT nSide = static_cast<UINT>(state.range(0));
    CSourceBitmap source(nSide);
    CCompressHandOff handOff(&source.m_doc, TRUE);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    malloc_trim(0);
    double peakMb = 0.0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak at the current size
        const long nBase = ProcStatusKb("VmRSS:");
        {
            CPelmorDoc texture;
            texture.OnNewDocument();
            benchmark::DoNotOptimize(texture.GetBits());
            const long nPeak = ProcStatusKb("VmHWM:");
            peakMb = (nPeak - nBase) / 1024.0;
        }
    }
    state.counters["peak_MB"] = peakMb;
}
BENCHMARK(BM_MipmapCompress24PeakMemory)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
