#include "vq/refine.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr UINT COMPONENTS = 12;
constexpr int MAX_SUM = 12 * 255;
// Component sums of a codeword's members stay within 32 bits.
constexpr size_t MAX_BLOCKS = 0xFFFFFFFFu / 255;
constexpr UINT OPAQUE_COUNT = 4;  // opacity count of a block whose four pixels are opaque
constexpr UINT MAX_PASSES = 40;
// Above this many codewords moved, a pass searches every block in full.
constexpr size_t MAX_CHECKED = 160;
// A search key is (squared distance << 8) | codeword, so the smallest key is
// the nearest codeword and, among equal distances, the lowest index: the
// same tie-break on every SIMD path. Squared distances stay below 2^20.
constexpr DWORD KEY_NONE = 0x7FFFFFFF;
constexpr DWORD KEY_BARRED = 0x70000000;  // or-ed into codeword 0: opaque blocks never take it
// Farther than any two colours of 12 components can be.
constexpr double FAR_AWAY = 1e9;
// Slack for the bounds: they are sums of a few square roots, so an error far
// below this; a block within it of a tie is searched in full.
constexpr double BOUND_SLACK = 1e-6;

// Largest value of the RGB565 field that holds component j (red and blue 5
// bits, green 6 bits).
inline UINT FieldMax(UINT j) {
    return (j >= 4 && j < 8) ? 63 : 31;
}

// The 256 codewords, in the layouts the searches read.
struct CODEBOOK {
    // Widened components two by two: pair p of codeword k holds components
    // 2p (low half) and 2p + 1 (high half), so one madd gives two squares.
    alignas(32) std::int32_t pairs[6][VQ_CODEWORDS];
    // Widened components, 12 bytes and 4 zero bytes a codeword.
    alignas(16) BYTE rows[VQ_CODEWORDS][16];
    BYTE fields[VQ_CODEWORDS][COMPONENTS];

    void Set(UINT k, const BYTE* pFields) {
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[k][j] = pFields[j];
            rows[k][j] = WidenField(pFields[j], FieldMax(j));
        }
        for (UINT j = COMPONENTS; j < 16; ++j) rows[k][j] = 0;
        for (UINT p = 0; p < 6; ++p) {
            pairs[p][k] = static_cast<std::int32_t>(rows[k][2 * p] | (rows[k][2 * p + 1] << 16));
        }
    }
};

// Codewords gathered for a search: the widened pairs of each and its key
// (the codeword index, or a key that never wins), in slots of sixteen.
struct SEARCHBOOK {
    alignas(64) std::int32_t pairs[6][VQ_CODEWORDS];
    alignas(64) DWORD keys[VQ_CODEWORDS];
    UINT nSlots = 0;

    void Fill(const CODEBOOK& cb, const UINT* pCodewords, UINT n) {
        nSlots = (n + 15) & ~15u;
        for (UINT s = 0; s < nSlots; ++s) {
            const UINT k = s < n ? pCodewords[s] : 0;
            for (UINT p = 0; p < 6; ++p) pairs[p][s] = cb.pairs[p][k];
            keys[s] = s >= n ? KEY_NONE : k == 0 ? (KEY_BARRED | k) : k;
        }
    }
};

// The slots of a book a block searches: [nFirst, nEnd).
struct VQRANGE {
    WORD nFirst;
    WORD nEnd;
};

// Squared distance of two 16-byte rows whose last 4 bytes are zero.
inline DWORD Distance2(const BYTE* pA, const BYTE* pB) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pA));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pB));
    const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    __m128i s = _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<DWORD>(_mm_cvtsi128_si32(s));
}

// Nearest and second-nearest keys from the per-lane minima.
inline void ReduceLanes(const DWORD* pBest, const DWORD* pSecond, UINT nLanes, DWORD& best,
                        DWORD& second) {
    best = pBest[0];
    for (UINT i = 1; i < nLanes; ++i) best = std::min(best, pBest[i]);
    second = KEY_NONE;
    for (UINT i = 0; i < nLanes; ++i) {
        second = std::min(second, pSecond[i]);
        if (pBest[i] != best) second = std::min(second, pBest[i]);
    }
}

inline std::int32_t PairOf(const BYTE* pRef, UINT p) {
    return static_cast<std::int32_t>(pRef[2 * p] | (pRef[2 * p + 1] << 16));
}

// Full searches of the listed blocks, four codewords at a time.
void SearchSse2(const SEARCHBOOK& book, const BYTE* pRefs, const UINT* pList, const VQRANGE* pRange,
                UINT n, DWORD* pBest, DWORD* pSecond) {
    for (UINT i = 0; i < n; ++i) {
        const BYTE* pRef = pRefs + 16 * static_cast<size_t>(pList[i]);
        __m128i blk[6];
        for (UINT p = 0; p < 6; ++p) blk[p] = _mm_set1_epi32(PairOf(pRef, p));
        __m128i best = _mm_set1_epi32(static_cast<int>(KEY_NONE));
        __m128i second = best;
        const UINT nEnd = pRange ? pRange[i].nEnd : book.nSlots;
        for (UINT g = pRange ? pRange[i].nFirst : 0; g < nEnd; g += 4) {
            __m128i acc = _mm_setzero_si128();
            for (UINT p = 0; p < 6; ++p) {
                const __m128i d = _mm_sub_epi16(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(book.pairs[p] + g)), blk[p]);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
            }
            const __m128i key =
                _mm_or_si128(_mm_slli_epi32(acc, 8),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(book.keys + g)));
            // SSE2 has no 32-bit min or max; the keys are positive, so a signed compare orders
            // them.
            const __m128i keyBelowBest = _mm_cmplt_epi32(key, best);
            const __m128i hi = _mm_or_si128(_mm_and_si128(keyBelowBest, best),
                                            _mm_andnot_si128(keyBelowBest, key));
            best = _mm_or_si128(_mm_and_si128(keyBelowBest, key),
                                _mm_andnot_si128(keyBelowBest, best));
            const __m128i hiBelowSecond = _mm_cmplt_epi32(hi, second);
            second = _mm_or_si128(_mm_and_si128(hiBelowSecond, hi),
                                  _mm_andnot_si128(hiBelowSecond, second));
        }
        alignas(16) DWORD laneBest[4];
        alignas(16) DWORD laneSecond[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(laneBest), best);
        _mm_store_si128(reinterpret_cast<__m128i*>(laneSecond), second);
        ReduceLanes(laneBest, laneSecond, 4, pBest[i], pSecond[i]);
    }
}

// The least 32-bit lane, in every lane.
__attribute__((target("avx2"))) inline __m256i MinAcrossAvx2(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The same with eight codewords at a time.
__attribute__((target("avx2"))) void SearchAvx2(const SEARCHBOOK& book, const BYTE* pRefs,
                                                const UINT* pList, const VQRANGE* pRange, UINT n,
                                                DWORD* pBest, DWORD* pSecond) {
    for (UINT i = 0; i < n; ++i) {
        const BYTE* pRef = pRefs + 16 * static_cast<size_t>(pList[i]);
        __m256i blk[6];
        for (UINT p = 0; p < 6; ++p) blk[p] = _mm256_set1_epi32(PairOf(pRef, p));
        __m256i best = _mm256_set1_epi32(static_cast<int>(KEY_NONE));
        __m256i second = best;
        const UINT nEnd = pRange ? pRange[i].nEnd : book.nSlots;
        for (UINT g = pRange ? pRange[i].nFirst : 0; g < nEnd; g += 8) {
            __m256i acc = _mm256_setzero_si256();
            for (UINT p = 0; p < 6; ++p) {
                const __m256i d = _mm256_sub_epi16(
                    _mm256_load_si256(reinterpret_cast<const __m256i*>(book.pairs[p] + g)), blk[p]);
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, d));
            }
            const __m256i key = _mm256_or_si256(
                _mm256_slli_epi32(acc, 8),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(book.keys + g)));
            second = _mm256_min_epi32(second, _mm256_max_epi32(best, key));
            best = _mm256_min_epi32(best, key);
        }
        // Across the lanes: the least key, then the least of the rest (keys
        // are unique, so only the winning lane drops out).
        const __m256i bestAll = MinAcrossAvx2(best);
        const __m256i others = _mm256_blendv_epi8(
            best, _mm256_set1_epi32(static_cast<int>(KEY_NONE)), _mm256_cmpeq_epi32(best, bestAll));
        pBest[i] = static_cast<DWORD>(_mm256_cvtsi256_si32(bestAll));
        pSecond[i] = static_cast<DWORD>(
            _mm256_cvtsi256_si32(MinAcrossAvx2(_mm256_min_epi32(others, second))));
    }
}

