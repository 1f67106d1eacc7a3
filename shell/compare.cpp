#include "shell/compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "compress/reduce.h"
#include "vq/refine.h"

namespace {

int BytesPerPixel(int nFormat) {
    return nFormat == PF_RGB888 ? 4 : 2;
}

// Pixel i of a picture of any format as 8-bit RGB.
RGB8 PixelOf(int nFormat, const BYTE* pBits, std::size_t i) {
    switch (nFormat) {
        case PF_RGB888:
            return PixelRgb8<PF_RGB888>(pBits, i);
        case PF_RGB1555:
            return PixelRgb8<PF_RGB1555>(pBits, i);
        default:
            return PixelRgb8<PF_RGB565>(pBits, i);
    }
}

BYTE Amplified(int a, int b) {
    return static_cast<BYTE>(std::min(255, std::abs(a - b) * DIFFERENCE_GAIN));
}

}  // namespace

const char* QualityName(UINT nQuality) {
    switch (nQuality) {
        case VQ_QUALITY_BEST:
            return "Best";
        case VQ_QUALITY_MAX:
            return "Max";
        default:
            return "Default";
    }
}

CString PsnrText(double dPsnr) {
    CString strText;
    if (std::isinf(dPsnr)) {
        strText = "PSNR inf dB";
    } else if (!std::isnan(dPsnr)) {
        strText.Format("PSNR %.2f dB", dPsnr);
    }
    return strText;
}

CTextureOrigin::CTextureOrigin(const CPelmorDoc& source, UINT nQuality) : m_nQuality(nQuality) {
    auto pLevel = std::make_unique<PICTUREIMAGE>();
    pLevel->nFormat = source.m_nPixelFormat;
    pLevel->nWidth = source.GetWidth();
    pLevel->nHeight = source.GetHeight();
    pLevel->dib = *source.GetBitmapInfo();
    const std::size_t nBytes = std::size_t(pLevel->nWidth) * std::size_t(pLevel->nHeight) *
                               std::size_t(BytesPerPixel(pLevel->nFormat));
    if (source.GetBits()) {
        pLevel->bits.assign(source.GetBits(), source.GetBits() + nBytes);
    }
    m_levels.push_back(std::move(pLevel));
}

const PICTUREIMAGE* CTextureOrigin::GetSourceLevel(const CPelmorDoc& texture, int nLevel) {
    if (nLevel < 0 || nLevel >= texture.GetLevelCount() || m_levels[0]->bits.empty()) {
        return nullptr;
    }
    try {
        while (int(m_levels.size()) <= nLevel) {
            const PICTUREIMAGE& from = *m_levels.back();
            auto pNext = std::make_unique<PICTUREIMAGE>();
            pNext->nFormat = from.nFormat;
            pNext->dib = from.dib;
            const int nPixel = BytesPerPixel(from.nFormat);
            pNext->bits.resize(std::size_t(std::max(from.nWidth / 2, 2)) *
                               std::size_t(std::max(from.nHeight / 2, 2)) * std::size_t(nPixel));
            UINT nWidth = 0, nHeight = 0;
            ReduceLevelTo(from.bits.data(), pNext->bits.data(), UINT(from.nWidth),
                          UINT(from.nHeight), from.nFormat, &nWidth, &nHeight);
            pNext->nWidth = int(nWidth);
            pNext->nHeight = int(nHeight);
            pNext->bits.resize(std::size_t(nWidth) * nHeight * std::size_t(nPixel));
            pNext->dib.bmiHeader.biWidth = LONG(nWidth);
            pNext->dib.bmiHeader.biHeight = LONG(nHeight);
            pNext->dib.bmiHeader.biSizeImage = DWORD(pNext->bits.size());
            m_levels.push_back(std::move(pNext));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const PICTUREIMAGE* pLevel = m_levels[std::size_t(nLevel)].get();
    // A texture of other sides than its source's levels is not this one's.
    if (pLevel->nWidth != texture.GetLevelWidth(nLevel) ||
        pLevel->nHeight != texture.GetLevelHeight(nLevel)) {
        return nullptr;
    }
    return pLevel;
}

BOOL CTextureOrigin::Compare(const CPelmorDoc& texture, int nLevel, std::uint64_t* pSum,
                             PICTUREIMAGE* pDifference) {
    const PICTUREIMAGE* pSource = GetSourceLevel(texture, nLevel);
    if (!pSource) return FALSE;
    // Level 0 is the document's own picture; the others are decoded for the while.
    CLevelPicture level;
    const BYTE* pTexels = texture.GetBits();
    if (nLevel > 0) {
        if (!texture.DecodeLevel(nLevel, level)) return FALSE;
        pTexels = level.GetBits();
    }
    if (!pTexels) return FALSE;
    const std::size_t nPixels = std::size_t(pSource->nWidth) * std::size_t(pSource->nHeight);
    BYTE* pOut = nullptr;
    if (pDifference) {
        pDifference->nFormat = PF_RGB888;
        pDifference->nWidth = pSource->nWidth;
        pDifference->nHeight = pSource->nHeight;
        pDifference->bits.resize(nPixels * 4);
        std::memset(&pDifference->dib, 0, sizeof pDifference->dib);
        BITMAPINFOHEADER& bih = pDifference->dib.bmiHeader;
        bih.biSize = sizeof(BITMAPINFOHEADER);
        bih.biWidth = pSource->nWidth;
        bih.biHeight = pSource->nHeight;
        bih.biPlanes = 1;
        bih.biBitCount = 32;
        bih.biCompression = BI_BITFIELDS;
        bih.biSizeImage = DWORD(nPixels * 4);
        pDifference->dib.masks[0] = 0xFF0000;
        pDifference->dib.masks[1] = 0x00FF00;
        pDifference->dib.masks[2] = 0x0000FF;
        pOut = pDifference->bits.data();
    }
    std::uint64_t nSum = 0;
    for (std::size_t i = 0; i < nPixels; ++i) {
        const RGB8 a = PixelOf(pSource->nFormat, pSource->bits.data(), i);
        const RGB8 b = PixelRgb8<PF_RGB565>(pTexels, i);
        nSum += SquaredDifference(a, b);
        if (pOut) {
            pOut[4 * i] = Amplified(a.b, b.b);
            pOut[4 * i + 1] = Amplified(a.g, b.g);
            pOut[4 * i + 2] = Amplified(a.r, b.r);
            pOut[4 * i + 3] = 0;
        }
    }
    *pSum = nSum;
    return TRUE;
}

double CTextureOrigin::GetPsnr(const CPelmorDoc& texture, int nLevel) {
    auto it = m_psnrs.find(nLevel);
    if (it != m_psnrs.end()) return it->second;
    std::uint64_t nSum = 0;
    if (!Compare(texture, nLevel, &nSum, nullptr)) return NAN;
    const PICTUREIMAGE& source = *m_levels[std::size_t(nLevel)];
    const double dPsnr =
        PsnrOfSquaredError(nSum, 3 * std::uint64_t(source.nWidth) * std::uint64_t(source.nHeight));
    m_psnrs[nLevel] = dPsnr;
    return dPsnr;
}

const PICTUREIMAGE* CTextureOrigin::GetDifference(const CPelmorDoc& texture, int nLevel) {
    auto it = m_differences.find(nLevel);
    if (it != m_differences.end()) return it->second.get();
    try {
        auto pDifference = std::make_unique<PICTUREIMAGE>();
        std::uint64_t nSum = 0;
        if (!Compare(texture, nLevel, &nSum, pDifference.get())) return nullptr;
        return (m_differences[nLevel] = std::move(pDifference)).get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
