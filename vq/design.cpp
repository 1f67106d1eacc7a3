// The codebook design: repeated two-means splitting of the worst cluster,
// then one more split of every cluster into itself and a partner 128 higher.
//
// The result is fixed to the bit. Members are visited in list order, every
// distortion is a double accumulated one distance at a time in that order,
// and every decision compares exact integer squared distances (the square
// root is strictly increasing on the integers that occur, so comparing
// squares decides exactly as comparing roots would).
//
// A split only divides a cluster's members into two order-preserving
// sublists, so a cluster is kept as a contiguous range of a working copy of
// the blocks (16-byte records: 12 components and the block's number), and a
// split writes its two halves into the same range of a second copy. Every
// pass over a cluster is then a linear scan, and a large cluster's passes
// are cut into slices for the helper threads; the last splits touch disjoint
// clusters and ranges and run side by side. Neither changes a bit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/core/largealloc.h"
#include "vq/passes.h"
#include "vq/simd.h"
#include "vq/threads.h"
#include "vq/vq.h"

using namespace vqdesign;

namespace {

// The integer mean, half-way rounding up, in the 32-bit arithmetic of the sums.
void IntegerMean(const DWORD* pSums, DWORD n, BYTE* pCentroid) {
    for (int k = 0; k < 12; ++k) pCentroid[k] = static_cast<BYTE>((pSums[k] + n / 2) / n);
}

// A cluster's passes run in slices of at least this many members on the
// helper threads (from twice as many members on).
constexpr UINT SLICE_MEMBERS = 8192;
constexpr UINT MAX_SLICES = VQ_MAX_SLICES;
// Clusters below this many members split two at a time, one on each thread
// (one of them ahead of its turn), rather than each in slices.
constexpr UINT AHEAD_MEMBERS = 65536;

// Decides (prev - total) / prev < 0.01 from approximate totals when their
// error bound cannot change the answer; false when it could.
bool DecideEnd(double prev, double total, bool& bEnd) {
    const double ratio = (prev - total) / prev;
    const double margin = 20.0 * VQ_TOTAL_ERROR * (1.0 + total / prev);
    if (ratio < 0.01 - margin) {
        bEnd = true;
        return true;
    }
    if (ratio > 0.01 + margin) {
        bEnd = false;
        return true;
    }
    return false;
}

}  // namespace

// The design's working storage: two copies of all blocks as records, and
// where each cluster's range lies.
struct CVQCompressor::VQWORK {
    CLargeArray<VQREC> pCopies[2];
    const VQPASSKERNELS* pKernels = nullptr;
    bool bExactTotals = false;
    // While the worst cluster is still to be chosen, a split forms its two
    // distortions quickly; the exact ones are summed only where the choice
    // needs them. bQuick[k]: cluster k's distortion is such a quick one.
    bool bQuickDistortions = false;
    bool bQuick[VQ_CODEWORDS] = {};
    UINT nRecords = 0;
    UINT begin[VQ_CODEWORDS] = {};
    BYTE copy[VQ_CODEWORDS] = {};       // which copy holds the cluster's current range
    DWORD sums[VQ_CODEWORDS][12] = {};  // component sums over each cluster's members

    VQREC* Range(UINT k) { return pCopies[copy[k]].get() + begin[k]; }
};

struct CVQCompressor::VQSIDE {
    VQCLUSTER cluster;
    DWORD sums[12];
    UINT begin;
    BYTE copy;
    bool bQuick;
};

CVQCompressor::VQSIDE CVQCompressor::TakeSide(UINT k) const {
    const VQWORK& work = *m_pWork;
    VQSIDE side;
    side.cluster = m_clusters[k];
    std::memcpy(side.sums, work.sums[k], sizeof side.sums);
    side.begin = work.begin[k];
    side.copy = work.copy[k];
    side.bQuick = work.bQuick[k];
    return side;
}

void CVQCompressor::PutSide(UINT k, const VQSIDE& side) {
    VQWORK& work = *m_pWork;
    m_clusters[k] = side.cluster;
    std::memcpy(work.sums[k], side.sums, sizeof side.sums);
    work.begin[k] = side.begin;
    work.copy[k] = side.copy;
    work.bQuick[k] = side.bQuick;
}

