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
// pass over a cluster is then a linear scan.
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vq/vq.h"

namespace {

struct alignas(16) VQREC {
    BYTE c[12];
    DWORD nBlock;  // block number over all levels, level 0 first
};
static_assert(sizeof(VQREC) == 16);

// What one refinement pass finds.
struct VQPASS {
    double distA;
    double distB;
    DWORD countA;
    DWORD countB;
    DWORD sumA[12];
    DWORD sumB[12];
};

// The integer mean, half-way rounding up, in the 32-bit arithmetic of the sums.
void IntegerMean(const DWORD* pSums, DWORD n, BYTE* pCentroid) {
    for (int k = 0; k < 12; ++k) pCentroid[k] = static_cast<BYTE>((pSums[k] + n / 2) / n);
}

#if defined(__SSE2__)

// A centroid widened to 16-bit lanes: components 0..7, then 8..11 and four zeros.
struct VQWIDE {
    __m128i lo;
    __m128i hi;
};

VQWIDE Widen(const BYTE* pCentroid) {
    alignas(16) BYTE bytes[16] = {};
    std::memcpy(bytes, pCentroid, 12);
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
}

// The record's components in 16-bit lanes; the block number is masked away.
inline void Load(const VQREC& rec, __m128i& lo, __m128i& hi) {
    const __m128i mask = _mm_setr_epi32(-1, -1, -1, 0);
    const __m128i x = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(&rec)), mask);
    const __m128i zero = _mm_setzero_si128();
    lo = _mm_unpacklo_epi8(x, zero);
    hi = _mm_unpackhi_epi8(x, zero);
}

// Four 32-bit partial sums whose total is the squared distance.
inline __m128i Partial(__m128i lo, __m128i hi, const VQWIDE& c) {
    const __m128i dLo = _mm_sub_epi16(lo, c.lo);
    const __m128i dHi = _mm_sub_epi16(hi, c.hi);
    return _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi));
}

