// The bitmap reader's headers and its 16-bit and 24-bit pixels: BMP files
// with sides 1, 2, 4 ... 1024 (any a resize takes, while one may follow),
// under any of the info headers BMP writers use. A 16-bit file's colour
// masks give its colours; the caller's choices (files/readstatus.h) say
// the form they are held in. Files of 1, 4, 8 and 32 bits go on in files/bmppicture.cpp.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/pelmordoc.h"
#include "document/picturedib.h"
#include "files/bmplayout.h"
#include "files/imagefiles.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"

namespace {

constexpr DWORD INFOHEADER_BYTES = sizeof(BITMAPINFOHEADER);
constexpr DWORD CORE_HEADER_BYTES = 12;  // the OS/2 header: 16-bit sides, no compression
constexpr DWORD LARGEST_HEADER_BYTES = 124;
constexpr DWORD FIRST_PIXEL_AT = BMP_FILEHEADER_BYTES + INFOHEADER_BYTES;
constexpr BYTE OPAQUE_FILLER = 17;
constexpr WORD OPAQUE_BIT = 0x8000;

// The info header sizes BMP writers use: OS/2's, Windows' and its versions 2 to 5.
bool IsKnownHeaderSize(DWORD dwSize) {
    for (DWORD dwKnown : {12u, 40u, 52u, 56u, 108u, 124u}) {
        if (dwSize == dwKnown) return true;
    }
    return false;
}

WORD Get16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

DWORD Get32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

READRESULT Failed(READSTATUS nStatus, unsigned nValue = 0) {
    READRESULT result;
    result.nStatus = nStatus;
    result.nValue = nValue;
    return result;
}

bool IsOneRun(DWORD dwMask) {
    if (dwMask == 0) return false;
    const DWORD dwRun = dwMask >> std::countr_zero(dwMask);
    return (dwRun & (dwRun + 1)) == 0;
}

// Each colour one run of bits inside the pixel of nBits, alpha none or one
// run, and no bit in two of them.
bool AreUsable(const BMPMASKS& masks, UINT nBits) {
    const DWORD dwPixel = nBits == 16 ? 0xFFFF : 0xFFFFFFFF;
    DWORD dwSeen = 0;
    for (int i = 0; i < 4; ++i) {
        const DWORD m = masks.m[i];
        if (i == 3 && m == 0) break;
        if (!IsOneRun(m) || (m & ~dwPixel) != 0 || (m & dwSeen) != 0) return false;
        dwSeen |= m;
    }
    return true;
}

// The form BITMAPFORM_AUTO takes (and "Open Bitmap As" offers first): what
// the file says. Masks name theirs (RGB 1555 for any with opacity); a plain
// BI_RGB file is 5-5-5 by the format's own definition; bit fields without
// masks are this program's own earlier files, RGB 565.
int PreselectedType(const BMPMASKS& masks, DWORD dwCompression) {
    if (masks.bPresent) return masks.m[3] != 0 || masks.Are(MASKS_RGB1555) ? PF_RGB1555 : PF_RGB565;
    return dwCompression == BI_RGB ? PF_RGB1555 : PF_RGB565;
}

// A 5-5-5 file's top bits are opacity only when they mark some pixels and
// not others; all clear (as most writers leave them) or all set, the
// picture is opaque.
void MarkOpaqueUnlessMasked(WORD* pPixels, std::size_t nPixels) {
    std::size_t nSet = 0;
    for (std::size_t i = 0; i < nPixels; ++i) nSet += pPixels[i] >> 15;
    if (nSet != 0 && nSet != nPixels) return;
    for (std::size_t i = 0; i < nPixels; ++i) pPixels[i] |= OPAQUE_BIT;
}

// Turns pixels laid out as the masks say into nFormat (PF_RGB565 or
// PF_RGB1555) in place. Opacity comes from the alpha mask (opaque from half
// up), or is full where there is none; RGB 565 holds no opacity.
void ToFormat(WORD* pPixels, std::size_t nPixels, const BMPMASKS& masks, int nFormat) {
    const DWORD* m = masks.m;
    if (nFormat == PF_RGB565) {
        if (masks.Are(MASKS_RGB565)) return;
        for (std::size_t i = 0; i < nPixels; ++i) {
            const unsigned p = pPixels[i];
            pPixels[i] = WORD(Field(p, m[0], 5) << 11 | Field(p, m[1], 6) << 5 | Field(p, m[2], 5));
        }
        return;
    }
    if (masks.Are(MASKS_RGB1555) && m[3] == OPAQUE_BIT) return;
    if (masks.Are(MASKS_RGB1555) && m[3] == 0) {
        for (std::size_t i = 0; i < nPixels; ++i) pPixels[i] |= OPAQUE_BIT;
        return;
    }
    for (std::size_t i = 0; i < nPixels; ++i) {
        const unsigned p = pPixels[i];
        const bool bOpaque = m[3] == 0 || Field(p, m[3], 1) != 0;
        pPixels[i] = WORD((bOpaque ? OPAQUE_BIT : 0) | Field(p, m[0], 5) << 10 |
                          Field(p, m[1], 5) << 5 | Field(p, m[2], 5));
    }
}

}  // namespace

