/*
 * Builds the smaller levels of a mip chain and hands them to the compressor in order, picture
 * first. AddGivenLevel copies a user's picture into the options once CheckGivenLevel accepts its
 * sides; MakeChainLevels then walks down the chain, takes such a picture where FindGiven matches
 * one, and otherwise reduces the level above. PushLevels pushes the result, or leaves default
 * options to the plain overload. Levels are made in the source's format, so a given picture goes
 * through ConvertPixels first.
 */
#include "compress/chain.h"

#include <algorithm>
#include <cstring>

#include "compress/reduce.h"
#include "document/pelmordoc.h"
#include "platform/core/cstring.h"
#include "vq/pixelformat.h"
#include "vq/vq.h"

namespace {

constexpr BYTE OPAQUE_FILLER = 17;  // the fourth byte of a 24-bit document's pixel

// PF_RGB888 pixels take four bytes each; any other format is counted as a 16-bit word. Buffer
// sizes and copies below rest on this.
std::size_t PixelBytes(int nFormat) {
    return nFormat == PF_RGB888 ? 4 : 2;
}

// The first match wins, so of two pictures added for one level the earlier is used. The size test
// keeps ConvertPixels from reading past a short buffer.
const GIVENLEVEL* FindGiven(const CHAINOPTIONS& options, int nLevel, UINT nWidth, UINT nHeight) {
    for (const GIVENLEVEL& given : options.levels) {
        if (given.nLevel == nLevel && given.nWidth == nWidth && given.nHeight == nHeight &&
            given.pixels.size() >= std::size_t(nWidth) * nHeight * PixelBytes(given.nFormat))
            return &given;
    }
    return nullptr;
}

}  // namespace

void ConvertPixels(int nFrom, const void* pIn, std::size_t nCount, int nTo, void* pOut) {
    const auto* p = static_cast<const BYTE*>(pIn);
    auto* q = static_cast<BYTE*>(pOut);
    // Equal formats are copied byte for byte, so the fourth byte or the transparency bit survives;
    // memmove also allows overlapping buffers.
    if (nFrom == nTo) {
        std::memmove(q, p, nCount * PixelBytes(nFrom));
        return;
    }
    for (std::size_t i = 0; i < nCount; ++i) {
        RGB8 c;
        bool bOpaque = true;
        if (nFrom == PF_RGB888) {
            c = {p[4 * i + 2], p[4 * i + 1], p[4 * i]};
        } else {
            // Words are put together low byte first, whatever the host's order. Only RGB 1555
            // carries transparency, in bit 15.
            const UINT w = UINT(p[2 * i] | p[2 * i + 1] << 8);
            c = nFrom == PF_RGB1555 ? Rgb1555ToRgb8(w) : Rgb565ToRgb8(w);
            bOpaque = nFrom != PF_RGB1555 || (w & 0x8000) != 0;
        }
        if (nTo == PF_RGB888) {
            q[4 * i] = c.b;
            q[4 * i + 1] = c.g;
            q[4 * i + 2] = c.r;
            q[4 * i + 3] = OPAQUE_FILLER;
            continue;
        }
        // A widened field cut to its own width again gives the field back.
        const UINT w = nTo == PF_RGB565
                           ? UINT(c.r >> 3) << 11 | UINT(c.g >> 2) << 5 | UINT(c.b >> 3)
                           : (bOpaque ? 0x8000u : 0u) | UINT(c.r >> 3) << 10 | UINT(c.g >> 3) << 5 |
                                 UINT(c.b >> 3);
        // For RGB 565, r 255, g 128, b 8 gives 31 << 11 | 32 << 5 | 1 = 0xFC01, stored as 01 FC.
        q[2 * i] = BYTE(w);
        q[2 * i + 1] = BYTE(w >> 8);
    }
}

std::vector<CHAINLEVEL> MakeChainLevels(const CHAINOPTIONS& options, int nFormat, UINT nWidth,
                                        UINT nHeight, const void* pPixels, int nLevels) {
    // The clamp keeps nLevels of 0 from turning into a huge unsigned size. The vector never grows
    // afterwards, so pAbove can point into its elements' pixels.
    std::vector<CHAINLEVEL> levels(std::size_t(std::max(nLevels - 1, 0)));
    const std::size_t nPixelBytes = PixelBytes(nFormat);
    const bool bBox = options.nFilter == MIPFILTER_BOX;
    // The level the next one is made from: stored (box) or in linear light.
    const void* pAbove = pPixels;
    UINT w = nWidth, h = nHeight;
    LINEARLEVEL above;
    if (!bBox && nLevels > 1) above = ToLinearLevel(nFormat, pPixels, w, h);
    for (int k = 1; k < nLevels; ++k) {
        CHAINLEVEL& level = levels[std::size_t(k - 1)];
        level.nWidth = MipLevelSide(nWidth, k);
        level.nHeight = MipLevelSide(nHeight, k);
        const std::size_t nCount = std::size_t(level.nWidth) * level.nHeight;
        level.pixels.resize(nCount * nPixelBytes);
        if (const GIVENLEVEL* pGiven = FindGiven(options, k, level.nWidth, level.nHeight)) {
            ConvertPixels(pGiven->nFormat, pGiven->pixels.data(), nCount, nFormat,
                          level.pixels.data());
            // The linear level is taken from the converted pixels, so the levels below follow what
            // is pushed, not the file's own colours.
            if (!bBox)
                above = ToLinearLevel(nFormat, level.pixels.data(), level.nWidth, level.nHeight);
        } else if (bBox) {
            // Unchanged sides mean ReduceLevelTo had nothing left to halve, and the copy fills the
            // level instead.
            UINT nNewWidth = 0, nNewHeight = 0;
            ReduceLevelTo(pAbove, level.pixels.data(), w, h, nFormat, &nNewWidth, &nNewHeight);
            // A 2 x 2 level stays as it is.
            if (nNewWidth == w && nNewHeight == h)
                std::memcpy(level.pixels.data(), pAbove, nCount * nPixelBytes);
        } else {
            // Filtering continues from the unrounded result; the stored pixels are a copy for
            // pushing that later filtered levels don't read.
            above = FilterLevel(above, level.nWidth, level.nHeight, options.nFilter, options.bWrap);
            StoreLinearLevel(above, nFormat, level.pixels.data());
        }
        pAbove = level.pixels.data();
        w = level.nWidth;
        h = level.nHeight;
    }
    return levels;
}

