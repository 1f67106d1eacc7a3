#pragma once
// The "best" quality: Lloyd refinement of the designed codebook over the
// blocks of all levels, each codeword rounded to RGB565 and the error taken
// on the picture as it decodes (8-bit RGB, 5- and 6-bit fields widened by
// x * 255 / 31 and x * 255 / 63, as the 24-bit bitmap writer does). The
// "max" quality goes on from there, moving codewords to where the error is
// (enhanced LBG) for as long as that lowers the error, then stepping single
// codewords one RGB565 value where that wins more blocks than it loses.
//
// Whenever the opaque blocks of all levels take at most 255 distinct values
// (each texel rounded to its nearest RGB565 value), both give that exact
// texture, the least error there is. Level options (vq/levels.h) weigh the
// blocks of each level and keep the smallest levels exact; max then never
// leaves a level they weigh below where best leaves it.
//
// Capture the levels after the pushes and before the design (DesignCodebook,
// or DesignWithLevels with the same level options), Refine after it. Refine
// keeps the design's own result whenever its own would not be strictly
// better, and changes nothing when the levels no longer match the capture. The result is the same
// bytes on every machine, whatever the SIMD path and thread count: all distances and means are
// integers, and the search bounds only skip blocks whose nearest codeword cannot have changed.

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/largealloc.h"
#include "vq/levels.h"
#include "vq/pixelformat.h"
#include "vq/simd.h"
#include "vq/threads.h"
#include "vq/vq.h"

// Quality of a conversion: what the converter's --quality names.
enum VQQUALITY : UINT {
    VQ_QUALITY_DEFAULT = 0,  // the default design alone, bit for bit
    VQ_QUALITY_BEST = 1,     // the default design, then CVQRefiner
    VQ_QUALITY_MAX = 2,      // best, then codewords moved to where the error is
};
// The quality's name as the converter's option and the profile spell it:
// "default", "best" or "max".
const char* QualityKeyword(UINT nQuality);
// The quality a name of QualityKeyword's stands for, into *pnQuality; false
// (and *pnQuality as it was) for any other text, "Best" among them.
bool QualityOfKeyword(std::string_view strName, UINT* pnQuality);

// The refiner's per-block arrays, a few MiB each: in huge pages where the
// system has them, since they are filled at once. resize() leaves the new
// elements as they come: every such array is written in full before it is
// read, so a zero-fill would only touch the pages once more.
template <typename T>
using VQLARGEVECTOR = std::vector<T, CLargeAllocator<T>>;

struct VQREFINESTATS {
    UINT nIterations = 0;             // Lloyd passes run
    UINT nReseeds = 0;                // empty codewords given a new block
    std::uint64_t nComponents = 0;    // 3 per pixel, all levels
    std::uint64_t nErrorDesign = 0;   // squared error of the design as packed by GetCodebook565
    std::uint64_t nErrorRefined = 0;  // squared error of the refined codebook and assignment
    BOOL bKept = FALSE;               // the refined result replaced the design's
    // VQ_QUALITY_MAX only:
    std::uint64_t nErrorBest = 0;  // squared error where best stops
    UINT nRounds = 0;              // rounds of codeword moves tried
    UINT nMoves = 0;               // codewords moved in the rounds that were kept
    UINT nSweeps = 0;              // sweeps of lattice steps kept
    UINT nNudges = 0;              // codewords stepped in the sweeps that were kept
};

class CVQRefiner {
public:
    // Copies every block's colours (as the source shows them) and opacity.
    void Capture(const CVQCompressor& vq, int nFormat);
    // Refines the design in place: every block's link and components, the
    // cluster centroids (so GetCodebook565 packs the rounded codewords) and,
    // when pCodebook is given, the 1024 packed words. TRUE when the refined
    // result was kept.
    BOOL Refine(CVQCompressor& vq, WORD* pCodebook = nullptr);
    const VQREFINESTATS& GetStats() const { return m_stats; }

    // For tests and benches: every SIMD width, thread count, and the search
    // without bounds, must give the same bytes as the default path.
    void SetOptions(const VQOPTIONS& options) { m_options = options; }
    void SetUseBounds(BOOL bUse) { m_bUseBounds = bUse; }
    // VQ_QUALITY_BEST (the default) or VQ_QUALITY_MAX.
    void SetQuality(UINT nQuality) { m_nQuality = nQuality; }
    // The level options the design was made with (the default record: none).
    void SetLevelOptions(const VQLEVELOPTIONS& options) { m_levelOptions = options; }
    // For tests: at most this many judged blocks in memory at once in a
    // sweep of lattice steps (0: the default); any limit gives the same bytes.
    void SetMaxRecords(UINT nRecords) { m_nMaxRecords = nRecords; }

private:
    template <typename Fn>
    void ForEachBlock(const CVQCompressor& vq, Fn fn);
    CVQThreads& Threads() const;
    // The exact texture: each block's codeword and error, the codebook, and
    // the error in all (weighed by pWeights, when given).
    struct EXACT;
    std::unique_ptr<EXACT> FindExact(const CVQCompressor& vq, const DWORD* pWeights);
    // Every block's codeword (codewordOf(i)) and error (errorOf(i)), the
    // codebook's rows (rowOf(k), widened), into the compressor's blocks and clusters.
    template <typename CodewordOf, typename ErrorOf, typename RowOf>
    void WriteBack(CVQCompressor& vq, CodewordOf codewordOf, ErrorOf errorOf, RowOf rowOf);

    VQLARGEVECTOR<BYTE> m_ref;     // 16 bytes a block: 12 components, 4 zero
    VQLARGEVECTOR<BYTE> m_opaque;  // 1 for a block with all four pixels opaque
    std::vector<UINT> m_levelBlocks;
    VQLEVELOPTIONS m_levelOptions;
    VQREFINESTATS m_stats;
    VQOPTIONS m_options;
    BOOL m_bUseBounds = TRUE;
    UINT m_nQuality = VQ_QUALITY_BEST;
    UINT m_nMaxRecords = 0;
};

// The whole codebook design for a quality: DesignCodebook(256, 4) alone, or,
// for VQ_QUALITY_BEST and VQ_QUALITY_MAX, capture, design and refine. With
// level options the design is DesignWithLevels, and the refinement honours
// them too. pStats (optional) receives the refiner's figures.
void DesignForQuality(CVQCompressor& vq, UINT nQuality, int nFormat,
                      VQREFINESTATS* pStats = nullptr);
void DesignForQuality(CVQCompressor& vq, UINT nQuality, int nFormat, const VQLEVELOPTIONS& levels,
                      VQREFINESTATS* pStats = nullptr);
