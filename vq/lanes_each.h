// Includes the kernel file VQ_LANES_FILE once for every instruction set of
// lanes.h this build has, with VQ_LANES naming it (plain, sse2, avx2,
// avx512 or neon): the file opens a namespace of its family named VQ_LANES,
// uses vqlanes::VQ_LANES, and so is written once for all of them. The wider
// sets are compiled inside their target regions. No include guard: each
// kernel file includes it once, after lanes.h and every other header.

#define VQ_LANES plain
#include VQ_LANES_FILE
#undef VQ_LANES

#if VQ_LANES_SSE2
#define VQ_LANES sse2
#include VQ_LANES_FILE
#undef VQ_LANES
#endif

#if VQ_LANES_NEON
#define VQ_LANES neon
#include VQ_LANES_FILE
#undef VQ_LANES
#endif

#if VQ_LANES_AVX2
VQ_BEGIN_AVX2
#define VQ_LANES avx2
#include VQ_LANES_FILE
#undef VQ_LANES
VQ_END_TARGET
#endif

#if VQ_LANES_AVX512
VQ_BEGIN_AVX512
#define VQ_LANES avx512
#include VQ_LANES_FILE
#undef VQ_LANES
VQ_END_TARGET
#endif

#undef VQ_LANES_FILE