// Runs fn(slice, begin, end) over [0, n) in a few contiguous slices on the
// helper threads. Every caller writes only to its own blocks' slots, or to
// the slice's own table that it then adds up in slice order, so the result
// does not depend on how many slices there are.
constexpr UINT MAX_SLICES = 8;
constexpr UINT SLICE_BLOCKS = 4096;

template <typename Fn>
void ParallelFor(CVQThreads& threads, UINT n, Fn fn) {
    const UINT nSlices = threads.GetThreadCount() == 1 || n < 2 * SLICE_BLOCKS
                             ? 1
                             : std::min(MAX_SLICES, n / SLICE_BLOCKS);
    threads.Run(nSlices, [&](UINT s) {
        fn(s, static_cast<UINT>(std::uint64_t{n} * s / nSlices),
           static_cast<UINT>(std::uint64_t{n} * (s + 1) / nSlices));
    });
}

// The same with sixteen codewords at a time. GCC 12 takes the undefined
// pass-through of its own AVX-512 intrinsics for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) void SearchAvx512(const SEARCHBOOK& book,
                                                              const BYTE* pRefs, const UINT* pList,
                                                              const VQRANGE* pRange, UINT n,
                                                              DWORD* pBest, DWORD* pSecond) {
    for (UINT i = 0; i < n; ++i) {
        const BYTE* pRef = pRefs + 16 * static_cast<size_t>(pList[i]);
        __m512i blk[6];
        for (UINT p = 0; p < 6; ++p) blk[p] = _mm512_set1_epi32(PairOf(pRef, p));
        __m512i best = _mm512_set1_epi32(static_cast<int>(KEY_NONE));
        __m512i second = best;
        const UINT nEnd = pRange ? pRange[i].nEnd : book.nSlots;
        for (UINT g = pRange ? pRange[i].nFirst : 0; g < nEnd; g += 16) {
            __m512i acc = _mm512_setzero_si512();
            for (UINT p = 0; p < 6; ++p) {
                const __m512i d = _mm512_sub_epi16(_mm512_load_si512(book.pairs[p] + g), blk[p]);
                acc = _mm512_add_epi32(acc, _mm512_madd_epi16(d, d));
            }
            const __m512i key =
                _mm512_or_si512(_mm512_slli_epi32(acc, 8), _mm512_loadu_si512(book.keys + g));
            second = _mm512_min_epi32(second, _mm512_max_epi32(best, key));
            best = _mm512_min_epi32(best, key);
        }
        const DWORD bestAll = static_cast<DWORD>(_mm512_reduce_min_epi32(best));
        const __mmask16 winner =
            _mm512_cmpeq_epi32_mask(best, _mm512_set1_epi32(static_cast<int>(bestAll)));
        const __m512i others =
            _mm512_mask_mov_epi32(best, winner, _mm512_set1_epi32(static_cast<int>(KEY_NONE)));
        pBest[i] = bestAll;
        pSecond[i] = static_cast<DWORD>(_mm512_reduce_min_epi32(_mm512_min_epi32(others, second)));
    }
}
#pragma GCC diagnostic pop

// Nearest and second-nearest keys of the listed blocks among the codewords
// of a book; with pRange only the slots each block's range gives.
using PFNSEARCH = void (*)(const SEARCHBOOK& book, const BYTE* pRefs, const UINT* pList,
                           const VQRANGE* pRange, UINT n, DWORD* pBest, DWORD* pSecond);

// The field value whose widening is nearest the mean nSum / nCount: it
// minimises the squared error of the members in that component.
BYTE RoundedField(std::uint64_t nSum, std::uint64_t nCount, UINT nMax) {
    UINT best = 0;
    std::uint64_t bestGap = ~std::uint64_t{0};
    for (UINT q = 0; q <= nMax; ++q) {
        const std::uint64_t scaled = nCount * WidenField(q, nMax);
        const std::uint64_t gap = scaled > nSum ? scaled - nSum : nSum - scaled;
        if (gap < bestGap) {
            bestGap = gap;
            best = q;
        }
    }
    return static_cast<BYTE>(best);
}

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

// A lattice step of one codeword: the components in nUp go one RGB565 field
// value up, those in nDown one down.
struct NUDGE {
    WORD nUp;
    WORD nDown;
};

// The steps tried, in the order NudgeChanges gives them: every component
// up, then every component down; the three colours of each texel up, then
// down; the four texels of red, of green, of blue, and all twelve
// components, up, then down. (Steps that raise some texels and lower
// others, tried too, were not chosen on photographs.)
constexpr UINT NUDGE_GROUPS = 10;
constexpr UINT NUDGES = 4 * NUDGE_GROUPS;
constexpr std::array<NUDGE, NUDGES> MakeNudges() {
    std::array<NUDGE, NUDGES> nudges{};
    for (UINT j = 0; j < COMPONENTS; ++j) {
        nudges[j] = {static_cast<WORD>(1u << j), 0};
        nudges[COMPONENTS + j] = {0, static_cast<WORD>(1u << j)};
    }
    for (UINT t = 0; t < 4; ++t) {
        nudges[24 + t] = {static_cast<WORD>(0x111u << t), 0};
        nudges[28 + t] = {0, static_cast<WORD>(0x111u << t)};
    }
    for (UINT c = 0; c < 4; ++c) {
        const WORD mask = c < 3 ? static_cast<WORD>(0xFu << (4 * c)) : WORD{0xFFF};
        nudges[32 + c] = {mask, 0};
        nudges[36 + c] = {0, mask};
    }
    return nudges;
}
constexpr std::array<NUDGE, NUDGES> NUDGE_LIST = MakeNudges();

// Judged blocks a lattice sweep holds at once: 32 MiB.
constexpr UINT MAX_RECORDS = 1u << 21;

// Search keys carry squared distances below 2^20; a larger one names no codeword.
constexpr DWORD NO_DISTANCE = 1u << 20;

// A codeword as the steps see it, components 0..7 and 8..11 in 16-bit lanes
// (lanes past 11 zero): its widened values, and how far a field step up or
// down moves them (0 where the field is at its end).
struct NUDGEROW {
    __m128i value[2], up[2], down[2];

    void Set(const BYTE* pFields) {
        alignas(16) std::int16_t lanes[3][16] = {};
        for (UINT j = 0; j < COMPONENTS; ++j) {
            const UINT q = pFields[j], nMax = FieldMax(j);
            lanes[0][j] = WidenField(q, nMax);
            lanes[1][j] =
                static_cast<std::int16_t>(q < nMax ? WidenField(q + 1, nMax) - lanes[0][j] : 0);
            lanes[2][j] =
                static_cast<std::int16_t>(q > 0 ? WidenField(q - 1, nMax) - lanes[0][j] : 0);
        }
        for (UINT h = 0; h < 2; ++h) {
            value[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[0] + 8 * h));
            up[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[1] + 8 * h));
            down[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[2] + 8 * h));
        }
    }
    // Whether every field that step c moves can move that way.
    bool CanStep(UINT c) const {
        alignas(16) std::int16_t u[16], d[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(u), up[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(u + 8), up[1]);
        _mm_store_si128(reinterpret_cast<__m128i*>(d), down[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 8), down[1]);
        for (UINT j = 0; j < COMPONENTS; ++j) {
            if (((NUDGE_LIST[c].nUp >> j & 1) && u[j] == 0) ||
                ((NUDGE_LIST[c].nDown >> j & 1) && d[j] == 0)) {
                return false;
            }
        }
        return true;
    }
};

