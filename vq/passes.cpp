// The design's split kernels: the pass (SSE2, AVX2 and AVX-512), the
// redistributions and the distortions. The contract is passes.h's.
#include "vq/passes.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/largealloc.h"
#include "vq/simd.h"

namespace vqdesign {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

void SumComponents(const VQREC* pRecs, UINT n, DWORD* pSums) {
    // 16-bit lane sums of up to 256 members at a time, as the passes form them.
    const __m128i zero = _mm_setzero_si128();
    __m128i totals[3] = {zero, zero, zero};
    for (UINT i = 0; i < n;) {
        const UINT stop = n - i > 256 ? i + 256 : n;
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
    std::memcpy(pSums, sums, sizeof sums);
}

UINT FarthestMember(const VQREC* pRecs, UINT n, const BYTE* pCentroid) {
    const VQWIDE c = Widen(pCentroid);
    UINT nBest = 0;
    DWORD largest = 0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sq = SquaredDistance(pRecs[i], c);
        if (sq > largest) {  // the first of the farthest wins
            largest = sq;
            nBest = i;
        }
    }
    return nBest;
}

PFNPASS PickPass(UINT nSimd) {
    nSimd = VqSimdLevel(nSimd);
    return nSimd >= VQ_SIMD_AVX512 ? RefinePassAvx512
           : nSimd >= VQ_SIMD_AVX2 ? RefinePassAvx2
                                   : RefinePassSse2;
}

PFNDISTRIBUTE PickDistributeQuick(UINT nSimd) {
    return VqSimdLevel(nSimd) >= VQ_SIMD_AVX512 ? DistributeQuickAvx512 : DistributeQuick;
}

}  // namespace vqdesign