void PushLevels(CVQCompressor& vq, int nPixelFormat, UINT nWidth, UINT nHeight, const void* pPixels,
                int nLevels, const CHAINOPTIONS& options) {
    if (options.IsDefault() || nLevels <= 1) {
        PushLevels(vq, nPixelFormat, nWidth, nHeight, pPixels, nLevels);
        return;
    }
    const std::vector<CHAINLEVEL> levels =
        MakeChainLevels(options, nPixelFormat, nWidth, nHeight, pPixels, nLevels);
    // Counted in 64 bits so the sum cannot wrap before the check; a total too large for a UINT
    // only skips the reservation. An 8 x 8 picture with levels of 4 x 4 and 2 x 2 has 16 + 4 + 1 =
    // 21 blocks.
    std::uint64_t nBlocks = std::uint64_t(nWidth / 2) * (nHeight / 2);
    for (const CHAINLEVEL& level : levels)
        nBlocks += std::uint64_t(level.nWidth / 2) * (level.nHeight / 2);
    if (nBlocks <= 0xFFFFFFFFu) vq.ReserveBlocks(UINT(nBlocks));
    PushLevel(vq, nPixelFormat, nWidth, nHeight, pPixels);
    for (const CHAINLEVEL& level : levels)
        PushLevel(vq, nPixelFormat, level.nWidth, level.nHeight, level.pixels.data());
}

bool CheckGivenLevel(int nLevel, const char* pszFile, UINT nWidth, UINT nHeight, UINT nPictureWidth,
                     UINT nPictureHeight, std::string* pstrError) {
    const int nLevels = ChainLevels(nPictureWidth, nPictureHeight);
    CString strError;
    // nLevels counts the picture as level 0, so a chain of 3 accepts levels 1 and 2.
    if (nLevel < 1 || nLevel >= nLevels) {
        strError.Format(
            "level %d cannot be given: the chain of a %u x %u picture has levels 1 to "
            "%d beside the picture itself",
            nLevel, nPictureWidth, nPictureHeight, nLevels - 1);
    } else if (nWidth != MipLevelSide(nPictureWidth, nLevel) ||
               nHeight != MipLevelSide(nPictureHeight, nLevel)) {
        strError.Format("%s is %u x %u pixels; level %d of a %u x %u picture is %u x %u", pszFile,
                        nWidth, nHeight, nLevel, nPictureWidth, nPictureHeight,
                        MipLevelSide(nPictureWidth, nLevel), MipLevelSide(nPictureHeight, nLevel));
    } else {
        return true;
    }
    *pstrError = strError.str();
    return false;
}

bool AddGivenLevel(CHAINOPTIONS* pChain, int nLevel, const char* pszFile, const CPelmorDoc& level,
                   const CPelmorDoc& source, std::string* pstrError) {
    if (!level.GetBits() || level.GetDocKind() != DOC_BITMAP) {
        *pstrError = std::string(pszFile) + " is no picture";
        return false;
    }
    GIVENLEVEL given;
    given.nLevel = nLevel;
    given.nFormat = level.m_nPixelFormat;
    given.nWidth = UINT(level.GetWidth());
    given.nHeight = UINT(level.GetHeight());
    if (!CheckGivenLevel(nLevel, pszFile, given.nWidth, given.nHeight, UINT(source.GetWidth()),
                         UINT(source.GetHeight()), pstrError))
        return false;
    const BYTE* pBits = level.GetBits();
    // The pixels are copied, so the level document may go away afterwards. The checks come first,
    // so a refusal leaves pChain untouched.
    given.pixels.assign(
        pBits, pBits + std::size_t(given.nWidth) * given.nHeight * PixelBytes(given.nFormat));
    pChain->levels.push_back(std::move(given));
    return true;
}

std::string GivenLevelKindMessage(int nLevel, const char* pszFile) {
    return "level " + std::to_string(nLevel) + ": " + pszFile + " is not a picture";
}
