#pragma once
// The lanes the engine's kernels are written in, once for every width. A
// vector (VI: integers, VF: floats, VD: doubles) is BLOCKS blocks of 128
// bits, and nearly every operation works within each block, as SSE2 and
// NEON do: a kernel that keeps one record or one group of four lanes per
// block runs unchanged on one, two or four blocks. VROW is the 128-bit
// vector of the same instruction set, for one record at a time.
//
// One namespace per instruction set, each with the same names:
//   plain   plain C++, any processor (the portable build has nothing else)
//   sse2    x86-64's baseline, 1 block         (VQ_LANES_SSE2)
//   avx2    x86-64 with AVX2, 2 blocks         (VQ_LANES_AVX2)
//   avx512  x86-64 with AVX-512 F and BW, 4    (VQ_LANES_AVX512)
//   neon    arm64's baseline, 1 block          (VQ_LANES_NEON)
// base is the 128-bit set every processor of the build runs (sse2, neon or
// plain). A kernel file includes lanes_each.h to be compiled for each set,
// the wider ones under their instruction set's target, and picks one with
// VQ_PICK at run time.
//
// Every operation is exact: integer lanes wrap, a float conversion is of
// an integer below 2^24, and square roots and sums are IEEE operations, so
// a kernel gives the same lanes in every set.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/core/afx.h"
#include "vq/simd.h"

namespace vqlanes {

// Plain C++: four 32-bit words, little-endian lanes within them (lane 0 of
// a size in the low bits of word 0), whatever the processor's byte order.
namespace plain {

constexpr UINT BLOCKS = 1;

struct VI {
    std::uint32_t w[4];

    static VI Zero() { return {{0, 0, 0, 0}}; }
    static VI Splat32(std::uint32_t x) { return {{x, x, x, x}}; }
    static VI Blocks32(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return {{a, b, c, d}};
    }
    static VI LoadBytes(const BYTE* p) {
        VI v;
        for (int i = 0; i < 4; ++i) {
            v.w[i] = static_cast<std::uint32_t>(p[4 * i]) |
                     static_cast<std::uint32_t>(p[4 * i + 1]) << 8 |
                     static_cast<std::uint32_t>(p[4 * i + 2]) << 16 |
                     static_cast<std::uint32_t>(p[4 * i + 3]) << 24;
        }
        return v;
    }
    template <typename T>
    static VI Load32(const T* p) {
        static_assert(sizeof(T) == 4);
        return {{static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1]),
                 static_cast<std::uint32_t>(p[2]), static_cast<std::uint32_t>(p[3])}};
    }
    template <typename T>
    static VI Load16(const T* p) {
        static_assert(sizeof(T) == 2);
        VI v;
        for (int i = 0; i < 4; ++i) {
            v.w[i] = static_cast<std::uint16_t>(p[2 * i]) |
                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(p[2 * i + 1])) << 16;
        }
        return v;
    }
    // BLOCKS rows of 16 bytes from a 16-byte boundary.
    static VI LoadRows(const BYTE* p) { return LoadBytes(p); }
    static VI BroadcastRow(VI row) { return row; }

    std::uint32_t Get16(int i) const { return (w[i >> 1] >> (16 * (i & 1))) & 0xFFFF; }
    void Set16(int i, std::uint32_t x) {
        const int s = 16 * (i & 1);
        w[i >> 1] = (w[i >> 1] & ~(0xFFFFu << s)) | ((x & 0xFFFF) << s);
    }
    std::uint32_t Get8(int i) const { return (w[i >> 2] >> (8 * (i & 3))) & 0xFF; }
};
using VROW = VI;
using VM = VI;  // all ones or all zeros in each 32-bit lane

struct VF {
    float f[4];
};
struct VD {
    double d[2];
    static VD Zero() { return {{0.0, 0.0}}; }
};

inline void StoreBytes(BYTE* p, VI v) {
    for (int i = 0; i < 16; ++i) p[i] = static_cast<BYTE>(v.Get8(i));
}
template <typename T>
inline void Store32(T* p, VI v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<T>(v.w[i]);
}

template <typename Op>
inline VI Each32(VI a, VI b, Op op) {
    VI r;
    for (int i = 0; i < 4; ++i) r.w[i] = op(a.w[i], b.w[i]);
    return r;
}
template <typename Op>
inline VI Each16(VI a, VI b, Op op) {
    VI r = VI::Zero();
    for (int i = 0; i < 8; ++i) r.Set16(i, op(a.Get16(i), b.Get16(i)));
    return r;
}
template <typename Op>
inline VI Each8(VI a, VI b, Op op) {
    VI r = VI::Zero();
    for (int i = 0; i < 16; ++i) r.w[i >> 2] |= (op(a.Get8(i), b.Get8(i)) & 0xFF) << (8 * (i & 3));
    return r;
}
inline std::int32_t Signed16(std::uint32_t x) {
    return static_cast<std::int32_t>(x ^ 0x8000) - 0x8000;
}

