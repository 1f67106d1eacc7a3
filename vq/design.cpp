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
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/core/largealloc.h"
#include "vq/simd.h"
#include "vq/threads.h"
#include "vq/vq.h"

namespace {

struct alignas(16) VQREC {
    BYTE c[12];
    DWORD nBlock;  // block number over all levels, level 0 first
};
static_assert(sizeof(VQREC) == 16);

// What one refinement pass finds. Its total distance is only needed to
// decide whether the refinement goes on, so it is formed quickly (float
// square roots, four running sums) together with a bound on how far that can
// lie from the exact sum in list order; the exact per-side sums are formed
// by the redistribution, which visits the members in the same order with
// the same centroids.
struct VQPASS {
    double approxTotal;
    bool bZero;  // every member lies on its centroid: the exact total is 0.0
    DWORD countB;
    DWORD sumB[12];
};

// Relative bound on |approximate total - exact total|: a float square root
// of an integer below 2^24 is within 2^-24 of the true root, a double one
// within 2^-53, and summing fewer than 2^28 positive terms in any order
// adds at most 2^-25 more. Rounded up generously.
constexpr double VQ_TOTAL_ERROR = 2e-7;

// The integer mean, half-way rounding up, in the 32-bit arithmetic of the sums.
void IntegerMean(const DWORD* pSums, DWORD n, BYTE* pCentroid) {
    for (int k = 0; k < 12; ++k) pCentroid[k] = static_cast<BYTE>((pSums[k] + n / 2) / n);
}

// Double square roots of the small squared distances, exactly as std::sqrt
// gives them: the exact distortions need one per member, and a look-up is
// far cheaper than the instruction. The table lives in large-block memory
// (huge pages) for the life of the process: in static storage its 32 pages
// would each cost a fault on first touch.
constexpr int VQ_ROOT_TABLE = 16384;
struct VQROOTS {
    const double* d;
};

const VQROOTS& Roots() {
    static const VQROOTS s_roots = [] {
        auto* p = static_cast<double*>(AllocateLarge(VQ_ROOT_TABLE * sizeof(double)));
        for (int i = 0; i < VQ_ROOT_TABLE; ++i) p[i] = std::sqrt(static_cast<double>(i));
        return VQROOTS{p};
    }();
    return s_roots;
}

inline DWORD ScalarSquaredDistance(const VQREC& rec, const BYTE* pCentroid) {
    DWORD sum = 0;
    for (int k = 0; k < 12; ++k) {
        const int d = static_cast<int>(rec.c[k]) - static_cast<int>(pCentroid[k]);
        sum += static_cast<DWORD>(d * d);
    }
    return sum;
}

// The exact total of a pass, as the refinement defines it: each side's
// distances summed one at a time in list order.
double ExactTotal(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB) {
    double distA = 0.0;
    double distB = 0.0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sqA = ScalarSquaredDistance(pRecs[i], pA);
        const DWORD sqB = ScalarSquaredDistance(pRecs[i], pB);
        if (sqB <= sqA) {
            distB += std::sqrt(static_cast<double>(sqB));
        } else {
            distA += std::sqrt(static_cast<double>(sqA));
        }
    }
    return distB + distA;
}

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

// Squared distances of four records to two centroids, and which go to side B
// (a member as near to both goes to B).
struct VQFOUR {
    __m128i lo[4], hi[4];
    __m128i sqA, sqB, toB, sq;
};

inline void Measure4(const VQREC* pRecs, const VQWIDE& a, const VQWIDE& b, VQFOUR& f) {
    __m128i pa[4], pb[4];
    for (int k = 0; k < 4; ++k) {
        Load(pRecs[k], f.lo[k], f.hi[k]);
        pa[k] = Partial(f.lo[k], f.hi[k], a);
        pb[k] = Partial(f.lo[k], f.hi[k], b);
    }
    f.sqA = Totals(pa[0], pa[1], pa[2], pa[3]);
    f.sqB = Totals(pb[0], pb[1], pb[2], pb[3]);
    f.toB = _mm_xor_si128(_mm_cmpgt_epi32(f.sqB, f.sqA), _mm_set1_epi32(-1));
    f.sq = _mm_or_si128(_mm_and_si128(f.toB, f.sqB), _mm_andnot_si128(f.toB, f.sqA));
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

// What the members a vector pass leaves over add, one at a time.
struct VQTAIL {
    double total = 0.0;
    DWORD countB = 0;
    DWORD any = 0;  // the squared distances or-ed: 0 when each member lies on its centroid
};

// Members [i, end) of a pass, one at a time, into the same 16-bit lane sums
// of side B that the vector loop fills.
inline void PassTail(const VQREC* pRecs, UINT i, UINT end, const VQWIDE& a, const VQWIDE& b,
                     __m128i& bLo, __m128i& bHi, VQTAIL& tail) {
    for (; i < end; ++i) {
        const DWORD sqA = SquaredDistance(pRecs[i], a);
        const DWORD sqB = SquaredDistance(pRecs[i], b);
        const DWORD sq = sqB <= sqA ? sqB : sqA;
        tail.any |= sq;
        tail.total += static_cast<double>(std::sqrt(static_cast<float>(sq)));
        if (sqB <= sqA) {
            __m128i lo, hi;
            Load(pRecs[i], lo, hi);
            ++tail.countB;
            bLo = _mm_add_epi16(bLo, lo);
            bHi = _mm_add_epi16(bHi, hi);
        }
    }
}

// Side B's 32-bit component sums, from the three vectors that hold them.
inline void StoreSums(const __m128i* pTotals, VQPASS& pass) {
    alignas(16) DWORD sumB[12];
    for (int k = 0; k < 3; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(sumB + 4 * k), pTotals[k]);
    }
    std::memcpy(pass.sumB, sumB, sizeof sumB);
}

