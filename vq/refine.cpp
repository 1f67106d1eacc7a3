// CVQRefiner: the copy of the blocks the error is measured against (the
// colours the source shows), the runs of the Lloyd core (best) and of max's
// two stages, and the result written back into the compressor. The
// contract is refine.h's.
#include "vq/refine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vq/lloyd.h"

using namespace vqrefine;

namespace {

// Component sums of a codeword's members stay within 32 bits.
constexpr size_t MAX_BLOCKS = 0xFFFFFFFFu / 255;
constexpr UINT OPAQUE_COUNT = 4;  // opacity count of a block whose four pixels are opaque

// The colour a cut component stands for in the source picture of nFormat.
BYTE SourceValue(BYTE c, UINT j, int nFormat) {
    switch (nFormat) {
        case PF_RGB565:
            return FieldMax(j) == 63 ? WidenField(c >> 2, 63) : WidenField(c >> 3, 31);
        case PF_RGB1555:
            return WidenField(c >> 3, 31);
        default:
            return c;
    }
}

}  // namespace

void CVQRefiner::Capture(const CVQCompressor& vq, int nFormat) {
    m_levelBlocks.clear();
    size_t nBlocks = 0;
    for (UINT l = 0; l < vq.m_nLevelCount; ++l) {
        m_levelBlocks.push_back(vq.m_levels[l]->m_nBlocks);
        nBlocks += vq.m_levels[l]->m_nBlocks;
    }
    m_ref.resize(16 * nBlocks);
    m_opaque.resize(nBlocks);
    if (nBlocks > MAX_BLOCKS) return;  // too many to refine: Refine keeps the design
    ForEachBlock(vq, [&](const VQBLOCK& block, size_t i) {
        BYTE* pRef = &m_ref[16 * i];
        for (UINT t = 0; t < 4; ++t) {
            pRef[t] = SourceValue(block.r[t], t, nFormat);
            pRef[4 + t] = SourceValue(block.g[t], 4 + t, nFormat);
            pRef[8 + t] = SourceValue(block.b[t], 8 + t, nFormat);
            pRef[12 + t] = 0;
        }
        m_opaque[i] = block.link >= OPAQUE_COUNT ? 1 : 0;
    });
}

// Calls fn(block, i) for every block of every level (the levels' blocks are
// the compressor's to change even when it is not), i numbering them over all
// levels, level 0 first, in slices on the helper threads.
template <typename Fn>
void CVQRefiner::ForEachBlock(const CVQCompressor& vq, Fn fn) {
    UINT starts[VQ_MAX_LEVELS + 1] = {};
    for (UINT l = 0; l < vq.m_nLevelCount; ++l)
        starts[l + 1] = starts[l] + vq.m_levels[l]->m_nBlocks;
    ParallelFor(Threads(), starts[vq.m_nLevelCount], SLICE_BLOCKS, [&](UINT, UINT begin, UINT end) {
        UINT l = 0;
        while (starts[l + 1] <= begin) ++l;
        for (UINT i = begin; i < end; ++l) {
            VQBLOCK* pBlocks = vq.m_levels[l]->m_pBlocks - starts[l];
            const UINT nEnd = std::min(end, starts[l + 1]);
            for (; i < nEnd; ++i) fn(pBlocks[i], static_cast<size_t>(i));
        }
    });
}

CVQThreads& CVQRefiner::Threads() const {
    return m_options.pThreads ? *m_options.pThreads : CVQThreads::Shared();
}

