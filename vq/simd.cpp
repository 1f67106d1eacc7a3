/*
 * Probes the CPU once, widest set first, and caps each request to what it found.
 */
#include "vq/simd.h"

#include <algorithm>

namespace {

UINT WidestOfThisCpu() {
#if VQ_LANES_AVX512
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return VQ_SIMD_AVX512;
#endif
#if VQ_LANES_AVX2
    if (__builtin_cpu_supports("avx2")) return VQ_SIMD_AVX2;
#endif
#if VQ_LANES_SSE2 || VQ_LANES_NEON
    return VQ_SIMD_SSE2;
#else
    return VQ_SIMD_SCALAR;
#endif
}

}  // namespace

UINT VqSimdLevel(UINT nAsked) {
    static const UINT s_nHas = WidestOfThisCpu();
    // AUTO is 0, so std::min alone would return 0; where AVX2 is widest, asking 4 gives 3.
    return nAsked == VQ_SIMD_AUTO ? s_nHas : std::min(nAsked, s_nHas);
}
