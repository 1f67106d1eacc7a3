#pragma once
// What the bitmap reader's pass over a BMP file's headers found, for the
// two halves that read its pixels: files/bmpread.cpp (the headers, 16 and
// 24 bits) and files/bmppicture.cpp (1, 4 and 8 bits through a palette,
// uncompressed or RLE, and 32 bits). Both read nothing outside what they
// allocate and say what went wrong as a status.

#include <bit>
#include <cstdint>

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "platform/core/file.h"

constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;

// Red, green, blue and alpha (0 when the file has none) of a bit-field file.
struct BMPMASKS {
    bool bPresent = false;
    DWORD m[4] = {};
    bool Are(const DWORD (&rgb)[3]) const {
        return m[0] == rgb[0] && m[1] == rgb[1] && m[2] == rgb[2];
    }
};

// One field of a pixel, scaled to nBits by rounding.
inline unsigned Field(DWORD nPixel, DWORD dwMask, unsigned nBits) {
    const int nShift = std::countr_zero(dwMask);
    const std::uint64_t nFromMax = dwMask >> nShift;
    const std::uint64_t nToMax = (1u << nBits) - 1;
    return unsigned((((nPixel & dwMask) >> nShift) * nToMax * 2 + nFromMax) / (2 * nFromMax));
}

struct BMPLAYOUT {
    DWORD dwFileSize = 0;
    DWORD dwHeaderBytes = 0;  // the info header's own size: 12 (OS/2), 40, 52 ... 124
    DWORD dwAt = 0;           // where the file is read next: after the headers and any masks
    DWORD dwPixelsAt = 0;     // where the pixels begin, as the file header says
    UINT nWidth = 0, nHeight = 0;
    UINT nBits = 0;  // 1, 4, 8 or 32 for files/bmppicture.cpp
    DWORD dwCompression = 0;
    DWORD nColoursUsed = 0;  // biClrUsed: the palette's length, 0 for the whole
    BMPMASKS masks;          // a 32-bit file's, when it has bit fields
};

// Reads the palette and pixels of a 1, 4, 8 or 32-bit file whose headers
// (and masks) have been read, into the new document doc.
READRESULT ReadBitmapPicture(CPelmorDoc& doc, HANDLE hFile, const BMPLAYOUT& layout);
