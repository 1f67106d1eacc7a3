// The refinement's full search, written once over the lanes of VQ_LANES:
// search.cpp includes this file once for every set (lanes_each.h). Each
// lane keeps the two least keys of the codewords it sees; the lanes are
// merged at the end. No include guard; the contract is search.h's.

namespace vqsearch::VQ_LANES {

using namespace vqlanes::VQ_LANES;
using namespace vqrefine;

namespace {

// The lesser least of two lane sets, and the least of the greater least and
// both seconds: the two least keys of both, neither waiting for the other.
inline void Merge(VI& best, VI& second, VI otherBest, VI otherSecond) {
    second = Min32(Max32(best, otherBest), Min32(second, otherSecond));
    best = Min32(best, otherBest);
}

// The two least keys of all lanes, by merging halves until one lane holds them.
inline void TwoLeast(VI best, VI second, DWORD& nBest, DWORD& nSecond) {
    if constexpr (BLOCKS >= 4)
        Merge(best, second, ExchangeBlocks<2>(best), ExchangeBlocks<2>(second));
    if constexpr (BLOCKS >= 2)
        Merge(best, second, ExchangeBlocks<1>(best), ExchangeBlocks<1>(second));
    Merge(best, second, Swap64(best), Swap64(second));
    Merge(best, second, Swap32(best), Swap32(second));
    nBest = FirstLane32(best);
    nSecond = FirstLane32(second);
}

// Full searches of the listed blocks, 4 BLOCKS codewords at a time (a
// book's slots come in sixteens).
void Search(const SEARCHBOOK& book, const BYTE* pRefs, const UINT* pList, const VQRANGE* pRange,
            UINT n, DWORD* pBest, DWORD* pSecond) {
    constexpr UINT LANES = 4 * BLOCKS;
    for (UINT i = 0; i < n; ++i) {
        const BYTE* pRef = pRefs + 16 * static_cast<size_t>(pList[i]);
        VI block[6];
        for (UINT p = 0; p < 6; ++p) {
            block[p] = VI::Splat32(static_cast<DWORD>(pRef[2 * p] | (pRef[2 * p + 1] << 16)));
        }
        VI best = VI::Splat32(KEY_NONE);
        VI second = best;
        const UINT nEnd = pRange ? pRange[i].nEnd : book.nSlots;
        for (UINT g = pRange ? pRange[i].nFirst : 0; g < nEnd; g += LANES) {
            VI sum = VI::Zero();
            for (UINT p = 0; p < 6; ++p) {
                const VI d = Sub16(VI::Load32(book.pairs[p] + g), block[p]);
                sum = Add32(sum, MulPairs16(d, d));
            }
            const VI key = Or(ShiftLeft32<8>(sum), VI::Load32(book.keys + g));
            second = Min32(second, Max32(best, key));
            best = Min32(best, key);
        }
        TwoLeast(best, second, pBest[i], pSecond[i]);
    }
}

}  // namespace

const PFNSEARCH SEARCH = Search;

}  // namespace vqsearch::VQ_LANES
