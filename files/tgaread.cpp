// The TGA reader: true-colour (15, 16, 24 and 32 bits), colour-mapped (8 or
// 16-bit indices into 15, 16, 24 or 32-bit entries) and grey (8 bits, or 16
// with alpha) pictures, uncompressed or run-length encoded, stored from any
// corner. The alpha the descriptor gives bits for is alpha; an alpha of 0
// everywhere is none. The picture becomes the document any decoded picture
// becomes (files/picture.h). Written here rather than taken from a library:
// the one Debian has for it fills what a file lacks instead of refusing it.
#include <cstring>
#include <utility>

#include "files/imagefiles.h"
#include "files/picture.h"
#include "platform/core/file.h"
#include "vq/pixelformat.h"

namespace {

constexpr DWORD HEADER_BYTES = 18;
constexpr BYTE RIGHT_TO_LEFT = 0x10;
constexpr BYTE TOP_DOWN = 0x20;

enum { TGA_MAPPED = 1, TGA_TRUE_COLOUR = 2, TGA_GREY = 3, TGA_RLE = 8 };

struct TGAHEADER {
    BYTE nIdBytes, nMapType, nImageType;
    UINT nMapFirst, nMapLength, nEntryBits;
    UINT nWidth, nHeight, nBits;
    BYTE nDescriptor;
};

READRESULT Damaged(const char* pszDetail) {
    return PictureDamaged(FILEKIND_TGA, pszDetail);
}

READRESULT Damaged(const char* pszFormat, unsigned nValue) {
    CString s;
    s.Format(pszFormat, nValue);
    return PictureDamaged(FILEKIND_TGA, s.str());
}

// 5 bits of each colour and, where the pixel has it, one of alpha.
void Put16(BYTE* pOut, UINT v, bool bAlpha) {
    pOut[0] = WidenField(v & 31, 31);
    pOut[1] = WidenField(v >> 5 & 31, 31);
    pOut[2] = WidenField(v >> 10 & 31, 31);
    pOut[3] = !bAlpha || v & 0x8000 ? 255 : 0;
}

// One pixel of nBytes at p as blue, green, red and alpha: a colour of a
// true-colour picture or of a colour map (bGrey false), or a grey.
void PutColour(BYTE* pOut, const BYTE* p, UINT nBytes, bool bGrey, bool bAlpha) {
    if (bGrey) {
        pOut[0] = pOut[1] = pOut[2] = p[0];
        pOut[3] = nBytes == 2 && bAlpha ? p[1] : 255;
    } else if (nBytes == 2) {
        Put16(pOut, UINT(p[0] | p[1] << 8), bAlpha);
    } else {
        std::memcpy(pOut, p, 3);
        pOut[3] = nBytes == 4 && bAlpha ? p[3] : 255;
    }
}

// What the header says, checked against what TGA files hold.
READRESULT CheckHeader(const TGAHEADER& h) {
    const UINT nType = h.nImageType & ~UINT(TGA_RLE);
    if (nType == 0) return Damaged("it holds no picture");
    if (nType > TGA_GREY || h.nImageType > (TGA_RLE | TGA_GREY))
        return Damaged("its image type %u is not one of TGA's", h.nImageType);
    if (h.nMapType > 1) return Damaged("its colour map type %u is not one of TGA's", h.nMapType);
    const bool bMapped = nType == TGA_MAPPED;
    if (bMapped && h.nMapType == 0) return Damaged("it names colours but has no colour map");
    if (h.nMapType == 1 && h.nEntryBits != 15 && h.nEntryBits != 16 && h.nEntryBits != 24 &&
        h.nEntryBits != 32)
        return Damaged("its colour map has entries of %u bits", h.nEntryBits);
    const UINT b = h.nBits;
    const bool bBits = bMapped                    ? b == 8 || b == 16
                       : nType == TGA_TRUE_COLOUR ? b == 15 || b == 16 || b == 24 || b == 32
                                                  : b == 8 || b == 16;
    if (!bBits) return Damaged("it has %u bits a pixel, which its image type does not have", b);
    return READRESULT();
}

}  // namespace

