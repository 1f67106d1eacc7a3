#include "vq/search.h"

#include <immintrin.h>

#include <algorithm>

namespace vqrefine {

namespace {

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

// Full searches of the listed blocks, one codeword at a time: what the
// vector searches do, written plainly.
void SearchScalar(const SEARCHBOOK& book, const BYTE* pRefs, const UINT* pList,
                  const VQRANGE* pRange, UINT n, DWORD* pBest, DWORD* pSecond) {
    for (UINT i = 0; i < n; ++i) {
        const BYTE* pRef = pRefs + 16 * static_cast<size_t>(pList[i]);
        DWORD best = KEY_NONE, second = KEY_NONE;
        const UINT nEnd = pRange ? pRange[i].nEnd : book.nSlots;
        for (UINT s = pRange ? pRange[i].nFirst : 0; s < nEnd; ++s) {
            int sum = 0;
            for (UINT p = 0; p < 6; ++p) {
                const int lo = book.pairs[p][s] & 0xFFFF, hi = book.pairs[p][s] >> 16;
                sum += (lo - pRef[2 * p]) * (lo - pRef[2 * p]) +
                       (hi - pRef[2 * p + 1]) * (hi - pRef[2 * p + 1]);
            }
            const DWORD key = (static_cast<DWORD>(sum) << 8) | book.keys[s];
            if (key < best) {
                second = best;
                best = key;
            } else if (key < second) {
                second = key;
            }
        }
        pBest[i] = best;
        pSecond[i] = second;
    }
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

// The two least keys of all lanes, from each lane's two least: pairs of
// lanes are merged (the lesser least, and the least of the greater least and
// both seconds) until one lane holds them, so the two need not wait for
// each other.
__attribute__((target("avx2"))) inline void MergeAvx2(__m256i& best, __m256i& second,
                                                      __m256i otherBest, __m256i otherSecond) {
    second =
        _mm256_min_epi32(_mm256_max_epi32(best, otherBest), _mm256_min_epi32(second, otherSecond));
    best = _mm256_min_epi32(best, otherBest);
}

__attribute__((target("avx2"))) inline void MergeLanesAvx2(__m256i best, __m256i second,
                                                           DWORD& nBest, DWORD& nSecond) {
    MergeAvx2(best, second, _mm256_permute2x128_si256(best, best, 1),
              _mm256_permute2x128_si256(second, second, 1));
    MergeAvx2(best, second, _mm256_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)),
              _mm256_shuffle_epi32(second, _MM_SHUFFLE(1, 0, 3, 2)));
    MergeAvx2(best, second, _mm256_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)),
              _mm256_shuffle_epi32(second, _MM_SHUFFLE(2, 3, 0, 1)));
    nBest = static_cast<DWORD>(_mm256_cvtsi256_si32(best));
    nSecond = static_cast<DWORD>(_mm256_cvtsi256_si32(second));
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
        MergeLanesAvx2(best, second, pBest[i], pSecond[i]);
    }
}

// The same with sixteen codewords at a time. GCC 12 takes the undefined
// pass-through of its own AVX-512 intrinsics for an uninitialised read.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) inline void MergeAvx512(__m512i& best, __m512i& second,
                                                           __m512i otherBest, __m512i otherSecond) {
    second =
        _mm512_min_epi32(_mm512_max_epi32(best, otherBest), _mm512_min_epi32(second, otherSecond));
    best = _mm512_min_epi32(best, otherBest);
}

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
        // The two least keys of all lanes, as MergeLanesAvx2 finds them.
        MergeAvx512(best, second, _mm512_shuffle_i64x2(best, best, _MM_SHUFFLE(1, 0, 3, 2)),
                    _mm512_shuffle_i64x2(second, second, _MM_SHUFFLE(1, 0, 3, 2)));
        MergeAvx512(best, second, _mm512_shuffle_i64x2(best, best, _MM_SHUFFLE(2, 3, 0, 1)),
                    _mm512_shuffle_i64x2(second, second, _MM_SHUFFLE(2, 3, 0, 1)));
        MergeAvx512(best, second, _mm512_shuffle_epi32(best, _MM_PERM_BADC),
                    _mm512_shuffle_epi32(second, _MM_PERM_BADC));
        MergeAvx512(best, second, _mm512_shuffle_epi32(best, _MM_PERM_CDAB),
                    _mm512_shuffle_epi32(second, _MM_PERM_CDAB));
        pBest[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm512_castsi512_si128(best)));
        pSecond[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm512_castsi512_si128(second)));
    }
}
#pragma GCC diagnostic pop

}  // namespace

PFNSEARCH PickSearch(UINT nSimd) {
    switch (VqSimdLevel(nSimd)) {
        case VQ_SIMD_AVX512:
            return SearchAvx512;
        case VQ_SIMD_AVX2:
            return SearchAvx2;
        case VQ_SIMD_SCALAR:
            return SearchScalar;
        default:
            return SearchSse2;
    }
}

}  // namespace vqrefine
