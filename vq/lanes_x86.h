/*
 * Wraps the SSE2, AVX2 and AVX-512 intrinsics in three namespaces with the same function names, so
 * that a kernel written against one builds against the others. The wider vectors are rows of
 * independent 128-bit blocks: most operations act alike in each block, and only the exchanges,
 * block sums, reductions and member-order functions cross between them. A VROW is a single block
 * in each set, fed to BroadcastRow and returned by SumBlocks16. Masks are full-lane vectors in
 * sse2 and avx2 but bit masks in avx512, so kernels should handle them only through the mask
 * functions. The wider sets finish some reductions by calling the narrower ones.
 */
#pragma once
// The lanes of lanes.h on x86-64: SSE2 (one block), AVX2 (two) and AVX-512
// F and BW (four). The wider two are compiled for their instruction sets
// only inside VQ_BEGIN_AVX2 / VQ_BEGIN_AVX512 regions (lanes_each.h), so
// that nothing outside them, the standard library's inline functions
// included, is ever compiled for more than SSE2.

#include <immintrin.h>

#include <cstdint>

#include "platform/core/afx.h"

// (The pragmas' strings must stay whole: _Pragma takes one literal.)
// clang-format off
#if defined(__clang__)
#define VQ_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
// The attribute reaches each function defined up to the matching pop, so a region has to be closed
// before code meant for the baseline follows.
#define VQ_BEGIN_AVX512 _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw\"))), apply_to = function)")
#define VQ_END_TARGET _Pragma("clang attribute pop")
#else
// The diagnostic push changes no warning here; it is there because VQ_END_TARGET pops the
// diagnostics as well as the options, and one closing macro serves both regions.
#define VQ_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")") _Pragma("GCC diagnostic push")
// GCC 12 takes the undefined pass-through of its own AVX-512 intrinsics for
// an uninitialised read.
#define VQ_BEGIN_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw\")") \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
    _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
// Pops in the reverse order of the pushes.
#define VQ_END_TARGET _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif
// clang-format on

namespace vqlanes {

namespace sse2 {

// The number of 128-bit blocks in a VI, and so of the rows that LoadRows reads.
constexpr UINT BLOCKS = 1;

struct VI {
    __m128i v;

