#include "compress/figures.h"

#include <cmath>
#include <cstdio>

#include "vq/pixelformat.h"

namespace {

struct SUMS {
    std::uint64_t nAll = 0, nSeen = 0;
    std::uint64_t nSeenPixels = 0, nCut = 0;
    bool bTransparency = false;
};

// Block by block, so the texture need not be decoded.
template <int FORMAT>
SUMS Sum(const BYTE* pSource, std::size_t nWidth, std::size_t nHeight, const BYTE* pIndexMap,
         const WORD (*pCodebook)[4]) {
    RGB8 wide[256][4];
    for (int k = 0; k < 256; ++k) {
        for (int t = 0; t < 4; ++t) wide[k][t] = Rgb565ToRgb8(pCodebook[k][t]);
    }
    SUMS sums;
    for (std::size_t by = 0; by < nHeight / 2; ++by) {
        const BYTE* pIndices = pIndexMap + by * (nWidth / 2);
        for (std::size_t bx = 0; bx < nWidth / 2; ++bx) {
            const BYTE nIndex = pIndices[bx];
            const RGB8* pEntry = wide[nIndex];
            // An RGB 1555 texture shows codeword 0 transparent.
            const bool bSeen = FORMAT != PF_RGB1555 || nIndex != 0;
            std::uint64_t nBlock = 0;
            for (int t = 0; t < 4; ++t) {
                const std::size_t i = (2 * by + t / 2) * nWidth + 2 * bx + t % 2;
                nBlock += SquaredDifference(PixelRgb8<FORMAT>(pSource, i), pEntry[t]);
                if constexpr (FORMAT == PF_RGB1555) {
                    const bool bOpaque = (pSource[2 * i + 1] & 0x80) != 0;
                    sums.bTransparency = sums.bTransparency || !bOpaque;
                    sums.nCut += bOpaque && !bSeen;
                }
            }
            sums.nAll += nBlock;
            if (bSeen) {
                sums.nSeen += nBlock;
                sums.nSeenPixels += 4;
            }
        }
    }
    return sums;
}

}  // namespace

bool LEVELFIGURES::IsExact() const {
    return std::isinf(dSeenPsnr) && nCut == 0;
}

LEVELFIGURES CompareLevel(int nFormat, const BYTE* pSource, std::size_t nWidth, std::size_t nHeight,
                          const BYTE* pIndexMap, const WORD (*pCodebook)[4]) {
    LEVELFIGURES figures;
    if (!pSource || !pIndexMap || nWidth % 2 || nHeight % 2) return figures;
    SUMS sums;
    switch (nFormat) {
        case PF_RGB888:
            sums = Sum<PF_RGB888>(pSource, nWidth, nHeight, pIndexMap, pCodebook);
            break;
        case PF_RGB1555:
            sums = Sum<PF_RGB1555>(pSource, nWidth, nHeight, pIndexMap, pCodebook);
            break;
        default:
            sums = Sum<PF_RGB565>(pSource, nWidth, nHeight, pIndexMap, pCodebook);
            break;
    }
    figures.dPsnr = PsnrOfSquaredError(sums.nAll, 3 * std::uint64_t(nWidth) * nHeight);
    figures.bTransparency = sums.bTransparency;
    if (sums.bTransparency) {
        figures.dSeenPsnr = PsnrOfSquaredError(sums.nSeen, 3 * sums.nSeenPixels);
        figures.nCut = sums.nCut;
    } else {
        figures.dSeenPsnr = figures.dPsnr;
    }
    return figures;
}

std::string PsnrNumber(double dPsnr) {
    if (std::isnan(dPsnr)) return std::string();
    if (std::isinf(dPsnr)) return "inf";
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.2f", dPsnr);
    return szText;
}

std::string FiguresText(const LEVELFIGURES& figures) {
    if (!figures.bTransparency) {
        if (std::isnan(figures.dPsnr)) return std::string();
        return std::isinf(figures.dPsnr) ? "exact" : "PSNR " + PsnrNumber(figures.dPsnr) + " dB";
    }
    std::string strText;
    if (std::isnan(figures.dSeenPsnr)) {
        strText = "no opaque blocks";
    } else if (std::isinf(figures.dSeenPsnr)) {
        strText = "exact over opaque blocks";
    } else {
        strText = "PSNR " + PsnrNumber(figures.dSeenPsnr) + " dB over opaque blocks";
    }
    strText += ", " + std::to_string(figures.nCut) +
               (figures.nCut == 1 ? " opaque pixel cut" : " opaque pixels cut");
    return strText;
}
