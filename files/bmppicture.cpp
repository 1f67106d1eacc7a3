// The bitmap reader's other pixels: 1, 4 and 8 bits through a palette,
// uncompressed or (8 and 4 bits) RLE, and 32 bits, plain or in bit fields
// with or without alpha. They become the document any decoded picture
// becomes (files/picture.h), so the same pixels give the same texture as a
// 24-bit file or a PNG.
#include <algorithm>
#include <cstring>

#include "document/picturedib.h"
#include "files/bmplayout.h"
#include "files/picture.h"
#include "platform/core/file.h"

namespace {

constexpr DWORD CORE_HEADER_BYTES = 12;  // OS/2's, whose palette has 3 bytes an entry

READRESULT Failed(READSTATUS nStatus, unsigned nValue = 0) {
    READRESULT result;
    result.nStatus = nStatus;
    result.nValue = nValue;
    return result;
}

DWORD Get32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Blue, green, red and 255 for each colour the file's palette gives.
struct BMPPALETTE {
    UINT nColours = 0;
    BYTE bgra[256][4] = {};
};

// Turns the 32-bit pixels read into the picture's block into blue, green,
// red and alpha, in place. Plain 32-bit pixels are blue, green, red and a
// byte the format leaves unused; an alpha that is 0 everywhere is none.
void WidenPixels32(CBgraPicture& picture, const BMPMASKS& masks) {
    BYTE* p = picture.Bits();
    const std::size_t nPixels = std::size_t(picture.Width()) * picture.Height();
    const DWORD* m = masks.m;
    const bool bAlpha = masks.bPresent && m[3] != 0;
    if (masks.bPresent && !(masks.Are(MASKS_RGB888) && (m[3] == 0 || m[3] == 0xFF000000))) {
        for (std::size_t i = 0; i < nPixels; ++i) {
            const DWORD v = Get32(p + 4 * i);
            p[4 * i] = BYTE(Field(v, m[2], 8));
            p[4 * i + 1] = BYTE(Field(v, m[1], 8));
            p[4 * i + 2] = BYTE(Field(v, m[0], 8));
            p[4 * i + 3] = BYTE(bAlpha ? Field(v, m[3], 8) : 255);
        }
    }
    if (bAlpha) {
        OpaqueIfAlphaAllZero(picture);
        return;
    }
    for (std::size_t i = 0; i < nPixels; ++i) p[4 * i + 3] = 255;
}

// Uncompressed rows of palette indices, bottom-up, each nStride bytes.
bool ExpandIndices(const BYTE* pRows, std::size_t nStride, UINT nBits, const BMPPALETTE& palette,
                   CBgraPicture& picture) {
    const UINT nMask = (1u << nBits) - 1;
    for (UINT y = 0; y < picture.Height(); ++y) {
        const BYTE* pIn = pRows + y * nStride;
        BYTE* pOut = picture.Row(y);
        for (UINT x = 0; x < picture.Width(); ++x) {
            const UINT nBit = x * nBits;
            const UINT nIndex = pIn[nBit / 8] >> (8 - nBits - nBit % 8) & nMask;
            if (nIndex >= palette.nColours) return false;
            std::memcpy(pOut + 4 * x, palette.bgra[nIndex], 4);
        }
    }
    return true;
}

enum RLEOUTCOME { RLE_DONE, RLE_SHORT, RLE_OVERRUN, RLE_PALETTE };

// RLE8 or RLE4 data into the picture, which starts transparent: pixels a
// file skips (with a delta, or by ending a line or the picture early) stay
// so. The data must end with its end-of-picture mark; runs stay inside the
// picture.
RLEOUTCOME DecodeRle(const BYTE* p, std::size_t n, UINT nBits, const BMPPALETTE& palette,
                     CBgraPicture& picture) {
    const UINT nWidth = picture.Width(), nHeight = picture.Height();
    std::memset(picture.Bits(), 0, std::size_t(nWidth) * nHeight * 4);
    UINT x = 0, y = 0;
    // The k-th index of a run: RLE4 packs two, high half first.
    const auto index = [nBits](const BYTE* q, UINT k) -> UINT {
        return nBits == 8 ? q[k] : (k & 1 ? q[k / 2] & 15 : q[k / 2] >> 4);
    };
    for (std::size_t i = 0;;) {
        if (n - i < 2) return RLE_SHORT;
        const UINT nCount = p[i], nCode = p[i + 1];
        i += 2;
        if (nCount > 0) {
            // A run of one index (RLE4: of two, alternating).
            if (y >= nHeight || nCount > nWidth - x) return RLE_OVERRUN;
            for (UINT k = 0; k < nCount; ++k, ++x) {
                const UINT nIndex = nBits == 8 ? nCode : k & 1 ? nCode & 15 : nCode >> 4;
                if (nIndex >= palette.nColours) return RLE_PALETTE;
                std::memcpy(picture.Row(y) + 4 * x, palette.bgra[nIndex], 4);
            }
        } else if (nCode == 0) {  // end of line
            x = 0;
            if (++y > nHeight) return RLE_OVERRUN;
        } else if (nCode == 1) {  // end of picture
            return RLE_DONE;
        } else if (nCode == 2) {  // move right and up
            if (n - i < 2) return RLE_SHORT;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (x > nWidth || y > nHeight) return RLE_OVERRUN;
        } else {  // nCode indices as they stand, padded to a whole word
            const std::size_t nBytes = nBits == 8 ? nCode : (nCode + 1) / 2;
            const std::size_t nPadded = (nBytes + 1) & ~std::size_t(1);
            if (n - i < nPadded) return RLE_SHORT;
            if (y >= nHeight || nCode > nWidth - x) return RLE_OVERRUN;
            for (UINT k = 0; k < nCode; ++k, ++x) {
                const UINT nIndex = index(p + i, k);
                if (nIndex >= palette.nColours) return RLE_PALETTE;
                std::memcpy(picture.Row(y) + 4 * x, palette.bgra[nIndex], 4);
            }
            i += nPadded;
        }
    }
}

}  // namespace