// Sign-extended 32-bit lanes of the low or high four 16-bit lanes.
inline __m128i Lanes32Lo(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i Lanes32Hi(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// [red, green, blue, all] sums of twelve 16-bit lanes (four of each colour).
inline __m128i ColourSums(const __m128i* pLanes) {
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lo = _mm_madd_epi16(pLanes[0], ones);           // r0+r1, r2+r3, g0+g1, g2+g3
    const __m128i hi = _mm_madd_epi16(pLanes[1], ones);           // b0+b1, b2+b3, 0, 0
    const __m128i rg = _mm_add_epi32(lo, _mm_srli_si128(lo, 4));  // lanes 0, 2: red, green
    const __m128i bb = _mm_add_epi32(hi, _mm_srli_si128(hi, 4));  // lane 0: blue
    // red, green, blue, 0
    const __m128i rgb =
        _mm_and_si128(_mm_unpacklo_epi64(_mm_shuffle_epi32(rg, _MM_SHUFFLE(0, 0, 2, 0)), bb),
                      _mm_set_epi32(0, -1, -1, -1));
    __m128i all = _mm_add_epi32(rgb, _mm_shuffle_epi32(rgb, _MM_SHUFFLE(1, 0, 3, 2)));
    all = _mm_add_epi32(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_or_si128(rgb, _mm_and_si128(all, _mm_set_epi32(-1, 0, 0, 0)));
}

// How much a block's squared distance to the codeword changes with each
// step, NUDGE_GROUPS groups of four in NUDGE_LIST order. Moving one
// component's widened value v by s changes (v - x)^2 by s (s + 2 (v - x)),
// which stays within 16 bits.
inline void NudgeChanges(const BYTE* pRef, const NUDGEROW& row, __m128i* pChange) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    const __m128i x[2] = {_mm_unpacklo_epi8(ref, zero), _mm_unpackhi_epi8(ref, zero)};
    __m128i up[2], down[2];
    for (UINT h = 0; h < 2; ++h) {
        const __m128i gap = _mm_slli_epi16(_mm_sub_epi16(row.value[h], x[h]), 1);
        up[h] = _mm_mullo_epi16(row.up[h], _mm_add_epi16(row.up[h], gap));
        down[h] = _mm_mullo_epi16(row.down[h], _mm_add_epi16(row.down[h], gap));
    }
    pChange[0] = Lanes32Lo(up[0]);
    pChange[1] = Lanes32Hi(up[0]);
    pChange[2] = Lanes32Lo(up[1]);
    pChange[3] = Lanes32Lo(down[0]);
    pChange[4] = Lanes32Hi(down[0]);
    pChange[5] = Lanes32Lo(down[1]);
    // Texel t: components t, 4 + t and 8 + t.
    pChange[6] = Lanes32Lo(_mm_add_epi16(_mm_add_epi16(up[0], _mm_srli_si128(up[0], 8)), up[1]));
    pChange[7] =
        Lanes32Lo(_mm_add_epi16(_mm_add_epi16(down[0], _mm_srli_si128(down[0], 8)), down[1]));
    pChange[8] = ColourSums(up);
    pChange[9] = ColourSums(down);
}

// The smaller of two vectors of 32-bit lanes (SSE2 has no such instruction).
inline __m128i Min32(__m128i a, __m128i b) {
    const __m128i aAbove = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(aAbove, b), _mm_andnot_si128(aAbove, a));
}

// State of one refinement run.
class CLloyd {
public:
    CLloyd(const VQLARGEVECTOR<BYTE>& ref, const VQLARGEVECTOR<BYTE>& opaque, UINT nSimd,
           BOOL bBounds, CVQThreads& threads)
        : m_threads(threads),
          m_ref(ref),
          m_opaque(opaque),
          m_nBlocks(static_cast<UINT>(opaque.size())),
          m_pfnSearch(VqSimdLevel(nSimd) == VQ_SIMD_AVX512 ? SearchAvx512
                      : VqSimdLevel(nSimd) == VQ_SIMD_AVX2 ? SearchAvx2
                                                           : SearchSse2),
          m_bBounds(bBounds) {
        m_moved.reserve(VQ_CODEWORDS);
        // Lists of blocks and their search results: room for all at once,
        // touched only as used, never moved by growing.
        m_full.reserve(m_nBlocks);
        m_best.reserve(m_nBlocks);
        m_second.reserve(m_nBlocks);
        m_range.reserve(m_nBlocks);
        m_sums.resize(m_nBlocks);
        ParallelFor(m_threads, m_nBlocks, [&](UINT, UINT begin, UINT end) {
            for (UINT i = begin; i < end; ++i) {
                int sum = 0;
                for (UINT j = 0; j < COMPONENTS; ++j) sum += m_ref[16 * static_cast<size_t>(i) + j];
                m_sums[i] = static_cast<WORD>(sum);
            }
        });
    }

    // Starts from the design's result as the texture would hold it: its
    // centroids packed by truncation, and each block's codeword (links, one
    // per block, taken over). Returns the squared error of that start.
    std::uint64_t Start(const BYTE (*pCentroids)[COMPONENTS], VQLARGEVECTOR<BYTE>&& links);
    // Lloyd passes until one gains less than 0.1 %, then the means of the
    // final assignment. Returns the squared error of the result.
    std::uint64_t Run(VQREFINESTATS& stats);
    // Rounds of codeword moves after Run; keeps the best result.
    void MoveCodewords(std::uint64_t& error, VQREFINESTATS& stats);
    // Sweeps of lattice steps of single codewords after MoveCodewords; keeps
    // the best result.
    void NudgeCodewords(std::uint64_t& error, VQREFINESTATS& stats);
    void SetMaxRecords(UINT nRecords) { m_nMaxRecords = nRecords; }

    // The result, block by block and codeword by codeword.
    UINT CodewordOf(UINT i) const { return m_assign[i]; }
    DWORD ErrorOf(UINT i) const { return m_dist2[i]; }
    const BYTE* Codeword(UINT k) const { return m_pCb->rows[k]; }
    DWORD MembersOf(UINT k) const { return m_counts[k]; }

private:
    // A result to come back to: the codebook and every block's codeword.
    struct KEPT {
        BYTE fields[VQ_CODEWORDS][COMPONENTS];
        VQLARGEVECTOR<BYTE> assign;
    };
    void Keep(KEPT& kept) const;
    // Brings a kept result back, with its counts and each block's error;
    // returns its squared error.
    std::uint64_t Restore(const KEPT& kept);
    // Every opaque block's nearest and second-nearest codeword, in m_best
    // and m_second by its place in m_full.
    void SearchOpaque();
    void Update(BYTE* pMoved);
    UINT Reseed(BYTE* pMoved);
    std::uint64_t Assign(const BYTE* pMoved);
    // Squared error of every block against its codeword as they stand; each
    // block's own is left in m_dist2.
    std::uint64_t Measure();
    // Lloyd passes after the codewords flagged in pMoved were set by hand,
    // until a pass gains less than 1 / nStop of the error; then the means.
    // Returns the squared error of the result.
    std::uint64_t Converge(BYTE* pMoved, UINT nStop, UINT& nPasses, UINT& nReseeds);
    // Sum over the slices of fn(begin, end), each slice's part an integer.
    template <typename Fn>
    std::uint64_t Total(UINT n, Fn fn) {
        std::uint64_t parts[MAX_SLICES] = {};
        ParallelFor(m_threads, n, [&](UINT s, UINT begin, UINT end) { parts[s] = fn(begin, end); });
        std::uint64_t total = 0;
        for (std::uint64_t part : parts) total += part;
        return total;
    }
    void Search(const SEARCHBOOK& book, const VQLARGEVECTOR<UINT>& list,
                const VQRANGE* pRange = nullptr);
    void FullSearch(const VQLARGEVECTOR<UINT>& list);
    void Settle(const VQLARGEVECTOR<UINT>& list);
    void BuildSorted(SEARCHBOOK& book, std::vector<WORD>& first, const UINT* pCodewords,
                     UINT n) const;
    static VQRANGE Window(const SEARCHBOOK& book, const std::vector<WORD>& first, int sum,
                          double distance);

    CVQThreads& m_threads;
    const VQLARGEVECTOR<BYTE>& m_ref;
    const VQLARGEVECTOR<BYTE>& m_opaque;
    UINT m_nBlocks;
    PFNSEARCH m_pfnSearch;
    BOOL m_bBounds;
    std::unique_ptr<SEARCHBOOK> m_pBook = std::make_unique<SEARCHBOOK>();
    std::unique_ptr<SEARCHBOOK> m_pMovedBook = std::make_unique<SEARCHBOOK>();
    VQLARGEVECTOR<DWORD> m_best, m_second;
    std::vector<UINT> m_moved;
    VQLARGEVECTOR<UINT> m_full;
    VQLARGEVECTOR<VQRANGE> m_range;
    std::vector<WORD> m_first, m_movedFirst;
    VQLARGEVECTOR<WORD> m_sums;  // sum of each block's components
    // Per slice of a pass: the blocks left for a full search, and the error of the others.
    UINT m_sliceStart[MAX_SLICES] = {}, m_sliceFull[MAX_SLICES] = {};
    std::uint64_t m_sliceError[MAX_SLICES] = {};

    // Per slice of a pass over all blocks: sums of 16 lanes (12 components,
    // 4 zero) and members per codeword. Kept, since a pass runs every few
    // milliseconds and fresh memory costs page faults.
    struct alignas(16) SUMS {
        DWORD lanes[VQ_CODEWORDS][16];
        DWORD counts[VQ_CODEWORDS];
    };
    std::unique_ptr<SUMS[]> m_pSums = std::make_unique<SUMS[]>(MAX_SLICES);
    // Per slice of a re-seed: the leading candidates, a heap with the least on top.
    std::uint64_t m_leaders[MAX_SLICES][VQ_CODEWORDS];
    UINT m_nLeaders[MAX_SLICES];

    // Per nudge sweep: the judged blocks of a batch of codewords, 16 bytes each.
    VQLARGEVECTOR<BYTE> m_judged;
    UINT m_nMaxRecords = MAX_RECORDS;

    std::unique_ptr<CODEBOOK> m_pCb = std::make_unique<CODEBOOK>();
    VQLARGEVECTOR<BYTE> m_assign;
    VQLARGEVECTOR<DWORD> m_dist2;
    VQLARGEVECTOR<double> m_lower;  // lower bound of the distance to every other codeword
    DWORD m_counts[VQ_CODEWORDS] = {};
    // How far each codeword moved since the last pass (FAR_AWAY: re-seeded).
    double m_move[VQ_CODEWORDS] = {};
};

// Each codeword with members becomes its members' rounded mean; pMoved
// (optional) flags the codewords that changed.
void CLloyd::Update(BYTE* pMoved) {
    // One table per slice; integer sums, so the slicing cannot change them.
    // 32 bits hold them: the refiner takes at most MAX_BLOCKS blocks.
    SUMS* pSlices = m_pSums.get();
    std::memset(pSlices, 0, MAX_SLICES * sizeof(SUMS));
    ParallelFor(m_threads, m_nBlocks, [&](UINT s, UINT begin, UINT end) {
        SUMS& sums = pSlices[s];
        const __m128i zero = _mm_setzero_si128();
        for (UINT i = begin; i < end; ++i) {
            const UINT k = m_assign[i];
            ++sums.counts[k];
            const __m128i ref = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(&m_ref[16 * static_cast<size_t>(i)]));
            const __m128i lo = _mm_unpacklo_epi8(ref, zero), hi = _mm_unpackhi_epi8(ref, zero);
            __m128i* pLanes = reinterpret_cast<__m128i*>(sums.lanes[k]);
            pLanes[0] = _mm_add_epi32(pLanes[0], _mm_unpacklo_epi16(lo, zero));
            pLanes[1] = _mm_add_epi32(pLanes[1], _mm_unpackhi_epi16(lo, zero));
            pLanes[2] = _mm_add_epi32(pLanes[2], _mm_unpacklo_epi16(hi, zero));
        }
    });
    DWORD sums[VQ_CODEWORDS][COMPONENTS] = {};
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        m_counts[k] = 0;
        m_move[k] = 0.0;
        for (UINT s = 0; s < MAX_SLICES; ++s) {
            m_counts[k] += pSlices[s].counts[k];
            for (UINT j = 0; j < COMPONENTS; ++j) sums[k][j] += pSlices[s].lanes[k][j];
        }
    }
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        if (pMoved) pMoved[k] = 0;
        if (m_counts[k] == 0) continue;
        BYTE fields[COMPONENTS];
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[j] = RoundedField(sums[k][j], m_counts[k], FieldMax(j));
        }
        if (std::memcmp(fields, m_pCb->fields[k], COMPONENTS) == 0) continue;
        alignas(16) BYTE old[16];
        std::memcpy(old, m_pCb->rows[k], sizeof old);
        m_pCb->Set(k, fields);
        if (pMoved) pMoved[k] = 1;
        m_move[k] = std::sqrt(static_cast<double>(Distance2(old, m_pCb->rows[k])));
    }
}

