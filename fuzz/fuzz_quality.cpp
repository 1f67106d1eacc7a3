// Fuzz target: the quality levels. The input is a small picture: a first
// byte with its format, whether it has its mip chain, and how it is run the
// second time; a second byte with its sides (2 to 64 each); then its pixels,
// the bytes taken again from the start when the input runs short. The
// picture is designed at default, best and max quality as Compress and
// Mipmap Compress do, and each result is decoded over every level and
// measured against the levels the chain was made of:
// - max never loses to best, nor best to default, in that error, which is
//   the one the refinement minimises and reports;
// - a block that is not fully opaque is on codeword 0, and no other block;
// - one quality run again another way (another SIMD width, no search
//   bounds, no helper threads, the lattice steps in small batches) gives
//   the same bytes.
// A broken rule aborts with its name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/reduce.h"
#include "vq/pixelformat.h"
#include "vq/refine.h"
#include "vq/threads.h"

namespace {

void Require(bool bHolds, const char* pszRule) {
    if (bHolds) return;
    std::fprintf(stderr, "broken: %s\n", pszRule);
    std::abort();
}

struct LEVEL {
    UINT nWidth;
    UINT nHeight;
    std::vector<BYTE> bits;
};

struct RESULT {
    std::vector<std::vector<BYTE>> maps;
    std::vector<WORD> codebook = std::vector<WORD>(1024);
    VQREFINESTATS stats;
};

// The second run's way.
struct WAY {
    UINT nSimd;
    BOOL bBounds;
    bool bNoHelpers;
    UINT nMaxRecords;
};
constexpr WAY WAYS[8] = {
    {VQ_SIMD_AUTO, TRUE, false, 0},   {VQ_SIMD_SSE2, TRUE, false, 0},
    {VQ_SIMD_AVX2, TRUE, false, 0},   {VQ_SIMD_AUTO, FALSE, false, 0},
    {VQ_SIMD_AUTO, TRUE, true, 0},    {VQ_SIMD_AUTO, TRUE, false, 64},
    {VQ_SIMD_SCALAR, FALSE, true, 0}, {VQ_SIMD_AVX512, TRUE, false, 16},
};

template <int FORMAT>
std::uint64_t LevelError(const LEVEL& level, const std::vector<BYTE>& map, const WORD* pCodebook) {
    std::uint64_t nError = 0;
    for (UINT y = 0; y < level.nHeight; ++y) {
        for (UINT x = 0; x < level.nWidth; ++x) {
            const UINT k = map[size_t(y / 2) * (level.nWidth / 2) + x / 2];
            const RGB8 texel = Rgb565ToRgb8(pCodebook[4 * k + 2 * (y % 2) + x % 2]);
            nError += SquaredDifference(
                texel, PixelRgb8<FORMAT>(level.bits.data(), size_t(y) * level.nWidth + x));
        }
    }
    return nError;
}

// Squared error of the decoded texture over every level, as the refinement counts it.
std::uint64_t ChainError(int nFormat, const std::vector<LEVEL>& levels, const RESULT& result) {
    std::uint64_t nError = 0;
    for (size_t l = 0; l < levels.size(); ++l) {
        const WORD* pCodebook = result.codebook.data();
        nError += nFormat == PF_RGB888 ? LevelError<PF_RGB888>(levels[l], result.maps[l], pCodebook)
                  : nFormat == PF_RGB565
                      ? LevelError<PF_RGB565>(levels[l], result.maps[l], pCodebook)
                      : LevelError<PF_RGB1555>(levels[l], result.maps[l], pCodebook);
    }
    return nError;
}

RESULT Design(int nFormat, const std::vector<LEVEL>& levels, UINT nQuality, const WAY* pWay,
              std::vector<DWORD>* pOpacity) {
    CVQThreads noHelpers(0);
    VQOPTIONS options;
    if (pWay) {
        options.nSimd = pWay->nSimd;
        if (pWay->bNoHelpers) options.pThreads = &noHelpers;
    }
    CVQCompressor vq;
    vq.SetOptions(options);
    PushLevels(vq, nFormat, levels[0].nWidth, levels[0].nHeight, levels[0].bits.data(),
               static_cast<int>(levels.size()));
    Require(vq.GetLevelCount() == levels.size(), "every level is pushed");
    if (pOpacity) {
        pOpacity->clear();
        for (UINT l = 0; l < vq.GetLevelCount(); ++l) {
            const CBlockSet* pSet = vq.GetLevel(l);
            for (UINT i = 0; i < pSet->m_nBlocks; ++i) pOpacity->push_back(pSet->m_pBlocks[i].link);
        }
    }
    RESULT result;
    if (!pWay) {
        DesignForQuality(vq, nQuality, nFormat, &result.stats);
    } else if (nQuality == VQ_QUALITY_DEFAULT) {
        vq.DesignCodebook(VQ_CODEWORDS, 4);
    } else {
        CVQRefiner refiner;
        refiner.SetOptions(options);
        refiner.SetQuality(nQuality);
        refiner.SetUseBounds(pWay->bBounds);
        refiner.SetMaxRecords(pWay->nMaxRecords);
        refiner.Capture(vq, nFormat);
        vq.DesignCodebook(VQ_CODEWORDS, 4);
        refiner.Refine(vq);
        result.stats = refiner.GetStats();
    }
    for (UINT l = 0; l < vq.GetLevelCount(); ++l) {
        result.maps.emplace_back(vq.GetLevel(l)->m_nBlocks);
        vq.GetIndexMap(l, result.maps.back().data());
    }
    vq.GetCodebook565(result.codebook.data());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize < 2) return 0;
    static const int FORMATS[4] = {PF_RGB565, PF_RGB1555, PF_RGB888, PF_RGB888};
    const int nFormat = FORMATS[pData[0] & 3];
    const bool bMip = (pData[0] >> 2) & 1;
    const WAY& way = WAYS[(pData[0] >> 3) & 7];
    const UINT nAgain = (pData[0] >> 6) % 3;  // the quality run a second time
    const UINT nWidth = 2u << std::min(pData[1] & 7, 5);
    const UINT nHeight = 2u << std::min((pData[1] >> 4) & 7, 5);
    const std::uint8_t* pPixels = pData + 2;
    const size_t nPixelBytes = nSize - 2;