double BlockDistance(const BYTE* pCentroid, const VQBLOCK& block) {
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
        const int dr = block.r[k] - pCentroid[k];
        const int dg = block.g[k] - pCentroid[4 + k];
        const int db = block.b[k] - pCentroid[8 + k];
        sum += dr * dr + dg * dg + db * db;
    }
    return std::sqrt(static_cast<double>(sum));
}

void CVQCompressor::DesignCodebook(UINT /*nCodewords*/, UINT nThreshold) {
    VQWORK work;
    UINT nRecords = 0, nBlocks = 0;
    for (UINT l = 0; l < m_nLevelCount; ++l) {
        nBlocks += m_levels[l]->m_nBlocks;
        nRecords += m_levels[l]->m_nBlocks * (m_bWeighted ? m_weights[l] : 1);
    }
    work.nRecords = nRecords;
    work.pCopies[0].Allocate(nRecords);
    // The levels' blocks, when they lie in one piece in level order, are
    // read once into the first copy and rewritten at the end: in between
    // they serve as the second copy, which saves touching as much fresh
    // memory (a record and a block are both 16 bytes).
    bool bInArena = m_pArena != nullptr && m_nArenaUsed == nRecords && !m_bWeighted;
    for (UINT l = 0, nStart = 0; bInArena && l < m_nLevelCount;
         nStart += m_levels[l++]->m_nBlocks) {
        bInArena = m_levels[l]->m_pBlocks == m_pArena + nStart;
    }
    static_assert(sizeof(VQREC) == sizeof(VQBLOCK));
    if (bInArena) {
        work.pCopies[1].Borrow(reinterpret_cast<VQREC*>(m_pArena));
    } else {
        work.pCopies[1].Allocate(nRecords);
    }
    work.pKernels = &PickPassKernels(m_options.nSimd);
    work.bExactTotals = m_options.bExactTotals != FALSE;
    CVQThreads& threads = Threads();
    CLargeArray<BYTE> pIndex;
    pIndex.Allocate(nBlocks);
    m_pWork = &work;

    for (VQCLUSTER& cluster : m_clusters) {
        cluster.distortion = 0.0;
        cluster.count = 0;
        std::memset(cluster.centroid, 0, sizeof cluster.centroid);
    }

    PartitionByOpacity(nThreshold);
    InitOpaqueCluster();

    // Cluster 0 holds the blocks that are not fully opaque: it keeps them
    // all (its distortion lies below any real one, so it is never chosen
    // for splitting) and its codeword is their mean.
    {
        VQCLUSTER& zero = m_clusters[0];
        DWORD sums[12] = {};
        const VQREC* pRecs = work.Range(0);
        for (UINT i = 0; i < zero.count; ++i) {
            for (int k = 0; k < 12; ++k) sums[k] += pRecs[i].c[k];
        }
        if (zero.count) IntegerMean(sums, zero.count, zero.centroid);
        zero.distortion = -1.0;
    }

    work.bQuickDistortions = !work.bExactTotals;
    SplitCluster(1, 2);
    // Every cluster is split once, here or in the last splits, and its split
    // depends on nothing but the cluster. So while a small cluster splits,
    // the next worst of the others splits ahead on a helper; when it is
    // chosen in turn its halves are only put in place. One that is not
    // chosen next is still likely to be, and is kept until another is
    // guessed; the last splits do it again.
    const bool bAhead = threads.GetThreadCount() > 1;
    UINT nAhead = VQ_CODEWORDS;  // the cluster split ahead, if any
    VQSIDE aheadA, aheadB;
    for (UINT i = 3; i < 128; ++i) {
        const UINT w = FindWorstCluster(i);
        if (w == nAhead) {
            PutSide(w, aheadA);
            PutSide(i, aheadB);
            nAhead = VQ_CODEWORDS;
            continue;
        }
        UINT g = 0;  // the worst of the others, by the distortions at hand
        for (UINT k = 1; k < i; ++k) {
            if (k != w && (g == 0 || m_clusters[g].distortion < m_clusters[k].distortion)) g = k;
        }
        if (!bAhead || g == 0 || g == nAhead || m_clusters[w].count >= AHEAD_MEMBERS ||
            m_clusters[g].count >= AHEAD_MEMBERS) {
            SplitCluster(w, i);
            continue;
        }
        VQSIDE sideA = TakeSide(w), sideB = TakeSide(i);
        aheadA = TakeSide(g);
        aheadB = aheadA;
        threads.Run(2, [&](UINT s) {
            if (s == 0) {
                SplitSides(sideA, sideB);
            } else {
                SplitSides(aheadA, aheadB);
            }
        });
        PutSide(w, sideA);
        PutSide(i, sideB);
        nAhead = g;
    }
    // The last splits' distortions are the design's result: exact.
    work.bQuickDistortions = false;

    // Cluster 128 stays empty with a black codeword.
    m_clusters[128].count = 0;
    std::memset(m_clusters[128].centroid, 0, 12);

    // Each of these splits touches only its own two clusters and its own
    // range, so they may run in any order and at the same time.
    threads.Run(127, [this](UINT s) { SplitCluster(s + 1, s + 129); });

    // Final pass: every block takes its cluster's codeword and index, the
    // clusters' members and then the blocks in two parts, one on each thread.
    UINT nMiddle = 0;  // the clusters before it hold about half the members
    for (UINT nSeen = 0; nMiddle < VQ_CODEWORDS && nSeen < nRecords / 2; ++nMiddle)
        nSeen += m_clusters[nMiddle].count;
    threads.Run(2, [&](UINT s) {
        for (UINT k = s ? nMiddle : 0; k < (s ? VQ_CODEWORDS : nMiddle); ++k) {
            const VQREC* pRecs = work.Range(k);
            const UINT n = m_clusters[k].count;
            for (UINT i = 0; i < n; ++i) pIndex.get()[pRecs[i].nBlock] = static_cast<BYTE>(k);
        }
    });
    work.pCopies[0].Release();
    work.pCopies[1].Release();
    threads.Run(2, [&](UINT s) {
        const UINT nHalf = nBlocks / 2;
        const UINT nBegin = s ? nHalf : 0, nEnd = s ? nBlocks : nHalf;
        UINT nAt = 0;
        for (UINT l = 0; l < m_nLevelCount && nAt < nEnd; ++l) {
            CBlockSet* pSet = m_levels[l];
            const UINT nFirst = std::max(nBegin, nAt),
                       nLast = std::min(nEnd, nAt + pSet->m_nBlocks);
            if (m_bWeighted && m_weights[l] == 0) {
                nAt += pSet->m_nBlocks;  // left out of the design: as it came
                continue;
            }
            for (UINT nBlock = nFirst; nBlock < nLast; ++nBlock) {
                VQBLOCK& block = pSet->m_pBlocks[nBlock - nAt];
                const UINT k = pIndex.get()[nBlock];
                std::memcpy(&block, m_clusters[k].centroid, 12);
                block.link = k;
            }
            nAt += pSet->m_nBlocks;
        }
    });
    m_pWork = nullptr;
}

