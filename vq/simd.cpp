#include "vq/simd.h"

#include <algorithm>

UINT VqSimdLevel(UINT nAsked) {
    static const UINT s_nHas =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? VQ_SIMD_AVX512
        : __builtin_cpu_supports("avx2")                                        ? VQ_SIMD_AVX2
                                                                                : VQ_SIMD_SSE2;
    return nAsked == VQ_SIMD_AUTO ? s_nHas : std::min(nAsked, s_nHas);
}
