// The bitmap writer: the decoded picture of a texture as a 16-bit (RGB565
// with its masks) or 24-bit BMP, at the depth it is given.
#include <algorithm>
#include <cstring>
#include <vector>

#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "platform/core/file.h"

namespace {

constexpr DWORD INFOHEADER_BYTES = sizeof(BITMAPINFOHEADER);
constexpr std::size_t SLICE_BYTES = 64 * 1024;

void Put16(std::vector<BYTE>& out, WORD v) {
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}

void Put32(std::vector<BYTE>& out, DWORD v) {
    Put16(out, WORD(v));
    Put16(out, WORD(v >> 16));
}

void PutFileHeader(std::vector<BYTE>& out, DWORD dwPixelsAt, DWORD dwPixelBytes) {
    Put16(out, 0x4D42);  // "BM"
    Put32(out, dwPixelsAt + dwPixelBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, dwPixelsAt);
}

void PutInfoHeader(std::vector<BYTE>& out, const BITMAPINFOHEADER& bih) {
    const auto* p = reinterpret_cast<const BYTE*>(&bih);
    out.insert(out.end(), p, p + INFOHEADER_BYTES);
}

}  // namespace

SAVERESULT WriteBitmapFile(const CPelmorDoc& doc, CSafeSaveFile& file, UINT nBits) {
    const bool b24Bit = nBits != 16;
    const BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;
    const std::size_t nWidth = DWORD(bih.biWidth);
    const std::size_t nHeight = DWORD(bih.biHeight);
    const auto* pTexels = reinterpret_cast<const WORD*>(doc.m_pBits);
    // Rows are padded to 4 bytes, as every BMP reader expects; with the
    // sides this program makes that adds bytes only to pictures 1 or 2
    // pixels wide.
    const std::size_t nPixelBytes = b24Bit ? 3 : 2;
    const std::size_t nStride = (nWidth * nPixelBytes + 3) & ~std::size_t(3);
    const DWORD dwPixelBytes = DWORD(nStride * nHeight);
    std::vector<BYTE> header;
    if (!b24Bit) {
        // The masks follow the info header, as BI_BITFIELDS requires, so other
        // programs show the colours this program shows.
        BITMAPINFOHEADER bih16 = bih;
        bih16.biSizeImage = dwPixelBytes;
        PutFileHeader(header, BMP_FILEHEADER_BYTES + INFOHEADER_BYTES + BMP_MASK_BYTES,
                      dwPixelBytes);
        PutInfoHeader(header, bih16);
        Put32(header, 0xF800);
        Put32(header, 0x07E0);
        Put32(header, 0x001F);
    } else {
        BITMAPINFOHEADER bih24 = bih;
        bih24.biBitCount = 24;
        bih24.biCompression = BI_RGB;
        bih24.biSizeImage = dwPixelBytes;
        PutFileHeader(header, BMP_FILEHEADER_BYTES + INFOHEADER_BYTES, dwPixelBytes);
        PutInfoHeader(header, bih24);
    }
    bool bOk = file.Write(header.data(), DWORD(header.size()));
    if (!b24Bit && nStride == nWidth * 2) {
        bOk = bOk && file.Write(doc.m_pBits, dwPixelBytes);  // the texels as they stand
    } else {
        // A slice of rows at a time: a large picture costs one slice of
        // memory beside it, not a second copy.
        const std::size_t nRowsPerSlice = std::max<std::size_t>(1, SLICE_BYTES / nStride);
        std::vector<BYTE> slice(std::min(nRowsPerSlice, nHeight) * nStride, 0);
        for (std::size_t y = 0; bOk && y < nHeight; y += nRowsPerSlice) {
            const std::size_t nRows = std::min(nRowsPerSlice, nHeight - y);
            for (std::size_t r = 0; r < nRows; ++r) {
                const WORD* pRow = pTexels + (y + r) * nWidth;
                BYTE* pOut = slice.data() + r * nStride;
                if (!b24Bit) {
                    std::memcpy(pOut, pRow, nWidth * 2);
                    continue;
                }
                for (std::size_t x = 0; x < nWidth; ++x) {
                    const RGB8 c = Rgb565ToRgb8(pRow[x]);
                    *pOut++ = c.b;
                    *pOut++ = c.g;
                    *pOut++ = c.r;
                }
            }
            bOk = file.Write(slice.data(), DWORD(nRows * nStride));
        }
    }

    if (!bOk || !file.Commit()) {
        file.Abandon();
        return SaveFailure(SAVE_BITMAP, file);
    }
    SAVERESULT result;
    result.strPath = file.GetPath();
    return result;
}
