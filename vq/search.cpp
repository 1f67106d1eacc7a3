// The refinement's full search for every set of lanes (search-inl.h,
// written once), and the choice among them. The contract is search.h's.
#include "vq/search.h"

#include "vq/lanes.h"

#define VQ_LANES_FILE "vq/search-inl.h"
#include "vq/lanes_each.h"

namespace vqrefine {

PFNSEARCH PickSearch(UINT nSimd) {
    return VQ_PICK(nSimd, vqsearch, SEARCH);
}

}  // namespace vqrefine
