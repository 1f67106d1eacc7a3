#pragma once
// How near a texture's level comes to the level of the source it was made
// from, in the figures both programs show (the converter's --stats and
// --json, the application's status bar): one comparison and one text.
//
// The error is taken over 8-bit RGB, each value widened as the 24-bit
// bitmap writer writes it. For a source with transparency the figure that
// counts is over what the player sees, the blocks the texture shows opaque
// (an RGB 1555 texture shows the blocks of codeword 0 transparent), and
// beside it the count of the source's opaque pixels that the block rule
// made transparent (a block is opaque only when its four pixels are).
//
// A texture made from a document is compared level by level with the
// source's levels as the chain's options made them for the compressor.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/afx.h"

class CPelmorDoc;
struct CHAINOPTIONS;

struct LEVELFIGURES {
    // PSNR in dB over every pixel; +infinity when they agree, NaN when
    // nothing was compared.
    double dPsnr = std::numeric_limits<double>::quiet_NaN();
    // The same over the pixels that show: with transparency, those of the
    // blocks the texture shows opaque (NaN when there are none); else dPsnr.
    double dSeenPsnr = std::numeric_limits<double>::quiet_NaN();
    bool bTransparency = false;  // the source level has transparent pixels
    std::uint64_t nCut = 0;      // its opaque pixels that the texture shows transparent
    // What the player sees is the source's, to the last bit.
    bool IsExact() const;
};

// A level of a texture, its index map (one byte a 2x2 block, block order,
// texels 0 and 1 the lower row) and codebook, against the source level of
// nFormat, both nWidth x nHeight (even sides).
LEVELFIGURES CompareLevel(int nFormat, const BYTE* pSource, std::size_t nWidth, std::size_t nHeight,
                          const BYTE* pIndexMap, const WORD (*pCodebook)[4]);

// "PSNR 33.12 dB" or "exact"; with transparency "PSNR 35.89 dB over
// opaque blocks, 669 opaque pixels cut" (or "exact over opaque blocks, ...",
// "no opaque blocks, ..."); empty when nothing was compared.
std::string FiguresText(const LEVELFIGURES& figures);

// A PSNR as plain text: "33.12" or "inf" (for the machine-readable outputs
// this is the number itself); empty for NaN.
std::string PsnrNumber(double dPsnr);

// The figures of a texture's picture (as its codebook and index map give
// it, decoded or not) against its source bitmap; nothing compared when the
// two cannot be.
LEVELFIGURES PictureFigures(const CPelmorDoc& source, const CPelmorDoc& texture);
// Its PSNR in dB over every pixel; +infinity when they agree, NaN when the
// two cannot be compared.
double PicturePsnr(const CPelmorDoc& source, const CPelmorDoc& texture);
// The figures of every level of a texture just made from source, level 0
// first, each against the source level as chain made it; they stop at the
// first level that cannot be compared.
std::vector<LEVELFIGURES> TextureFigures(const CPelmorDoc& source, const CPelmorDoc& texture,
                                         const CHAINOPTIONS& chain);