    static VI Zero() { return {_mm_setzero_si128()}; }
    static VI Splat32(std::uint32_t x) { return {_mm_set1_epi32(static_cast<int>(x))}; }
    static VI Blocks32(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // The setr form takes the lowest lane first, so a is lane 0.
        return {_mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                               static_cast<int>(d))};
    }
    static VI LoadBytes(const BYTE* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    template <typename T>
    static VI Load32(const T* p) {
        static_assert(sizeof(T) == 4);
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    template <typename T>
    static VI Load16(const T* p) {
        static_assert(sizeof(T) == 2);
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    // An aligned load: p must be a multiple of 16, or the processor may fault. The other loads of
    // this type take any address.
    static VI LoadRows(const BYTE* p) {
        return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))};
    }
    static VI BroadcastRow(VI row) { return row; }
};
using VROW = VI;
using VM = VI;
struct VF {
    __m128 v;
};
struct VD {
    __m128d v;
    static VD Zero() { return {_mm_setzero_pd()}; }
};

inline void StoreBytes(BYTE* p, VI a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}
template <typename T>
inline void Store32(T* p, VI a) {
    static_assert(sizeof(T) == 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}
inline VI And(VI a, VI b) {
    return {_mm_and_si128(a.v, b.v)};
}
inline VI Or(VI a, VI b) {
    return {_mm_or_si128(a.v, b.v)};
}
// The intrinsic inverts its first operand, so the arguments are swapped to give a with the bits of
// b cleared.
inline VI AndNot(VI a, VI b) {
    return {_mm_andnot_si128(b.v, a.v)};
}
inline VI Add16(VI a, VI b) {
    return {_mm_add_epi16(a.v, b.v)};
}
inline VI Sub16(VI a, VI b) {
    return {_mm_sub_epi16(a.v, b.v)};
}
// Keeps the low 16 bits of each product; a larger product wraps.
inline VI Mul16(VI a, VI b) {
    return {_mm_mullo_epi16(a.v, b.v)};
}
inline VI Add32(VI a, VI b) {
    return {_mm_add_epi32(a.v, b.v)};
}
inline VI Sub32(VI a, VI b) {
    return {_mm_sub_epi32(a.v, b.v)};
}
template <int N>
inline VI ShiftLeft32(VI a) {
    return {_mm_slli_epi32(a.v, N)};
}
inline VM Greater32(VI a, VI b) {
    return {_mm_cmpgt_epi32(a.v, b.v)};
}
inline VM LessEq32(VI a, VI b) {
    // SSE2 has no less-or-equal compare, so the greater-than mask is inverted by an exclusive or
    // with all ones.
    return {_mm_xor_si128(_mm_cmpgt_epi32(a.v, b.v), _mm_set1_epi32(-1))};
}
// Chooses bit by bit, so a mask lane must be all ones or all zeros; a partial one would mix the
// two values.
inline VI Select(VM m, VI yes, VI no) {
    return {_mm_or_si128(_mm_and_si128(m.v, yes.v), _mm_andnot_si128(m.v, no.v))};
}
// SSE2 has no 32-bit minimum or maximum.
inline VI Min32(VI a, VI b) {
    // With a = 3 and b = 5 the mask is clear and a is kept; when they are equal either choice is
    // the same value.
    return Select(Greater32(a, b), b, a);
}
inline VI Max32(VI a, VI b) {
    return Select(Greater32(a, b), a, b);
}
inline VI MinU8(VI a, VI b) {
    return {_mm_min_epu8(a.v, b.v)};
}
inline VI MaxU8(VI a, VI b) {
    return {_mm_max_epu8(a.v, b.v)};
}
// Each 32-bit lane is the sum of two neighbouring signed products. The sum can overflow in one
// case alone: all four inputs -32768 give 2^31, which wraps to -2^31.
inline VI MulPairs16(VI a, VI b) {
    return {_mm_madd_epi16(a.v, b.v)};
}
// Interleaving with zero puts a zero byte above each source byte, which is an unsigned widening:
// 0xFF becomes 0x00FF.
inline VI WidenLo8(VI a) {
    return {_mm_unpacklo_epi8(a.v, _mm_setzero_si128())};
}
inline VI WidenHi8(VI a) {
    return {_mm_unpackhi_epi8(a.v, _mm_setzero_si128())};
}
inline VI WidenLo16(VI a) {
    return {_mm_unpacklo_epi16(a.v, _mm_setzero_si128())};
}
inline VI WidenHi16(VI a) {
    return {_mm_unpackhi_epi16(a.v, _mm_setzero_si128())};
}
// Doubling each value puts a copy in the upper half of its lane, and the arithmetic shift brings
// it down with its sign: 0xFFFE becomes 0xFFFEFFFE, then 0xFFFFFFFE, still -2.
inline VI WidenLo16Signed(VI a) {
    return {_mm_srai_epi32(_mm_unpacklo_epi16(a.v, a.v), 16)};
}
inline VI WidenHi16Signed(VI a) {
    return {_mm_srai_epi32(_mm_unpackhi_epi16(a.v, a.v), 16)};
}
inline VI MaskVector(VM m) {
    return m;
}
// A set mask lane is -1, so the subtraction counts it as one more.
inline VI CountInto(VI counts, VM m) {
    return Sub32(counts, m);
}
// Gathers the top bit of each 32-bit lane, lane 0 in bit 0.
inline UINT MaskBits(VM m) {
    return static_cast<UINT>(_mm_movemask_ps(_mm_castsi128_ps(m.v)));
}
inline UINT MemberBits(VM m) {
    return MaskBits(m);
}
template <int J>
inline VI Broadcast32(VI a) {
    // Multiplying by 0x55 repeats the two-bit lane number in all four selector fields: J = 2 gives
    // 0xAA. J must be 0 to 3.
    return {_mm_shuffle_epi32(a.v, J * 0x55)};
}
inline VI Totals4(const VI* p) {
    // Each input's lanes 0 and 2 are added, and its lanes 1 and 3, leaving s01 as the half sums
    // p0, p1, p0, p1.
    const __m128i s01 =
        _mm_add_epi32(_mm_unpacklo_epi32(p[0].v, p[1].v), _mm_unpackhi_epi32(p[0].v, p[1].v));
    const __m128i s23 =
        _mm_add_epi32(_mm_unpacklo_epi32(p[2].v, p[3].v), _mm_unpackhi_epi32(p[2].v, p[3].v));
    // Pairs the first half sums of all four inputs with their second ones, so lane i is the total
    // of p[i].
    return {_mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23))};
}
// Moves bytes towards lane 0 and fills the top N bytes with zeros.
template <int N>
inline VI ShiftBytesDown(VI a) {
    return {_mm_srli_si128(a.v, N)};
}
inline VI Swap64(VI a) {
    // Lanes 0 1 2 3 become 2 3 0 1.
    return {_mm_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2))};
}
inline VI Swap32(VI a) {
    // Lanes 0 1 2 3 become 1 0 3 2.
    return {_mm_shuffle_epi32(a.v, _MM_SHUFFLE(2, 3, 0, 1))};
}
template <int K>
inline VI ExchangeBlocks(VI a) {
    return a;
}
inline std::uint32_t FirstLane32(VI a) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(a.v));
}
inline std::uint32_t SumLanes32(VI a) {
    // Folds the halves together, then the neighbours: 1 2 3 4 becomes 4 6 4 6, then 10 in each
    // lane. The sum wraps at 32 bits.
    __m128i s = _mm_add_epi32(a.v, _mm_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
}
inline bool AllZero(VI a) {
    // One bit for each of the 16 bytes that equals zero, so all of them give 0xFFFF.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a.v, _mm_setzero_si128())) == 0xFFFF;
}
inline VROW SumBlocks16(VI a) {
    return a;
}
inline VF ToFloat(VI a) {
    return {_mm_cvtepi32_ps(a.v)};
}
inline VF Sqrt(VF a) {
    return {_mm_sqrt_ps(a.v)};
}
inline VF ZeroUnless(VM m, VF a) {
    return {_mm_and_ps(_mm_castsi128_ps(m.v), a.v)};
}
inline VF ZeroIf(VM m, VF a) {
    // The intrinsic inverts its first operand, the mask, so set lanes become +0.0 and the others
    // pass unchanged.
    return {_mm_andnot_ps(_mm_castsi128_ps(m.v), a.v)};
}
inline VD PromoteLo(VF a) {
    return {_mm_cvtps_pd(a.v)};
}
inline VD PromoteHi(VF a) {
    // The conversion reads only the low two floats, so the upper two are moved down first.
    return {_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v))};
}
inline VD Add(VD a, VD b) {
    return {_mm_add_pd(a.v, b.v)};
}
inline double SumLanes(VD a) {
    return _mm_cvtsd_f64(_mm_add_sd(a.v, _mm_unpackhi_pd(a.v, a.v)));
}

}  // namespace sse2