READRESULT ReadTgaFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize,
                       const READCHOICES& choices) {
    BYTE head[HEADER_BYTES];
    if (!ReadFile(hFile, head, HEADER_BYTES, nullptr)) return Damaged("its header is cut short");
    TGAHEADER h;
    h.nIdBytes = head[0];
    h.nMapType = head[1];
    h.nImageType = head[2];
    h.nMapFirst = UINT(head[3] | head[4] << 8);
    h.nMapLength = UINT(head[5] | head[6] << 8);
    h.nEntryBits = head[7];
    h.nWidth = UINT(head[12] | head[13] << 8);
    h.nHeight = UINT(head[14] | head[15] << 8);
    h.nBits = head[16];
    h.nDescriptor = head[17];
    READRESULT result = CheckHeader(h);
    if (!result.Ok()) return result;
    result = CheckPictureSides(h.nWidth, h.nHeight, choices);
    if (!result.Ok()) return result;

    const UINT nType = h.nImageType & ~UINT(TGA_RLE);
    const bool bRle = (h.nImageType & TGA_RLE) != 0;
    const UINT nAlphaBits = h.nDescriptor & 0x0F;
    const UINT nPixelBytes = (h.nBits + 7) / 8;
    const UINT nEntryBytes = (h.nEntryBits + 7) / 8;

    // The identification, then the colour map (which a true-colour file may
    // carry too), then the pixels to the end of the file.
    const std::size_t nMapBytes = h.nMapType == 1 ? std::size_t(h.nMapLength) * nEntryBytes : 0;
    const std::size_t nPixelsAt = HEADER_BYTES + h.nIdBytes + nMapBytes;
    if (nPixelsAt > dwFileSize) {
        return Damaged(nPixelsAt - nMapBytes > dwFileSize ? "its header is cut short"
                                                          : "its colour map is cut short");
    }
    HEAPBUFFER pData = ReadFileBytes(hFile, dwFileSize - HEADER_BYTES, FILEKIND_TGA, &result);
    if (!pData) return result;
    const BYTE* pMap = pData.get() + h.nIdBytes;
    const BYTE* p = pMap + nMapBytes;
    const std::size_t nAvailable = dwFileSize - nPixelsAt;

    CBgraPicture picture;
    if (!picture.Allocate(h.nWidth, h.nHeight)) {
        result.nStatus = READ_NO_MEMORY;
        return result;
    }
    const std::size_t nPixels = std::size_t(h.nWidth) * h.nHeight;
    // Pixels in file order; the rows are put in place at the end.
    BYTE* pOut = picture.Bits();
    const bool bMapped = nType == TGA_MAPPED;
    const bool bGrey = nType == TGA_GREY;
    const bool bAlpha = nAlphaBits > 0;
    // One pixel from the file: false for an index past the colour map.
    const auto put = [&](const BYTE* q, std::size_t i) {
        if (!bMapped) {
            PutColour(pOut + 4 * i, q, nPixelBytes, bGrey, bAlpha);
            return true;
        }
        const UINT nIndex = nPixelBytes == 1 ? q[0] : UINT(q[0] | q[1] << 8);
        if (nIndex < h.nMapFirst || nIndex - h.nMapFirst >= h.nMapLength) return false;
        PutColour(pOut + 4 * i, pMap + std::size_t(nIndex - h.nMapFirst) * nEntryBytes, nEntryBytes,
                  false, bAlpha);
        return true;
    };
    std::size_t nAt = 0;
    for (std::size_t i = 0; i < nPixels;) {
        UINT nCount = 1;
        bool bRun = false;
        if (bRle) {
            if (nAt >= nAvailable) return Damaged("its pixels are cut short");
            nCount = (p[nAt] & 0x7F) + 1u;
            bRun = (p[nAt] & 0x80) != 0;
            ++nAt;
            if (nCount > nPixels - i) return Damaged("its run-length data goes past the picture");
        }
        const std::size_t nNeeded = std::size_t(bRun ? 1 : nCount) * nPixelBytes;
        if (nAvailable - nAt < nNeeded) return Damaged("its pixels are cut short");
        for (UINT k = 0; k < nCount; ++k, ++i) {
            if (!put(p + nAt + (bRun ? 0 : std::size_t(k) * nPixelBytes), i))
                return Damaged("its pixels name colours past its colour map");
        }
        nAt += nNeeded;
    }

    // Rows bottom-up and left to right, as a document holds them.
    const UINT nWidth = h.nWidth, nHeight = h.nHeight;
    if (h.nDescriptor & RIGHT_TO_LEFT) {
        for (UINT y = 0; y < nHeight; ++y) {
            BYTE* pRow = picture.Row(y);
            for (UINT x = 0; x < nWidth / 2; ++x) {
                BYTE t[4];
                std::memcpy(t, pRow + 4 * x, 4);
                std::memcpy(pRow + 4 * x, pRow + 4 * (nWidth - 1 - x), 4);
                std::memcpy(pRow + 4 * (nWidth - 1 - x), t, 4);
            }
        }
    }
    if (h.nDescriptor & TOP_DOWN) {
        for (UINT y = 0; y < nHeight / 2; ++y) {
            BYTE* pTop = picture.Row(y);
            BYTE* pBottom = picture.Row(nHeight - 1 - y);
            for (std::size_t x = 0; x < std::size_t(nWidth) * 4; ++x)
                std::swap(pTop[x], pBottom[x]);
        }
    }
    if (bAlpha) OpaqueIfAlphaAllZero(picture);
    result.nSoftAlpha = picture.GiveTo(doc);
    return result;
}
