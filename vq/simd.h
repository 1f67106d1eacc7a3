#pragma once
// The SIMD the engine's kernels use: SSE2, which every x86-64 CPU has, and
// AVX2 or AVX-512 where the CPU has them, found once per process. Each
// object picks its kernels once, no wider than its options allow; every
// width gives the same bytes.

#if !defined(__SSE2__) || !(defined(__GNUC__) || defined(__clang__))
#error "the VQ engine's kernels need SSE2 (any x86-64 CPU) and GCC or Clang"
#endif

#include "platform/core/afx.h"

// Widest SIMD the kernels may use; a CPU without it gets the widest it has.
// VQ_SIMD_SCALAR is the plain C++ form of the kernels that have one (the
// refinement's searches), the others' SSE2.
enum VQSIMD : UINT {
    VQ_SIMD_AUTO = 0,
    VQ_SIMD_SCALAR = 1,
    VQ_SIMD_SSE2 = 2,
    VQ_SIMD_AVX2 = 3,
    VQ_SIMD_AVX512 = 4,
};

// The widest this CPU runs, no wider than nAsked (VQ_SIMD_AUTO: no limit).
UINT VqSimdLevel(UINT nAsked);
