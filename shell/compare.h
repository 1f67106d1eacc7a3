#pragma once
// Comparing a texture with the picture it was made from. A texture made in
// this run keeps its source picture and the quality it was made at: it
// reads the bitmap's own pixels while the bitmap is open, and a copy of
// them once it closes, so closing the source's window loses nothing and
// compressing costs no copy. From them come the source at each mip level
// (reduced as Mipmap Compress reduced it), the PSNR of each level as
// pelmor-convert reports it (8-bit RGB, one rule for every figure), and the
// difference |texture - source| amplified so that small errors show.

#include <map>
#include <memory>
#include <vector>

#include "compress/chain.h"
#include "compress/figures.h"
#include "document/pelmordoc.h"

// What the difference view multiplies each component's error by (the
// result stops at 255).
constexpr int DIFFERENCE_GAIN = 8;

// A picture in the form documents hold pictures: a packed, bottom-up DIB.
struct PICTUREVIEW {
    const BYTE* pBits = nullptr;  // null: no picture
    const DIBHEADER* pDib = nullptr;
    int nFormat = PF_RGB565;
    int nWidth = 0;
    int nHeight = 0;
};

// The same with pixels of its own.
struct PICTUREIMAGE {
    std::vector<BYTE> bits;
    DIBHEADER dib{};
    int nFormat = PF_RGB565;
    int nWidth = 0;
    int nHeight = 0;
    PICTUREVIEW View() const { return {bits.data(), &dib, nFormat, nWidth, nHeight}; }
};

// A bitmap's picture as the textures made from it see it: the bitmap's own
// pixels while its document lives, a copy of them after.
class CSourcePicture {
public:
    explicit CSourcePicture(const CPelmorDoc& bitmap);
    // The bitmap's document is going: its pixels are copied. Without the
    // memory for them the picture is gone (View gives none).
    void Detach();
    PICTUREVIEW View() const;

private:
    const BYTE* m_pBorrowed;
    std::vector<BYTE> m_copy;
    DIBHEADER m_dib;
    int m_nFormat, m_nWidth, m_nHeight;
};

class CTextureOrigin {
public:
    // chain: how the levels below the picture were made (as Mipmap Compress made them).
    CTextureOrigin(std::shared_ptr<CSourcePicture> pSource, UINT nQuality,
                   CHAINOPTIONS chain = CHAINOPTIONS());

    UINT GetQuality() const { return m_nQuality; }
    // The picture itself: textures of one picture share it.
    const CSourcePicture* GetSource() const { return m_pSource.get(); }
    // The source at mip level nLevel of texture (level 0: the picture
    // itself). None for a level the texture lacks, or without memory for it.
    PICTUREVIEW GetSourceLevel(const CPelmorDoc& texture, int nLevel);
    // The figures of the texture's level against the source's (nothing
    // compared when they cannot be), as pelmor-convert gives them.
    LEVELFIGURES GetFigures(const CPelmorDoc& texture, int nLevel);
    // Their PSNR over every pixel, in dB; +infinity when they agree, NaN
    // when they cannot be compared.
    double GetPsnr(const CPelmorDoc& texture, int nLevel) {
        return GetFigures(texture, nLevel).dPsnr;
    }
    // |texture - source| at the level, each component times
    // DIFFERENCE_GAIN, as a 32-bit picture; none as GetSourceLevel.
    PICTUREVIEW GetDifference(const CPelmorDoc& texture, int nLevel);

private:
    // The level's amplified difference into *pDifference; FALSE when it
    // cannot be had.
    BOOL Compare(const CPelmorDoc& texture, int nLevel, PICTUREIMAGE* pDifference);
    std::shared_ptr<CSourcePicture> m_pSource;
    UINT m_nQuality;
    CHAINOPTIONS m_chain;
    std::vector<std::unique_ptr<PICTUREIMAGE>> m_levels;  // levels 1 and up, made on first use
    std::map<int, LEVELFIGURES> m_figures;
    std::map<int, std::unique_ptr<PICTUREIMAGE>> m_differences;
};

// "Default", "Best" or "Max".
const char* QualityName(UINT nQuality);