// Totals of four partial-sum vectors, one per lane.
inline __m128i Totals(__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(p0, p1), _mm_unpackhi_epi32(p0, p1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(p2, p3), _mm_unpackhi_epi32(p2, p3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

inline DWORD SquaredDistance(const VQREC& rec, const VQWIDE& c) {
    __m128i lo, hi;
    Load(rec, lo, hi);
    __m128i p = Partial(lo, hi, c);
    p = _mm_add_epi32(p, _mm_unpackhi_epi64(p, p));
    p = _mm_add_epi32(p, _mm_srli_si128(p, 4));
    return static_cast<DWORD>(_mm_cvtsi128_si32(p));
}

// Adds 16-bit lane sums into 32-bit totals (12 components in three vectors).
inline void Flush(__m128i& lo, __m128i& hi, __m128i* pTotals) {
    const __m128i zero = _mm_setzero_si128();
    pTotals[0] = _mm_add_epi32(pTotals[0], _mm_unpacklo_epi16(lo, zero));
    pTotals[1] = _mm_add_epi32(pTotals[1], _mm_unpackhi_epi16(lo, zero));
    pTotals[2] = _mm_add_epi32(pTotals[2], _mm_unpacklo_epi16(hi, zero));
    lo = zero;
    hi = zero;
}

void RefinePass(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQPASS& pass) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(-1);
    __m128i allTotals[3] = {zero, zero, zero};
    __m128i bTotals[3] = {zero, zero, zero};
    __m128i allLo = zero, allHi = zero, bLo = zero, bHi = zero;
    double distA = 0.0;
    double distB = 0.0;
    DWORD countB = 0;

    UINT i = 0;
    while (i < n) {
        // 16-bit lanes hold 256 sums of bytes without overflow.
        const UINT end = n - i > 256 ? i + 256 : n;
        for (; i + 4 <= end; i += 4) {
            __m128i lo[4], hi[4], pa[4], pb[4];
            for (int k = 0; k < 4; ++k) {
                Load(pRecs[i + k], lo[k], hi[k]);
                pa[k] = Partial(lo[k], hi[k], a);
                pb[k] = Partial(lo[k], hi[k], b);
            }
            const __m128i sqA = Totals(pa[0], pa[1], pa[2], pa[3]);
            const __m128i sqB = Totals(pb[0], pb[1], pb[2], pb[3]);
            // A member as near to both goes to side B.
            const __m128i toB = _mm_xor_si128(_mm_cmpgt_epi32(sqB, sqA), ones);
            const __m128i sq = _mm_or_si128(_mm_and_si128(toB, sqB), _mm_andnot_si128(toB, sqA));
            alignas(16) double d[4];
            _mm_store_pd(d, _mm_sqrt_pd(_mm_cvtepi32_pd(sq)));
            _mm_store_pd(d + 2, _mm_sqrt_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(sq, sq))));
            const int nMask = _mm_movemask_ps(_mm_castsi128_ps(toB));

            __m128i m[4];
            m[0] = _mm_shuffle_epi32(toB, 0x00);
            m[1] = _mm_shuffle_epi32(toB, 0x55);
            m[2] = _mm_shuffle_epi32(toB, 0xAA);
            m[3] = _mm_shuffle_epi32(toB, 0xFF);
            for (int k = 0; k < 4; ++k) {
                allLo = _mm_add_epi16(allLo, lo[k]);
                allHi = _mm_add_epi16(allHi, hi[k]);
                bLo = _mm_add_epi16(bLo, _mm_and_si128(lo[k], m[k]));
                bHi = _mm_add_epi16(bHi, _mm_and_si128(hi[k], m[k]));
            }
            // List order fixes the order of each side's sum.
            for (int k = 0; k < 4; ++k) {
                if (nMask & (1 << k)) {
                    distB += d[k];
                } else {
                    distA += d[k];
                }
            }
            countB += static_cast<DWORD>(((nMask >> 0) & 1) + ((nMask >> 1) & 1) +
                                         ((nMask >> 2) & 1) + ((nMask >> 3) & 1));
        }
        for (; i < end; ++i) {
            __m128i lo, hi;
            Load(pRecs[i], lo, hi);
            const DWORD sqA = SquaredDistance(pRecs[i], a);
            const DWORD sqB = SquaredDistance(pRecs[i], b);
            allLo = _mm_add_epi16(allLo, lo);
            allHi = _mm_add_epi16(allHi, hi);
            if (sqB <= sqA) {
                distB += std::sqrt(static_cast<double>(sqB));
                ++countB;
                bLo = _mm_add_epi16(bLo, lo);
                bHi = _mm_add_epi16(bHi, hi);
            } else {
                distA += std::sqrt(static_cast<double>(sqA));
            }
        }
        Flush(allLo, allHi, allTotals);
        Flush(bLo, bHi, bTotals);
    }

    alignas(16) DWORD all[12];
    alignas(16) DWORD sumB[12];
    for (int k = 0; k < 3; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(all + 4 * k), allTotals[k]);
        _mm_store_si128(reinterpret_cast<__m128i*>(sumB + 4 * k), bTotals[k]);
    }
    for (int k = 0; k < 12; ++k) {
        pass.sumB[k] = sumB[k];
        pass.sumA[k] = all[k] - sumB[k];  // exact: both wrap modulo 2^32 alike
    }
    pass.distA = distA;
    pass.distB = distB;
    pass.countB = countB;
    pass.countA = n - countB;
}

#else  // portable fallback, same arithmetic

struct VQWIDE {
    BYTE c[12];
};

VQWIDE Widen(const BYTE* pCentroid) {
    VQWIDE w;
    std::memcpy(w.c, pCentroid, 12);
    return w;
}

inline DWORD SquaredDistance(const VQREC& rec, const VQWIDE& c) {
    DWORD sum = 0;
    for (int k = 0; k < 12; ++k) {
        const int d = static_cast<int>(rec.c[k]) - static_cast<int>(c.c[k]);
        sum += static_cast<DWORD>(d * d);
    }
    return sum;
}

void RefinePass(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQPASS& pass) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    std::memset(&pass, 0, sizeof pass);
    pass.distA = 0.0;
    pass.distB = 0.0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sqA = SquaredDistance(pRecs[i], a);
        const DWORD sqB = SquaredDistance(pRecs[i], b);
        if (sqB <= sqA) {
            pass.distB += std::sqrt(static_cast<double>(sqB));
            ++pass.countB;
            for (int k = 0; k < 12; ++k) pass.sumB[k] += pRecs[i].c[k];
        } else {
            pass.distA += std::sqrt(static_cast<double>(sqA));
            ++pass.countA;
            for (int k = 0; k < 12; ++k) pass.sumA[k] += pRecs[i].c[k];
        }
    }
}

