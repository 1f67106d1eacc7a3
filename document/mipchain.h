#pragma once
// The sides of a mip chain: each level halves both sides of the one before,
// and a side that halving would make less than 2 is 2 instead (a side of 2
// stays 2 while the other halves), down to a 2 x 2 level. The reduction, the
// document's levels, the texture file and every level's figures take their
// sides from here. Defined for any side, 0 included; nothing overflows.

#include "platform/core/afx.h"

// The side of mip level nLevel of a chain whose level 0 has side nSide.
inline UINT MipLevelSide(UINT nSide, int nLevel) {
    if (nLevel <= 0) return nSide;
    const UINT nHalved = nLevel >= 32 ? 0 : nSide >> nLevel;
    return nHalved < 2 ? 2 : nHalved;
}

// The levels of a whole chain from nWidth x nHeight down to 2 x 2 (1 for a
// picture no larger than that).
inline int ChainLevels(UINT nWidth, UINT nHeight) {
    int nLevels = 1;
    while (MipLevelSide(nWidth, nLevels - 1) > 2 || MipLevelSide(nHeight, nLevels - 1) > 2)
        ++nLevels;
    return nLevels;
}