void RefinePassSse2(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQPASS& pass) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    const __m128i zero = _mm_setzero_si128();
    __m128i bTotals[3] = {zero, zero, zero};
    __m128i bLo = zero, bHi = zero;
    __m128i counts = zero;
    __m128i any = zero;
    __m128d acc0 = _mm_setzero_pd(), acc1 = _mm_setzero_pd();
    VQTAIL tail;

    UINT i = 0;
    while (i < n) {
        // 16-bit lanes hold 256 sums of bytes without overflow.
        const UINT end = n - i > 256 ? i + 256 : n;
        for (; i + 4 <= end; i += 4) {
            VQFOUR f;
            Measure4(pRecs + i, a, b, f);
            any = _mm_or_si128(any, f.sq);
            counts = _mm_sub_epi32(counts, f.toB);
            const __m128 roots = _mm_sqrt_ps(_mm_cvtepi32_ps(f.sq));
            acc0 = _mm_add_pd(acc0, _mm_cvtps_pd(roots));
            acc1 = _mm_add_pd(acc1, _mm_cvtps_pd(_mm_movehl_ps(roots, roots)));
            const __m128i m0 = _mm_shuffle_epi32(f.toB, 0x00);
            const __m128i m1 = _mm_shuffle_epi32(f.toB, 0x55);
            const __m128i m2 = _mm_shuffle_epi32(f.toB, 0xAA);
            const __m128i m3 = _mm_shuffle_epi32(f.toB, 0xFF);
            bLo = _mm_add_epi16(
                bLo, _mm_add_epi16(_mm_and_si128(f.lo[0], m0), _mm_and_si128(f.lo[1], m1)));
            bLo = _mm_add_epi16(
                bLo, _mm_add_epi16(_mm_and_si128(f.lo[2], m2), _mm_and_si128(f.lo[3], m3)));
            bHi = _mm_add_epi16(
                bHi, _mm_add_epi16(_mm_and_si128(f.hi[0], m0), _mm_and_si128(f.hi[1], m1)));
            bHi = _mm_add_epi16(
                bHi, _mm_add_epi16(_mm_and_si128(f.hi[2], m2), _mm_and_si128(f.hi[3], m3)));
        }
        PassTail(pRecs, i, end, a, b, bLo, bHi, tail);
        i = end;
        Flush(bLo, bHi, bTotals);
    }

    alignas(16) DWORD lanes[4];
    StoreSums(bTotals, pass);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    pass.countB = tail.countB + lanes[0] + lanes[1] + lanes[2] + lanes[3];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), any);
    pass.bZero = (lanes[0] | lanes[1] | lanes[2] | lanes[3] | tail.any) == 0;
    alignas(16) double sums[4];
    _mm_store_pd(sums, acc0);
    _mm_store_pd(sums + 2, acc1);
    pass.approxTotal = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + tail.total;
}

// Totals of four vectors of partial sums of two members each: lane j of
// the low half is member 2j's total, of the high half member 2j + 1's.
__attribute__((target("avx2"))) inline __m256i Totals8(const __m256i* p) {
    const __m256i s01 =
        _mm256_add_epi32(_mm256_unpacklo_epi32(p[0], p[1]), _mm256_unpackhi_epi32(p[0], p[1]));
    const __m256i s23 =
        _mm256_add_epi32(_mm256_unpacklo_epi32(p[2], p[3]), _mm256_unpackhi_epi32(p[2], p[3]));
    return _mm256_add_epi32(_mm256_unpacklo_epi64(s01, s23), _mm256_unpackhi_epi64(s01, s23));
}