READRESULT ReadBitmapPicture(CPelmorDoc& doc, HANDLE hFile, const BMPLAYOUT& layout) {
    const UINT nWidth = layout.nWidth, nHeight = layout.nHeight;
    const DWORD dwFileSize = layout.dwFileSize, dwPixelsAt = layout.dwPixelsAt;
    CBgraPicture picture;
    READRESULT result;

    if (layout.nBits == 32) {
        const std::size_t nBytes = std::size_t(nWidth) * nHeight * 4;
        if (dwPixelsAt > dwFileSize || nBytes > dwFileSize - dwPixelsAt)
            return Failed(READ_BMP_PIXELS);
        if (!picture.Allocate(nWidth, nHeight)) return Failed(READ_NO_MEMORY);
        if ((dwPixelsAt != layout.dwAt && !SeekFile(hFile, dwPixelsAt)) ||
            !ReadFile(hFile, picture.Bits(), DWORD(nBytes), nullptr))
            return Failed(READ_BMP_PIXELS);
        WidenPixels32(picture, layout.masks);
        result.nSoftAlpha = picture.GiveTo(doc);
        return result;
    }

    // The palette fills the room between the headers and the pixels, up to
    // the length the header gives (or all the depth can name).
    BMPPALETTE palette;
    const DWORD nEntryBytes = layout.dwHeaderBytes == CORE_HEADER_BYTES ? 3 : 4;
    const UINT nMost = 1u << layout.nBits;
    UINT nColours =
        layout.nColoursUsed == 0 || layout.nColoursUsed > nMost ? nMost : UINT(layout.nColoursUsed);
    const DWORD nRoom = (dwPixelsAt - layout.dwAt) / nEntryBytes;
    if (nRoom < nColours) nColours = UINT(nRoom);
    if (nColours == 0) return Failed(READ_BMP_PIXEL_OFFSET, dwPixelsAt);
    BYTE entries[256 * 4];
    if (!ReadFile(hFile, entries, nColours * nEntryBytes, nullptr)) return Failed(READ_BMP_PIXELS);
    for (UINT c = 0; c < nColours; ++c) {
        std::memcpy(palette.bgra[c], entries + c * nEntryBytes, 3);
        palette.bgra[c][3] = 255;
    }
    palette.nColours = nColours;

    // The pixels, whole: rows padded to 4 bytes as every writer pads them,
    // or the run-length data to the end of the file.
    const bool bRle = layout.dwCompression == BI_RLE8 || layout.dwCompression == BI_RLE4;
    const std::size_t nStride = (std::size_t(nWidth) * layout.nBits + 31) / 32 * 4;
    if (dwPixelsAt > dwFileSize) return Failed(READ_BMP_PIXELS);
    const std::size_t nPixels = std::size_t(nWidth) * nHeight;
    const std::size_t nRemaining = dwFileSize - dwPixelsAt;
    // Run-length data past what any encoder writes for the picture (a run
    // of one for every pixel, a line end for every row) is not read.
    const std::size_t nRleMost = 2 * nPixels + 2 * nHeight + 2;
    const std::size_t nBytes = bRle ? std::min(nRemaining, nRleMost) : nStride * nHeight;
    if (nBytes > nRemaining) return Failed(READ_BMP_PIXELS);
    HEAPBUFFER pPixels = AllocateHeapBuffer(nBytes);
    if (!pPixels || !picture.Allocate(nWidth, nHeight)) return Failed(READ_NO_MEMORY);
    if (!SeekFile(hFile, dwPixelsAt) || !ReadFile(hFile, pPixels.get(), DWORD(nBytes), nullptr))
        return Failed(READ_BMP_PIXELS);
    if (bRle) {
        switch (DecodeRle(pPixels.get(), nBytes, layout.nBits, palette, picture)) {
            case RLE_DONE:
                break;
            case RLE_SHORT:
                return Failed(READ_BMP_PIXELS);
            case RLE_OVERRUN:
                return Failed(READ_BMP_RUNS);
            case RLE_PALETTE:
                return Failed(READ_BMP_PALETTE, nColours);
        }
    } else if (!ExpandIndices(pPixels.get(), nStride, layout.nBits, palette, picture)) {
        return Failed(READ_BMP_PALETTE, nColours);
    }
    result.nSoftAlpha = picture.GiveTo(doc);
    return result;
}