void CVQCompressor::SetLevelWeights(const DWORD* pWeights) {
    m_bWeighted = false;
    for (UINT l = 0; l < VQ_MAX_LEVELS; ++l) {
        m_weights[l] = pWeights ? pWeights[l] : 1;
        m_bWeighted = m_bWeighted || m_weights[l] != 1;
    }
}

void CVQCompressor::PartitionByOpacity(UINT nThreshold) {
    VQWORK& work = *m_pWork;
    if (m_bWeighted) {
        // Each block as many times as its level weighs, the copies side by
        // side: they go wherever the block goes. (Not the default design:
        // one thread is enough.)
        UINT nTransparent = 0;
        for (UINT l = 0; l < m_nLevelCount; ++l) {
            const CBlockSet* pSet = m_levels[l];
            for (UINT i = 0; i < pSet->m_nBlocks; ++i)
                nTransparent += pSet->m_pBlocks[i].link < nThreshold ? m_weights[l] : 0;
        }
        VQREC* pRecs = work.pCopies[0].get();
        UINT next[2] = {0, nTransparent};
        for (UINT l = 0, nBlock = 0; l < m_nLevelCount; nBlock += m_levels[l++]->m_nBlocks) {
            const CBlockSet* pSet = m_levels[l];
            for (UINT i = 0; i < pSet->m_nBlocks; ++i) {
                const VQBLOCK& block = pSet->m_pBlocks[i];
                for (DWORD w = 0; w < m_weights[l]; ++w) {
                    VQREC& rec = pRecs[next[block.link < nThreshold ? 0 : 1]++];
                    std::memcpy(rec.c, &block, 12);
                    rec.nBlock = nBlock + i;
                }
            }
        }
        work.begin[0] = 0;
        work.begin[1] = nTransparent;
        work.copy[0] = work.copy[1] = 0;
        m_clusters[0].count = nTransparent;
        m_clusters[1].count = work.nRecords - nTransparent;
        return;
    }
    // The blocks of all levels in two halves, one for each of two threads:
    // each counts its transparent blocks, then copies its blocks to where
    // the counts say, so both sides keep block order.
    const UINT nHalf = work.nRecords / 2;
    auto forBlocks = [&](UINT nBegin, UINT nEnd, auto&& fn) {
        UINT nAt = 0;
        for (UINT l = 0; l < m_nLevelCount && nAt < nEnd; ++l) {
            const CBlockSet* pSet = m_levels[l];
            const UINT nFirst = std::max(nBegin, nAt),
                       nLast = std::min(nEnd, nAt + pSet->m_nBlocks);
            for (UINT nBlock = nFirst; nBlock < nLast; ++nBlock)
                fn(pSet->m_pBlocks[nBlock - nAt], nBlock);
            nAt += pSet->m_nBlocks;
        }
    };
    UINT transparent[2] = {};
    CVQThreads& threads = Threads();
    threads.Run(2, [&](UINT s) {
        UINT n = 0;
        forBlocks(s ? nHalf : 0, s ? work.nRecords : nHalf,
                  [&](const VQBLOCK& block, UINT) { n += block.link < nThreshold; });
        transparent[s] = n;
    });
    const UINT nTransparent = transparent[0] + transparent[1];
    VQREC* pRecs = work.pCopies[0].get();
    threads.Run(2, [&](UINT s) {
        UINT next[2] = {s ? transparent[0] : 0,
                        s ? nTransparent + nHalf - transparent[0] : nTransparent};
        forBlocks(s ? nHalf : 0, s ? work.nRecords : nHalf, [&](const VQBLOCK& block, UINT nBlock) {
            VQREC& rec = pRecs[next[block.link < nThreshold ? 0 : 1]++];
            std::memcpy(rec.c, &block, 12);
            rec.nBlock = nBlock;
        });
    });
    work.begin[0] = 0;
    work.begin[1] = nTransparent;
    work.copy[0] = work.copy[1] = 0;
    m_clusters[0].count = nTransparent;
    m_clusters[1].count = work.nRecords - nTransparent;
}