// The same pass two members to an instruction. Integer arithmetic is exact
// and the quick total's order of summation is free, so it finds exactly
// what the SSE2 pass finds.
__attribute__((target("avx2"))) void RefinePassAvx2(const VQREC* pRecs, UINT n, const BYTE* pA,
                                                    const BYTE* pB, VQPASS& pass) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    const __m256i aLo = _mm256_broadcastsi128_si256(a.lo), aHi = _mm256_broadcastsi128_si256(a.hi);
    const __m256i bLo8 = _mm256_broadcastsi128_si256(b.lo),
                  bHi8 = _mm256_broadcastsi128_si256(b.hi);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i mask = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    __m128i bTotals[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    __m256i sumLo = zero, sumHi = zero;
    __m256i counts = zero;
    __m256i any = zero;
    __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd();
    VQTAIL tail;

    UINT i = 0;
    while (i < n) {
        // Each 16-bit lane sums at most 128 members' bytes before the two
        // halves are added, so 256 members fit.
        const UINT end = n - i > 256 ? i + 256 : n;
        for (; i + 8 <= end; i += 8) {
            __m256i lo[4], hi[4], pa[4], pb[4];
            for (int k = 0; k < 4; ++k) {
                const __m256i x = _mm256_and_si256(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pRecs + i + 2 * k)), mask);
                lo[k] = _mm256_unpacklo_epi8(x, zero);
                hi[k] = _mm256_unpackhi_epi8(x, zero);
                __m256i d0 = _mm256_sub_epi16(lo[k], aLo), d1 = _mm256_sub_epi16(hi[k], aHi);
                pa[k] = _mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1));
                d0 = _mm256_sub_epi16(lo[k], bLo8);
                d1 = _mm256_sub_epi16(hi[k], bHi8);
                pb[k] = _mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1));
            }
            const __m256i sqA = Totals8(pa);
            const __m256i sqB = Totals8(pb);
            const __m256i toB = _mm256_xor_si256(_mm256_cmpgt_epi32(sqB, sqA), ones);
            const __m256i sq = _mm256_blendv_epi8(sqA, sqB, toB);
            any = _mm256_or_si256(any, sq);
            counts = _mm256_sub_epi32(counts, toB);
            const __m256 roots = _mm256_sqrt_ps(_mm256_cvtepi32_ps(sq));
            acc0 = _mm256_add_pd(acc0, _mm256_cvtps_pd(_mm256_castps256_ps128(roots)));
            acc1 = _mm256_add_pd(acc1, _mm256_cvtps_pd(_mm256_extractf128_ps(roots, 1)));
            const __m256i m0 = _mm256_shuffle_epi32(toB, 0x00);
            const __m256i m1 = _mm256_shuffle_epi32(toB, 0x55);
            const __m256i m2 = _mm256_shuffle_epi32(toB, 0xAA);
            const __m256i m3 = _mm256_shuffle_epi32(toB, 0xFF);
            sumLo = _mm256_add_epi16(
                sumLo, _mm256_add_epi16(_mm256_and_si256(lo[0], m0), _mm256_and_si256(lo[1], m1)));
            sumLo = _mm256_add_epi16(
                sumLo, _mm256_add_epi16(_mm256_and_si256(lo[2], m2), _mm256_and_si256(lo[3], m3)));
            sumHi = _mm256_add_epi16(
                sumHi, _mm256_add_epi16(_mm256_and_si256(hi[0], m0), _mm256_and_si256(hi[1], m1)));
            sumHi = _mm256_add_epi16(
                sumHi, _mm256_add_epi16(_mm256_and_si256(hi[2], m2), _mm256_and_si256(hi[3], m3)));
        }
        __m128i bLo =
            _mm_add_epi16(_mm256_castsi256_si128(sumLo), _mm256_extracti128_si256(sumLo, 1));
        __m128i bHi =
            _mm_add_epi16(_mm256_castsi256_si128(sumHi), _mm256_extracti128_si256(sumHi, 1));
        sumLo = zero;
        sumHi = zero;
        PassTail(pRecs, i, end, a, b, bLo, bHi, tail);
        i = end;
        Flush(bLo, bHi, bTotals);
    }

    StoreSums(bTotals, pass);
    alignas(32) DWORD lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts);
    pass.countB = tail.countB;
    for (DWORD v : lanes) pass.countB += v;
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), any);
    DWORD nAny = tail.any;
    for (DWORD v : lanes) nAny |= v;
    pass.bZero = nAny == 0;
    alignas(32) double sums[8];
    _mm256_store_pd(sums, acc0);
    _mm256_store_pd(sums + 4, acc1);
    double total = 0.0;
    for (double v : sums) total += v;
    pass.approxTotal = total + tail.total;
}

