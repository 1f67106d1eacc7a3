/*
 * Gives kernels one 128-bit vector vocabulary: integers in VI, floats in VF and doubles in VD. A
 * kernel loads a VI, passes it through the free functions and ends by storing it or reducing it to
 * a scalar. Comparisons return masks that are themselves VI, each lane all ones or all zeros, and
 * Select, CountInto and the float zeroing functions rely on that form. The names and results match
 * the sse2 namespace of the x86 lanes, so the same kernel source builds on either.
 */
#pragma once
// The lanes of lanes.h on arm64: NEON, which every arm64 processor has, one
// block. The vectors are kept as bytes and seen as the lane size each
// operation names; the reinterpretations cost nothing.

#include <arm_neon.h>

#include <cstdint>

#include "platform/core/afx.h"

namespace vqlanes {

namespace neon {

constexpr UINT BLOCKS = 1;

struct VI {
    uint8x16_t v;

    static VI Zero() { return {vdupq_n_u8(0)}; }
    static VI Splat32(std::uint32_t x) { return {vreinterpretq_u8_u32(vdupq_n_u32(x))}; }
    // The first argument lands in lane 0, the lowest in memory order.
    static VI Blocks32(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        const std::uint32_t lanes[4] = {a, b, c, d};
        return {vreinterpretq_u8_u32(vld1q_u32(lanes))};
    }
    static VI LoadBytes(const BYTE* p) { return {vld1q_u8(p)}; }
    template <typename T>
    static VI Load32(const T* p) {
        static_assert(sizeof(T) == 4);
        return {vreinterpretq_u8_u32(vld1q_u32(reinterpret_cast<const std::uint32_t*>(p)))};
    }
    template <typename T>
    static VI Load16(const T* p) {
        static_assert(sizeof(T) == 2);
        return {vreinterpretq_u8_u16(vld1q_u16(reinterpret_cast<const std::uint16_t*>(p)))};
    }
    // One block holds one row, so this is the plain load and p needs no alignment here, unlike in
    // the sse2 set.
    static VI LoadRows(const BYTE* p) { return LoadBytes(p); }
    static VI BroadcastRow(VI row) { return row; }

