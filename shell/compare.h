#pragma once
// Comparing a texture with the picture it was made from. A texture made in
// this run keeps a copy of its source picture and the quality it was made
// at, so closing the source's window loses nothing. From them come the
// source at each mip level (reduced as Mipmap Compress reduced it), the
// PSNR of each level as pelmor-convert reports it (8-bit RGB, one rule for
// every figure), and the difference |texture - source| amplified so that
// small errors show.

#include <map>
#include <memory>
#include <vector>

#include "document/pelmordoc.h"

// What the difference view multiplies each component's error by (the
// result stops at 255).
constexpr int DIFFERENCE_GAIN = 8;

// A picture of its own in the form documents hold pictures: a packed,
// bottom-up DIB.
struct PICTUREIMAGE {
    std::vector<BYTE> bits;
    DIBHEADER dib{};
    int nFormat = PF_RGB565;
    int nWidth = 0;
    int nHeight = 0;
};

class CTextureOrigin {
public:
    // Copies the source's picture: std::bad_alloc when there is no room for it.
    CTextureOrigin(const CPelmorDoc& source, UINT nQuality);

    UINT GetQuality() const { return m_nQuality; }
    int GetPixelFormat() const { return m_levels[0]->nFormat; }
    // The source at mip level nLevel of texture (level 0: the picture
    // itself). Null for a level the texture lacks, or without memory for it.
    const PICTUREIMAGE* GetSourceLevel(const CPelmorDoc& texture, int nLevel);
    // The PSNR in dB of the texture's level against the source's; +infinity
    // when they agree, NaN when they cannot be compared.
    double GetPsnr(const CPelmorDoc& texture, int nLevel);
    // |texture - source| at the level, each component times
    // DIFFERENCE_GAIN, as a 32-bit picture; null as GetSourceLevel.
    const PICTUREIMAGE* GetDifference(const CPelmorDoc& texture, int nLevel);

private:
    // The level's squared error over all components into *pSum and, with
    // pDifference, its amplified difference; FALSE when it cannot be had.
    BOOL Compare(const CPelmorDoc& texture, int nLevel, std::uint64_t* pSum,
                 PICTUREIMAGE* pDifference);
    UINT m_nQuality;
    std::vector<std::unique_ptr<PICTUREIMAGE>> m_levels;  // the source levels made so far
    std::map<int, double> m_psnrs;
    std::map<int, std::unique_ptr<PICTUREIMAGE>> m_differences;
};

// "Default", "Best" or "Max".
const char* QualityName(UINT nQuality);
// A PSNR as pelmor-convert prints it: "PSNR 33.12 dB", "PSNR inf dB";
// empty for NaN.
CString PsnrText(double dPsnr);
