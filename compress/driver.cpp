#include "compress/driver.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compress/chain.h"
#include "compress/reduce.h"
#include "document/pelmordoc.h"
#include "vq/levels.h"
#include "vq/refine.h"

namespace {

// The first e of 0..11 with 2^e == s, else 12: the base-2 logarithm of a
// power-of-two side, which is all the bitmap reader lets through.
int SideExponent(int s) {
    for (int e = 0; e <= 11; ++e) {
        if ((1 << e) == s) return e;
    }
    return 12;
}

}  // namespace

COMPRESSSTATUS CompressTexture(CPelmorDoc& texture, const CPelmorDoc& source,
                               const COMPRESSCHOICES& choices, const RUNLONGWORK& runDesign,
                               EXACTFIT* pFit) {
    // A texture as source would be read in the wrong pixel format.
    if (source.GetDocKind() != DOC_BITMAP || !source.GetBits()) return COMPRESS_NO_SOURCE;
    const int nWidth = source.GetWidth();
    const int nHeight = source.GetHeight();
    // The reader admits sides of 1, but a level is cut into 2x2 blocks.
    if (nWidth < 2 || nHeight < 2) return COMPRESS_TOO_SMALL;

    texture.m_nDocKind = DOC_TEXTURE;
    std::memcpy(texture.m_header.magic, VQT_MAGIC, sizeof texture.m_header.magic);
    const int nLevels = std::max(SideExponent(nWidth), SideExponent(nHeight));
    texture.m_nLevels = nLevels;
    texture.m_bMipmapped = choices.bMipmap ? TRUE : FALSE;
    const int nPushes = choices.bMipmap ? nLevels : 1;
    const int nFormat = source.m_nPixelFormat;
    texture.m_nPixelFormat = nFormat;

    CVQCompressor& vq = texture.m_compressor;
    if (choices.pChain && choices.bMipmap) {
        PushLevels(vq, nFormat, UINT(nWidth), UINT(nHeight), source.GetBits(), nPushes,
                   *choices.pChain);
    } else {
        PushLevels(vq, nFormat, UINT(nWidth), UINT(nHeight), source.GetBits(), nPushes);
    }
    // How the levels share the codebook: a chain's choice alone.
    const VQLEVELOPTIONS sharing =
        choices.pChain && choices.bMipmap ? choices.pChain->sharing : VQLEVELOPTIONS();
    if (sharing.nExactLevels > 0) {
        const std::vector<UINT> counts = ExactCodewordCounts(vq, nFormat, sharing.nExactLevels);
        if (!counts.empty() && counts.back() > VQ_OPAQUE_CODEWORDS) {
            if (pFit) {
                pFit->nAsked = std::min(sharing.nExactLevels, vq.GetLevelCount());
                pFit->nFit = UINT(counts.size() - 1);
            }
            vq.ClearLevels();
            return COMPRESS_EXACT_LEVELS_UNFIT;
        }
    }
    const UINT nQuality = choices.nQuality;
    const auto design = [&vq, nQuality, nFormat, sharing] {
        DesignForQuality(vq, nQuality, nFormat, sharing);
    };
    if (runDesign) {
        runDesign(design);
    } else {
        design();
    }

    // Large-block memory: a fresh small page costs a fault, dearer than
    // the byte copy that fills it.
    const size_t nMapBytes = size_t(nHeight / 2) * size_t(nWidth / 2);
    texture.m_pIndexMap = static_cast<BYTE*>(AllocateLarge(nMapBytes));
    texture.m_nLargeIndexMap = nMapBytes;
    texture.m_header.height = static_cast<DWORD>(nHeight);
    texture.m_header.width = static_cast<DWORD>(nWidth);
    vq.GetIndexMap(0, texture.m_pIndexMap);
    vq.GetCodebook565(&texture.m_codebook[0][0]);
    texture.KeepCompressorLevels();
    // A failed picture allocation leaves m_pBits null; the view draws
    // nothing and the texture can still be saved.
    if (!choices.bNoPicture) texture.DecodeTexture();
    return COMPRESS_OK;
}

CString CompressStatusMessage(COMPRESSSTATUS nStatus, const char* pszSourceName,
                              const EXACTFIT& fit) {
    CString strMessage;
    if (nStatus == COMPRESS_TOO_SMALL) {
        strMessage.Format(
            "Bitmap %s is too small to compress: both sides must be at least 2 pixels",
            pszSourceName);
    }
    if (nStatus == COMPRESS_EXACT_LEVELS_UNFIT) {
        const std::string strFit = fit.nFit == 0 ? std::string("none can be")
                                   : fit.nFit == 1
                                       ? std::string("the smallest can be")
                                       : "the " + std::to_string(fit.nFit) + " smallest can be";
        strMessage.Format(
            "Bitmap %s: the %u smallest mip levels cannot all be exact: their blocks need more "
            "than the %u codewords of a texture (%s)",
            pszSourceName, fit.nAsked, VQ_OPAQUE_CODEWORDS, strFit.c_str());
    }
    return strMessage;
}