    // The chain, made as Mipmap Compress makes it, kept to measure against.
    const size_t nBytesPerPixel = nFormat == PF_RGB888 ? 4 : 2;
    std::vector<LEVEL> levels(1);
    levels[0] = {nWidth, nHeight, std::vector<BYTE>(size_t(nWidth) * nHeight * nBytesPerPixel)};
    for (size_t i = 0; i < levels[0].bits.size(); ++i) {
        levels[0].bits[i] = nPixelBytes ? pPixels[i % nPixelBytes] : 0;
    }
    const int nLevels = bMip ? ChainLevels(nWidth, nHeight) : 1;
    for (int l = 1; l < nLevels; ++l) {
        const LEVEL& above = levels.back();
        LEVEL next;
        next.bits.resize(above.bits.size());
        ReduceLevelTo(above.bits.data(), next.bits.data(), above.nWidth, above.nHeight, nFormat,
                      &next.nWidth, &next.nHeight);
        next.bits.resize(size_t(next.nWidth) * next.nHeight * nBytesPerPixel);
        levels.push_back(std::move(next));
    }

    std::vector<DWORD> opacity;
    RESULT results[3];
    std::uint64_t errors[3];
    for (UINT q = VQ_QUALITY_DEFAULT; q <= VQ_QUALITY_MAX; ++q) {
        results[q] = Design(nFormat, levels, q, nullptr, &opacity);
        errors[q] = ChainError(nFormat, levels, results[q]);
        size_t i = 0;
        for (const std::vector<BYTE>& map : results[q].maps) {
            for (BYTE k : map) {
                Require((opacity[i++] < 4) == (k == 0),
                        "codeword 0 holds exactly the blocks that are not fully opaque");
            }
        }
    }
    const VQREFINESTATS& best = results[VQ_QUALITY_BEST].stats;
    const VQREFINESTATS& max = results[VQ_QUALITY_MAX].stats;
    Require(best.nErrorDesign == errors[VQ_QUALITY_DEFAULT], "the design's error is as reported");
    Require(errors[VQ_QUALITY_BEST] == (best.bKept ? best.nErrorRefined : best.nErrorDesign),
            "best's error is as reported");
    Require(errors[VQ_QUALITY_MAX] == (max.bKept ? max.nErrorRefined : max.nErrorDesign),
            "max's error is as reported");
    Require(!best.bKept || best.nErrorRefined < best.nErrorDesign, "best is kept only when better");
    Require(max.nErrorBest == best.nErrorRefined, "max starts where best ends");
    Require(errors[VQ_QUALITY_BEST] <= errors[VQ_QUALITY_DEFAULT], "best >= default");
    Require(errors[VQ_QUALITY_MAX] <= errors[VQ_QUALITY_BEST], "max >= best");

    const RESULT again = Design(nFormat, levels, nAgain, &way, nullptr);
    Require(again.maps == results[nAgain].maps && again.codebook == results[nAgain].codebook,
            "the same bytes every way the quality runs");
    return 0;
}
