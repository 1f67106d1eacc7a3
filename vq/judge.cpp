// Max's lattice judging for every set of lanes (judge-inl.h, written once),
// and the choice among them. The contract is judge.h's.
#include "vq/judge.h"

#include <algorithm>
#include <cstring>

#include "vq/lanes.h"
#include "vq/pixelformat.h"
#include "vq/search.h"

namespace vqrefine {

namespace {

// A codeword as the steps see it, in 16-bit lanes (components 0..7, then
// 8..11 and four zeros): its widened values, and how far a field step up or
// down moves them (0 where the field is at its end).
struct STEPLANES {
    std::int16_t value[16], up[16], down[16];

    explicit STEPLANES(const BYTE* pFields) {
        std::memset(this, 0, sizeof *this);
        for (UINT j = 0; j < 12; ++j) {
            const UINT q = pFields[j], nMax = FieldMax(j);
            value[j] = WidenField(q, nMax);
            up[j] = static_cast<std::int16_t>(q < nMax ? WidenField(q + 1, nMax) - value[j] : 0);
            down[j] = static_cast<std::int16_t>(q > 0 ? WidenField(q - 1, nMax) - value[j] : 0);
        }
    }
};

}  // namespace

}  // namespace vqrefine

#define VQ_LANES_FILE "vq/judge-inl.h"
#include "vq/lanes_each.h"

namespace vqrefine {

PFNJUDGE PickJudge(UINT nSimd) {
    return VQ_PICK(nSimd, vqjudge, JUDGE);
}

}  // namespace vqrefine
