/*
 * Measures the squared error between source pixels and the codewords a texture's index map picks,
 * and turns it into PSNR values and display text. TextureFigures starts with the picture through
 * PictureFigures, rebuilds the source's smaller levels with MakeChainLevels and passes them to
 * CompareLevel, which picks the Sum instance for the pixel format. NaN stands for nothing compared
 * and infinity for no error, and the text functions and IsExact rely on both.
 */
#include "compress/figures.h"

#include <cmath>
#include <cstdio>

#include "compress/chain.h"
#include "document/pelmordoc.h"
#include "vq/pixelformat.h"

namespace {

// nAll and nSeen are squared errors summed over R, G and B; nSeenPixels and nCut count pixels.
struct SUMS {
    std::uint64_t nAll = 0, nSeen = 0;
    std::uint64_t nSeenPixels = 0, nCut = 0;
    bool bTransparency = false;
};

// Block by block, so the texture need not be decoded.
template <int FORMAT>
SUMS Sum(const BYTE* pSource, std::size_t nWidth, std::size_t nHeight, const BYTE* pIndexMap,
         const WORD (*pCodebook)[4]) {
    // The codebook is widened once, 1024 texels, rather than again for each block that uses an
    // entry.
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
                // Texel t lies in row t / 2 and column t % 2 of its block: with nWidth 8, by 1, bx
                // 1 and t 3 it is pixel 3 * 8 + 3 = 27.
                const std::size_t i = (2 * by + t / 2) * nWidth + 2 * bx + t % 2;
                nBlock += SquaredDifference(PixelRgb8<FORMAT>(pSource, i), pEntry[t]);
                if constexpr (FORMAT == PF_RGB1555) {
                    const bool bOpaque = (pSource[2 * i + 1] & 0x80) != 0;
                    sums.bTransparency = sums.bTransparency || !bOpaque;
                    // Opaque pixels in a codeword 0 block are counted here, since their error is
                    // kept out of nSeen.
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
    // isinf is false for NaN, so an uncompared level is not exact. nCut must be 0 too, as cut
    // pixels leave no trace in dSeenPsnr.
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
    // Each pixel gives three samples, so an 8 x 4 level passes a count of 96.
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
    // The count is added even when it is 0, so a level can read "exact over opaque blocks, 0
    // opaque pixels cut".
    strText += ", " + std::to_string(figures.nCut) +
               (figures.nCut == 1 ? " opaque pixel cut" : " opaque pixels cut");
    return strText;
}

LEVELFIGURES PictureFigures(const CPelmorDoc& source, const CPelmorDoc& texture) {
    const std::size_t nWidth = std::size_t(source.GetWidth());
    const std::size_t nHeight = std::size_t(source.GetHeight());
    // Both documents must agree in sides because CompareLevel walks both buffers with one width
    // and height; only the index map is needed, not the texture's decoded picture.
    if (nWidth == 0 || nHeight == 0 || nWidth % 2 || nHeight % 2 ||
        source.GetDocKind() != DOC_BITMAP || texture.GetDocKind() != DOC_TEXTURE ||
        nWidth != std::size_t(texture.GetWidth()) || nHeight != std::size_t(texture.GetHeight()) ||
        !source.GetBits() || !texture.m_pIndexMap) {
        return LEVELFIGURES();
    }
    return CompareLevel(source.m_nPixelFormat, source.GetBits(), nWidth, nHeight,
                        texture.m_pIndexMap, texture.m_codebook);
}

double PicturePsnr(const CPelmorDoc& source, const CPelmorDoc& texture) {
    return PictureFigures(source, texture).dPsnr;
}

std::vector<LEVELFIGURES> TextureFigures(const CPelmorDoc& source, const CPelmorDoc& texture,
                                         const CHAINOPTIONS& chain) {
    std::vector<LEVELFIGURES> figures{PictureFigures(source, texture)};
    // A NaN here also covers a source without bits, which MakeChainLevels must not be given.
    if (texture.GetLevelCount() <= 1 || std::isnan(figures[0].dPsnr)) return figures;
    const std::vector<CHAINLEVEL> levels =
        MakeChainLevels(chain, source.m_nPixelFormat, UINT(source.GetWidth()),
                        UINT(source.GetHeight()), source.GetBits(), texture.GetLevelCount());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int k = int(i) + 1;
        const BYTE* pMap = texture.GetLevelIndexMap(k);
        // Stopping rather than skipping keeps figures[k] the figures of level k.
        if (!pMap || UINT(texture.GetLevelWidth(k)) != levels[i].nWidth ||
            UINT(texture.GetLevelHeight(k)) != levels[i].nHeight)
            break;
        figures.push_back(CompareLevel(source.m_nPixelFormat, levels[i].pixels.data(),
                                       levels[i].nWidth, levels[i].nHeight, pMap,
                                       texture.m_codebook));
    }
    return figures;
}
