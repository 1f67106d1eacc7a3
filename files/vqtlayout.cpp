#include "files/vqtlayout.h"

namespace {

bool IsPowerOfTwo(DWORD n) {
    return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

std::uint64_t TextureMapBytes(DWORD nWidth, DWORD nHeight, int nLevel) {
    return std::uint64_t(MipLevelSide(nWidth, nLevel) / 2) * (MipLevelSide(nHeight, nLevel) / 2);
}

DWORD TextureFileFlags(BOOL bMipmapped, int nLevels) {
    DWORD dwLevelField = 1;
    if (bMipmapped) {
        // (1 << (L - 1)) - 1 cut to 12 bits, without shifting past the word.
        dwLevelField = nLevels <= 1 ? 0 : nLevels > 12 ? 0xFFF : (DWORD(1) << (nLevels - 1)) - 1;
    }
    return 0x8000 | dwLevelField;
}

VQTLAYOUT DescribeTextureFile(const VQTHEADER& header, std::uint64_t nFileBytes) {
    VQTLAYOUT layout;
    layout.nFileBytes = nFileBytes;
    if (nFileBytes < VQT_HEADER_BYTES) return layout;
    layout.header = header;
    if (nFileBytes < VQT_FIRST_MAP_AT) {
        layout.nStatus = READ_VQT_CODEBOOK;
        return layout;
    }
    // The level-0 map must lie in the file before its sides are judged
    // large: a damaged header cannot make the reader reserve more than the
    // file holds, and a whole texture too large is refused by its sides.
    const DWORD nWidth = header.width, nHeight = header.height;
    const bool bEven = nWidth != 0 && nHeight != 0 && nWidth % 2 == 0 && nHeight % 2 == 0;
    layout.bSidesTaken = bEven && nWidth <= VQT_MAX_SIDE && nHeight <= VQT_MAX_SIDE;
    const std::uint64_t nMapsBytes = nFileBytes - VQT_FIRST_MAP_AT;
    if (!bEven || TextureMapBytes(nWidth, nHeight, 0) > nMapsBytes) {
        layout.nStatus = READ_VQT_INDEX_MAP;
        return layout;
    }
    if (!layout.bSidesTaken) {
        layout.nStatus = READ_VQT_TOO_LARGE;
        return layout;
    }
    layout.nStatus = READ_OK;
    layout.nChainLevels =
        IsPowerOfTwo(nWidth) && IsPowerOfTwo(nHeight) ? ChainLevels(nWidth, nHeight) : 1;
    layout.bChainFlagged = header.flags == TextureFileFlags(TRUE, layout.nChainLevels);
    std::uint64_t nAt = 0, nLevel0 = 0;
    for (int k = 0; k < layout.nChainLevels; ++k) {
        const std::uint64_t nMap = TextureMapBytes(nWidth, nHeight, k);
        if (nMap > nMapsBytes - nAt) break;
        nAt += nMap;
        if (k == 0) nLevel0 = nAt;
        ++layout.nMapsInFile;
    }
    layout.bChainRead = layout.bChainFlagged && layout.nMapsInFile == layout.nChainLevels;
    layout.nLevels = layout.bChainRead ? layout.nChainLevels : 1;
    layout.nReadBytes = VQT_FIRST_MAP_AT + (layout.bChainRead ? nAt : nLevel0);
    layout.nUnreadBytes = nFileBytes - layout.nReadBytes;
    return layout;
}