void CVQCompressor::InitOpaqueCluster() {
    VQWORK& work = *m_pWork;
    VQCLUSTER& one = m_clusters[1];
    const VQREC* pRecs = work.Range(1);
    std::memset(one.centroid, 0, 12);
    one.distortion = 0.0;
    const UINT n = one.count;
    if (n == 0) return;  // nothing opaque: an empty cluster splits harmlessly
    CVQThreads& threads = Threads();
    const UINT nSlices = SliceCount(threads, n, SLICE_MEMBERS);
    auto sliceStart = [&](UINT s) { return SliceStart(n, nSlices, s); };
    DWORD slices[MAX_SLICES][12] = {};
    threads.Run(nSlices, [&](UINT s) {
        work.pKernels->pfnSumComponents(pRecs + sliceStart(s), sliceStart(s + 1) - sliceStart(s),
                                        slices[s]);
    });
    DWORD sums[12] = {};
    for (UINT s = 0; s < nSlices; ++s) {
        for (int k = 0; k < 12; ++k) sums[k] += slices[s][k];  // 32-bit sums wrap alike
    }
    IntegerMean(sums, n, one.centroid);
    std::memcpy(work.sums[1], sums, sizeof sums);
    // Its distortion is never compared: the first split replaces it.
}

UINT CVQCompressor::FindWorstCluster(UINT n) {
    VQWORK& work = *m_pWork;
    UINT result = 0;
    for (UINT i = 1; i < n; ++i) {
        if (m_clusters[result].distortion < m_clusters[i].distortion) result = i;
    }
    // A quick distortion lies within VQ_TOTAL_ERROR of the exact one. Every
    // cluster that might be the worst by the exact ones (the first of the
    // largest) gets its exact distortion, and the choice is made from those;
    // the others are certainly below it.
    auto low = [&](UINT k) {
        const double d = m_clusters[k].distortion;
        return work.bQuick[k] ? d - d * VQ_TOTAL_ERROR : d;
    };
    auto high = [&](UINT k) {
        const double d = m_clusters[k].distortion;
        return work.bQuick[k] ? d + d * VQ_TOTAL_ERROR : d;
    };
    const double floor = low(result);
    UINT nContenders = 0;
    for (UINT i = 0; i < n; ++i) nContenders += high(i) >= floor;
    if (nContenders <= 1) return result;
    result = n;
    for (UINT i = 0; i < n; ++i) {
        if (high(i) < floor) continue;
        VQCLUSTER& cluster = m_clusters[i];
        if (work.bQuick[i]) {
            cluster.distortion =
                work.pKernels->pfnDistortion(work.Range(i), cluster.count, cluster.centroid);
            work.bQuick[i] = false;
        }
        if (result == n || m_clusters[result].distortion < cluster.distortion) result = i;
    }
    return result;
}