// Totals of four vectors of partial sums of four members each: dword j of
// 128-bit lane l is member 4j + l's total.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Totals16(const __m512i* p) {
    const __m512i s01 =
        _mm512_add_epi32(_mm512_unpacklo_epi32(p[0], p[1]), _mm512_unpackhi_epi32(p[0], p[1]));
    const __m512i s23 =
        _mm512_add_epi32(_mm512_unpacklo_epi32(p[2], p[3]), _mm512_unpackhi_epi32(p[2], p[3]));
    return _mm512_add_epi32(_mm512_unpacklo_epi64(s01, s23), _mm512_unpackhi_epi64(s01, s23));
}

// The same pass four members to an instruction. Each 128-bit lane's 16-bit
// sums take a quarter of the members, so 256 of them still fit once the
// lanes are added. Exact in integers, like the others.
// GCC 12 takes the undefined pass-through of its own AVX-512 intrinsics for
// an uninitialised read.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
__attribute__((target("avx512f,avx512bw"))) void RefinePassAvx512(const VQREC* pRecs, UINT n,
                                                                  const BYTE* pA, const BYTE* pB,
                                                                  VQPASS& pass) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    const __m512i aLo = _mm512_broadcast_i32x4(a.lo), aHi = _mm512_broadcast_i32x4(a.hi);
    const __m512i bLo16 = _mm512_broadcast_i32x4(b.lo), bHi16 = _mm512_broadcast_i32x4(b.hi);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i ones = _mm512_set1_epi32(-1);
    const __m512i mask = _mm512_broadcast_i32x4(_mm_setr_epi32(-1, -1, -1, 0));
    __m128i bTotals[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    __m512i sumLo = zero, sumHi = zero;
    DWORD nCountB = 0;
    __m512i any = zero;
    __m512d acc0 = _mm512_setzero_pd(), acc1 = _mm512_setzero_pd();
    VQTAIL tail;

    UINT i = 0;
    while (i < n) {
        const UINT end = n - i > 256 ? i + 256 : n;
        for (; i + 16 <= end; i += 16) {
            __m512i lo[4], hi[4], pa[4], pb[4];
            for (int k = 0; k < 4; ++k) {
                const __m512i x = _mm512_and_si512(_mm512_loadu_si512(pRecs + i + 4 * k), mask);
                lo[k] = _mm512_unpacklo_epi8(x, zero);
                hi[k] = _mm512_unpackhi_epi8(x, zero);
                __m512i d0 = _mm512_sub_epi16(lo[k], aLo), d1 = _mm512_sub_epi16(hi[k], aHi);
                pa[k] = _mm512_add_epi32(_mm512_madd_epi16(d0, d0), _mm512_madd_epi16(d1, d1));
                d0 = _mm512_sub_epi16(lo[k], bLo16);
                d1 = _mm512_sub_epi16(hi[k], bHi16);
                pb[k] = _mm512_add_epi32(_mm512_madd_epi16(d0, d0), _mm512_madd_epi16(d1, d1));
            }
            const __m512i sqA = Totals16(pa);
            const __m512i sqB = Totals16(pb);
            const __mmask16 toB = _mm512_cmple_epi32_mask(sqB, sqA);
            const __m512i sq = _mm512_mask_blend_epi32(toB, sqA, sqB);
            any = _mm512_or_si512(any, sq);
            nCountB += static_cast<DWORD>(__builtin_popcount(toB));
            const __m512 roots = _mm512_sqrt_ps(_mm512_cvtepi32_ps(sq));
            acc0 = _mm512_add_pd(acc0, _mm512_cvtps_pd(_mm512_castps512_ps256(roots)));
            acc1 = _mm512_add_pd(acc1, _mm512_cvtps_pd(_mm256_castpd_ps(
                                           _mm512_extractf64x4_pd(_mm512_castps_pd(roots), 1))));
            const __m512i toBv = _mm512_mask_mov_epi32(zero, toB, ones);
            const __m512i m0 = _mm512_shuffle_epi32(toBv, _MM_PERM_AAAA);
            const __m512i m1 = _mm512_shuffle_epi32(toBv, _MM_PERM_BBBB);
            const __m512i m2 = _mm512_shuffle_epi32(toBv, _MM_PERM_CCCC);
            const __m512i m3 = _mm512_shuffle_epi32(toBv, _MM_PERM_DDDD);
            sumLo = _mm512_add_epi16(
                sumLo, _mm512_add_epi16(_mm512_and_si512(lo[0], m0), _mm512_and_si512(lo[1], m1)));
            sumLo = _mm512_add_epi16(
                sumLo, _mm512_add_epi16(_mm512_and_si512(lo[2], m2), _mm512_and_si512(lo[3], m3)));
            sumHi = _mm512_add_epi16(
                sumHi, _mm512_add_epi16(_mm512_and_si512(hi[0], m0), _mm512_and_si512(hi[1], m1)));
            sumHi = _mm512_add_epi16(
                sumHi, _mm512_add_epi16(_mm512_and_si512(hi[2], m2), _mm512_and_si512(hi[3], m3)));
        }
        const __m256i lo256 =
            _mm256_add_epi16(_mm512_castsi512_si256(sumLo), _mm512_extracti64x4_epi64(sumLo, 1));
        const __m256i hi256 =
            _mm256_add_epi16(_mm512_castsi512_si256(sumHi), _mm512_extracti64x4_epi64(sumHi, 1));
        __m128i bLo =
            _mm_add_epi16(_mm256_castsi256_si128(lo256), _mm256_extracti128_si256(lo256, 1));
        __m128i bHi =
            _mm_add_epi16(_mm256_castsi256_si128(hi256), _mm256_extracti128_si256(hi256, 1));
        sumLo = zero;
        sumHi = zero;
        PassTail(pRecs, i, end, a, b, bLo, bHi, tail);
        i = end;
        Flush(bLo, bHi, bTotals);
    }

    StoreSums(bTotals, pass);
    pass.countB = tail.countB + nCountB;
    alignas(64) DWORD lanes[16];
    _mm512_store_si512(lanes, any);
    DWORD nAny = tail.any;
    for (DWORD v : lanes) nAny |= v;
    pass.bZero = nAny == 0;
    alignas(64) double sums[16];
    _mm512_store_pd(sums, acc0);
    _mm512_store_pd(sums + 8, acc1);
    double total = 0.0;
    for (double v : sums) total += v;
    pass.approxTotal = total + tail.total;
}
#pragma GCC diagnostic pop

