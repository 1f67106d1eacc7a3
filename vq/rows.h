#pragma once
// One 16-byte row at a time: the twelve components of a block or codeword
// (red 0..3, green 4..7, blue 8..11) and four bytes after them that these
// helpers never read (the design's block number, a judged block's limit, or
// zero). Exact integer arithmetic, the same in every set of lanes: R is the
// 128-bit vector of the caller's set, the build's baseline unless a kernel
// names its own. Only 128-bit sets: these templates are compiled for the
// baseline instruction set, which a wider set's operations cannot be.

#include <cstring>

#include "vq/lanes.h"

namespace vqrows {

using BASEROW = vqlanes::base::VI;

// The twelve components, the four last bytes cleared.
template <class R = BASEROW>
inline R LoadRow(const BYTE* pRow) {
    static_assert(sizeof(R) == 16, "one row, in the baseline's lanes");
    return And(R::LoadBytes(pRow), R::Blocks32(~0u, ~0u, ~0u, 0));
}

// A row's components in 16-bit lanes: 0..7 in lo, 8..11 and four zeros in hi.
template <class R = BASEROW>
struct WIDEROW {
    R lo, hi;
};
template <class R = BASEROW>
inline WIDEROW<R> WidenRow(const BYTE* pRow) {
    const R x = LoadRow<R>(pRow);
    return {WidenLo8(x), WidenHi8(x)};
}

// Twelve components alone (a centroid) widened, as a row whose last four
// bytes are zero.
template <class R = BASEROW>
inline WIDEROW<R> WidenCentroid(const BYTE* pComponents) {
    BYTE row[16] = {};
    std::memcpy(row, pComponents, 12);
    return WidenRow<R>(row);
}

// Four 32-bit partial sums whose total is the squared distance of two rows.
template <class R>
inline R Partial(const WIDEROW<R>& x, const WIDEROW<R>& c) {
    static_assert(sizeof(R) == 16, "one row, in the baseline's lanes");
    const R dLo = Sub16(x.lo, c.lo);
    const R dHi = Sub16(x.hi, c.hi);
    return Add32(MulPairs16(dLo, dLo), MulPairs16(dHi, dHi));
}

// Squared distance of a row to a widened one, or of two rows.
template <class R>
inline DWORD RowDistance2(const BYTE* pRow, const WIDEROW<R>& c) {
    return SumLanes32(Partial(WidenRow<R>(pRow), c));
}
template <class R = BASEROW>
inline DWORD RowDistance2(const BYTE* pA, const BYTE* pB) {
    return RowDistance2(pA, WidenRow<R>(pB));
}

// Squared distances of one row to two others.
template <class R = BASEROW>
inline void RowDistance2Pair(const BYTE* pRef, const BYTE* pA, const BYTE* pB, DWORD* pDistances) {
    const WIDEROW<R> x = WidenRow<R>(pRef);
    const R both[4] = {Partial(x, WidenRow<R>(pA)), Partial(x, WidenRow<R>(pB)), R::Zero(),
                       R::Zero()};
    const R totals = Totals4(both);
    pDistances[0] = FirstLane32(totals);
    pDistances[1] = FirstLane32(Swap32(totals));
}

// A row's twelve components added to (or, SUBTRACT, taken from) sums in 16
// lanes.
template <bool SUBTRACT, class R = BASEROW>
inline void FoldRow(DWORD* pLanes, const BYTE* pRow) {
    const WIDEROW<R> x = WidenRow<R>(pRow);
    const R parts[3] = {WidenLo16(x.lo), WidenHi16(x.lo), WidenLo16(x.hi)};
    for (UINT k = 0; k < 3; ++k) {
        const R sums = R::Load32(pLanes + 4 * k);
        Store32(pLanes + 4 * k, SUBTRACT ? Sub32(sums, parts[k]) : Add32(sums, parts[k]));
    }
}
template <class R = BASEROW>
inline void AddRow(DWORD* pLanes, const BYTE* pRow) {
    FoldRow<false, R>(pLanes, pRow);
}
template <class R = BASEROW>
inline void SubtractRow(DWORD* pLanes, const BYTE* pRow) {
    FoldRow<true, R>(pLanes, pRow);
}

// The same for a row that counts nTimes (a weighed block's): plain
// arithmetic, which only the weighed refinement takes.
template <bool SUBTRACT>
inline void FoldRowTimes(DWORD* pLanes, const BYTE* pRow, DWORD nTimes) {
    for (UINT j = 0; j < 12; ++j) {
        const DWORD part = pRow[j] * nTimes;
        pLanes[j] = SUBTRACT ? pLanes[j] - part : pLanes[j] + part;
    }
}

// Each component's least and greatest so far, over all 16 bytes.
template <class R = BASEROW>
inline void RowMinMax(BYTE* pLo, BYTE* pHi, const BYTE* pRow) {
    const R x = R::LoadBytes(pRow);
    StoreBytes(pLo, MinU8(R::LoadBytes(pLo), x));
    StoreBytes(pHi, MaxU8(R::LoadBytes(pHi), x));
}

// Sums of rows in 16-bit lanes (at most 256 rows' worth) added into three
// vectors of 32-bit sums, components 0..3, 4..7 and 8..11, and cleared.
template <class R>
inline void FlushSums(R& lo, R& hi, R* pTotals) {
    static_assert(sizeof(R) == 16, "one row, in the baseline's lanes");
    pTotals[0] = Add32(pTotals[0], WidenLo16(lo));
    pTotals[1] = Add32(pTotals[1], WidenHi16(lo));
    pTotals[2] = Add32(pTotals[2], WidenLo16(hi));
    lo = R::Zero();
    hi = R::Zero();
}

}  // namespace vqrows