// The functions up to the region's end may use AVX2 instructions, so they may run only on a
// processor that has them.
VQ_BEGIN_AVX2
namespace avx2 {

// Block 0 is the low half of the register, block 1 the high half.
constexpr UINT BLOCKS = 2;
using VROW = sse2::VI;

// Two blocks side by side. Load16 exists only in the one-block sets, so a kernel reaches it here
// through VROW.
struct VI {
    __m256i v;

    static VI Zero() { return {_mm256_setzero_si256()}; }
    static VI Splat32(std::uint32_t x) { return {_mm256_set1_epi32(static_cast<int>(x))}; }
    // Both blocks receive the same four values.
    static VI Blocks32(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return {_mm256_broadcastsi128_si256(VROW::Blocks32(a, b, c, d).v)};
    }
    static VI LoadBytes(const BYTE* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    template <typename T>
    static VI Load32(const T* p) {
        static_assert(sizeof(T) == 4);
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    // Reads 32 bytes: the row at p goes to block 0 and the next one to block 1. BroadcastRow
    // instead repeats one row in both.
    static VI LoadRows(const BYTE* p) { return LoadBytes(p); }
    static VI BroadcastRow(VROW row) { return {_mm256_broadcastsi128_si256(row.v)}; }
};
using VM = VI;
struct VF {
    __m256 v;
};
struct VD {
    __m256d v;
    static VD Zero() { return {_mm256_setzero_pd()}; }
};

inline void StoreBytes(BYTE* p, VI a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
template <typename T>
inline void Store32(T* p, VI a) {
    static_assert(sizeof(T) == 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
inline VI And(VI a, VI b) {
    return {_mm256_and_si256(a.v, b.v)};
}
inline VI Or(VI a, VI b) {
    return {_mm256_or_si256(a.v, b.v)};
}
inline VI AndNot(VI a, VI b) {
    return {_mm256_andnot_si256(b.v, a.v)};
}
inline VI Add16(VI a, VI b) {
    return {_mm256_add_epi16(a.v, b.v)};
}
inline VI Sub16(VI a, VI b) {
    return {_mm256_sub_epi16(a.v, b.v)};
}
inline VI Mul16(VI a, VI b) {
    return {_mm256_mullo_epi16(a.v, b.v)};
}
inline VI Add32(VI a, VI b) {
    return {_mm256_add_epi32(a.v, b.v)};
}
inline VI Sub32(VI a, VI b) {
    return {_mm256_sub_epi32(a.v, b.v)};
}
template <int N>
inline VI ShiftLeft32(VI a) {
    return {_mm256_slli_epi32(a.v, N)};
}
inline VI Min32(VI a, VI b) {
    return {_mm256_min_epi32(a.v, b.v)};
}
inline VI Max32(VI a, VI b) {
    return {_mm256_max_epi32(a.v, b.v)};
}
inline VI MinU8(VI a, VI b) {
    return {_mm256_min_epu8(a.v, b.v)};
}
inline VI MaxU8(VI a, VI b) {
    return {_mm256_max_epu8(a.v, b.v)};
}
inline VI MulPairs16(VI a, VI b) {
    return {_mm256_madd_epi16(a.v, b.v)};
}
// The unpack works inside each block, so this widens bytes 0 to 7 and 16 to 23, and WidenHi8 bytes
// 8 to 15 and 24 to 31. The two results are not the first and second half of memory order; the
// same holds for the 16-bit widenings.
inline VI WidenLo8(VI a) {
    return {_mm256_unpacklo_epi8(a.v, _mm256_setzero_si256())};
}
inline VI WidenHi8(VI a) {
    return {_mm256_unpackhi_epi8(a.v, _mm256_setzero_si256())};
}
inline VI WidenLo16(VI a) {
    return {_mm256_unpacklo_epi16(a.v, _mm256_setzero_si256())};
}
inline VI WidenHi16(VI a) {
    return {_mm256_unpackhi_epi16(a.v, _mm256_setzero_si256())};
}
inline VI WidenLo16Signed(VI a) {
    return {_mm256_srai_epi32(_mm256_unpacklo_epi16(a.v, a.v), 16)};
}
inline VI WidenHi16Signed(VI a) {
    return {_mm256_srai_epi32(_mm256_unpackhi_epi16(a.v, a.v), 16)};
}
inline VM Greater32(VI a, VI b) {
    return {_mm256_cmpgt_epi32(a.v, b.v)};
}
inline VM LessEq32(VI a, VI b) {
    return {_mm256_xor_si256(_mm256_cmpgt_epi32(a.v, b.v), _mm256_set1_epi32(-1))};
}
inline VI Select(VM m, VI yes, VI no) {
    // The blend looks at the top bit of each byte and takes its last-but-one operand, yes, where
    // that bit is set.
    return {_mm256_blendv_epi8(no.v, yes.v, m.v)};
}
inline VI MaskVector(VM m) {
    return m;
}
inline VI CountInto(VI counts, VM m) {
    return Sub32(counts, m);
}
inline UINT MaskBits(VM m) {
    return static_cast<UINT>(_mm256_movemask_ps(_mm256_castsi256_ps(m.v)));
}
// Lane j of block l is member 2 j + l.
inline UINT MemberBits(VM m) {
    // Entry m is the register lane that holds member m: member 3 is lane 1 of block 1, which is
    // register lane 4 + 1 = 5. Afterwards bit m of the mask speaks of member m.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    return MaskBits({_mm256_permutevar8x32_epi32(m.v, order)});
}
template <int J>
inline VI Broadcast32(VI a) {
    return {_mm256_shuffle_epi32(a.v, J * 0x55)};
}
// Totals are kept apart by block: lane i of block l is the sum of the four lanes of block l in
// p[i].
inline VI Totals4(const VI* p) {
    const __m256i s01 = _mm256_add_epi32(_mm256_unpacklo_epi32(p[0].v, p[1].v),
                                         _mm256_unpackhi_epi32(p[0].v, p[1].v));
    const __m256i s23 = _mm256_add_epi32(_mm256_unpacklo_epi32(p[2].v, p[3].v),
                                         _mm256_unpackhi_epi32(p[2].v, p[3].v));
    return {_mm256_add_epi32(_mm256_unpacklo_epi64(s01, s23), _mm256_unpackhi_epi64(s01, s23))};
}
// Shifts each block on its own; no byte of block 1 moves down into block 0, and each block gets
// its own N zeros.
template <int N>
inline VI ShiftBytesDown(VI a) {
    return {_mm256_srli_si256(a.v, N)};
}
inline VI Swap64(VI a) {
    return {_mm256_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2))};
}
inline VI Swap32(VI a) {
    return {_mm256_shuffle_epi32(a.v, _MM_SHUFFLE(2, 3, 0, 1))};
}
template <int K>
inline VI ExchangeBlocks(VI a) {
    // With two blocks the only exchange is of neighbours.
    static_assert(K == 1);
    return {_mm256_permute2x128_si256(a.v, a.v, 1)};
}
inline std::uint32_t FirstLane32(VI a) {
    return static_cast<std::uint32_t>(_mm256_cvtsi256_si32(a.v));
}
// Adds the two blocks lane by lane in 16 bits. Sums wrap at 65536, so the caller must keep them
// below that if it needs the true value.
inline VROW SumBlocks16(VI a) {
    return {_mm_add_epi16(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1))};
}
// Folds block 1 onto block 0 and leaves the last four lanes to the one-block sum.
inline std::uint32_t SumLanes32(VI a) {
    return sse2::SumLanes32(
        {_mm_add_epi32(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1))});
}
inline bool AllZero(VI a) {
    // The test returns 1 when the vector and itself have no common set bit, that is, when it is
    // zero.
    return _mm256_testz_si256(a.v, a.v) != 0;
}
inline VF ToFloat(VI a) {
    return {_mm256_cvtepi32_ps(a.v)};
}
inline VF Sqrt(VF a) {
    return {_mm256_sqrt_ps(a.v)};
}
inline VF ZeroUnless(VM m, VF a) {
    return {_mm256_and_ps(_mm256_castsi256_ps(m.v), a.v)};
}
inline VF ZeroIf(VM m, VF a) {
    return {_mm256_andnot_ps(_mm256_castsi256_ps(m.v), a.v)};
}
inline VD PromoteLo(VF a) {
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(a.v))};
}
inline VD PromoteHi(VF a) {
    return {_mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1))};
}
inline VD Add(VD a, VD b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline double SumLanes(VD a) {
    // Adds (d0 + d2) + (d1 + d3). Floating-point sums depend on the order, so the last bits can
    // differ from those of a set that groups the values otherwise.
    return sse2::SumLanes({_mm_add_pd(_mm256_castpd256_pd128(a.v), _mm256_extractf128_pd(a.v, 1))});
}

}  // namespace avx2
// Ends the AVX2 region before the next opens, so the two targets do not nest.
VQ_END_TARGET