inline VI And(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline VI Or(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x | y; });
}
// a with b's bits cleared.
inline VI AndNot(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x & ~y; });
}
inline VI Add16(VI a, VI b) {
    return Each16(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline VI Sub16(VI a, VI b) {
    return Each16(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline VI Mul16(VI a, VI b) {
    return Each16(a, b, [](std::uint32_t x, std::uint32_t y) { return x * y; });
}
inline VI Add32(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline VI Sub32(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
template <int N>
inline VI ShiftLeft32(VI a) {
    return Each32(a, a, [](std::uint32_t x, std::uint32_t) { return x << N; });
}
inline VI Min32(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::int32_t>(x) < static_cast<std::int32_t>(y) ? x : y;
    });
}
inline VI Max32(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::int32_t>(x) < static_cast<std::int32_t>(y) ? y : x;
    });
}
inline VI MinU8(VI a, VI b) {
    return Each8(a, b, [](std::uint32_t x, std::uint32_t y) { return x < y ? x : y; });
}
inline VI MaxU8(VI a, VI b) {
    return Each8(a, b, [](std::uint32_t x, std::uint32_t y) { return x < y ? y : x; });
}
// Lane i: a[2i] b[2i] + a[2i + 1] b[2i + 1], of signed 16-bit lanes.
inline VI MulPairs16(VI a, VI b) {
    VI r;
    for (int i = 0; i < 4; ++i) {
        r.w[i] =
            static_cast<std::uint32_t>(Signed16(a.Get16(2 * i)) * Signed16(b.Get16(2 * i)) +
                                       Signed16(a.Get16(2 * i + 1)) * Signed16(b.Get16(2 * i + 1)));
    }
    return r;
}

// Bytes 0..7 (Lo) or 8..15 (Hi) as 16-bit lanes.
inline VI WidenLo8(VI a) {
    VI r = VI::Zero();
    for (int i = 0; i < 8; ++i) r.Set16(i, a.Get8(i));
    return r;
}
inline VI WidenHi8(VI a) {
    VI r = VI::Zero();
    for (int i = 0; i < 8; ++i) r.Set16(i, a.Get8(8 + i));
    return r;
}
// 16-bit lanes 0..3 (Lo) or 4..7 (Hi) as 32-bit lanes, zero- or sign-extended.
inline VI WidenLo16(VI a) {
    return {{a.Get16(0), a.Get16(1), a.Get16(2), a.Get16(3)}};
}
inline VI WidenHi16(VI a) {
    return {{a.Get16(4), a.Get16(5), a.Get16(6), a.Get16(7)}};
}
inline VI WidenLo16Signed(VI a) {
    VI r;
    for (int i = 0; i < 4; ++i) r.w[i] = static_cast<std::uint32_t>(Signed16(a.Get16(i)));
    return r;
}
inline VI WidenHi16Signed(VI a) {
    VI r;
    for (int i = 0; i < 4; ++i) r.w[i] = static_cast<std::uint32_t>(Signed16(a.Get16(4 + i)));
    return r;
}

// Signed comparisons, a mask per lane.
inline VM Greater32(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::int32_t>(x) > static_cast<std::int32_t>(y) ? 0xFFFFFFFFu : 0u;
    });
}
inline VM LessEq32(VI a, VI b) {
    return Each32(a, b, [](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::int32_t>(x) <= static_cast<std::int32_t>(y) ? 0xFFFFFFFFu : 0u;
    });
}
inline VI Select(VM m, VI yes, VI no) {
    return Or(And(m, yes), AndNot(no, m));
}
inline VI MaskVector(VM m) {
    return m;
}
// counts with one added to the lanes that m selects.
inline VI CountInto(VI counts, VM m) {
    return Sub32(counts, m);
}
// Bit i: lane i of the mask, lanes counted block by block.
inline UINT MaskBits(VM m) {
    UINT bits = 0;
    for (int i = 0; i < 4; ++i) bits |= (m.w[i] >> 31) << i;
    return bits;
}
// Bit BLOCKS j + l: lane j of block l, the member order of Totals4's lanes.
inline UINT MemberBits(VM m) {
    return MaskBits(m);
}