BOOL CVQRefiner::Refine(CVQCompressor& vq, WORD* pCodebook) {
    m_stats = VQREFINESTATS();
    BOOL bMatch = vq.m_nLevelCount == m_levelBlocks.size();
    for (UINT l = 0; bMatch && l < vq.m_nLevelCount; ++l) {
        bMatch = vq.m_levels[l]->m_nBlocks == m_levelBlocks[l];
    }
    if (!bMatch || m_opaque.empty() || m_opaque.size() > MAX_BLOCKS) {
        if (pCodebook) vq.GetCodebook565(pCodebook);
        return FALSE;
    }
    const UINT nBlocks = static_cast<UINT>(m_opaque.size());
    m_stats.nComponents = static_cast<std::uint64_t>(nBlocks) * COMPONENTS;

    CLloyd lloyd(m_ref, m_opaque, m_options.nSimd, m_bUseBounds, Threads());
    if (m_nMaxRecords > 0) lloyd.SetMaxRecords(m_nMaxRecords);
    BYTE centroids[VQ_CODEWORDS][COMPONENTS];
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        std::memcpy(centroids[k], vq.m_clusters[k].centroid, COMPONENTS);
    }
    VQLARGEVECTOR<BYTE> links(nBlocks);
    ForEachBlock(vq,
                 [&](const VQBLOCK& block, size_t i) { links[i] = static_cast<BYTE>(block.link); });
    m_stats.nErrorDesign = lloyd.Start(centroids, std::move(links));
    m_stats.nErrorRefined = lloyd.Run(m_stats);
    if (m_nQuality == VQ_QUALITY_MAX) {
        m_stats.nErrorBest = m_stats.nErrorRefined;
        lloyd.MoveCodewords(m_stats.nErrorRefined, m_stats);
        lloyd.NudgeCodewords(m_stats.nErrorRefined, m_stats);
    }
    if (m_stats.nErrorRefined >= m_stats.nErrorDesign) {
        if (pCodebook) vq.GetCodebook565(pCodebook);
        return FALSE;
    }

    ForEachBlock(vq, [&](VQBLOCK& block, size_t i) {
        const UINT k = lloyd.CodewordOf(static_cast<UINT>(i));
        // The twelve components lead the block, red, green, blue, as in a row.
        std::memcpy(&block, lloyd.Codeword(k), COMPONENTS);
        block.link = k;
    });
    // Each distortion summed in block order, as the design sums its own.
    double distortion[VQ_CODEWORDS] = {};
    for (UINT i = 0; i < nBlocks; ++i) {
        distortion[lloyd.CodewordOf(i)] += std::sqrt(static_cast<double>(lloyd.ErrorOf(i)));
    }
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        VQCLUSTER& cluster = vq.m_clusters[k];
        // An unused codeword keeps the design's centroid, so it packs as before.
        if (lloyd.MembersOf(k) > 0) std::memcpy(cluster.centroid, lloyd.Codeword(k), COMPONENTS);
        cluster.count = lloyd.MembersOf(k);
        cluster.distortion = distortion[k];
    }
    if (pCodebook) vq.GetCodebook565(pCodebook);
    m_stats.bKept = TRUE;
    return TRUE;
}

const char* QualityKeyword(UINT nQuality) {
    return nQuality == VQ_QUALITY_MAX ? "max" : nQuality == VQ_QUALITY_BEST ? "best" : "default";
}

bool QualityOfKeyword(std::string_view strName, UINT* pnQuality) {
    for (UINT nQuality : {VQ_QUALITY_DEFAULT, VQ_QUALITY_BEST, VQ_QUALITY_MAX}) {
        if (strName == QualityKeyword(nQuality)) {
            *pnQuality = nQuality;
            return true;
        }
    }
    return false;
}

void DesignForQuality(CVQCompressor& vq, UINT nQuality, int nFormat, VQREFINESTATS* pStats) {
    if (nQuality != VQ_QUALITY_BEST && nQuality != VQ_QUALITY_MAX) {
        vq.DesignCodebook(VQ_CODEWORDS, OPAQUE_COUNT);
        return;
    }
    CVQRefiner refiner;
    refiner.SetOptions(vq.GetOptions());
    refiner.SetQuality(nQuality);
    refiner.Capture(vq, nFormat);
    vq.DesignCodebook(VQ_CODEWORDS, OPAQUE_COUNT);
    refiner.Refine(vq);
    if (pStats) *pStats = refiner.GetStats();
}