// One refinement pass over a cluster's members: the widest this CPU runs.
using PFNPASS = void (*)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQPASS& pass);

// Four records to their sides (bit k of nMask set: record k to side B), in
// order, without a branch: the side is as good as random, and a mispredicted
// branch costs far more than the store.
inline void Scatter4(const VQREC* pRecs, int nMask, VQREC*& pToA, VQREC*& pToB) {
    for (int k = 0; k < 4; ++k) {
        const std::ptrdiff_t nToB = (nMask >> k) & 1;
        VQREC* pTo = pToA + ((pToB - pToA) & -nToB);
        _mm_store_si128(reinterpret_cast<__m128i*>(pTo),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(pRecs + k)));
        pToB += nToB;
        pToA += 1 - nToB;
    }
}

// Redistribution of a cluster, or of one slice of a large one: side A's
// members to pToA, side B's to pToB, in order.
void Distribute(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                VQREC* pToB) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    UINT i = 0;
    for (; i + 4 <= n; i += 4) {
        VQFOUR f;
        Measure4(pRecs + i, a, b, f);
        Scatter4(pRecs + i, _mm_movemask_ps(_mm_castsi128_ps(f.toB)), pToA, pToB);
    }
    for (; i < n; ++i) {
        if (SquaredDistance(pRecs[i], b) <= SquaredDistance(pRecs[i], a)) {
            *pToB++ = pRecs[i];
        } else {
            *pToA++ = pRecs[i];
        }
    }
}

// Distribute, and each side's distortion formed quickly as the pass's total
// is (float square roots, running sums in any order): within VQ_TOTAL_ERROR
// of the exact one. pQuick[0] and pQuick[1] receive side A's and side B's.
void DistributeQuick(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                     VQREC* pToB, double* pQuick) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    __m128d accA0 = _mm_setzero_pd(), accA1 = _mm_setzero_pd();
    __m128d accB0 = _mm_setzero_pd(), accB1 = _mm_setzero_pd();
    UINT i = 0;
    for (; i + 4 <= n; i += 4) {
        VQFOUR f;
        Measure4(pRecs + i, a, b, f);
        const __m128 roots = _mm_sqrt_ps(_mm_cvtepi32_ps(f.sq));
        const __m128 toB = _mm_castsi128_ps(f.toB);
        const __m128 rootsB = _mm_and_ps(toB, roots);
        const __m128 rootsA = _mm_andnot_ps(toB, roots);
        accA0 = _mm_add_pd(accA0, _mm_cvtps_pd(rootsA));
        accA1 = _mm_add_pd(accA1, _mm_cvtps_pd(_mm_movehl_ps(rootsA, rootsA)));
        accB0 = _mm_add_pd(accB0, _mm_cvtps_pd(rootsB));
        accB1 = _mm_add_pd(accB1, _mm_cvtps_pd(_mm_movehl_ps(rootsB, rootsB)));
        Scatter4(pRecs + i, _mm_movemask_ps(toB), pToA, pToB);
    }
    double quickA = 0.0, quickB = 0.0;
    for (; i < n; ++i) {
        const DWORD sqA = SquaredDistance(pRecs[i], a);
        const DWORD sqB = SquaredDistance(pRecs[i], b);
        if (sqB <= sqA) {
            *pToB++ = pRecs[i];
            quickB += static_cast<double>(std::sqrt(static_cast<float>(sqB)));
        } else {
            *pToA++ = pRecs[i];
            quickA += static_cast<double>(std::sqrt(static_cast<float>(sqA)));
        }
    }
    alignas(16) double sums[4];
    _mm_store_pd(sums, _mm_add_pd(accA0, accA1));
    _mm_store_pd(sums + 2, _mm_add_pd(accB0, accB1));
    pQuick[0] = quickA + (sums[0] + sums[1]);
    pQuick[1] = quickB + (sums[2] + sums[3]);
}