void CVQCompressor::SeedCentroid(const VQSIDE& src, VQSIDE& dst, int nMode) const {
    BYTE* pTarget = dst.cluster.centroid;
    const BYTE* pSource = src.cluster.centroid;
    if (nMode == 0) {
        for (int k = 0; k < 12; ++k) pTarget[k] = static_cast<BYTE>(pSource[k] + 8);
        return;
    }
    // During a split both clusters name the same range.
    const VQREC* pRecs = m_pWork->pCopies[src.copy].get() + src.begin;
    const UINT n = src.cluster.count;
    if (n == 0) return;
    const UINT nBest = m_pWork->pKernels->pfnFarthestMember(pRecs, n, pSource);
    std::memcpy(pTarget, pRecs[nBest].c, 12);
}

void CVQCompressor::SplitCluster(UINT a, UINT b) {
    VQSIDE sideA = TakeSide(a);
    VQSIDE sideB = TakeSide(b);
    SplitSides(sideA, sideB);
    PutSide(a, sideA);
    PutSide(b, sideB);
}

// The split itself reads and writes only the two sides and the cluster's
// range in the working copies, so it may run ahead of the choice of the
// cluster, beside another split.
void CVQCompressor::SplitSides(VQSIDE& sa, VQSIDE& sb) {
    VQWORK& work = *m_pWork;
    VQCLUSTER& ca = sa.cluster;
    VQCLUSTER& cb = sb.cluster;
    const UINT n = ca.count;
    sb.begin = sa.begin;
    sb.copy = sa.copy;
    cb.count = n;
    const VQREC* pRecs = work.pCopies[sa.copy].get() + sa.begin;
    SeedCentroid(sa, sb, 0);

    // A large cluster's passes run in slices on the helper threads. Their
    // integer results add up exactly; the quick total only has to stay
    // within its error bound, which holds in any order of summation.
    CVQThreads& threads = Threads();
    const UINT nSlices = SliceCount(threads, n, SLICE_MEMBERS);
    auto sliceStart = [&](UINT s) { return SliceStart(n, nSlices, s); };
    VQPASS slices[MAX_SLICES];
    VQPASS pass;
    auto runPass = [&] {
        if (nSlices == 1) return work.pKernels->pfnPass(pRecs, n, ca.centroid, cb.centroid, pass);
        threads.Run(nSlices, [&](UINT s) {
            work.pKernels->pfnPass(pRecs + sliceStart(s), sliceStart(s + 1) - sliceStart(s),
                                   ca.centroid, cb.centroid, slices[s]);
        });
        pass = slices[0];
        for (UINT s = 1; s < nSlices; ++s) {
            pass.approxTotal += slices[s].approxTotal;
            pass.bZero = pass.bZero && slices[s].bZero;
            pass.countB += slices[s].countB;
            for (int k = 0; k < 12; ++k) pass.sumB[k] += slices[s].sumB[k];
        }
    };

    // A pass's total is exact when it is 1e64 or was formed exactly; then
    // prevA and prevB are the centroids that pass used.
    double prev = 1e64;
    bool bPrevExact = true;
    BYTE prevA[12], prevB[12];
    bool bReseeded = false;
    DWORD countA = 0;
    DWORD sumA[12];
    const DWORD* pAll = sa.sums;
    for (;;) {
        runPass();
        if (pass.bZero) break;  // the total is exactly 0.0
        double total = pass.approxTotal;
        bool bTotalExact = false;
        bool bEnd = false;
        if (work.bExactTotals || !DecideEnd(prev, total, bEnd)) {
            // Too close to call: form the totals exactly, as the definition does.
            total = work.pKernels->pfnExactTotal(pRecs, n, ca.centroid, cb.centroid);
            bTotalExact = true;
            if (!bPrevExact) prev = work.pKernels->pfnExactTotal(pRecs, n, prevA, prevB);
            bEnd = (prev - total) / prev < 0.01;
        }
        if (bEnd) break;
        countA = n - pass.countB;
        if ((countA == 0 || pass.countB == 0) && !bReseeded) {
            if (countA == 0) {
                SeedCentroid(sb, sa, 1);
            } else {
                SeedCentroid(sa, sb, 1);
            }
            prev = 1e64;
            bPrevExact = true;
            bReseeded = true;
            continue;
        }
        std::memcpy(prevA, ca.centroid, 12);
        std::memcpy(prevB, cb.centroid, 12);
        for (int k = 0; k < 12; ++k) sumA[k] = pAll[k] - pass.sumB[k];  // both wrap alike
        if (countA) IntegerMean(sumA, countA, ca.centroid);
        if (pass.countB) IntegerMean(pass.sumB, pass.countB, cb.centroid);
        prev = total;
        bPrevExact = bTotalExact;
    }
    countA = n - pass.countB;
    for (int k = 0; k < 12; ++k) sumA[k] = pAll[k] - pass.sumB[k];

    // The last pass's centroids divide the members once more, into the
    // other copy, and give each side's exact distortion.
    const BYTE nOther = static_cast<BYTE>(1 - sa.copy);
    VQREC* pDst = work.pCopies[nOther].get() + sa.begin;
    // The last pass's slices tell where each slice's members go.
    UINT toA[MAX_SLICES], toB[MAX_SLICES];
    toA[0] = 0;
    toB[0] = countA;
    for (UINT s = 1; s < nSlices; ++s) {
        toB[s] = toB[s - 1] + slices[s - 1].countB;
        toA[s] = toA[s - 1] + (sliceStart(s) - sliceStart(s - 1)) - slices[s - 1].countB;
    }
    double dist[2];
    const bool bQuick = work.bQuickDistortions;
    if (bQuick) {
        double quick[MAX_SLICES][2];
        threads.Run(nSlices, [&](UINT s) {
            work.pKernels->pfnDistributeQuick(pRecs + sliceStart(s),
                                              sliceStart(s + 1) - sliceStart(s), ca.centroid,
                                              cb.centroid, pDst + toA[s], pDst + toB[s], quick[s]);
        });
        dist[0] = dist[1] = 0.0;
        for (UINT s = 0; s < nSlices; ++s) {
            dist[0] += quick[s][0];
            dist[1] += quick[s][1];
        }
    } else if (nSlices == 1) {
        work.pKernels->pfnDistributeAndMeasure(pRecs, n, ca.centroid, cb.centroid, pDst,
                                               pDst + countA, dist);
    } else {
        threads.Run(nSlices, [&](UINT s) {
            work.pKernels->pfnDistribute(pRecs + sliceStart(s), sliceStart(s + 1) - sliceStart(s),
                                         ca.centroid, cb.centroid, pDst + toA[s], pDst + toB[s]);
        });
        // Each side's distortion in list order; the two sides at once.
        threads.Run(2, [&](UINT side) {
            dist[side] =
                side == 0 ? work.pKernels->pfnDistortion(pDst, countA, ca.centroid)
                          : work.pKernels->pfnDistortion(pDst + countA, pass.countB, cb.centroid);
        });
    }
    sa.copy = sb.copy = nOther;
    sb.begin = sa.begin + countA;
    std::memcpy(sb.sums, pass.sumB, sizeof pass.sumB);
    std::memcpy(sa.sums, sumA, sizeof sumA);
    ca.count = countA;
    cb.count = pass.countB;
    ca.distortion = dist[0];
    cb.distortion = dist[1];
    // A quick 0.0 is exact: every member lies on its centroid.
    sa.bQuick = bQuick && dist[0] != 0.0;
    sb.bQuick = bQuick && dist[1] != 0.0;
}

CVQThreads& CVQCompressor::Threads() const {
    return m_options.pThreads ? *m_options.pThreads : CVQThreads::Shared();
}

void CVQCompressor::GetCodebook565(WORD* pCodebook) const {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        const BYTE* c = m_clusters[k].centroid;
        for (UINT t = 0; t < 4; ++t) {
            pCodebook[4 * k + t] =
                static_cast<WORD>(((c[t] >> 3) << 11) | ((c[4 + t] >> 2) << 5) | (c[8 + t] >> 3));
        }
    }
}
