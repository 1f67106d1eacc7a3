#pragma once
// Helpers for one 16-byte row at a time: the twelve components of a block
// or codeword (red 0..3, green 4..7, blue 8..11) and four bytes after them.
// Exact integer arithmetic; the four last bytes of both rows must be zero.

#include <emmintrin.h>

#include "platform/core/afx.h"

namespace vqrefine {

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

// Squared distances of one row to two others.
inline void Distance2Pair(const BYTE* pRef, const BYTE* pA, const BYTE* pB, DWORD* pDistances) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    const __m128i xLo = _mm_unpacklo_epi8(x, zero), xHi = _mm_unpackhi_epi8(x, zero);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pA));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pB));
    const __m128i aLo = _mm_sub_epi16(xLo, _mm_unpacklo_epi8(a, zero));
    const __m128i aHi = _mm_sub_epi16(xHi, _mm_unpackhi_epi8(a, zero));
    const __m128i bLo = _mm_sub_epi16(xLo, _mm_unpacklo_epi8(b, zero));
    const __m128i bHi = _mm_sub_epi16(xHi, _mm_unpackhi_epi8(b, zero));
    const __m128i sa = _mm_add_epi32(_mm_madd_epi16(aLo, aLo), _mm_madd_epi16(aHi, aHi));
    const __m128i sb = _mm_add_epi32(_mm_madd_epi16(bLo, bLo), _mm_madd_epi16(bHi, bHi));
    // Lanes a0 b0 a1 b1 and a2 b2 a3 b3, then added across.
    __m128i s = _mm_add_epi32(_mm_unpacklo_epi32(sa, sb), _mm_unpackhi_epi32(sa, sb));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    pDistances[0] = static_cast<DWORD>(_mm_cvtsi128_si32(s));
    pDistances[1] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_srli_si128(s, 4)));
}

// Block pRef's twelve components added to (or taken from) sums in 16 lanes.
inline void AddComponents(DWORD* pLanes, const BYTE* pRef) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    const __m128i lo = _mm_unpacklo_epi8(ref, zero), hi = _mm_unpackhi_epi8(ref, zero);
    __m128i* pSums = reinterpret_cast<__m128i*>(pLanes);
    pSums[0] = _mm_add_epi32(pSums[0], _mm_unpacklo_epi16(lo, zero));
    pSums[1] = _mm_add_epi32(pSums[1], _mm_unpackhi_epi16(lo, zero));
    pSums[2] = _mm_add_epi32(pSums[2], _mm_unpacklo_epi16(hi, zero));
}
inline void SubtractComponents(DWORD* pLanes, const BYTE* pRef) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    const __m128i lo = _mm_unpacklo_epi8(ref, zero), hi = _mm_unpackhi_epi8(ref, zero);
    __m128i* pSums = reinterpret_cast<__m128i*>(pLanes);
    pSums[0] = _mm_sub_epi32(pSums[0], _mm_unpacklo_epi16(lo, zero));
    pSums[1] = _mm_sub_epi32(pSums[1], _mm_unpackhi_epi16(lo, zero));
    pSums[2] = _mm_sub_epi32(pSums[2], _mm_unpacklo_epi16(hi, zero));
}

}  // namespace vqrefine
