/*
 * Sets a texture beside the picture it was made from, level by level, and yields error figures and
 * an amplified difference picture. GetSourceLevel supplies the source side to both GetFigures and
 * Compare, building the smaller levels once on first need; GetDifference runs Compare and keeps
 * its result. The pixels come from CSourcePicture, which borrows the bitmap's memory until Detach
 * copies it, so Detach must run before that memory goes. Finished results are cached by level
 * number alone, so one CTextureOrigin must be asked about one texture only.
 */
#include "shell/compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "document/picturedib.h"
#include "vq/refine.h"

namespace {

int BytesPerPixel(int nFormat) {
    return nFormat == PF_RGB888 ? 4 : 2;
}

BYTE Amplified(int a, int b) {
    // An error of 10 shows as 80; from 32 on the product passes 255 and is held there, as it would
    // otherwise wrap round in the byte.
    return static_cast<BYTE>(std::min(255, std::abs(a - b) * DIFFERENCE_GAIN));
}

// The amplified difference of the texels from the source's pixels, as
// 32-bit pixels.
template <int FORMAT>
void Difference(const BYTE* pSource, const BYTE* pTexels, std::size_t nPixels, BYTE* pOut) {
    // The format is a template argument, so it is chosen once outside this loop. The texels are
    // always read as RGB 565, and both sides must have their rows in the same order. Output bytes
    // go blue, green, red, then an unused zero.
    for (std::size_t i = 0; i < nPixels; ++i) {
        const RGB8 a = PixelRgb8<FORMAT>(pSource, i);
        const RGB8 b = PixelRgb8<PF_RGB565>(pTexels, i);
        pOut[4 * i] = Amplified(a.b, b.b);
        pOut[4 * i + 1] = Amplified(a.g, b.g);
        pOut[4 * i + 2] = Amplified(a.r, b.r);
        pOut[4 * i + 3] = 0;
    }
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

// The header is copied but the pixels are only pointed to, so the bitmap must have a header here
// and must keep its pixels in place until Detach.
CSourcePicture::CSourcePicture(const CPelmorDoc& bitmap)
    : m_pBorrowed(bitmap.GetBits()),
      m_dib(*bitmap.GetBitmapInfo()),
      m_nFormat(bitmap.m_nPixelFormat),
      m_nWidth(bitmap.GetWidth()),
      m_nHeight(bitmap.GetHeight()) {}

void CSourcePicture::Detach() {
    if (!m_pBorrowed) return;
    // Rows are packed without padding, so the size is a plain product: 64 by 64 at 16 bits is 64 *
    // 64 * 2 = 8192 bytes.
    const std::size_t nBytes =
        std::size_t(m_nWidth) * std::size_t(m_nHeight) * std::size_t(BytesPerPixel(m_nFormat));
    try {
        m_copy.assign(m_pBorrowed, m_pBorrowed + nBytes);
    } catch (const std::bad_alloc&) {
        m_copy.clear();
    }
    // Dropped even when the copy failed, since the bitmap's memory is about to go. View then finds
    // neither pointer nor copy and gives no picture. A second Detach returns at once.
    m_pBorrowed = nullptr;
}

PICTUREVIEW CSourcePicture::View() const {
    const BYTE* pBits = m_pBorrowed ? m_pBorrowed : m_copy.empty() ? nullptr : m_copy.data();
    if (!pBits) return {};
    return {pBits, &m_dib, m_nFormat, m_nWidth, m_nHeight};
}

CTextureOrigin::CTextureOrigin(std::shared_ptr<CSourcePicture> pSource, UINT nQuality,
                               CHAINOPTIONS chain)
    : m_pSource(std::move(pSource)), m_nQuality(nQuality), m_chain(std::move(chain)) {}

PICTUREVIEW CTextureOrigin::GetSourceLevel(const CPelmorDoc& texture, int nLevel) {
    if (nLevel < 0 || nLevel >= texture.GetLevelCount()) return {};
    PICTUREVIEW level = m_pSource->View();
    if (!level.pBits) return {};
    try {
        // Level 0 needs no chain, so the cost is paid only when a smaller level is first asked
        // for.
        if (m_levels.empty() && nLevel > 0) {
            // The levels as the chain's options made them for the compressor, all at once.
            for (CHAINLEVEL& made :
                 MakeChainLevels(m_chain, level.nFormat, UINT(level.nWidth), UINT(level.nHeight),
                                 level.pBits, texture.GetLevelCount())) {
                auto pNext = std::make_unique<PICTUREIMAGE>();
                pNext->nFormat = level.nFormat;
                pNext->nWidth = int(made.nWidth);
                pNext->nHeight = int(made.nHeight);
                pNext->bits = std::move(made.pixels);
                SetPictureDib(pNext->dib, level.nFormat, made.nWidth, made.nHeight);
                // Each image is held by pointer because a view points at the header inside it;
                // growing the vector must not move that header.
                m_levels.push_back(std::move(pNext));
            }
        }
        if (int(m_levels.size()) < nLevel) return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    // m_levels starts at level 1, so level 3 is entry 2.
    if (nLevel > 0) level = m_levels[std::size_t(nLevel - 1)]->View();
    // A texture of other sides than its source's levels is not this one's.
    if (level.nWidth != texture.GetLevelWidth(nLevel) ||
        level.nHeight != texture.GetLevelHeight(nLevel)) {
        return {};
    }
    return level;
}

BOOL CTextureOrigin::Compare(const CPelmorDoc& texture, int nLevel, PICTUREIMAGE* pDifference) {
    const PICTUREVIEW source = GetSourceLevel(texture, nLevel);
    if (!source.pBits) return FALSE;
    // Level 0 is the document's own picture; the others are decoded for the while.
    CLevelPicture level;
    const BYTE* pTexels = texture.GetBits();
    if (nLevel > 0) {
        if (!texture.DecodeLevel(nLevel, level)) return FALSE;
        pTexels = level.GetBits();
    }
    if (!pTexels) return FALSE;
    const std::size_t nPixels = std::size_t(source.nWidth) * std::size_t(source.nHeight);
    pDifference->nFormat = PF_RGB888;
    pDifference->nWidth = source.nWidth;
    pDifference->nHeight = source.nHeight;
    pDifference->bits.resize(nPixels * 4);
    SetPictureDib(pDifference->dib, PF_RGB888, UINT(source.nWidth), UINT(source.nHeight));
    BYTE* pOut = pDifference->bits.data();
    switch (source.nFormat) {
        case PF_RGB888:
            Difference<PF_RGB888>(source.pBits, pTexels, nPixels, pOut);
            break;
        case PF_RGB1555:
            Difference<PF_RGB1555>(source.pBits, pTexels, nPixels, pOut);
            break;
        default:
            Difference<PF_RGB565>(source.pBits, pTexels, nPixels, pOut);
            break;
    }
    return TRUE;
}

LEVELFIGURES CTextureOrigin::GetFigures(const CPelmorDoc& texture, int nLevel) {
    auto it = m_figures.find(nLevel);
    if (it != m_figures.end()) return it->second;
    const PICTUREVIEW source = GetSourceLevel(texture, nLevel);
    const BYTE* pMap = texture.GetLevelIndexMap(nLevel);
    if (!source.pBits || !pMap) return LEVELFIGURES();
    // The figures come from the index map and codebook directly, so no level is decoded for them.
    const LEVELFIGURES figures =
        CompareLevel(source.nFormat, source.pBits, std::size_t(source.nWidth),
                     std::size_t(source.nHeight), pMap, texture.m_codebook);
    // Only a real comparison is stored; when something was lacking, the next call tries again.
    m_figures[nLevel] = figures;
    return figures;
}

PICTUREVIEW CTextureOrigin::GetDifference(const CPelmorDoc& texture, int nLevel) {
    auto it = m_differences.find(nLevel);
    if (it != m_differences.end()) return it->second->View();
    try {
        auto pDifference = std::make_unique<PICTUREIMAGE>();
        if (!Compare(texture, nLevel, pDifference.get())) return {};
        // Stored only after Compare succeeded, so the cache has no empty entries. The view stays
        // valid as long as this object does.
        return (m_differences[nLevel] = std::move(pDifference))->View();
    } catch (const std::bad_alloc&) {
        return {};
    }
}