// The same four times as wide, for the CPUs that have it. The squared
// distances come out of Totals16 in lane order and are put back in member
// order before the members go to their sides. The quick sums may differ
// from the SSE2 version's in their last bits; both lie within the bound.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
__attribute__((target("avx512f,avx512bw"))) void DistributeQuickAvx512(const VQREC* pRecs, UINT n,
                                                                       const BYTE* pA,
                                                                       const BYTE* pB, VQREC* pToA,
                                                                       VQREC* pToB,
                                                                       double* pQuick) {
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    const __m512i aLo = _mm512_broadcast_i32x4(a.lo), aHi = _mm512_broadcast_i32x4(a.hi);
    const __m512i bLo = _mm512_broadcast_i32x4(b.lo), bHi = _mm512_broadcast_i32x4(b.hi);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i mask = _mm512_broadcast_i32x4(_mm_setr_epi32(-1, -1, -1, 0));
    // Member m's total stands at dword 4 * (m % 4) + m / 4.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m512d accA0 = _mm512_setzero_pd(), accA1 = _mm512_setzero_pd();
    __m512d accB0 = _mm512_setzero_pd(), accB1 = _mm512_setzero_pd();
    UINT i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i pa[4], pb[4];
        for (int k = 0; k < 4; ++k) {
            const __m512i x = _mm512_and_si512(_mm512_loadu_si512(pRecs + i + 4 * k), mask);
            const __m512i lo = _mm512_unpacklo_epi8(x, zero);
            const __m512i hi = _mm512_unpackhi_epi8(x, zero);
            __m512i d0 = _mm512_sub_epi16(lo, aLo), d1 = _mm512_sub_epi16(hi, aHi);
            pa[k] = _mm512_add_epi32(_mm512_madd_epi16(d0, d0), _mm512_madd_epi16(d1, d1));
            d0 = _mm512_sub_epi16(lo, bLo);
            d1 = _mm512_sub_epi16(hi, bHi);
            pb[k] = _mm512_add_epi32(_mm512_madd_epi16(d0, d0), _mm512_madd_epi16(d1, d1));
        }
        const __m512i sqA = _mm512_permutexvar_epi32(order, Totals16(pa));
        const __m512i sqB = _mm512_permutexvar_epi32(order, Totals16(pb));
        const __mmask16 toB = _mm512_cmple_epi32_mask(sqB, sqA);
        const __m512i sq = _mm512_mask_blend_epi32(toB, sqA, sqB);
        const __m512 roots = _mm512_sqrt_ps(_mm512_cvtepi32_ps(sq));
        const __m512 rootsA = _mm512_maskz_mov_ps(static_cast<__mmask16>(~toB), roots);
        const __m512 rootsB = _mm512_maskz_mov_ps(toB, roots);
        accA0 = _mm512_add_pd(accA0, _mm512_cvtps_pd(_mm512_castps512_ps256(rootsA)));
        accA1 = _mm512_add_pd(
            accA1,
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(rootsA), 1))));
        accB0 = _mm512_add_pd(accB0, _mm512_cvtps_pd(_mm512_castps512_ps256(rootsB)));
        accB1 = _mm512_add_pd(
            accB1,
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(rootsB), 1))));
        for (int k = 0; k < 16; k += 4) Scatter4(pRecs + i + k, (toB >> k) & 15, pToA, pToB);
    }
    double tail[2];
    DistributeQuick(pRecs + i, n - i, pA, pB, pToA, pToB, tail);
    pQuick[0] = tail[0] + _mm512_reduce_add_pd(_mm512_add_pd(accA0, accA1));
    pQuick[1] = tail[1] + _mm512_reduce_add_pd(_mm512_add_pd(accB0, accB1));
}
#pragma GCC diagnostic pop

// One quick redistribution: the widest this CPU runs.
using PFNDISTRIBUTE = void (*)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB,
                               VQREC* pToA, VQREC* pToB, double* pQuick);

// The distortion of members that all lie nearest one centroid: their
// distances added one at a time in list order.
double Distortion(const VQREC* pRecs, UINT n, const BYTE* pCentroid) {
    const VQROOTS& roots = Roots();
    const VQWIDE c = Widen(pCentroid);
    double sum = 0.0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sq = SquaredDistance(pRecs[i], c);
        sum += sq < VQ_ROOT_TABLE ? roots.d[sq] : std::sqrt(static_cast<double>(sq));
    }
    return sum;
}

