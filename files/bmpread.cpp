// The bitmap reader: 16-bit and 24-bit BMP files with sides 1, 2, 4 ... 1024.
#include <cstring>
#include <vector>

#include "document/pelmordoc.h"
#include "files/dialogs.h"
#include "files/imagefiles.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"
#include "platform/core/ui.h"

namespace {

constexpr DWORD INFOHEADER_BYTES = sizeof(BITMAPINFOHEADER);
constexpr DWORD FIRST_PIXEL_AT = BMP_FILEHEADER_BYTES + INFOHEADER_BYTES;
constexpr BYTE OPAQUE_FILLER = 17;

// 1, 2, 4 ... 1024: which also refuses 0 and the negative heights of top-down files.
bool IsAcceptedSide(LONG nSide) {
    for (int e = 0; e <= 10; ++e) {
        if (nSide == (LONG(1) << e)) return true;
    }
    return false;
}

DWORD Get32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// The layout "Open Bitmap As" offers first: the one the file's colour masks
// name, else RGB 565 (files written without masks rely on that).
int PreselectedType(bool bHasMasks, const DWORD (&masks)[3]) {
    if (bHasMasks && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
        return PF_RGB1555;
    return PF_RGB565;
}

}  // namespace

BOOL ReadBitmapFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize, const char* pszName) {
    std::memset(&doc.m_dib, 0, sizeof doc.m_dib);
    BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;

    BYTE fileHeader[BMP_FILEHEADER_BYTES];
    if (!ReadFile(hFile, fileHeader, BMP_FILEHEADER_BYTES, nullptr)) {
        ShowFileMessage("Could not read the file header of %s", pszName);
        return FALSE;
    }
    if (!ReadFile(hFile, &bih, INFOHEADER_BYTES, nullptr)) {
        ShowFileMessage("Could not read file information on %s", pszName);
        return FALSE;
    }
    if (!IsAcceptedSide(bih.biWidth) || !IsAcceptedSide(bih.biHeight)) {
        ShowFileMessage(
            "Bitmap %s's has a demension that is greater than 1024 or not a power of two", pszName);
        return FALSE;
    }
    // Checked before anything is allocated: no other depth can ever be shown.
    if (bih.biBitCount != 16 && bih.biBitCount != 24) {
        CString strMessage;
        strMessage.Format(
            "Bitmap %s has %d bits per pixel; only 16-bit and 24-bit bitmaps can be opened",
            pszName, int(bih.biBitCount));
        AfxMessageBox(strMessage);
        return FALSE;
    }

    const DWORD nWidth = DWORD(bih.biWidth);
    const DWORD nHeight = DWORD(bih.biHeight);
    const DWORD nPixels = nWidth * nHeight;  // at most 2^20
    // Rows padded to 4 bytes, as BMP writers write them, when the file holds
    // that much; else packed, as earlier versions of this program wrote
    // them. The two differ only for 24-bit pictures 1 or 2 pixels wide and
    // 16-bit pictures 1 pixel wide.
    const DWORD nRowBytes = bih.biBitCount / 8 * nWidth;
    const DWORD nPaddedRowBytes = (nRowBytes + 3) & ~DWORD(3);
    // Masks, a palette or a longer info header may stand before the pixels;
    // the file header says where they begin. An offset inside the headers is
    // taken as the usual 54.
    DWORD dwPixelsAt = Get32(fileHeader + 10);
    if (dwPixelsAt < FIRST_PIXEL_AT) dwPixelsAt = FIRST_PIXEL_AT;
    if (dwPixelsAt > dwFileSize || nRowBytes * nHeight > dwFileSize - dwPixelsAt) {
        ShowFileMessage("Could not read the image information for %s", pszName);
        return FALSE;
    }
    const DWORD nStride =
        nPaddedRowBytes * nHeight <= dwFileSize - dwPixelsAt ? nPaddedRowBytes : nRowBytes;

    // A 16-bit file's bit-field masks, in the header's last 12 bytes or right
    // after it, say which layout it holds.
    DWORD masks[3] = {};
    bool bHasMasks = false;
    DWORD dwAt = FIRST_PIXEL_AT;
    if (bih.biBitCount == 16 &&
        (bih.biCompression == BI_BITFIELDS || bih.biCompression == BI_ALPHABITFIELDS) &&
        dwPixelsAt >= FIRST_PIXEL_AT + BMP_MASK_BYTES) {
        BYTE maskBytes[BMP_MASK_BYTES];
        bHasMasks = ReadFile(hFile, maskBytes, BMP_MASK_BYTES, nullptr);
        for (int i = 0; i < 3; ++i) masks[i] = Get32(maskBytes + 4 * i);
        dwAt += BMP_MASK_BYTES;
    }
    if (dwPixelsAt != dwAt && !SeekFile(hFile, dwPixelsAt)) {
        ShowFileMessage("Could not read the image information for %s", pszName);
        return FALSE;
    }

    // The pixels are read straight into the document's buffer, every byte
    // of which is then written: no zero-fill, no second copy.
    const std::size_t nBufferBytes = std::size_t(nPixels) * (bih.biBitCount == 16 ? 2 : 4);
    doc.m_pBits = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nBufferBytes));
    if (!doc.m_pBits) {
        ShowFileMessage("Could not allocate memory for %s's image data", pszName);
        return FALSE;
    }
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
    if (!bRead) {
        ShowFileMessage("Could not read the image information for %s", pszName);
        return FALSE;
    }

    if (bih.biBitCount == 16) {
        CBitmapTypeDlg dlg;
        dlg.m_nBitmapType = PreselectedType(bHasMasks, masks);
        if (dlg.DoModal() != IDOK) return FALSE;
        doc.m_nPixelFormat = dlg.m_nBitmapType == PF_RGB1555 ? PF_RGB1555 : PF_RGB565;
        if (doc.m_nPixelFormat == PF_RGB1555) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
        } else {
            masks[0] = 0xF800;
            masks[1] = 0x07E0;
        }
        masks[2] = 0x001F;
        bih.biSizeImage = nPixels * 2;
        // An RGB 1555 pixel keeps its top bit: the compressor counts it as opacity.
    } else {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
        // Widened in place from the last pixel back: each 4-byte pixel lands
        // at or after the 3 bytes it comes from and after every earlier
        // pixel's bytes. The fourth byte marks the pixel opaque for the compressor.
        BYTE* pBits = doc.m_pBits;
        for (DWORD y = nHeight; y-- > 0;) {
            const BYTE* pRow = pBits + std::size_t(y) * nStride;
            BYTE* pOut = pBits + std::size_t(y) * nWidth * 4;
            for (DWORD x = nWidth; x-- > 0;) {
                const BYTE b = pRow[3 * x], g = pRow[3 * x + 1], r = pRow[3 * x + 2];
                pOut[4 * x] = b;
                pOut[4 * x + 1] = g;
                pOut[4 * x + 2] = r;
                pOut[4 * x + 3] = OPAQUE_FILLER;
            }
        }
        bih.biBitCount = 32;
        bih.biSizeImage = nPixels * 4;
        doc.m_nPixelFormat = PF_RGB888;
    }

    bih.biPlanes = 1;
    bih.biSize = INFOHEADER_BYTES;
    bih.biCompression = BI_BITFIELDS;
    std::memcpy(doc.m_dib.masks, masks, sizeof masks);
    return TRUE;
}
