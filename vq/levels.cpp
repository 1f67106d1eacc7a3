// The levels' weights, the exact levels' codewords, and the default
// quality's design with both. The contract is levels.h's.
#include "vq/levels.h"

#include <algorithm>
#include <cstring>

#include "vq/lloyd.h"

using vqrefine::FieldMax;
using vqrefine::RoundedField;

namespace {

constexpr UINT OPAQUE_COUNT = 4;  // opacity count of a block whose four pixels are opaque

// The twelve fields as one key: 5, 6 and 5 bits a texel, 64 in all.
std::uint64_t FieldsKey(const BYTE* pFields) {
    std::uint64_t key = 0;
    for (UINT t = 0; t < 4; ++t) {
        key = key << 16 | UINT(pFields[t]) << 11 | UINT(pFields[4 + t]) << 5 | pFields[8 + t];
    }
    return key;
}

// The 8-bit component that packs (by truncation, GetCodebook565) to field f.
BYTE PackedComponent(BYTE f, UINT j) {
    return static_cast<BYTE>(FieldMax(j) == 63 ? f << 2 : f << 3);
}

}  // namespace

std::string LevelWeightKeyword(int nWeight) {
    if (nWeight == VQ_WEIGHT_EQUAL) return "equal";
    if (nWeight <= 0) return "pixels";
    return std::to_string(nWeight);
}

bool LevelWeightOfKeyword(std::string_view strKeyword, int* pnWeight) {
    if (strKeyword == "pixels" || strKeyword == "equal") {
        *pnWeight = strKeyword == "equal" ? VQ_WEIGHT_EQUAL : VQ_WEIGHT_PIXELS;
        return true;
    }
    // Plain digits, no sign or leading zero: "2", not "+2", "02" or "2x".
    if (strKeyword.empty() || strKeyword.size() > 2 || strKeyword[0] == '0') return false;
    int n = 0;
    for (char ch : strKeyword) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    if (n > int(VQ_MAX_LEVELS)) return false;
    *pnWeight = n;
    return true;
}

bool IsWeighedLevel(int nWeight, UINT nLevel, UINT nLevels) {
    if (nWeight == VQ_WEIGHT_EQUAL) return true;
    return nWeight > 0 && nLevel < nLevels && nLevel + UINT(nWeight) >= nLevels;
}

void LevelWeights(int nWeight, const UINT* pnBlocks, UINT nLevels, DWORD* pWeights) {
    for (UINT l = 0; l < nLevels; ++l) {
        pWeights[l] = 1;
        if (IsWeighedLevel(nWeight, l, nLevels) && pnBlocks[l] > 0) {
            pWeights[l] = std::max<DWORD>(1, pnBlocks[0] / pnBlocks[l]);
        }
    }
    for (;;) {
        std::uint64_t nTotal = 0;
        for (UINT l = 0; l < nLevels; ++l) nTotal += std::uint64_t(pnBlocks[l]) * pWeights[l];
        if (nTotal <= VQ_MAX_WEIGHED_BLOCKS) return;
        bool bHalved = false;
        for (UINT l = 0; l < nLevels; ++l) {
            if (pWeights[l] > 1) {
                pWeights[l] /= 2;
                bHalved = true;
            }
        }
        if (!bHalved) return;  // as many blocks as that are the refiner's to refuse
    }
}

UINT CExactCodewords::Add(const BYTE* pFields) {
    if (m_bOverflow) return 0;
    const std::uint64_t key = FieldsKey(pFields);
    // Fibonacci hashing: the top bits of the product spread the keys.
    UINT s = UINT((key * 0x9E3779B97F4A7C15ull) >> 54);
    while (m_codewords[s] != 0) {
        if (m_keys[s] == key) return m_codewords[s];
        s = (s + 1) % SLOTS;
    }
    if (m_fields.size() == VQ_OPAQUE_CODEWORDS) {
        m_bOverflow = true;
        return 0;
    }
    m_fields.emplace_back(pFields, pFields + vqrefine::COMPONENTS);
    m_keys[s] = key;
    m_codewords[s] = static_cast<BYTE>(m_fields.size());
    return m_codewords[s];
}

void ExactFields(const VQBLOCK& block, int nFormat, BYTE* pFields) {
    const BYTE* pComponents = block.r;  // red, green and blue lead the block in order
    for (UINT j = 0; j < vqrefine::COMPONENTS; ++j) {
        pFields[j] = RoundedField(SourceComponent(pComponents[j], j, nFormat), 1, FieldMax(j));
    }
}