READRESULT ReadBitmapFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize,
                          const READCHOICES& choices) {
    std::memset(&doc.m_dib, 0, sizeof doc.m_dib);
    BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;

    BYTE fileHeader[BMP_FILEHEADER_BYTES];
    if (!ReadFile(hFile, fileHeader, BMP_FILEHEADER_BYTES, nullptr))
        return Failed(READ_BMP_FILE_HEADER);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return Failed(READ_BMP_SIGNATURE);

    // The header's size comes first and says how much of it follows.
    BYTE info[LARGEST_HEADER_BYTES];
    if (!ReadFile(hFile, info, 4, nullptr)) return Failed(READ_BMP_INFO_HEADER);
    const DWORD dwHeaderBytes = Get32(info);
    if (!IsKnownHeaderSize(dwHeaderBytes)) return Failed(READ_BMP_HEADER_SIZE, dwHeaderBytes);
    if (!ReadFile(hFile, info + 4, dwHeaderBytes - 4, nullptr)) return Failed(READ_BMP_INFO_HEADER);
    if (dwHeaderBytes == CORE_HEADER_BYTES) {
        bih.biWidth = Get16(info + 4);
        bih.biHeight = Get16(info + 6);
        bih.biPlanes = Get16(info + 8);
        bih.biBitCount = Get16(info + 10);
    } else {
        std::memcpy(&bih, info, INFOHEADER_BYTES);
    }

    // Which also refuses 0 and the negative heights of top-down files.
    if (!AreReadableSides(bih.biWidth, bih.biHeight, choices.bAnySides)) {
        READRESULT result = Failed(READ_SIDES);
        result.nWidth = bih.biWidth;
        result.nHeight = bih.biHeight;
        return result;
    }
    // Checked before anything is allocated: no other depth can ever be shown.
    const UINT nBits = bih.biBitCount;
    if (nBits != 1 && nBits != 4 && nBits != 8 && nBits != 16 && nBits != 24 && nBits != 32)
        return Failed(READ_BMP_DEPTH, nBits);
    // Bit fields only describe pixels; RLE8 and RLE4 are read where they
    // belong, every other method not at all.
    const DWORD dwCompression = bih.biCompression;
    const bool bBitFields = dwCompression == BI_BITFIELDS || dwCompression == BI_ALPHABITFIELDS;
    if ((bBitFields && nBits != 16 && nBits != 32) || (dwCompression == BI_RLE8 && nBits != 8) ||
        (dwCompression == BI_RLE4 && nBits != 4) ||
        (dwCompression != BI_RGB && !bBitFields && dwCompression != BI_RLE8 &&
         dwCompression != BI_RLE4))
        return Failed(READ_BMP_COMPRESSION, dwCompression);

    const DWORD nWidth = DWORD(bih.biWidth);
    const DWORD nHeight = DWORD(bih.biHeight);
    const DWORD nPixels = nWidth * nHeight;  // at most 2^25

    // A bit-field file's masks stand in its header from version 2 on, or
    // right after a 40-byte one; the alpha mask from version 3 on, or as a
    // fourth there. Earlier versions of this program wrote 16-bit bit fields
    // with no masks and the pixels at 54: those leave the layout to the user.
    DWORD dwPixelsAt = Get32(fileHeader + 10);
    DWORD dwAt = BMP_FILEHEADER_BYTES + dwHeaderBytes;
    BMPMASKS masks;
    const bool bMasksAfter = bBitFields && dwHeaderBytes == INFOHEADER_BYTES &&
                             (nBits == 32 || dwPixelsAt != FIRST_PIXEL_AT);
    if (bMasksAfter) {
        if (dwPixelsAt < dwAt + BMP_MASK_BYTES) return Failed(READ_BMP_PIXEL_OFFSET, dwPixelsAt);
        const bool bAlpha = dwCompression == BI_ALPHABITFIELDS && dwPixelsAt >= dwAt + 16;
        const DWORD nMaskBytes = bAlpha ? 16 : BMP_MASK_BYTES;
        BYTE maskBytes[16] = {};
        if (!ReadFile(hFile, maskBytes, nMaskBytes, nullptr)) return Failed(READ_BMP_PIXELS);
        for (DWORD i = 0; i < nMaskBytes / 4; ++i) masks.m[i] = Get32(maskBytes + 4 * i);
        masks.bPresent = true;
        dwAt += nMaskBytes;
    } else if (bBitFields && dwHeaderBytes > INFOHEADER_BYTES) {
        for (DWORD i = 0; i < 4 && INFOHEADER_BYTES + 4 * i < dwHeaderBytes; ++i)
            masks.m[i] = Get32(info + INFOHEADER_BYTES + 4 * i);
        masks.bPresent = true;
    }
    if (dwPixelsAt < dwAt) return Failed(READ_BMP_PIXEL_OFFSET, dwPixelsAt);
    if (masks.bPresent && !AreUsable(masks, nBits)) {
        READRESULT result = Failed(READ_BMP_MASKS);
        std::memcpy(result.masks, masks.m, sizeof masks.m);
        return result;
    }
    if (nBits != 16 && nBits != 24) {
        BMPLAYOUT layout;
        layout.dwFileSize = dwFileSize;
        layout.dwHeaderBytes = dwHeaderBytes;
        layout.dwAt = dwAt;
        layout.dwPixelsAt = dwPixelsAt;
        layout.nWidth = nWidth;
        layout.nHeight = nHeight;
        layout.nBits = nBits;
        layout.dwCompression = dwCompression;
        layout.nColoursUsed = bih.biClrUsed;
        layout.masks = masks;
        return ReadBitmapPicture(doc, hFile, layout);
    }

    // Rows padded to 4 bytes, as BMP writers write them, when the file holds
    // that much; else packed, as earlier versions of this program wrote
    // them. The two differ only for 24-bit pictures 1 or 2 pixels wide and
    // 16-bit pictures 1 pixel wide.
    const DWORD nRowBytes = nBits / 8 * nWidth;
    const DWORD nPaddedRowBytes = (nRowBytes + 3) & ~DWORD(3);
    if (dwPixelsAt > dwFileSize || nRowBytes * nHeight > dwFileSize - dwPixelsAt)
        return Failed(READ_BMP_PIXELS);
    const DWORD nStride =
        nPaddedRowBytes * nHeight <= dwFileSize - dwPixelsAt ? nPaddedRowBytes : nRowBytes;
    if (dwPixelsAt != dwAt && !SeekFile(hFile, dwPixelsAt)) return Failed(READ_BMP_PIXELS);

    // The pixels are read straight into the document's buffer, every byte
    // of which is then written: no zero-fill, no second copy.
    const std::size_t nBufferBytes = std::size_t(nPixels) * (bih.biBitCount == 16 ? 2 : 4);
    doc.m_pBits = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nBufferBytes));
    if (!doc.m_pBits) return Failed(READ_NO_MEMORY);
    bool bRead;
    if (nStride * nHeight <= nBufferBytes) {
        bRead = ReadFile(hFile, doc.m_pBits, nStride * nHeight, nullptr);
    } else {
        // 16-bit rows of one pixel, padded to 4 bytes: a few KiB at most.
        std::vector<BYTE> rows(std::size_t(nStride) * nHeight);
        bRead = ReadFile(hFile, rows.data(), DWORD(rows.size()), nullptr);
        for (DWORD y = 0; bRead && y < nHeight; ++y)
            std::memcpy(doc.m_pBits + y * nRowBytes, rows.data() + y * nStride, nRowBytes);
    }
    if (!bRead) return Failed(READ_BMP_PIXELS);

    if (bih.biBitCount == 16) {
        int nFormat = PreselectedType(masks, dwCompression);
        if (choices.nForm16 == BITMAPFORM_565) nFormat = PF_RGB565;
        if (choices.nForm16 == BITMAPFORM_1555) nFormat = PF_RGB1555;
        if (choices.nForm16 == BITMAPFORM_ASK && choices.pfnAskForm &&
            !choices.pfnAskForm(&nFormat))
            return Failed(READ_CANCELLED);
        doc.m_nPixelFormat = nFormat == PF_RGB1555 ? PF_RGB1555 : PF_RGB565;
        // Without masks the bytes are taken as the form chosen (so a file
        // mislabelled BI_RGB still opens as RGB 565 when the user says so),
        // an RGB 1555 pixel's top bit as the opacity the compressor counts.
        auto* pWords = reinterpret_cast<WORD*>(doc.m_pBits);
        if (masks.bPresent) {
            ToFormat(pWords, nPixels, masks, doc.m_nPixelFormat);
        } else if (dwCompression == BI_RGB && doc.m_nPixelFormat == PF_RGB1555) {
            MarkOpaqueUnlessMasked(pWords, nPixels);
        }
        bih.biSizeImage = nPixels * 2;
    } else {
        // Widened in place from the last pixel back: each 4-byte pixel lands
        // at or after the 3 bytes it comes from and after every earlier
        // pixel's bytes. The fourth byte marks the pixel opaque for the compressor.
        // Four pixels at a time are read as three words before their four
        // are written: the same order, a quarter of the steps.
        BYTE* pBits = doc.m_pBits;
        const DWORD nWhole = nWidth / 4 * 4;
        for (DWORD y = nHeight; y-- > 0;) {
            const BYTE* pRow = pBits + std::size_t(y) * nStride;
            BYTE* pOut = pBits + std::size_t(y) * nWidth * 4;
            for (DWORD x = nWidth; x > nWhole;) {
                --x;
                const BYTE b = pRow[3 * x], g = pRow[3 * x + 1], r = pRow[3 * x + 2];
                pOut[4 * x] = b;
                pOut[4 * x + 1] = g;
                pOut[4 * x + 2] = r;
                pOut[4 * x + 3] = OPAQUE_FILLER;
            }
            static_assert(std::endian::native == std::endian::little);
            for (DWORD x = nWhole; x > 0;) {
                x -= 4;
                std::uint32_t w[3];
                std::memcpy(w, pRow + 3 * x, sizeof w);
                const std::uint32_t filler = std::uint32_t(OPAQUE_FILLER) << 24;
                const std::uint32_t p[4] = {
                    (w[0] & 0xFFFFFF) | filler,
                    ((w[0] >> 24) | (w[1] << 8 & 0xFFFF00)) | filler,
                    ((w[1] >> 16) | (w[2] << 16 & 0xFF0000)) | filler,
                    (w[2] >> 8) | filler,
                };
                std::memcpy(pOut + 4 * x, p, sizeof p);
            }
        }
        bih.biBitCount = 32;
        bih.biSizeImage = nPixels * 4;
        doc.m_nPixelFormat = PF_RGB888;
    }

    bih.biPlanes = 1;
    bih.biSize = INFOHEADER_BYTES;
    bih.biCompression = BI_BITFIELDS;
    std::memcpy(doc.m_dib.masks, PixelFormatMasks(doc.m_nPixelFormat), sizeof doc.m_dib.masks);
    return READRESULT();
}