// Gives every empty codeword but 0 the block that lies farthest from its own
// codeword (by the last search), largest error first, lowest block number
// among equals. Returns the number of codewords re-seeded.
UINT CLloyd::Reseed(BYTE* pMoved) {
    std::vector<UINT> empty;
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
        if (m_counts[k] == 0) empty.push_back(k);
    }
    if (empty.empty()) return 0;
    // Larger error first, then lower block number: one sortable key, unique,
    // so the slices' leaders hold the leaders of all.
    const UINT nWanted = static_cast<UINT>(empty.size());
    auto later = [](std::uint64_t a, std::uint64_t b) { return a > b; };
    std::fill(std::begin(m_nLeaders), std::end(m_nLeaders), 0);
    ParallelFor(m_threads, m_nBlocks, [&](UINT s, UINT begin, UINT end) {
        std::uint64_t* pHeap = m_leaders[s];
        UINT n = 0;
        for (UINT i = begin; i < end; ++i) {
            if (!m_opaque[i] || m_dist2[i] == 0) continue;
            const std::uint64_t key =
                (static_cast<std::uint64_t>(m_dist2[i]) << 32) | (~i & 0xFFFFFFFFu);
            if (n < nWanted) {
                pHeap[n++] = key;
                std::push_heap(pHeap, pHeap + n, later);
            } else if (key > pHeap[0]) {
                std::pop_heap(pHeap, pHeap + n, later);
                pHeap[n - 1] = key;
                std::push_heap(pHeap, pHeap + n, later);
            }
        }
        m_nLeaders[s] = n;
    });
    std::vector<std::uint64_t> candidates;
    for (UINT s = 0; s < MAX_SLICES; ++s) {
        candidates.insert(candidates.end(), m_leaders[s], m_leaders[s] + m_nLeaders[s]);
    }
    const size_t nFirst = std::min<size_t>(nWanted, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + nFirst, candidates.end(), later);
    candidates.resize(nFirst);
    const size_t nTake = candidates.size();
    for (size_t t = 0; t < nTake; ++t) {
        const UINT i = ~static_cast<UINT>(candidates[t] & 0xFFFFFFFFu);
        const UINT k = empty[t];
        BYTE fields[COMPONENTS];
        const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
        for (UINT j = 0; j < COMPONENTS; ++j) fields[j] = RoundedField(pRef[j], 1, FieldMax(j));
        m_pCb->Set(k, fields);
        m_move[k] = FAR_AWAY;
        --m_counts[m_assign[i]];
        m_assign[i] = static_cast<BYTE>(k);
        m_counts[k] = 1;
        m_dist2[i] = Distance2(pRef, m_pCb->rows[k]);
        m_lower[i] = 0.0;
        pMoved[k] = 1;
    }
    return static_cast<UINT>(nTake);
}