#endif

// Writes side A's members to pDst in order, then side B's after them.
void Redistribute(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, UINT nCountA,
                  VQREC* pDst) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    VQREC* pToA = pDst;
    VQREC* pToB = pDst + nCountA;
    for (UINT i = 0; i < n; ++i) {
        const bool bToB = SquaredDistance(pRecs[i], b) <= SquaredDistance(pRecs[i], a);
        *(bToB ? pToB++ : pToA++) = pRecs[i];
    }
}

}  // namespace

// The design's working storage: two copies of all blocks as records, and
// where each cluster's range lies.
struct CVQCompressor::VQWORK {
    std::unique_ptr<VQREC[]> pCopies[2];
    UINT nRecords = 0;
    UINT begin[VQ_CODEWORDS] = {};
    BYTE copy[VQ_CODEWORDS] = {};  // which copy holds the cluster's current range

    VQREC* Range(UINT k) { return pCopies[copy[k]].get() + begin[k]; }
};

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
    UINT nRecords = 0;
    for (UINT l = 0; l < m_nLevelCount; ++l) nRecords += m_levels[l]->m_nBlocks;
    work.nRecords = nRecords;
    work.pCopies[0].reset(new VQREC[nRecords]);
    work.pCopies[1].reset(new VQREC[nRecords]);
    std::unique_ptr<BYTE[]> pIndex(new BYTE[nRecords]);
    m_pWork = &work;

    for (VQCLUSTER& cluster : m_clusters) {
        cluster.distortion = 0.0;
        cluster.count = 0;
        std::memset(cluster.centroid, 0, sizeof cluster.centroid);
        cluster.head = VQ_NULL;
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

    SplitCluster(1, 2);
    for (UINT i = 3; i < 128; ++i) SplitCluster(FindWorstCluster(i), i);

    // Cluster 128 stays empty with a black codeword.
    m_clusters[128].head = VQ_NULL;
    m_clusters[128].count = 0;
    std::memset(m_clusters[128].centroid, 0, 12);

    for (UINT j = 1; j < 128; ++j) SplitCluster(j, j + 128);

    // Final pass: every block takes its cluster's codeword and index.
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        const VQREC* pRecs = work.Range(k);
        const UINT n = m_clusters[k].count;
        m_clusters[k].head = n ? pRecs[0].nBlock : VQ_NULL;
        for (UINT i = 0; i < n; ++i) pIndex[pRecs[i].nBlock] = static_cast<BYTE>(k);
    }
    work.pCopies[0].reset();
    work.pCopies[1].reset();
    const BYTE* pNext = pIndex.get();
    for (UINT l = 0; l < m_nLevelCount; ++l) {
        CBlockSet* pSet = m_levels[l];
        for (UINT i = 0; i < pSet->m_nBlocks; ++i) {
            VQBLOCK& block = pSet->m_pBlocks[i];
            const UINT k = *pNext++;
            std::memcpy(&block, m_clusters[k].centroid, 12);
            block.link = k;
        }
    }
    m_pWork = nullptr;
}

void CVQCompressor::PartitionByOpacity(UINT nThreshold) {
    VQWORK& work = *m_pWork;
    UINT nTransparent = 0;
    for (UINT l = 0; l < m_nLevelCount; ++l) {
        const CBlockSet* pSet = m_levels[l];
        for (UINT i = 0; i < pSet->m_nBlocks; ++i)
            nTransparent += pSet->m_pBlocks[i].link < nThreshold;
    }
    VQREC* pRecs = work.pCopies[0].get();
    UINT next[2] = {0, nTransparent};
    UINT nBlock = 0;
    for (UINT l = 0; l < m_nLevelCount; ++l) {
        const CBlockSet* pSet = m_levels[l];
        for (UINT i = 0; i < pSet->m_nBlocks; ++i, ++nBlock) {
            const VQBLOCK& block = pSet->m_pBlocks[i];
            VQREC& rec = pRecs[next[block.link < nThreshold ? 0 : 1]++];
            std::memcpy(rec.c, &block, 12);
            rec.nBlock = nBlock;
        }
    }
    work.begin[0] = 0;
    work.begin[1] = nTransparent;
    work.copy[0] = work.copy[1] = 0;
    m_clusters[0].count = nTransparent;
    m_clusters[1].count = work.nRecords - nTransparent;
}