    uint16x8_t u16() const { return vreinterpretq_u16_u8(v); }
    int16x8_t s16() const { return vreinterpretq_s16_u8(v); }
    uint32x4_t u32() const { return vreinterpretq_u32_u8(v); }
    int32x4_t s32() const { return vreinterpretq_s32_u8(v); }
};
using VROW = VI;
using VM = VI;
struct VF {
    float32x4_t v;
};
struct VD {
    float64x2_t v;
    static VD Zero() { return {vdupq_n_f64(0.0)}; }
};

// The Of overloads only relabel the 128 bits as bytes; no lane is converted.
inline VI Of(uint16x8_t v) {
    return {vreinterpretq_u8_u16(v)};
}
inline VI Of(int16x8_t v) {
    return {vreinterpretq_u8_s16(v)};
}
inline VI Of(uint32x4_t v) {
    return {vreinterpretq_u8_u32(v)};
}
inline VI Of(int32x4_t v) {
    return {vreinterpretq_u8_s32(v)};
}

inline void StoreBytes(BYTE* p, VI a) {
    vst1q_u8(p, a.v);
}
template <typename T>
inline void Store32(T* p, VI a) {
    static_assert(sizeof(T) == 4);
    vst1q_u32(reinterpret_cast<std::uint32_t*>(p), a.u32());
}
inline VI And(VI a, VI b) {
    return {vandq_u8(a.v, b.v)};
}
inline VI Or(VI a, VI b) {
    return {vorrq_u8(a.v, b.v)};
}
// Keeps the bits of a that are clear in b: the second operand is the inverted one.
inline VI AndNot(VI a, VI b) {
    return {vbicq_u8(a.v, b.v)};
}
inline VI Add16(VI a, VI b) {
    return Of(vaddq_u16(a.u16(), b.u16()));
}
inline VI Sub16(VI a, VI b) {
    return Of(vsubq_u16(a.u16(), b.u16()));
}
// Keeps the low 16 bits of each product, which are the same for signed and unsigned lanes.
inline VI Mul16(VI a, VI b) {
    return Of(vmulq_u16(a.u16(), b.u16()));
}
inline VI Add32(VI a, VI b) {
    return Of(vaddq_u32(a.u32(), b.u32()));
}
inline VI Sub32(VI a, VI b) {
    return Of(vsubq_u32(a.u32(), b.u32()));
}
template <int N>
inline VI ShiftLeft32(VI a) {
    return Of(vshlq_n_u32(a.u32(), N));
}
// Compares as signed, so 0xFFFFFFFF counts as -1 and is the smaller against 0.
inline VI Min32(VI a, VI b) {
    return Of(vminq_s32(a.s32(), b.s32()));
}
inline VI Max32(VI a, VI b) {
    return Of(vmaxq_s32(a.s32(), b.s32()));
}
inline VI MinU8(VI a, VI b) {
    return {vminq_u8(a.v, b.v)};
}
inline VI MaxU8(VI a, VI b) {
    return {vmaxq_u8(a.v, b.v)};
}
// The products of the low and high halves, then adjacent pairs added: the
// lanes of x86's multiply-add.
inline VI MulPairs16(VI a, VI b) {
    const int32x4_t lo = vmull_s16(vget_low_s16(a.s16()), vget_low_s16(b.s16()));
    const int32x4_t hi = vmull_high_s16(a.s16(), b.s16());
    // The pairwise add puts the sums of lo in lanes 0 and 1 and those of hi in lanes 2 and 3,
    // which keeps the source order. Pairs (1, 2) and (3, 4) give 1 * 3 + 2 * 4 = 11.
    return Of(vpaddq_s32(lo, hi));
}
inline VI WidenLo8(VI a) {
    return Of(vmovl_u8(vget_low_u8(a.v)));
}
inline VI WidenHi8(VI a) {
    return Of(vmovl_high_u8(a.v));
}
inline VI WidenLo16(VI a) {
    return Of(vmovl_u16(vget_low_u16(a.u16())));
}
inline VI WidenHi16(VI a) {
    return Of(vmovl_high_u16(a.u16()));
}
inline VI WidenLo16Signed(VI a) {
    return Of(vmovl_s16(vget_low_s16(a.s16())));
}
inline VI WidenHi16Signed(VI a) {
    return Of(vmovl_high_s16(a.s16()));
}
inline VM Greater32(VI a, VI b) {
    return Of(vcgtq_s32(a.s32(), b.s32()));
}
inline VM LessEq32(VI a, VI b) {
    return Of(vcleq_s32(a.s32(), b.s32()));
}
inline VI Select(VM m, VI yes, VI no) {
    return {vbslq_u8(m.v, yes.v, no.v)};
}
inline VI MaskVector(VM m) {
    return m;
}
// A set mask lane reads as -1, so subtracting it adds one: a count of 5 becomes 6, and a clear
// lane leaves it at 5.
inline VI CountInto(VI counts, VM m) {
    return Sub32(counts, m);
}
inline UINT MaskBits(VM m) {
    // Each set lane keeps its own power of two and the sum across gathers them: lanes 0 and 2 set
    // give 1 + 4 = 5.
    const std::uint32_t weights[4] = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(m.u32(), vld1q_u32(weights)));
}
// With one block, member order is lane order.
inline UINT MemberBits(VM m) {
    return MaskBits(m);
}
template <int J>
inline VI Broadcast32(VI a) {
    return Of(vdupq_laneq_u32(a.u32(), J));
}
inline VI Totals4(const VI* p) {
    // The inner adds leave two half sums per input, the outer one joins them, so lane i is the sum
    // of all four lanes of p[i].
    return Of(vpaddq_u32(vpaddq_u32(p[0].u32(), p[1].u32()), vpaddq_u32(p[2].u32(), p[3].u32())));
}
template <int N>
inline VI ShiftBytesDown(VI a) {
    // Byte i takes byte i + N and zeros enter at the top; N must be a constant from 0 to 15.
    return {vextq_u8(a.v, vdupq_n_u8(0), N)};
}
inline VI Swap64(VI a) {
    return {vextq_u8(a.v, a.v, 8)};
}
inline VI Swap32(VI a) {
    return Of(vrev64q_u32(a.u32()));
}
// There is no other block to exchange with, so K has no effect.
template <int K>
inline VI ExchangeBlocks(VI a) {
    return a;
}
inline std::uint32_t FirstLane32(VI a) {
    return vgetq_lane_u32(a.u32(), 0);
}
inline std::uint32_t SumLanes32(VI a) {
    return vaddvq_u32(a.u32());
}
inline bool AllZero(VI a) {
    // The lanes are compared as unsigned, so a largest lane of zero means that no bit is set.
    return vmaxvq_u32(a.u32()) == 0;
}
inline VROW SumBlocks16(VI a) {
    return a;
}
inline VF ToFloat(VI a) {
    return {vcvtq_f32_s32(a.s32())};
}
inline VF Sqrt(VF a) {
    return {vsqrtq_f32(a.v)};
}
// Masks the float's bits, so a cleared lane becomes exactly +0.0, whatever it held, a NaN
// included.
inline VF ZeroUnless(VM m, VF a) {
    return {vreinterpretq_f32_u32(vandq_u32(m.u32(), vreinterpretq_u32_f32(a.v)))};
}
inline VF ZeroIf(VM m, VF a) {
    return {vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(a.v), m.u32()))};
}
inline VD PromoteLo(VF a) {
    return {vcvt_f64_f32(vget_low_f32(a.v))};
}
inline VD PromoteHi(VF a) {
    return {vcvt_high_f64_f32(a.v)};
}
inline VD Add(VD a, VD b) {
    return {vaddq_f64(a.v, b.v)};
}
inline double SumLanes(VD a) {
    return vaddvq_f64(a.v);
}

}  // namespace neon

}  // namespace vqlanes