VQ_BEGIN_AVX512
namespace avx512 {

// Four blocks, block 0 in the lowest 128 bits.
constexpr UINT BLOCKS = 4;
using VROW = sse2::VI;

struct VI {
    __m512i v;

    static VI Zero() { return {_mm512_setzero_si512()}; }
    static VI Splat32(std::uint32_t x) { return {_mm512_set1_epi32(static_cast<int>(x))}; }
    static VI Blocks32(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return {_mm512_broadcast_i32x4(VROW::Blocks32(a, b, c, d).v)};
    }
    static VI LoadBytes(const BYTE* p) { return {_mm512_loadu_si512(p)}; }
    template <typename T>
    static VI Load32(const T* p) {
        static_assert(sizeof(T) == 4);
        return {_mm512_loadu_si512(p)};
    }
    // Reads 64 bytes, four successive rows, one to a block.
    static VI LoadRows(const BYTE* p) { return LoadBytes(p); }
    static VI BroadcastRow(VROW row) { return {_mm512_broadcast_i32x4(row.v)}; }
};
// One bit for each 32-bit lane instead of a vector, so unlike the other sets' VM this one cannot
// be used as a VI; MaskVector makes the vector form.
struct VM {
    __mmask16 m;
};
struct VF {
    __m512 v;
};
struct VD {
    __m512d v;
    static VD Zero() { return {_mm512_setzero_pd()}; }
};

inline void StoreBytes(BYTE* p, VI a) {
    _mm512_storeu_si512(p, a.v);
}
template <typename T>
inline void Store32(T* p, VI a) {
    static_assert(sizeof(T) == 4);
    _mm512_storeu_si512(p, a.v);
}
inline VI And(VI a, VI b) {
    return {_mm512_and_si512(a.v, b.v)};
}
inline VI Or(VI a, VI b) {
    return {_mm512_or_si512(a.v, b.v)};
}
inline VI AndNot(VI a, VI b) {
    return {_mm512_andnot_si512(b.v, a.v)};
}
inline VI Add16(VI a, VI b) {
    return {_mm512_add_epi16(a.v, b.v)};
}
inline VI Sub16(VI a, VI b) {
    return {_mm512_sub_epi16(a.v, b.v)};
}
inline VI Mul16(VI a, VI b) {
    return {_mm512_mullo_epi16(a.v, b.v)};
}
inline VI Add32(VI a, VI b) {
    return {_mm512_add_epi32(a.v, b.v)};
}
inline VI Sub32(VI a, VI b) {
    return {_mm512_sub_epi32(a.v, b.v)};
}
template <int N>
inline VI ShiftLeft32(VI a) {
    return {_mm512_slli_epi32(a.v, N)};
}
inline VI Min32(VI a, VI b) {
    return {_mm512_min_epi32(a.v, b.v)};
}
inline VI Max32(VI a, VI b) {
    return {_mm512_max_epi32(a.v, b.v)};
}
inline VI MinU8(VI a, VI b) {
    return {_mm512_min_epu8(a.v, b.v)};
}
inline VI MaxU8(VI a, VI b) {
    return {_mm512_max_epu8(a.v, b.v)};
}
inline VI MulPairs16(VI a, VI b) {
    return {_mm512_madd_epi16(a.v, b.v)};
}
// As with AVX2, the unpack stays inside each block: the low 8 bytes of every block are widened
// here, the high 8 by WidenHi8.
inline VI WidenLo8(VI a) {
    return {_mm512_unpacklo_epi8(a.v, _mm512_setzero_si512())};
}
inline VI WidenHi8(VI a) {
    return {_mm512_unpackhi_epi8(a.v, _mm512_setzero_si512())};
}
inline VI WidenLo16(VI a) {
    return {_mm512_unpacklo_epi16(a.v, _mm512_setzero_si512())};
}
inline VI WidenHi16(VI a) {
    return {_mm512_unpackhi_epi16(a.v, _mm512_setzero_si512())};
}
inline VI WidenLo16Signed(VI a) {
    return {_mm512_srai_epi32(_mm512_unpacklo_epi16(a.v, a.v), 16)};
}
inline VI WidenHi16Signed(VI a) {
    return {_mm512_srai_epi32(_mm512_unpackhi_epi16(a.v, a.v), 16)};
}
inline VM Greater32(VI a, VI b) {
    return {_mm512_cmpgt_epi32_mask(a.v, b.v)};
}
inline VM LessEq32(VI a, VI b) {
    return {_mm512_cmple_epi32_mask(a.v, b.v)};
}
inline VI Select(VM m, VI yes, VI no) {
    // The blend takes its last operand where the mask bit is set, hence no before yes.
    return {_mm512_mask_blend_epi32(m.m, no.v, yes.v)};
}
// Set lanes become all ones and the others zero, the form a mask already has in the narrower sets.
inline VI MaskVector(VM m) {
    return {_mm512_maskz_mov_epi32(m.m, _mm512_set1_epi32(-1))};
}
inline VI CountInto(VI counts, VM m) {
    // Lanes with a clear bit pass through from counts; the others have -1 subtracted and so grow
    // by one.
    return {_mm512_mask_sub_epi32(counts.v, m.m, counts.v, _mm512_set1_epi32(-1))};
}
inline UINT MaskBits(VM m) {
    return m.m;
}
// Lane j of block l is member 4 j + l.
inline UINT MemberBits(VM m) {
    // Entry m is the register lane of member m: member 1 is lane 0 of block 1, register lane 4,
    // and member 4 is lane 1 of block 0, register lane 1.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // A bit mask cannot be permuted directly, so it is widened to lanes of -1 or 0, reordered, and
    // turned back into bits by testing for less than zero.
    return _mm512_cmplt_epi32_mask(_mm512_permutexvar_epi32(order, MaskVector(m).v),
                                   _mm512_setzero_si512());
}
template <int J>
inline VI Broadcast32(VI a) {
    // The cast only satisfies the intrinsic's enum parameter; the selector is worked out as in the
    // narrower sets.
    return {_mm512_shuffle_epi32(a.v, static_cast<_MM_PERM_ENUM>(J * 0x55))};
}
inline VI Totals4(const VI* p) {
    const __m512i s01 = _mm512_add_epi32(_mm512_unpacklo_epi32(p[0].v, p[1].v),
                                         _mm512_unpackhi_epi32(p[0].v, p[1].v));
    const __m512i s23 = _mm512_add_epi32(_mm512_unpacklo_epi32(p[2].v, p[3].v),
                                         _mm512_unpackhi_epi32(p[2].v, p[3].v));
    return {_mm512_add_epi32(_mm512_unpacklo_epi64(s01, s23), _mm512_unpackhi_epi64(s01, s23))};
}
template <int N>
inline VI ShiftBytesDown(VI a) {
    return {_mm512_bsrli_epi128(a.v, N)};
}
inline VI Swap64(VI a) {
    return {_mm512_shuffle_epi32(a.v, _MM_PERM_BADC)};
}
inline VI Swap32(VI a) {
    return {_mm512_shuffle_epi32(a.v, _MM_PERM_CDAB)};
}
template <int K>
inline VI ExchangeBlocks(VI a) {
    // Block l receives block l xor K, so K = 1 swaps neighbours and K = 2 swaps the two halves;
    // applying the same exchange twice restores the vector.
    static_assert(K == 1 || K == 2);
    if constexpr (K == 2) {
        // Blocks 0 1 2 3 become 2 3 0 1.
        return {_mm512_shuffle_i64x2(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2))};
    } else {
        // Blocks 0 1 2 3 become 1 0 3 2.
        return {_mm512_shuffle_i64x2(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1))};
    }
}
inline std::uint32_t FirstLane32(VI a) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(a.v)));
}
inline VROW SumBlocks16(VI a) {
    // Folds the upper two blocks onto the lower two, then the AVX2 version folds those into one
    // row; the 16-bit sums wrap at each step alike.
    return avx2::SumBlocks16(
        {_mm256_add_epi16(_mm512_castsi512_si256(a.v), _mm512_extracti64x4_epi64(a.v, 1))});
}
inline std::uint32_t SumLanes32(VI a) {
    return static_cast<std::uint32_t>(_mm512_reduce_add_epi32(a.v));
}
inline bool AllZero(VI a) {
    // The test sets a bit for each lane that is not zero, so an empty mask means the whole vector
    // is zero.
    return _mm512_test_epi32_mask(a.v, a.v) == 0;
}
inline VF ToFloat(VI a) {
    return {_mm512_cvtepi32_ps(a.v)};
}
inline VF Sqrt(VF a) {
    return {_mm512_sqrt_ps(a.v)};
}
inline VF ZeroUnless(VM m, VF a) {
    return {_mm512_maskz_mov_ps(m.m, a.v)};
}
inline VF ZeroIf(VM m, VF a) {
    // The inversion is done in int, so the cast brings it back to the 16 lane bits.
    return {_mm512_maskz_mov_ps(static_cast<__mmask16>(~m.m), a.v)};
}
inline VD PromoteLo(VF a) {
    return {_mm512_cvtps_pd(_mm512_castps512_ps256(a.v))};
}
inline VD PromoteHi(VF a) {
    // The upper eight floats are taken out as four doubles because the direct extraction of eight
    // floats needs AVX512DQ, which this region does not enable. The casts change no bits.
    return {_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a.v), 1)))};
}
inline VD Add(VD a, VD b) {
    return {_mm512_add_pd(a.v, b.v)};
}
inline double SumLanes(VD a) {
    return _mm512_reduce_add_pd(a.v);
}

}  // namespace avx512
VQ_END_TARGET

}  // namespace vqlanes