void CVQCompressor::InitOpaqueCluster() {
    VQCLUSTER& one = m_clusters[1];
    const VQREC* pRecs = m_pWork->Range(1);
    std::memset(one.centroid, 0, 12);
    one.distortion = 0.0;
    if (one.count == 0) return;  // nothing opaque: an empty cluster splits harmlessly
    DWORD sums[12] = {};
    for (UINT i = 0; i < one.count; ++i) {
        for (int k = 0; k < 12; ++k) sums[k] += pRecs[i].c[k];
    }
    IntegerMean(sums, one.count, one.centroid);
    const VQWIDE c = Widen(one.centroid);
    double distortion = 0.0;
    for (UINT i = 0; i < one.count; ++i) {
        distortion += std::sqrt(static_cast<double>(SquaredDistance(pRecs[i], c)));
    }
    one.distortion = distortion;
}

UINT CVQCompressor::FindWorstCluster(UINT n) const {
    UINT result = 0;
    for (UINT i = 1; i < n; ++i) {
        if (m_clusters[result].distortion < m_clusters[i].distortion) result = i;
    }
    return result;
}

void CVQCompressor::SeedCentroid(UINT src, UINT dst, int nMode) {
    BYTE* pTarget = m_clusters[dst].centroid;
    const BYTE* pSource = m_clusters[src].centroid;
    if (nMode == 0) {
        for (int k = 0; k < 12; ++k) pTarget[k] = static_cast<BYTE>(pSource[k] + 8);
        return;
    }
    // During a split both clusters name the same range.
    const VQREC* pRecs = m_pWork->Range(src);
    const UINT n = m_clusters[src].count;
    if (n == 0) return;
    const VQWIDE c = Widen(pSource);
    UINT nBest = 0;
    DWORD largest = 0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sq = SquaredDistance(pRecs[i], c);
        if (sq > largest) {  // the first of the farthest wins
            largest = sq;
            nBest = i;
        }
    }
    std::memcpy(pTarget, pRecs[nBest].c, 12);
}

void CVQCompressor::SplitCluster(UINT a, UINT b) {
    VQWORK& work = *m_pWork;
    VQCLUSTER& ca = m_clusters[a];
    VQCLUSTER& cb = m_clusters[b];
    const UINT n = ca.count;
    work.begin[b] = work.begin[a];
    work.copy[b] = work.copy[a];
    cb.count = n;
    const VQREC* pRecs = work.Range(a);
    SeedCentroid(a, b, 0);

    double prev = 1e64;
    bool bReseeded = false;
    VQPASS pass;
    for (;;) {
        RefinePass(pRecs, n, ca.centroid, cb.centroid, pass);
        const double total = pass.distB + pass.distA;
        if (total == 0.0) break;
        if ((prev - total) / prev < 0.01) break;
        if ((pass.countA == 0 || pass.countB == 0) && !bReseeded) {
            if (pass.countA == 0) {
                SeedCentroid(b, a, 1);
            } else {
                SeedCentroid(a, b, 1);
            }
            prev = 1e64;
            bReseeded = true;
            continue;
        }
        if (pass.countA) IntegerMean(pass.sumA, pass.countA, ca.centroid);
        if (pass.countB) IntegerMean(pass.sumB, pass.countB, cb.centroid);
        prev = total;
    }

    // The last pass's centroids divide the members once more, into the other copy.
    const BYTE nOther = static_cast<BYTE>(1 - work.copy[a]);
    Redistribute(pRecs, n, ca.centroid, cb.centroid, pass.countA,
                 work.pCopies[nOther].get() + work.begin[a]);
    work.copy[a] = work.copy[b] = nOther;
    work.begin[b] = work.begin[a] + pass.countA;
    ca.count = pass.countA;
    cb.count = pass.countB;
    ca.distortion = pass.distA;
    cb.distortion = pass.distB;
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