void CLloyd::Search(const SEARCHBOOK& book, const VQLARGEVECTOR<UINT>& list,
                    const VQRANGE* pRange) {
    const UINT n = static_cast<UINT>(list.size());
    m_best.resize(n);
    m_second.resize(n);
    ParallelFor(m_threads, n, [&](UINT, UINT begin, UINT end) {
        m_pfnSearch(book, m_ref.data(), list.data() + begin, pRange ? pRange + begin : nullptr,
                    end - begin, m_best.data() + begin, m_second.data() + begin);
    });
}

// Exact nearest and second-nearest codewords of the listed blocks. The
// codewords are sorted by the sum of their components, and a block searches
// only those whose sum is near its own: by Cauchy-Schwarz, (sum difference)^2
// <= 12 x the squared distance, so a codeword whose sums differ by more than
// that for a known upper bound on the second-nearest distance (the larger of
// two codewords' distances) can be neither nearest nor second.
void CLloyd::FullSearch(const VQLARGEVECTOR<UINT>& list) {
    if (!m_bBounds) {
        UINT all[VQ_CODEWORDS];
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) all[k] = k;
        m_pBook->Fill(*m_pCb, all, VQ_CODEWORDS);
        Search(*m_pBook, list);
        Settle(list);
        return;
    }
    UINT all[VQ_CODEWORDS - 1];
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) all[k - 1] = k;
    BuildSorted(*m_pBook, m_first, all, VQ_CODEWORDS - 1);
    m_range.resize(list.size());
    ParallelFor(m_threads, static_cast<UINT>(list.size()), [&](UINT, UINT begin, UINT end) {
        for (UINT t = begin; t < end; ++t) {
            const UINT i = list[t];
            const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
            const int sum = m_sums[i];
            // Two distinct codewords: the block's own and the one whose sum is nearest.
            const UINT a = m_assign[i];
            const UINT nearSlot = std::min<UINT>(m_first[sum], VQ_CODEWORDS - 2);
            UINT b = m_pBook->keys[nearSlot];
            if (b == a) b = m_pBook->keys[nearSlot > 0 ? nearSlot - 1 : 1];
            const DWORD bound =
                std::max(Distance2(pRef, m_pCb->rows[a]), Distance2(pRef, m_pCb->rows[b]));
            m_range[t] = Window(*m_pBook, m_first, sum, std::sqrt(static_cast<double>(bound)));
        }
    });
    Search(*m_pBook, list, m_range.data());
    Settle(list);
}

// Fills book with the codewords sorted by the sum of their components (then
// by index), and first[s] with the first slot whose sum is at least s.
void CLloyd::BuildSorted(SEARCHBOOK& book, std::vector<WORD>& first, const UINT* pCodewords,
                         UINT n) const {
    UINT order[VQ_CODEWORDS];
    int sums[VQ_CODEWORDS];
    for (UINT t = 0; t < n; ++t) {
        order[t] = pCodewords[t];
        sums[pCodewords[t]] = 0;
        for (UINT j = 0; j < COMPONENTS; ++j) sums[pCodewords[t]] += m_pCb->rows[pCodewords[t]][j];
    }
    std::sort(order, order + n,
              [&](UINT a, UINT b) { return sums[a] != sums[b] ? sums[a] < sums[b] : a < b; });
    book.Fill(*m_pCb, order, n);
    first.resize(MAX_SUM + 2);
    UINT slot = 0;
    for (int sum = 0; sum <= MAX_SUM + 1; ++sum) {
        while (slot < n && sums[order[slot]] < sum) ++slot;
        first[sum] = static_cast<WORD>(slot);
    }
}

// The slots (in whole groups of sixteen) of the codewords
// whose sum lies within reach of sum: by Cauchy-Schwarz every codeword
// outside is farther than distance from a block of that sum.
VQRANGE CLloyd::Window(const SEARCHBOOK& book, const std::vector<WORD>& first, int sum,
                       double distance) {
    const double reachLimit = std::sqrt(12.0) * distance + 1.0;
    const int reach = reachLimit > MAX_SUM ? MAX_SUM : static_cast<int>(reachLimit);
    const UINT lo = first[std::max(sum - reach, 0)] & ~15u;
    const UINT hi =
        std::min<UINT>((first[std::min(sum + reach, MAX_SUM) + 1] + 15u) & ~15u, book.nSlots);
    return {static_cast<WORD>(lo), static_cast<WORD>(hi)};
}

void CLloyd::Settle(const VQLARGEVECTOR<UINT>& list) {
    ParallelFor(m_threads, static_cast<UINT>(list.size()), [&](UINT, UINT begin, UINT end) {
        for (UINT t = begin; t < end; ++t) {
            const UINT i = list[t];
            m_assign[i] = static_cast<BYTE>(m_best[t] & 0xFF);
            m_dist2[i] = m_best[t] >> 8;
            m_lower[i] = std::sqrt(static_cast<double>(m_second[t] >> 8));
        }
    });
}

// Moves every opaque block to its nearest codeword (a block not fully opaque
// stays on codeword 0). pMoved null (or too many codewords moved) searches
// every block in full. Returns the squared error of the opaque blocks.
//
// Once the design has settled most codewords no longer move between passes
// (they are rounded to RGB565), so every block keeps a lower bound of its
// distance to all other codewords, which stays true for those that did not
// move. A block is settled by that bound and the triangle inequality through
// the codeword-to-codeword distances, else by an exact check of the codewords
// that moved, and only then by a full search. Each shortcut settles a block
// only when its codeword is strictly nearest, so the result is the full
// search's, bounds or not.
std::uint64_t CLloyd::Assign(const BYTE* pMoved) {
    m_full.clear();
    m_moved.clear();
    if (pMoved) {
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            if (pMoved[k]) m_moved.push_back(k);
        }
    }
    std::uint64_t error = 0;
    if (!pMoved || !m_bBounds) {
        for (UINT i = 0; i < m_nBlocks; ++i) {
            if (m_opaque[i]) m_full.push_back(i);
        }
    } else {
        // Per codeword: the distance to the nearest other codeword, and to
        // the nearest other codeword that moved.
        double nearestAll[VQ_CODEWORDS], nearestMoved[VQ_CODEWORDS];
        nearestAll[0] = nearestMoved[0] = 0.0;
        ParallelFor(m_threads, VQ_CODEWORDS - 1, [&](UINT, UINT begin, UINT end) {
            for (UINT k = begin + 1; k < end + 1; ++k) {
                DWORD all = 0xFFFFFFFF, moved = 0xFFFFFFFF;
                for (UINT j = 1; j < VQ_CODEWORDS; ++j) {
                    if (j == k) continue;
                    const DWORD d2 = Distance2(m_pCb->rows[k], m_pCb->rows[j]);
                    all = std::min(all, d2);
                    if (pMoved[j]) moved = std::min(moved, d2);
                }
                nearestAll[k] = std::sqrt(static_cast<double>(all));
                nearestMoved[k] =
                    moved == 0xFFFFFFFF ? FAR_AWAY : std::sqrt(static_cast<double>(moved));
            }
        });
        double farthestMove = 0.0;
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) farthestMove = std::max(farthestMove, m_move[k]);
        // Only a moved codeword nearer than the block's bound can change
        // anything, so a block checks those whose sum allows it; with too
        // many moved, it is searched in full.
        const bool bCheckMoved = m_moved.size() <= MAX_CHECKED;
        if (bCheckMoved) {
            BuildSorted(*m_pMovedBook, m_movedFirst, m_moved.data(),
                        static_cast<UINT>(m_moved.size()));
        }

        // Each slice lists its blocks for a full search in its own blocks'
        // places of m_full (helper threads allocate nothing: their own heaps
        // would take fresh pages); the lists are then closed up in order.
        m_full.resize(m_nBlocks);
        ParallelFor(m_threads, m_nBlocks, [&](UINT s, UINT begin, UINT end) {
            UINT* pFull = m_full.data() + begin;
            UINT nFull = 0;
            m_sliceStart[s] = begin;
            std::uint64_t sliceError = 0;
            for (UINT i = begin; i < end; ++i) {
                if (!m_opaque[i]) continue;
                const UINT a = m_assign[i];
                const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
                // A block's distance to a codeword that stayed put is as last found.
                if (pMoved[a]) m_dist2[i] = Distance2(pRef, m_pCb->rows[a]);
                const double dist = std::sqrt(static_cast<double>(m_dist2[i]));
                const double lower = m_lower[i];
                // A codeword that moved is no nearer than its distance to
                // codeword a less dist, nor than the old bound less its move.
                const double movedBound = std::max(nearestMoved[a] - dist, lower - farthestMove);
                if (dist < std::min(lower, movedBound) - BOUND_SLACK ||
                    dist < 0.5 * nearestAll[a] - BOUND_SLACK) {
                    m_lower[i] = std::max(std::min(lower, movedBound), nearestAll[a] - dist);
                    sliceError += m_dist2[i];
                    continue;
                }
                if (!bCheckMoved) {
                    pFull[nFull++] = i;
                    continue;
                }
                const VQRANGE range =
                    Window(*m_pMovedBook, m_movedFirst, m_sums[i], std::max(lower, 0.0));
                DWORD best, second;
                m_pfnSearch(*m_pMovedBook, m_ref.data(), &i, &range, 1, &best, &second);
                const DWORD own = (m_dist2[i] << 8) | a;
                if (own != best && own != second) {
                    if (own < best) {
                        second = best;
                        best = own;
                    } else {
                        second = std::min(second, own);
                    }
                }
                // The codewords that did not move are still at least lower away.
                if (std::sqrt(static_cast<double>(best >> 8)) < lower - BOUND_SLACK) {
                    m_assign[i] = static_cast<BYTE>(best & 0xFF);
                    m_dist2[i] = best >> 8;
                    m_lower[i] = std::min(lower, std::sqrt(static_cast<double>(second >> 8)));
                    sliceError += m_dist2[i];
                } else {
                    pFull[nFull++] = i;
                }
            }
            m_sliceFull[s] = nFull;
            m_sliceError[s] = sliceError;
        });
        UINT nFull = 0;
        for (UINT s = 0; s < MAX_SLICES; ++s) {
            // A slice's list starts at or after the end of those before it.
            std::memmove(m_full.data() + nFull, m_full.data() + m_sliceStart[s],
                         m_sliceFull[s] * sizeof(UINT));
            nFull += m_sliceFull[s];
            m_sliceFull[s] = 0;
            error += m_sliceError[s];
            m_sliceError[s] = 0;
        }
        m_full.resize(nFull);
    }
    FullSearch(m_full);
    for (const UINT i : m_full) error += m_dist2[i];
    return error;
}

