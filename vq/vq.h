#pragma once
// The VQ engine: pictures cut into 2x2 blocks of twelve 8-bit components,
// a level stack of up to 17 cut pictures, the codebook design over the
// blocks of all levels, and the RGB565 packing of the 256 codewords.
//
// Callers keep to the limits: every level's sides even and at least 2, at
// most 17 levels, one pixel format per compressor. A push past 17 levels
// or with bad sides is refused (-1) and changes nothing.

#include <cstdint>

#include "platform/core/afx.h"

class CVQThreads;
struct VQLEVELOPTIONS;

// One 2x2 block. Slot = 2 x (row mod 2) + (column mod 2), rows in buffer
// order. The link word is the opacity count (0..4) until the design, and
// the block's codeword index after it. (The design keeps its member lists
// as ranges of a working copy of the blocks, so it never links blocks.)
struct VQBLOCK {
    BYTE r[4];
    BYTE g[4];
    BYTE b[4];
    DWORD link;
};
static_assert(sizeof(VQBLOCK) == 16, "a block is 12 components and one word");

class CBlockSet {
public:
    CBlockSet() = default;
    ~CBlockSet() { ReleaseBlocks(); }
    CBlockSet(const CBlockSet&) = delete;
    CBlockSet& operator=(const CBlockSet&) = delete;

    // Each cuts into pInto when given (room for the blocks, which the set
    // then uses without owning), else into memory of its own.
    CBlockSet* Cut565(UINT nWidth, UINT nHeight, const WORD* pPixels, VQBLOCK* pInto = nullptr);
    CBlockSet* Cut1555(UINT nWidth, UINT nHeight, const WORD* pPixels, VQBLOCK* pInto = nullptr);
    CBlockSet* Cut888(UINT nWidth, UINT nHeight, const DWORD* pPixels, VQBLOCK* pInto = nullptr);
    void ReleaseBlocks();
    // (height / 2) x (width / 2) bytes, one per block in block order: the low byte of its link.
    void CopyIndices(BYTE* pBuffer) const;

    UINT m_nWidth = 0;
    UINT m_nHeight = 0;
    UINT m_nBlocks = 0;
    VQBLOCK* m_pBlocks = nullptr;
    bool m_bOwned = true;  // m_pBlocks is the set's own to release
};

// One cluster: its codeword and its members' count and distortion. Its
// members are the blocks whose link word is its index; the design keeps no
// list of them beyond its own working copy.
struct VQCLUSTER {
    double distortion;
    DWORD count;
    BYTE centroid[12];
};

constexpr UINT VQ_MAX_LEVELS = 17;

// Choices for tests and benches; every choice gives the same bytes.
struct VQOPTIONS {
    UINT nSimd = 0;  // VQSIMD: widest SIMD the kernels may use (0: the widest the CPU has)
    // Every design refinement step decided from exactly formed totals, and
    // every worst cluster chosen from exact distortions, as if the quick
    // ones were always too close to call.
    BOOL bExactTotals = FALSE;
    CVQThreads* pThreads = nullptr;  // the threads passes may use (null: the shared helpers)
};
constexpr UINT VQ_CODEWORDS = 256;

class CVQCompressor {
public:
    CVQCompressor();
    ~CVQCompressor() { ClearLevels(); }
    CVQCompressor(const CVQCompressor&) = delete;
    CVQCompressor& operator=(const CVQCompressor&) = delete;

    // Each returns the number of the new level, or -1 when refused.
    int AddLevel565(UINT nWidth, UINT nHeight, const WORD* pPixels);
    int AddLevel1555(UINT nWidth, UINT nHeight, const WORD* pPixels);
    int AddLevel888(UINT nWidth, UINT nHeight, const DWORD* pPixels);
    void ClearLevels();
    // Room, before the first push, for nBlocks blocks of the levels to come,
    // in one piece: the levels that fit are cut into it in turn, and when
    // they all do the design uses it as one of its two working copies
    // instead of fresh memory (the blocks are rewritten at its end anyway).
    // Optional; the results are the same bytes.
    void ReserveBlocks(UINT nBlocks);
    void GetIndexMap(UINT nLevel, BYTE* pBuffer) const;

    // Groups the blocks of all levels into 256 clusters; afterwards every
    // block holds its codeword index and centroid. nCodewords is there for
    // the callers to say the count they expect, VQ_CODEWORDS: the procedure
    // is built for that number (it pairs cluster j with j + 128 and keeps
    // cluster 128 empty) and makes 256 whatever it says.
    void DesignCodebook(UINT nCodewords, UINT nThreshold);
    // Packs the 256 centroids as RGB565, four texels per entry, by truncation.
    void GetCodebook565(WORD* pCodebook) const;

    void SetOptions(const VQOPTIONS& options) { m_options = options; }
    const VQOPTIONS& GetOptions() const { return m_options; }
    // The threads its passes use; the work around the design (cutting the
    // levels, the refinement) takes the same, so a caller that gives a
    // compressor threads of its own keeps every pass on them.
    CVQThreads& Threads() const;
    // How many times each level's blocks count in the next DesignCodebook,
    // as if each block were pushed that many times (null, or every level 1:
    // once each, the design as it is defined). A level of weight 0 is left
    // out: its blocks keep their components and opacity counts.
    void SetLevelWeights(const DWORD* pWeights);

    UINT GetLevelCount() const { return m_nLevelCount; }
    const CBlockSet* GetLevel(UINT nLevel) const {
        return nLevel < m_nLevelCount ? m_levels[nLevel] : nullptr;
    }
    const VQCLUSTER& GetCluster(UINT k) const { return m_clusters[k]; }

private:
    // The best-quality refinement reads the levels and rewrites the design's result.
    friend class CVQRefiner;
    // So does the design with level options, around DesignCodebook.
    friend void DesignWithLevels(CVQCompressor& vq, const VQLEVELOPTIONS& options, int nFormat);

    template <typename Cut>
    int AddLevel(UINT nWidth, UINT nHeight, Cut cut);

    struct VQWORK;  // the design's working copy of the blocks, alive during DesignCodebook
    struct VQSIDE;  // a cluster and its place in the working copies, as a split sees it

    void PartitionByOpacity(UINT nThreshold);
    void InitOpaqueCluster();
    UINT FindWorstCluster(UINT n);
    void SeedCentroid(const VQSIDE& src, VQSIDE& dst, int nMode) const;
    void SplitCluster(UINT a, UINT b);
    void SplitSides(VQSIDE& a, VQSIDE& b);
    VQSIDE TakeSide(UINT k) const;
    void PutSide(UINT k, const VQSIDE& side);

    UINT m_nLevelCount;
    CBlockSet* m_levels[VQ_MAX_LEVELS];
    VQCLUSTER m_clusters[VQ_CODEWORDS];
    VQWORK* m_pWork = nullptr;
    VQOPTIONS m_options;
    bool m_bWeighted = false;  // m_weights hold other weights than one for every level
    DWORD m_weights[VQ_MAX_LEVELS] = {};
    VQBLOCK* m_pArena = nullptr;  // ReserveBlocks' room
    UINT m_nArenaBlocks = 0;
    UINT m_nArenaUsed = 0;
};

// Euclidean distance over the 12 components of a centroid and a block.
double BlockDistance(const BYTE* pCentroid, const VQBLOCK& block);
