#pragma once
// The SIMD the engine's kernels use, found once per process: on x86-64
// SSE2, which every such CPU has, and AVX2 or AVX-512 where the CPU has
// them; on arm64 NEON, which every such CPU has; plain C++ on any other
// processor and in the portable build (PELMOR_NO_SIMD). The kernels are
// written once over the lanes of lanes.h; each object picks its width once,
// no wider than its options allow, and every width gives the same bytes.

#include "platform/core/afx.h"

// The instruction sets this build has kernels for.
#if !defined(PELMOR_NO_SIMD) && defined(__x86_64__) && defined(__SSE2__)
#define VQ_LANES_SSE2 1
#define VQ_LANES_AVX2 1
#define VQ_LANES_AVX512 1
#else
#define VQ_LANES_SSE2 0
#define VQ_LANES_AVX2 0
#define VQ_LANES_AVX512 0
#endif
#if !defined(PELMOR_NO_SIMD) && defined(__aarch64__) && defined(__ARM_NEON)
#define VQ_LANES_NEON 1
#else
#define VQ_LANES_NEON 0
#endif

// Widest SIMD the kernels may use; a CPU without it gets the widest it has.
// VQ_SIMD_SSE2 is the 128-bit width: SSE2 on x86-64, NEON on arm64.
enum VQSIMD : UINT {
    VQ_SIMD_AUTO = 0,
    VQ_SIMD_SCALAR = 1,  // plain C++
    VQ_SIMD_SSE2 = 2,
    VQ_SIMD_AVX2 = 3,
    VQ_SIMD_AVX512 = 4,
};

// The widest this CPU runs, no wider than nAsked (VQ_SIMD_AUTO: no limit).
UINT VqSimdLevel(UINT nAsked);