void CLloyd::Keep(KEPT& kept) const {
    std::memcpy(kept.fields, m_pCb->fields, sizeof kept.fields);
    kept.assign.assign(m_assign.begin(), m_assign.end());
}

std::uint64_t CLloyd::Restore(const KEPT& kept) {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) m_pCb->Set(k, kept.fields[k]);
    std::copy(kept.assign.begin(), kept.assign.end(), m_assign.begin());
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    for (UINT i = 0; i < m_nBlocks; ++i) ++m_counts[m_assign[i]];
    // The bounds were found for another codebook; 0 holds for any.
    std::fill(m_lower.begin(), m_lower.end(), 0.0);
    return Measure();
}

void CLloyd::SearchOpaque() {
    m_full.clear();
    for (UINT i = 0; i < m_nBlocks; ++i) {
        if (m_opaque[i]) m_full.push_back(i);
    }
    FullSearch(m_full);
}

std::uint64_t CLloyd::Measure() {
    return Total(m_nBlocks, [&](UINT begin, UINT end) {
        std::uint64_t error = 0;
        for (UINT i = begin; i < end; ++i) {
            m_dist2[i] = Distance2(&m_ref[16 * static_cast<size_t>(i)], m_pCb->rows[m_assign[i]]);
            error += m_dist2[i];
        }
        return error;
    });
}

}  // namespace

std::uint64_t CLloyd::Start(const BYTE (*pCentroids)[COMPONENTS], VQLARGEVECTOR<BYTE>&& links) {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        BYTE fields[COMPONENTS];
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[j] = static_cast<BYTE>(FieldMax(j) == 63 ? pCentroids[k][j] >> 2
                                                            : pCentroids[k][j] >> 3);
        }
        m_pCb->Set(k, fields);
    }
    m_assign.swap(links);
    m_dist2.resize(m_nBlocks);
    m_lower.resize(m_nBlocks);
    const std::uint64_t error = Measure();

    // Transparency stays where the design put it: a block that is not fully
    // opaque is codeword 0, and an opaque block never is.
    ParallelFor(m_threads, m_nBlocks, [&](UINT, UINT begin, UINT end) {
        for (UINT i = begin; i < end; ++i) {
            m_lower[i] = 0.0;
            const BYTE a = !m_opaque[i] ? 0 : m_assign[i] == 0 ? 1 : m_assign[i];
            if (a == m_assign[i]) continue;
            m_assign[i] = a;
            m_dist2[i] = Distance2(&m_ref[16 * static_cast<size_t>(i)], m_pCb->rows[a]);
        }
    });
    return error;
}

std::uint64_t CLloyd::Run(VQREFINESTATS& stats) {
    // Nothing is known of the blocks' other codewords yet: the first pass
    // counts every codeword as moved, so only the triangle inequality
    // through the codeword gaps spares a block its full search.
    BYTE moved[VQ_CODEWORDS];
    Update(nullptr);
    stats.nReseeds += Reseed(moved);
    std::memset(moved, 1, sizeof moved);
    std::uint64_t error = Assign(moved);
    stats.nIterations = 1;
    while (stats.nIterations < MAX_PASSES && error > 0) {
        Update(moved);
        stats.nReseeds += Reseed(moved);
        const std::uint64_t next = Assign(moved);
        ++stats.nIterations;
        // Stop once a pass gains less than 0.1 %.
        const bool bDone = next >= error || (error - next) * 1000 < error;
        error = next;
        if (bDone) break;
    }
    // The means of the final assignment can only lower the error further.
    Update(nullptr);
    return Measure();
}

std::uint64_t CLloyd::Converge(BYTE* pMoved, UINT nStop, UINT& nPasses, UINT& nReseeds) {
    std::uint64_t error = Assign(pMoved);
    ++nPasses;
    for (UINT n = 1; n < MAX_PASSES && error > 0; ++n) {
        Update(pMoved);
        nReseeds += Reseed(pMoved);
        const std::uint64_t next = Assign(pMoved);
        ++nPasses;
        const bool bDone = next >= error || (error - next) * nStop < error;
        error = next;
        if (bDone) break;
    }
    Update(nullptr);
    return Measure();
}

