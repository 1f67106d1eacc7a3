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

// The codebook a design's clusters pack to (GetCodebook565 truncates).
void PackedDesign(const CVQCompressor& vq, CODEBOOK& cb) {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        const BYTE* pCentroid = vq.GetCluster(k).centroid;
        BYTE fields[COMPONENTS];
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[j] = static_cast<BYTE>(pCentroid[j] >> (FieldMax(j) == 63 ? 2 : 3));
        }
        cb.Set(k, fields);
    }
}

}  // namespace

struct CVQRefiner::EXACT {
    VQLARGEVECTOR<BYTE> links;
    VQLARGEVECTOR<DWORD> errors;
    CODEBOOK codebook;
    std::uint64_t nError = 0;
};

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
            pRef[t] = SourceComponent(block.r[t], t, nFormat);
            pRef[4 + t] = SourceComponent(block.g[t], 4 + t, nFormat);
            pRef[8 + t] = SourceComponent(block.b[t], 8 + t, nFormat);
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

template <typename CodewordOf, typename ErrorOf, typename RowOf>
void CVQRefiner::WriteBack(CVQCompressor& vq, CodewordOf codewordOf, ErrorOf errorOf, RowOf rowOf) {
    ForEachBlock(vq, [&](VQBLOCK& block, size_t i) {
        const UINT k = codewordOf(static_cast<UINT>(i));
        // The twelve components lead the block, red, green, blue, as in a row.
        std::memcpy(&block, rowOf(k), COMPONENTS);
        block.link = k;
    });
    // Each distortion summed in block order, as the design sums its own.
    double distortion[VQ_CODEWORDS] = {};
    DWORD members[VQ_CODEWORDS] = {};
    const UINT nBlocks = static_cast<UINT>(m_opaque.size());
    for (UINT i = 0; i < nBlocks; ++i) {
        distortion[codewordOf(i)] += std::sqrt(static_cast<double>(errorOf(i)));
        ++members[codewordOf(i)];
    }
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        VQCLUSTER& cluster = vq.m_clusters[k];
        // An unused codeword keeps the design's centroid, so it packs as before.
        if (members[k] > 0) std::memcpy(cluster.centroid, rowOf(k), COMPONENTS);
        cluster.count = members[k];
        cluster.distortion = distortion[k];
    }
}

// The exact texture, when the opaque blocks fit the codewords: every texel
// on its nearest RGB565 value, the least error there is whatever the
// weights. Most pictures tell after a few hundred blocks that they do not
// fit. Null when they do not.
std::unique_ptr<CVQRefiner::EXACT> CVQRefiner::FindExact(const CVQCompressor& vq,
                                                         const DWORD* pWeights) {
    const UINT nBlocks = static_cast<UINT>(m_opaque.size());
    CExactCodewords codewords;
    auto fieldsOf = [&](UINT i, BYTE* pFields) {
        for (UINT j = 0; j < COMPONENTS; ++j) {
            pFields[j] = RoundedField(m_ref[16 * size_t(i) + j], 1, FieldMax(j));
        }
    };
    for (UINT i = 0; i < nBlocks && !codewords.IsFull(); ++i) {
        if (!m_opaque[i]) continue;
        BYTE fields[COMPONENTS];
        fieldsOf(i, fields);
        codewords.Add(fields);
    }
    if (codewords.IsFull()) return nullptr;

    auto pExact = std::make_unique<EXACT>();
    // The codebook: the exact codewords, codeword 0 the rounded mean of the
    // blocks that are not opaque (as a Lloyd pass makes it), the others as
    // the design packs them.
    CODEBOOK& cb = pExact->codebook;
    PackedDesign(vq, cb);
    pExact->links.resize(nBlocks);
    std::uint64_t zeroSums[COMPONENTS] = {}, nZero = 0;
    for (UINT i = 0; i < nBlocks; ++i) {
        if (m_opaque[i]) {
            BYTE fields[COMPONENTS];
            fieldsOf(i, fields);
            pExact->links[i] = static_cast<BYTE>(codewords.Add(fields));
            continue;
        }
        pExact->links[i] = 0;
        const DWORD w = pWeights ? pWeights[i] : 1;
        nZero += w;
        for (UINT j = 0; j < COMPONENTS; ++j)
            zeroSums[j] += std::uint64_t{m_ref[16 * size_t(i) + j]} * w;
    }
    for (UINT k = 1; k <= codewords.GetCount(); ++k) cb.Set(k, codewords.Fields(k));
    if (nZero > 0) {
        BYTE fields[COMPONENTS];
        for (UINT j = 0; j < COMPONENTS; ++j)
            fields[j] = RoundedField(zeroSums[j], nZero, FieldMax(j));
        cb.Set(0, fields);
    }
    pExact->errors.resize(nBlocks);
    for (UINT i = 0; i < nBlocks; ++i) {
        pExact->errors[i] = RowDistance2(&m_ref[16 * size_t(i)], cb.rows[pExact->links[i]]);
        pExact->nError += std::uint64_t{pWeights ? pWeights[i] : 1} * pExact->errors[i];
    }
    return pExact;
}