// Distribute and both sides' Distortion in one go over the members, for a
// cluster split on one thread: each side's distances are still added one
// at a time in list order, and the two sums depend on each other not at
// all, so they take turns instead of waiting for each other.
void DistributeAndMeasure(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                          VQREC* pToB, double* pDistances) {
    const VQROOTS& roots = Roots();
    const VQWIDE a = Widen(pA);
    const VQWIDE b = Widen(pB);
    double distA = 0.0, distB = 0.0;
    auto root = [&](DWORD sq) {
        return sq < VQ_ROOT_TABLE ? roots.d[sq] : std::sqrt(static_cast<double>(sq));
    };
    // Both sums in one register, side A's low: each member adds its distance
    // to its own side and +0.0, which changes nothing, to the other, so
    // neither the sums nor the stores wait on a branch.
    const __m128d sides[2] = {_mm_castsi128_pd(_mm_setr_epi32(-1, -1, 0, 0)),
                              _mm_castsi128_pd(_mm_setr_epi32(0, 0, -1, -1))};
    __m128d sums = _mm_setzero_pd();
    UINT i = 0;
    for (; i + 4 <= n; i += 4) {
        VQFOUR f;
        Measure4(pRecs + i, a, b, f);
        const int nMask = _mm_movemask_ps(_mm_castsi128_ps(f.toB));
        alignas(16) DWORD sq[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sq), f.sq);
        Scatter4(pRecs + i, nMask, pToA, pToB);
        for (int k = 0; k < 4; ++k) {
            sums = _mm_add_pd(sums, _mm_and_pd(_mm_set1_pd(root(sq[k])), sides[(nMask >> k) & 1]));
        }
    }
    alignas(16) double both[2];
    _mm_store_pd(both, sums);
    distA = both[0];
    distB = both[1];
    for (; i < n; ++i) {
        const DWORD sqA = SquaredDistance(pRecs[i], a);
        const DWORD sqB = SquaredDistance(pRecs[i], b);
        if (sqB <= sqA) {
            *pToB++ = pRecs[i];
            distB += root(sqB);
        } else {
            *pToA++ = pRecs[i];
            distA += root(sqA);
        }
    }
    pDistances[0] = distA;
    pDistances[1] = distB;
}

// A cluster of at least this many members is split with the helper threads,
// in slices of at least SLICE_MEMBERS.
constexpr UINT PARALLEL_MEMBERS = 16384;
constexpr UINT SLICE_MEMBERS = 8192;
constexpr UINT MAX_SLICES = 8;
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

// A large working array (a copy of the blocks, or one value per block), all
// of it touched at once.
template <typename T>
class CLargeArray {
public:
    CLargeArray() = default;
    ~CLargeArray() { Release(); }
    CLargeArray(const CLargeArray&) = delete;
    CLargeArray& operator=(const CLargeArray&) = delete;

    void Allocate(size_t n) {
        Release();
        m_nBytes = n * sizeof(T);
        m_p = static_cast<T*>(AllocateLarge(m_nBytes));
    }
    // Memory that is someone else's to release.
    void Borrow(T* p) {
        Release();
        m_p = p;
        m_bOwned = false;
    }
    void Release() {
        if (m_bOwned) ReleaseLarge(m_p, m_nBytes);
        m_p = nullptr;
        m_nBytes = 0;
        m_bOwned = true;
    }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
    size_t m_nBytes = 0;
    bool m_bOwned = true;
};