// Enhanced LBG: Lloyd stops where no codeword can move by a small step, yet
// the error is far from even across the codewords. Each round hands the
// members of the codewords that cost least to give up to their second-
// nearest codewords, and puts those codewords into the cells whose two-means
// split gains most, then lets Lloyd settle; a round that does not lower the
// error is undone and the next one moves fewer. Codeword 0 belongs to the
// blocks that are not opaque and takes no part.
void CLloyd::MoveCodewords(std::uint64_t& error, VQREFINESTATS& stats) {
    auto pKept = std::make_unique<KEPT>();
    Keep(*pKept);
    // Nearly all of the gain comes in the first rounds: on five photographs
    // two more gained less than 0.01 dB.
    constexpr UINT MOVE_ROUNDS = 6;
    constexpr UINT SPLIT_PASSES = 4;
    UINT nMoves = 64;
    // Per codeword and slice: members' error, what handing them to their
    // second-nearest codewords would add, and the two halves of a split.
    struct CELLS {
        std::uint64_t error[VQ_CODEWORDS];
        std::uint64_t cost[VQ_CODEWORDS];
        DWORD sums[VQ_CODEWORDS][2][COMPONENTS];
        DWORD counts[VQ_CODEWORDS][2];
        std::uint64_t splitError[VQ_CODEWORDS][2];
        BYTE lo[VQ_CODEWORDS][COMPONENTS], hi[VQ_CODEWORDS][COMPONENTS];
    };
    std::unique_ptr<CELLS[]> pSlices(new CELLS[MAX_SLICES]);
    auto halves = std::make_unique<CODEBOOK[]>(2);
    for (UINT nRound = 0; nRound < MOVE_ROUNDS && nMoves > 0 && error > 0; ++nRound) {
        ++stats.nRounds;
        // Every opaque block on its nearest codeword, knowing its second-nearest.
        SearchOpaque();
        for (UINT s = 0; s < MAX_SLICES; ++s) {
            CELLS& cells = pSlices[s];
            std::memset(cells.error, 0, sizeof cells.error);
            std::memset(cells.cost, 0, sizeof cells.cost);
            std::memset(cells.lo, 255, sizeof cells.lo);
            std::memset(cells.hi, 0, sizeof cells.hi);
        }
        ParallelFor(m_threads, static_cast<UINT>(m_full.size()), [&](UINT s, UINT begin, UINT end) {
            CELLS& cells = pSlices[s];
            for (UINT t = begin; t < end; ++t) {
                const UINT k = m_best[t] & 0xFF;
                cells.error[k] += m_best[t] >> 8;
                cells.cost[k] += (m_second[t] >> 8) - (m_best[t] >> 8);
                const BYTE* pRef = &m_ref[16 * static_cast<size_t>(m_full[t])];
                for (UINT j = 0; j < COMPONENTS; ++j) {
                    cells.lo[k][j] = std::min(cells.lo[k][j], pRef[j]);
                    cells.hi[k][j] = std::max(cells.hi[k][j], pRef[j]);
                }
            }
        });
        std::uint64_t cellError[VQ_CODEWORDS] = {}, cost[VQ_CODEWORDS] = {};
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            BYTE lo[COMPONENTS], hi[COMPONENTS];
            std::memset(lo, 255, sizeof lo);
            std::memset(hi, 0, sizeof hi);
            for (UINT s = 0; s < MAX_SLICES; ++s) {
                cellError[k] += pSlices[s].error[k];
                cost[k] += pSlices[s].cost[k];
                for (UINT j = 0; j < COMPONENTS; ++j) {
                    lo[j] = std::min(lo[j], pSlices[s].lo[k][j]);
                    hi[j] = std::max(hi[j], pSlices[s].hi[k][j]);
                }
            }
            // Two seeds on the diagonal of the members' bounding box.
            BYTE seeds[2][COMPONENTS];
            for (UINT j = 0; j < COMPONENTS; ++j) {
                const UINT span = hi[j] >= lo[j] ? hi[j] - lo[j] : 0;
                seeds[0][j] = RoundedField(lo[j] + span / 3, 1, FieldMax(j));
                seeds[1][j] = RoundedField(lo[j] + 2 * span / 3, 1, FieldMax(j));
            }
            halves[0].Set(k, seeds[0]);
            halves[1].Set(k, seeds[1]);
        }

        // A few two-means passes within every cell at once.
        std::uint64_t gain[VQ_CODEWORDS] = {};
        for (UINT nPass = 0; nPass < SPLIT_PASSES; ++nPass) {
            for (UINT s = 0; s < MAX_SLICES; ++s) {
                std::memset(pSlices[s].sums, 0, sizeof pSlices[s].sums);
                std::memset(pSlices[s].counts, 0, sizeof pSlices[s].counts);
                std::memset(pSlices[s].splitError, 0, sizeof pSlices[s].splitError);
            }
            ParallelFor(m_threads, static_cast<UINT>(m_full.size()),
                        [&](UINT s, UINT begin, UINT end) {
                            CELLS& cells = pSlices[s];
                            for (UINT t = begin; t < end; ++t) {
                                const UINT i = m_full[t];
                                const UINT k = m_assign[i];
                                const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
                                const DWORD d0 = Distance2(pRef, halves[0].rows[k]);
                                const DWORD d1 = Distance2(pRef, halves[1].rows[k]);
                                const UINT h = d1 < d0 ? 1 : 0;
                                ++cells.counts[k][h];
                                cells.splitError[k][h] += h ? d1 : d0;
                                for (UINT j = 0; j < COMPONENTS; ++j) {
                                    cells.sums[k][h][j] += pRef[j];
                                }
                            }
                        });
            for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
                std::uint64_t splitError = 0;
                for (UINT h = 0; h < 2; ++h) {
                    DWORD count = 0;
                    DWORD sums[COMPONENTS] = {};
                    for (UINT s = 0; s < MAX_SLICES; ++s) {
                        count += pSlices[s].counts[k][h];
                        splitError += pSlices[s].splitError[k][h];
                        for (UINT j = 0; j < COMPONENTS; ++j) sums[j] += pSlices[s].sums[k][h][j];
                    }
                    if (count == 0) continue;
                    BYTE fields[COMPONENTS];
                    for (UINT j = 0; j < COMPONENTS; ++j) {
                        fields[j] = RoundedField(sums[j], count, FieldMax(j));
                    }
                    halves[h].Set(k, fields);
                }
                gain[k] = cellError[k] > splitError ? cellError[k] - splitError : 0;
            }
        }

        // The cells that gain most take the codewords that cost least.
        UINT receivers[VQ_CODEWORDS - 1], donors[VQ_CODEWORDS - 1];
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) receivers[k - 1] = donors[k - 1] = k;
        std::sort(receivers, receivers + VQ_CODEWORDS - 1,
                  [&](UINT a, UINT b) { return gain[a] != gain[b] ? gain[a] > gain[b] : a < b; });
        std::sort(donors, donors + VQ_CODEWORDS - 1,
                  [&](UINT a, UINT b) { return cost[a] != cost[b] ? cost[a] < cost[b] : a < b; });
        BYTE moved[VQ_CODEWORDS] = {};
        UINT nPairs = 0;
        for (UINT r = 0, d = 0; r < VQ_CODEWORDS - 1 && nPairs < nMoves; ++r) {
            const UINT h = receivers[r];
            if (moved[h]) continue;
            while (d < VQ_CODEWORDS - 1 && (moved[donors[d]] || donors[d] == h)) ++d;
            if (d == VQ_CODEWORDS - 1) break;
            const UINT k = donors[d++];
            // The cost counts the members' second-nearest codewords as they
            // stand and the gain only a few two-means passes, so Lloyd does
            // better than both foretell: a move is tried at half the odds.
            if (2 * gain[h] <= cost[k]) break;
            m_pCb->Set(h, halves[0].fields[h]);
            m_pCb->Set(k, halves[1].fields[h]);
            moved[h] = moved[k] = 1;
            ++nPairs;
        }
        if (nPairs == 0) break;
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) m_move[k] = moved[k] ? FAR_AWAY : 0.0;
        UINT nPasses = 0;
        const std::uint64_t next = Converge(moved, 10000, nPasses, stats.nReseeds);
        stats.nIterations += nPasses;
        if (next < error) {
            error = next;
            stats.nMoves += 2 * nPairs;
            Keep(*pKept);
        } else {
            Restore(*pKept);
            // The same choice would come again: fewer moves.
            nMoves = nPairs / 2;
        }
    }
    error = Restore(*pKept);
}