BOOL CVQRefiner::Refine(CVQCompressor& vq, WORD* pCodebook) {
    m_stats = VQREFINESTATS();
    BOOL bMatch = vq.m_nLevelCount == m_levelBlocks.size();
    for (UINT l = 0; bMatch && l < vq.m_nLevelCount; ++l) {
        bMatch = vq.m_levels[l]->m_nBlocks == m_levelBlocks[l];
    }
    auto keepDesign = [&] {
        if (pCodebook) vq.GetCodebook565(pCodebook);
        return FALSE;
    };
    if (!bMatch || m_opaque.empty() || m_opaque.size() > MAX_BLOCKS) return keepDesign();
    const UINT nBlocks = static_cast<UINT>(m_opaque.size());
    const UINT nLevels = static_cast<UINT>(m_levelBlocks.size());
    m_stats.nComponents = static_cast<std::uint64_t>(nBlocks) * COMPONENTS;

    // What the level options ask: each block's weight, the exact levels'
    // blocks kept on their codewords (the design put them there), and the
    // levels max must not leave below best.
    const bool bPlan = !m_levelOptions.IsDefault();
    auto pPlan = std::make_unique<LEVELPLAN>();
    const VQLARGEVECTOR<BYTE>* pSearched = &m_opaque;
    VQLARGEVECTOR<BYTE> searched;
    if (bPlan) {
        pPlan->starts.push_back(0);
        for (UINT l = 0; l < nLevels; ++l)
            pPlan->starts.push_back(pPlan->starts[l] + m_levelBlocks[l]);
        pPlan->levelWeights.resize(nLevels);
        LevelWeights(m_levelOptions.nWeight, m_levelBlocks.data(), nLevels,
                     pPlan->levelWeights.data());
        if (std::any_of(pPlan->levelWeights.begin(), pPlan->levelWeights.end(),
                        [](DWORD w) { return w != 1; })) {
            pPlan->weights.resize(nBlocks);
            for (UINT l = 0; l < nLevels; ++l) {
                std::fill(pPlan->weights.begin() + pPlan->starts[l],
                          pPlan->weights.begin() + pPlan->starts[l + 1], pPlan->levelWeights[l]);
            }
        }
    }
    const DWORD* pWeights = pPlan->weights.empty() ? nullptr : pPlan->weights.data();

    const std::unique_ptr<EXACT> pExact = FindExact(vq, pWeights);

    if (bPlan) {
        const UINT nExact = std::min(m_levelOptions.nExactLevels, nLevels);
        CExactCodewords exact;
        const UINT nFirstExact = pPlan->starts[nLevels - nExact];
        for (UINT i = nFirstExact; i < nBlocks && !exact.IsFull(); ++i) {
            if (!m_opaque[i]) continue;
            BYTE fields[COMPONENTS];
            for (UINT j = 0; j < COMPONENTS; ++j) {
                fields[j] = RoundedField(m_ref[16 * size_t(i) + j], 1, FieldMax(j));
            }
            exact.Add(fields);
        }
        // Levels that did not fit were designed as the others (DesignWithLevels).
        if (nExact > 0 && !exact.IsFull()) {
            searched.assign(m_opaque.begin(), m_opaque.end());
            ForEachBlock(vq, [&](const VQBLOCK& block, size_t i) {
                if (i < nFirstExact || !m_opaque[i]) return;
                searched[i] = 0;
                pPlan->fixed[block.link & 0xFF] = true;
            });
            pSearched = &searched;
        }
    }

    CLloyd lloyd(m_ref, *pSearched, m_options.nSimd, m_bUseBounds, Threads(),
                 bPlan ? pPlan.get() : nullptr);
    if (m_nMaxRecords > 0) lloyd.SetMaxRecords(m_nMaxRecords);
    BYTE centroids[VQ_CODEWORDS][COMPONENTS];
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        std::memcpy(centroids[k], vq.m_clusters[k].centroid, COMPONENTS);
    }
    VQLARGEVECTOR<BYTE> links(nBlocks);
    ForEachBlock(vq,
                 [&](const VQBLOCK& block, size_t i) { links[i] = static_cast<BYTE>(block.link); });
    m_stats.nErrorDesign = lloyd.Start(centroids, std::move(links));
    // A design as good as the exact texture is exact already.
    if (pExact && pExact->nError >= m_stats.nErrorDesign) {
        m_stats.nErrorRefined = m_stats.nErrorBest = pExact->nError;
        return keepDesign();
    }
    m_stats.nErrorRefined = lloyd.Run(m_stats);
    if (pExact) {
        // Where Lloyd ends exact its texture stands (it can do no better);
        // else the exact one replaces it.
        m_stats.nErrorBest = m_stats.nErrorRefined;
        if (m_stats.nErrorRefined > pExact->nError) {
            m_stats.nErrorRefined = m_stats.nErrorBest = pExact->nError;
            WriteBack(
                vq, [&](UINT i) { return UINT(pExact->links[i]); },
                [&](UINT i) { return pExact->errors[i]; },
                [&](UINT k) { return pExact->codebook.rows[k]; });
            if (pCodebook) vq.GetCodebook565(pCodebook);
            m_stats.bKept = TRUE;
            return TRUE;
        }
    } else if (m_nQuality == VQ_QUALITY_MAX) {
        m_stats.nErrorBest = m_stats.nErrorRefined;
        if (bPlan && m_levelOptions.nWeight != VQ_WEIGHT_PIXELS) {
            // Max keeps every level the options weigh as good as best's: as
            // best leaves it, or as the design does when best keeps that.
            std::vector<std::uint64_t> best = lloyd.LevelErrors();
            if (m_stats.nErrorRefined >= m_stats.nErrorDesign) {
                auto pDesign = std::make_unique<CODEBOOK>();
                PackedDesign(vq, *pDesign);
                std::fill(best.begin(), best.end(), 0);
                for (UINT l = 0; l < nLevels; ++l) {
                    const CBlockSet& set = *vq.m_levels[l];
                    for (UINT b = 0; b < set.m_nBlocks; ++b) {
                        best[l] += RowDistance2(&m_ref[16 * size_t(pPlan->starts[l] + b)],
                                                pDesign->rows[set.m_pBlocks[b].link & 0xFF]);
                    }
                }
            }
            pPlan->limits.assign(nLevels, ~std::uint64_t{0});
            for (UINT l = 0; l < nLevels; ++l) {
                if (IsWeighedLevel(m_levelOptions.nWeight, l, nLevels)) pPlan->limits[l] = best[l];
            }
        }
        lloyd.MoveCodewords(m_stats.nErrorRefined, m_stats);
        lloyd.NudgeCodewords(m_stats.nErrorRefined, m_stats);
    }
    if (m_stats.nErrorRefined >= m_stats.nErrorDesign || !lloyd.WithinLimits()) {
        return keepDesign();
    }

    WriteBack(
        vq, [&](UINT i) { return lloyd.CodewordOf(i); }, [&](UINT i) { return lloyd.ErrorOf(i); },
        [&](UINT k) { return lloyd.Codeword(k); });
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
    DesignForQuality(vq, nQuality, nFormat, VQLEVELOPTIONS(), pStats);
}

void DesignForQuality(CVQCompressor& vq, UINT nQuality, int nFormat, const VQLEVELOPTIONS& levels,
                      VQREFINESTATS* pStats) {
    if (nQuality != VQ_QUALITY_BEST && nQuality != VQ_QUALITY_MAX) {
        DesignWithLevels(vq, levels, nFormat);
        return;
    }
    CVQRefiner refiner;
    refiner.SetOptions(vq.GetOptions());
    refiner.SetQuality(nQuality);
    refiner.SetLevelOptions(levels);
    refiner.Capture(vq, nFormat);
    DesignWithLevels(vq, levels, nFormat);
    refiner.Refine(vq);
    if (pStats) *pStats = refiner.GetStats();
}