std::vector<UINT> ExactCodewordCounts(const CVQCompressor& vq, int nFormat, UINT nSmallest) {
    std::vector<UINT> counts;
    CExactCodewords exact;
    const UINT nLevels = vq.GetLevelCount();
    for (UINT n = 1; n <= std::min(nSmallest, nLevels) && !exact.IsFull(); ++n) {
        const CBlockSet* pSet = vq.GetLevel(nLevels - n);
        for (UINT i = 0; i < pSet->m_nBlocks && !exact.IsFull(); ++i) {
            const VQBLOCK& block = pSet->m_pBlocks[i];
            if (block.link < OPAQUE_COUNT) continue;
            BYTE fields[vqrefine::COMPONENTS];
            ExactFields(block, nFormat, fields);
            exact.Add(fields);
        }
        counts.push_back(exact.IsFull() ? VQ_OPAQUE_CODEWORDS + 1 : exact.GetCount());
    }
    return counts;
}

void DesignWithLevels(CVQCompressor& vq, const VQLEVELOPTIONS& options, int nFormat) {
    if (options.IsDefault()) {
        vq.DesignCodebook(VQ_CODEWORDS, OPAQUE_COUNT);
        return;
    }
    const UINT nLevels = vq.m_nLevelCount;
    UINT nExact = std::min(options.nExactLevels, nLevels);
    if (nExact > 0) {
        const std::vector<UINT> counts = ExactCodewordCounts(vq, nFormat, nExact);
        if (counts.size() < nExact || counts.back() > VQ_OPAQUE_CODEWORDS) nExact = 0;
    }
    const UINT nFirstExact = nLevels - nExact;

    // The exact levels' blocks as they came, and their codewords.
    std::vector<std::vector<VQBLOCK>> kept(nLevels);
    std::vector<std::vector<BYTE>> exactOf(nLevels);
    CExactCodewords exact;
    for (UINT l = nFirstExact; l < nLevels; ++l) {
        const CBlockSet& set = *vq.m_levels[l];
        kept[l].assign(set.m_pBlocks, set.m_pBlocks + set.m_nBlocks);
        exactOf[l].resize(set.m_nBlocks);
        for (UINT i = 0; i < set.m_nBlocks; ++i) {
            if (kept[l][i].link < OPAQUE_COUNT) continue;
            BYTE fields[vqrefine::COMPONENTS];
            ExactFields(kept[l][i], nFormat, fields);
            exactOf[l][i] = static_cast<BYTE>(exact.Add(fields));
        }
    }
    // The others keep theirs too when a codeword they are on may be given up.
    std::vector<std::vector<VQBLOCK>> source(nLevels);
    if (exact.GetCount() > 0) {
        for (UINT l = 0; l < nFirstExact; ++l) {
            const CBlockSet& set = *vq.m_levels[l];
            source[l].assign(set.m_pBlocks, set.m_pBlocks + set.m_nBlocks);
        }
    }

    UINT nBlocks[VQ_MAX_LEVELS];
    DWORD weights[VQ_MAX_LEVELS];
    for (UINT l = 0; l < nLevels; ++l) nBlocks[l] = vq.m_levels[l]->m_nBlocks;
    LevelWeights(options.nWeight, nBlocks, nLevels, weights);
    for (UINT l = nFirstExact; l < nLevels; ++l) weights[l] = 0;
    vq.SetLevelWeights(weights);
    vq.DesignCodebook(VQ_CODEWORDS, OPAQUE_COUNT);
    vq.SetLevelWeights(nullptr);

    // Blocks not fully opaque take codeword 0 at every level.
    for (UINT l = nFirstExact; l < nLevels; ++l) {
        CBlockSet& set = *vq.m_levels[l];
        for (UINT i = 0; i < set.m_nBlocks; ++i) {
            if (kept[l][i].link >= OPAQUE_COUNT) continue;
            std::memcpy(&set.m_pBlocks[i], vq.m_clusters[0].centroid, 12);
            set.m_pBlocks[i].link = 0;
        }
    }
    // The design counted each block as many times as it weighs.
    auto recount = [&] {
        for (VQCLUSTER& cluster : vq.m_clusters) cluster.count = 0;
        for (UINT l = 0; l < nLevels; ++l) {
            const CBlockSet& set = *vq.m_levels[l];
            for (UINT i = 0; i < set.m_nBlocks; ++i) ++vq.m_clusters[set.m_pBlocks[i].link].count;
        }
    };
    if (exact.GetCount() == 0) {
        recount();
        return;
    }

    // Each exact codeword's slot: a codeword that already packs to it, else
    // one with no members, else the one of least distortion.
    auto packs = [&](UINT k, const BYTE* pFields) {
        for (UINT j = 0; j < vqrefine::COMPONENTS; ++j) {
            if (PackedComponent(pFields[j], j) !=
                (vq.m_clusters[k].centroid[j] & (FieldMax(j) == 63 ? 0xFC : 0xF8)))
                return false;
        }
        return true;
    };
    BYTE slotOf[VQ_CODEWORDS] = {};  // exact codeword -> slot
    bool bTaken[VQ_CODEWORDS] = {};  // slot holds an exact codeword
    for (UINT e = 1; e <= exact.GetCount(); ++e) {
        for (UINT k = 1; k < VQ_CODEWORDS && slotOf[e] == 0; ++k) {
            if (!bTaken[k] && vq.m_clusters[k].count > 0 && packs(k, exact.Fields(e))) {
                slotOf[e] = static_cast<BYTE>(k);
                bTaken[k] = true;
            }
        }
    }
    UINT order[VQ_OPAQUE_CODEWORDS];
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) order[k - 1] = k;
    std::stable_sort(std::begin(order), std::end(order), [&](UINT a, UINT b) {
        const VQCLUSTER &ca = vq.m_clusters[a], &cb = vq.m_clusters[b];
        if ((ca.count > 0) != (cb.count > 0)) return ca.count == 0;
        return ca.distortion < cb.distortion;
    });
    bool bGivenUp[VQ_CODEWORDS] = {};
    for (UINT e = 1, next = 0; e <= exact.GetCount(); ++e) {
        if (slotOf[e] != 0) continue;
        while (bTaken[order[next]]) ++next;
        const UINT k = order[next];
        slotOf[e] = static_cast<BYTE>(k);
        bTaken[k] = true;
        bGivenUp[k] = vq.m_clusters[k].count > 0;
        VQCLUSTER& cluster = vq.m_clusters[k];
        for (UINT j = 0; j < vqrefine::COMPONENTS; ++j)
            cluster.centroid[j] = PackedComponent(exact.Fields(e)[j], j);
        cluster.count = 0;
        cluster.distortion = 0.0;
    }

    auto place = [&](VQBLOCK& block, UINT k) {
        std::memcpy(&block, vq.m_clusters[k].centroid, 12);
        block.link = k;
    };
    for (UINT l = 0; l < nLevels; ++l) {
        CBlockSet& set = *vq.m_levels[l];
        for (UINT i = 0; i < set.m_nBlocks; ++i) {
            VQBLOCK& block = set.m_pBlocks[i];
            if (l >= nFirstExact) {
                if (exactOf[l][i] != 0) place(block, slotOf[exactOf[l][i]]);
                continue;
            }
            if (!bGivenUp[block.link]) continue;
            // Nearest of the codewords opaque blocks take, the first of equals.
            const VQBLOCK& own = source[l][i];
            UINT nBest = 1;
            double dBest = BlockDistance(vq.m_clusters[1].centroid, own);
            for (UINT k = 2; k < VQ_CODEWORDS; ++k) {
                const double d = BlockDistance(vq.m_clusters[k].centroid, own);
                if (d < dBest) {
                    dBest = d;
                    nBest = k;
                }
            }
            place(block, nBest);
        }
    }
    // The distortions as the blocks now stand, each block by its weight
    // (an exact one by one).
    recount();
    for (VQCLUSTER& cluster : vq.m_clusters) cluster.distortion = 0.0;
    for (UINT l = 0; l < nLevels; ++l) {
        const CBlockSet& set = *vq.m_levels[l];
        for (UINT i = 0; i < set.m_nBlocks; ++i) {
            const VQBLOCK& own = l >= nFirstExact ? kept[l][i] : source[l][i];
            VQCLUSTER& cluster = vq.m_clusters[set.m_pBlocks[i].link];
            cluster.distortion +=
                BlockDistance(cluster.centroid, own) * std::max<DWORD>(weights[l], 1);
        }
    }
}