template <int J>
inline VI Broadcast32(VI a) {
    return VI::Splat32(a.w[J]);
}
// Lane j of each block: the sum of the four lanes of p[j]'s block.
inline VI Totals4(const VI* p) {
    VI r;
    for (int j = 0; j < 4; ++j) r.w[j] = p[j].w[0] + p[j].w[1] + p[j].w[2] + p[j].w[3];
    return r;
}
// Each block's bytes N places towards lane 0, zeros shifted in.
template <int N>
inline VI ShiftBytesDown(VI a) {
    VI r = VI::Zero();
    for (int i = 0; i + N < 16; ++i) r.w[i >> 2] |= a.Get8(i + N) << (8 * (i & 3));
    return r;
}
// Within each block: lanes 2, 3, 0, 1 and lanes 1, 0, 3, 2.
inline VI Swap64(VI a) {
    return {{a.w[2], a.w[3], a.w[0], a.w[1]}};
}
inline VI Swap32(VI a) {
    return {{a.w[1], a.w[0], a.w[3], a.w[2]}};
}
// Block i and block i ^ K change places (one block: nothing to change).
template <int K>
inline VI ExchangeBlocks(VI a) {
    return a;
}
inline std::uint32_t FirstLane32(VI a) {
    return a.w[0];
}
inline std::uint32_t SumLanes32(VI a) {
    return a.w[0] + a.w[1] + a.w[2] + a.w[3];
}
inline bool AllZero(VI a) {
    return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0;
}
// The 16-bit lanes of all blocks added into one.
inline VROW SumBlocks16(VI a) {
    return a;
}

inline VF ToFloat(VI a) {
    VF r;
    for (int i = 0; i < 4; ++i) r.f[i] = static_cast<float>(static_cast<std::int32_t>(a.w[i]));
    return r;
}
inline VF Sqrt(VF a) {
    for (float& f : a.f) f = std::sqrt(f);
    return a;
}
inline VF ZeroUnless(VM m, VF a) {
    for (int i = 0; i < 4; ++i) a.f[i] = m.w[i] ? a.f[i] : 0.0f;
    return a;
}
inline VF ZeroIf(VM m, VF a) {
    for (int i = 0; i < 4; ++i) a.f[i] = m.w[i] ? 0.0f : a.f[i];
    return a;
}
// The lower or upper half of the lanes as doubles.
inline VD PromoteLo(VF a) {
    return {{a.f[0], a.f[1]}};
}
inline VD PromoteHi(VF a) {
    return {{a.f[2], a.f[3]}};
}
inline VD Add(VD a, VD b) {
    return {{a.d[0] + b.d[0], a.d[1] + b.d[1]}};
}
inline double SumLanes(VD a) {
    return a.d[0] + a.d[1];
}

}  // namespace plain

}  // namespace vqlanes

#if VQ_LANES_SSE2
#include "vq/lanes_x86.h"
#endif
#if VQ_LANES_NEON
#include "vq/lanes_neon.h"
#endif

namespace vqlanes {
#if VQ_LANES_SSE2
namespace base = sse2;
#elif VQ_LANES_NEON
namespace base = neon;
#else
namespace base = plain;
#endif
}  // namespace vqlanes

// The object NAME of kernel family FAMILY for the widest lanes this CPU
// runs, no wider than nSimd (a VQSIMD).
#define VQ_PICK(nSimd, FAMILY, NAME)                                                   \
    vqlanes::Pick(nSimd, &FAMILY::plain::NAME, VQ_IF_128(&FAMILY::VQ_LANES_128::NAME), \
                  VQ_IF_AVX2(&FAMILY::avx2::NAME), VQ_IF_AVX512(&FAMILY::avx512::NAME))
#if VQ_LANES_SSE2
#define VQ_LANES_128 sse2
#elif VQ_LANES_NEON
#define VQ_LANES_128 neon
#endif
#if VQ_LANES_SSE2 || VQ_LANES_NEON
#define VQ_IF_128(x) x
#else
#define VQ_IF_128(x) nullptr
#endif
#if VQ_LANES_AVX2
#define VQ_IF_AVX2(x) x
#else
#define VQ_IF_AVX2(x) nullptr
#endif
#if VQ_LANES_AVX512
#define VQ_IF_AVX512(x) x
#else
#define VQ_IF_AVX512(x) nullptr
#endif

namespace vqlanes {
template <typename T>
const T& Pick(UINT nSimd, const T* pPlain, std::type_identity_t<const T*> p128,
              std::type_identity_t<const T*> pAvx2, std::type_identity_t<const T*> pAvx512) {
    switch (VqSimdLevel(nSimd)) {
        case VQ_SIMD_AVX512:
            if (pAvx512) return *pAvx512;
            [[fallthrough]];
        case VQ_SIMD_AVX2:
            if (pAvx2) return *pAvx2;
            [[fallthrough]];
        case VQ_SIMD_SSE2:
            if (p128) return *p128;
            [[fallthrough]];
        default:
            return *pPlain;
    }
}
}  // namespace vqlanes