// Lattice steps. Lloyd leaves every codeword at its members' rounded mean,
// the best point for those members alone; yet one RGB565 value away a
// codeword may win more from its neighbours' blocks at the border of its
// cell than it loses inside: the RGB565 grid is coarse next to the cells
// (a red or blue step is 8 of 255). Each sweep judges every step of every
// codeword, against the codebook as it stands, by the exact error of one
// assignment: each member stays or goes to its second-nearest codeword,
// each block whose second-nearest it is comes over if now nearer, every
// other block keeps its codeword. Every codeword takes its best step that
// gains at once, Lloyd settles, and a sweep that did not lower the error in
// the end (neighbours' steps can cancel) is undone.
void CLloyd::NudgeCodewords(std::uint64_t& error, VQREFINESTATS& stats) {
    constexpr UINT SWEEPS = 8;
    struct STEP {
        std::int64_t gain;  // negative: the error the step saves
        UINT nNudge;
    };
    auto pSteps = std::make_unique<STEP[]>(VQ_CODEWORDS);
    auto pKept = std::make_unique<KEPT>();
    for (UINT nSweep = 0; nSweep < SWEEPS && error > 0; ++nSweep) {
        SearchOpaque();
        const UINT n = static_cast<UINT>(m_full.size());
        // Each codeword's judged blocks in one run of 16-byte records: the
        // block's components, then in the last 4 bytes (which the step
        // changes never read) how far the block's distance may grow before
        // it leaves (a member) or must shrink before it comes over (less
        // than 0: a block whose second-nearest this is). Members first.
        // Codewords are taken a batch at a time, so the records of a large
        // texture stay within m_nMaxRecords.
        UINT records[VQ_CODEWORDS] = {}, members[VQ_CODEWORDS] = {};
        for (UINT t = 0; t < n; ++t) {
            ++members[m_best[t] & 0xFF];
            ++records[m_best[t] & 0xFF];
            if ((m_second[t] >> 8) < NO_DISTANCE) ++records[m_second[t] & 0xFF];
        }
        for (UINT kBegin = 1, kEnd = 1; kBegin < VQ_CODEWORDS; kBegin = kEnd) {
            UINT start[VQ_CODEWORDS + 1] = {};
            start[kBegin] = 0;
            for (kEnd = kBegin; kEnd < VQ_CODEWORDS; ++kEnd) {
                if (kEnd > kBegin && start[kEnd] + records[kEnd] > m_nMaxRecords) break;
                start[kEnd + 1] = start[kEnd] + records[kEnd];
            }
            m_judged.resize(16 * static_cast<size_t>(start[kEnd]));
            UINT memberAt[VQ_CODEWORDS], otherAt[VQ_CODEWORDS];
            for (UINT k = kBegin; k < kEnd; ++k) {
                memberAt[k] = start[k];
                otherAt[k] = start[k] + members[k];
            }
            auto record = [&](UINT t, UINT at, std::int32_t limit) {
                BYTE* pRecord = &m_judged[16 * static_cast<size_t>(at)];
                std::memcpy(pRecord, &m_ref[16 * static_cast<size_t>(m_full[t])], COMPONENTS);
                std::memcpy(pRecord + COMPONENTS, &limit, 4);
            };
            for (UINT t = 0; t < n; ++t) {
                const UINT a = m_best[t] & 0xFF, b = m_second[t] & 0xFF;
                const DWORD own = m_best[t] >> 8, second = m_second[t] >> 8;
                const auto margin = static_cast<std::int32_t>(std::min(second, NO_DISTANCE) - own);
                if (a >= kBegin && a < kEnd) record(t, memberAt[a]++, margin);
                if (second < NO_DISTANCE && b >= kBegin && b < kEnd)
                    record(t, otherAt[b]++, -margin);
            }

            // Each codeword's step, on the helper threads; codewords are dealt
            // out in turn, so the large and small ones spread over the slices.
            constexpr UINT GROUPS = 8;
            m_threads.Run(GROUPS, [&](UINT g) {
                for (UINT k = kBegin + g; k < kEnd; k += GROUPS) {
                    STEP& step = pSteps[k];
                    step.gain = 0;
                    step.nNudge = NUDGES;
                    if (members[k] == 0) continue;
                    NUDGEROW row;
                    row.Set(m_pCb->fields[k]);
                    // The error each step saves: a member gains the change of its
                    // distance up to its margin, a block from outside the change
                    // beyond its gap (min(change, -gap) + gap). Lanes add up at
                    // most 1024 records (each below 2^20) before they go into 64 bits.
                    std::int64_t gain[NUDGES] = {};
                    __m128i sum[NUDGE_GROUPS], change[NUDGE_GROUPS];
                    auto addLanes = [&] {
                        alignas(16) std::int32_t lanes[NUDGES];
                        for (UINT q = 0; q < NUDGE_GROUPS; ++q) {
                            _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4 * q), sum[q]);
                            sum[q] = _mm_setzero_si128();
                        }
                        for (UINT c = 0; c < NUDGES; ++c) gain[c] += lanes[c];
                    };
                    for (__m128i& v : sum) v = _mm_setzero_si128();
                    std::int64_t gaps = 0;
                    for (UINT at = start[k]; at < start[k + 1]; ++at) {
                        const BYTE* pRecord = &m_judged[16 * static_cast<size_t>(at)];
                        std::int32_t limit;
                        std::memcpy(&limit, pRecord + COMPONENTS, 4);
                        if (limit < 0) gaps -= limit;
                        const __m128i bound = _mm_set1_epi32(limit);
                        NudgeChanges(pRecord, row, change);
                        for (UINT q = 0; q < NUDGE_GROUPS; ++q) {
                            sum[q] = _mm_add_epi32(sum[q], Min32(change[q], bound));
                        }
                        if ((at - start[k]) % 1024 == 1023) addLanes();
                    }
                    addLanes();
                    for (UINT c = 0; c < NUDGES; ++c) {
                        if (gain[c] + gaps < step.gain && row.CanStep(c)) {
                            step.gain = gain[c] + gaps;
                            step.nNudge = c;
                        }
                    }
                }
            });
        }

        Keep(*pKept);
        BYTE moved[VQ_CODEWORDS] = {};
        UINT nTaken = 0;
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
            m_move[k] = 0.0;
            if (k == 0 || pSteps[k].gain >= 0) continue;
            const NUDGE& nudge = NUDGE_LIST[pSteps[k].nNudge];
            BYTE fields[COMPONENTS];
            for (UINT j = 0; j < COMPONENTS; ++j) {
                fields[j] = static_cast<BYTE>(m_pCb->fields[k][j] + (nudge.nUp >> j & 1) -
                                              (nudge.nDown >> j & 1));
            }
            alignas(16) BYTE old[16];
            std::memcpy(old, m_pCb->rows[k], sizeof old);
            m_pCb->Set(k, fields);
            m_move[k] = std::sqrt(static_cast<double>(Distance2(old, m_pCb->rows[k])));
            moved[k] = 1;
            ++nTaken;
        }
        if (nTaken == 0) break;
        UINT nPasses = 0;
        const std::uint64_t next = Converge(moved, 1000, nPasses, stats.nReseeds);
        stats.nIterations += nPasses;
        if (next >= error) {
            Restore(*pKept);
            break;
        }
        stats.nNudges += nTaken;
        ++stats.nSweeps;
        // Stop once a sweep gains less than 0.01 %.
        const bool bDone = (error - next) * 10000 < error;
        error = next;
        if (bDone) break;
    }
}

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
    ParallelFor(Threads(), starts[vq.m_nLevelCount], [&](UINT, UINT begin, UINT end) {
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
        cluster.head = VQ_NULL;
    }
    if (pCodebook) vq.GetCodebook565(pCodebook);
    m_stats.bKept = TRUE;
    return TRUE;
}

void DesignForQuality(CVQCompressor& vq, UINT nQuality, int nFormat, VQREFINESTATS* pStats) {
    if (nQuality != VQ_QUALITY_BEST && nQuality != VQ_QUALITY_MAX) {
        vq.DesignCodebook(VQ_CODEWORDS, OPAQUE_COUNT);
        return;
    }
    CVQRefiner refiner;
    refiner.SetQuality(nQuality);
    refiner.Capture(vq, nFormat);
    vq.DesignCodebook(VQ_CODEWORDS, OPAQUE_COUNT);
    refiner.Refine(vq);
    if (pStats) *pStats = refiner.GetStats();
}