// The design's working storage: two copies of all blocks as records, and
// where each cluster's range lies.
struct CVQCompressor::VQWORK {
    CLargeArray<VQREC> pCopies[2];
    PFNPASS pfnPass = nullptr;
    PFNDISTRIBUTE pfnDistributeQuick = nullptr;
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
    UINT nRecords = 0;
    for (UINT l = 0; l < m_nLevelCount; ++l) nRecords += m_levels[l]->m_nBlocks;
    work.nRecords = nRecords;
    work.pCopies[0].Allocate(nRecords);
    // The levels' blocks, when they lie in one piece in level order, are
    // read once into the first copy and rewritten at the end: in between
    // they serve as the second copy, which saves touching as much fresh
    // memory (a record and a block are both 16 bytes).
    bool bInArena = m_pArena != nullptr && m_nArenaUsed == nRecords;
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
    const UINT nSimd = VqSimdLevel(m_options.nSimd);
    work.pfnPass = nSimd >= VQ_SIMD_AVX512 ? RefinePassAvx512
                   : nSimd >= VQ_SIMD_AVX2 ? RefinePassAvx2
                                           : RefinePassSse2;
    work.pfnDistributeQuick = nSimd >= VQ_SIMD_AVX512 ? DistributeQuickAvx512 : DistributeQuick;
    work.bExactTotals = m_options.bExactTotals != FALSE;
    CVQThreads& threads = Threads();
    CLargeArray<BYTE> pIndex;
    pIndex.Allocate(nRecords);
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
    m_clusters[128].head = VQ_NULL;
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
            m_clusters[k].head = n ? pRecs[0].nBlock : VQ_NULL;
            for (UINT i = 0; i < n; ++i) pIndex.get()[pRecs[i].nBlock] = static_cast<BYTE>(k);
        }
    });
    work.pCopies[0].Release();
    work.pCopies[1].Release();
    threads.Run(2, [&](UINT s) {
        const UINT nHalf = nRecords / 2;
        const UINT nBegin = s ? nHalf : 0, nEnd = s ? nRecords : nHalf;
        UINT nAt = 0;
        for (UINT l = 0; l < m_nLevelCount && nAt < nEnd; ++l) {
            CBlockSet* pSet = m_levels[l];
            const UINT nFirst = std::max(nBegin, nAt),
                       nLast = std::min(nEnd, nAt + pSet->m_nBlocks);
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

void CVQCompressor::PartitionByOpacity(UINT nThreshold) {
    VQWORK& work = *m_pWork;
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
    const UINT nSlices = threads.GetThreadCount() > 1 && n >= PARALLEL_MEMBERS
                             ? std::min(MAX_SLICES, n / SLICE_MEMBERS)
                             : 1;
    auto sliceStart = [&](UINT s) { return static_cast<UINT>(std::uint64_t{n} * s / nSlices); };
    DWORD slices[MAX_SLICES][12] = {};
    threads.Run(nSlices, [&](UINT s) {
        // 16-bit lane sums of up to 256 members at a time, as the passes form them.
        const __m128i zero = _mm_setzero_si128();
        __m128i totals[3] = {zero, zero, zero};
        for (UINT i = sliceStart(s), end = sliceStart(s + 1); i < end;) {
            const UINT stop = end - i > 256 ? i + 256 : end;
            __m128i lo = zero, hi = zero;
            for (; i < stop; ++i) {
                __m128i l, h;
                Load(pRecs[i], l, h);
                lo = _mm_add_epi16(lo, l);
                hi = _mm_add_epi16(hi, h);
            }
            Flush(lo, hi, totals);
        }
        alignas(16) DWORD sums[12];
        for (int k = 0; k < 3; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4 * k), totals[k]);
        std::memcpy(slices[s], sums, sizeof sums);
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
            cluster.distortion = Distortion(work.Range(i), cluster.count, cluster.centroid);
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
    const UINT nSlices = threads.GetThreadCount() > 1 && n >= PARALLEL_MEMBERS
                             ? std::min(MAX_SLICES, n / SLICE_MEMBERS)
                             : 1;
    auto sliceStart = [&](UINT s) { return static_cast<UINT>(std::uint64_t{n} * s / nSlices); };
    VQPASS slices[MAX_SLICES];
    VQPASS pass;
    auto runPass = [&] {
        if (nSlices == 1) return work.pfnPass(pRecs, n, ca.centroid, cb.centroid, pass);
        threads.Run(nSlices, [&](UINT s) {
            work.pfnPass(pRecs + sliceStart(s), sliceStart(s + 1) - sliceStart(s), ca.centroid,
                         cb.centroid, slices[s]);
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
            total = ExactTotal(pRecs, n, ca.centroid, cb.centroid);
            bTotalExact = true;
            if (!bPrevExact) prev = ExactTotal(pRecs, n, prevA, prevB);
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
            work.pfnDistributeQuick(pRecs + sliceStart(s), sliceStart(s + 1) - sliceStart(s),
                                    ca.centroid, cb.centroid, pDst + toA[s], pDst + toB[s],
                                    quick[s]);
        });
        dist[0] = dist[1] = 0.0;
        for (UINT s = 0; s < nSlices; ++s) {
            dist[0] += quick[s][0];
            dist[1] += quick[s][1];
        }
    } else if (nSlices == 1) {
        DistributeAndMeasure(pRecs, n, ca.centroid, cb.centroid, pDst, pDst + countA, dist);
    } else {
        threads.Run(nSlices, [&](UINT s) {
            Distribute(pRecs + sliceStart(s), sliceStart(s + 1) - sliceStart(s), ca.centroid,
                       cb.centroid, pDst + toA[s], pDst + toB[s]);
        });
        // Each side's distortion in list order; the two sides at once.
        threads.Run(2, [&](UINT side) {
            dist[side] = side == 0 ? Distortion(pDst, countA, ca.centroid)
                                   : Distortion(pDst + countA, pass.countB, cb.centroid);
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
