// The design's split kernels for every set of lanes (passes-inl.h, written
// once), and the choice among them. The contract is passes.h's.
#include "vq/passes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/largealloc.h"
#include "vq/lanes.h"
#include "vq/rows.h"

namespace vqdesign {

namespace {

// Double square roots of the small squared distances, exactly as std::sqrt
// gives them: the exact distortions need one per member, and a look-up is
// far cheaper than the instruction. The table lives in large-block memory
// (huge pages) for the life of the process: in static storage its 32 pages
// would each cost a fault on first touch.
constexpr DWORD VQ_ROOT_TABLE = 16384;

const double* Roots() {
    static const double* s_pRoots = [] {
        auto* p = static_cast<double*>(AllocateLarge(VQ_ROOT_TABLE * sizeof(double)));
        for (DWORD i = 0; i < VQ_ROOT_TABLE; ++i) p[i] = std::sqrt(static_cast<double>(i));
        return p;
    }();
    return s_pRoots;
}

inline double Root(const double* pRoots, DWORD sq) {
    return sq < VQ_ROOT_TABLE ? pRoots[sq] : std::sqrt(static_cast<double>(sq));
}

}  // namespace

}  // namespace vqdesign

#define VQ_LANES_FILE "vq/passes-inl.h"
#include "vq/lanes_each.h"

namespace vqdesign {

const VQPASSKERNELS& PickPassKernels(UINT nSimd) {
    return VQ_PICK(nSimd, vqdesign, KERNELS);
}

}  // namespace vqdesign
