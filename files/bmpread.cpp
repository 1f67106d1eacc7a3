// The bitmap reader: 16-bit and 24-bit BMP files with sides 1, 2, 4 ... 1024.
#include <cstring>

#include "document/pelmordoc.h"
#include "files/dialogs.h"
#include "files/imagefiles.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"
#include "platform/core/ui.h"

namespace {

constexpr DWORD FILEHEADER_BYTES = 14;
constexpr DWORD INFOHEADER_BYTES = 40;
constexpr DWORD FIRST_PIXEL_AT = FILEHEADER_BYTES + INFOHEADER_BYTES;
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

// The pixels as read from the file, released on every way out.
class CScratch {
public:
    explicit CScratch(DWORD nBytes)
        : m_p(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, nBytes))) {}
    ~CScratch() {
        if (m_p) HeapFree(GetProcessHeap(), 0, m_p);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    BYTE* Get() const { return m_p; }

private:
    BYTE* m_p;
};

}  // namespace

BOOL ReadBitmapFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize, const char* pszName) {
    std::memset(&doc.m_dib, 0, sizeof doc.m_dib);
    BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;

    BYTE fileHeader[FILEHEADER_BYTES];
    if (!ReadFile(hFile, fileHeader, FILEHEADER_BYTES, nullptr)) {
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
    const DWORD nPixelBytes = bih.biBitCount / 8 * nPixels;
    // Masks, a palette or a longer info header may stand before the pixels;
    // the file header says where they begin. An offset inside the headers is
    // taken as the usual 54.
    DWORD dwPixelsAt = Get32(fileHeader + 10);
    if (dwPixelsAt < FIRST_PIXEL_AT) dwPixelsAt = FIRST_PIXEL_AT;
    if (dwPixelsAt > dwFileSize || nPixelBytes > dwFileSize - dwPixelsAt ||
        (dwPixelsAt > FIRST_PIXEL_AT && !SeekFile(hFile, dwPixelsAt))) {
        ShowFileMessage("Could not read the image information for %s", pszName);
        return FALSE;
    }

    CScratch scratch(nPixelBytes);
    if (!scratch.Get()) {
        ShowFileMessage("Could not allocate memory for %s's image data", pszName);
        return FALSE;
    }
    if (!ReadFile(hFile, scratch.Get(), nPixelBytes, nullptr)) {
        ShowFileMessage("Could not read the image information for %s", pszName);
        return FALSE;
    }

    DWORD masks[3];
    if (bih.biBitCount == 16) {
        // Nothing in a 16-bit file says which of the two layouts it holds.
        CBitmapTypeDlg dlg;
        if (dlg.DoModal() != IDOK) return FALSE;
        doc.m_nPixelFormat = dlg.m_nBitmapType == PF_RGB1555 ? PF_RGB1555 : PF_RGB565;

        doc.m_pBits = static_cast<BYTE*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, std::size_t(nPixels) * 2));
        if (!doc.m_pBits) {
            ShowFileMessage("Could not allocate memory for %s's image data", pszName);
            return FALSE;
        }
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
        std::memcpy(doc.m_pBits, scratch.Get(), std::size_t(nPixels) * 2);
    } else {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
        doc.m_pBits = static_cast<BYTE*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, std::size_t(nPixels) * 4));
        if (!doc.m_pBits) {
            ShowFileMessage("Could not allocate memory for %s's image data", pszName);
            return FALSE;
        }
        // Rows are packed in the file, so the pixels simply follow one another;
        // the fourth byte marks every pixel as opaque for the compressor.
        const BYTE* pSrc = scratch.Get();
        BYTE* pDst = doc.m_pBits;
        for (DWORD i = 0; i < nPixels; ++i, pSrc += 3, pDst += 4) {
            pDst[0] = pSrc[0];
            pDst[1] = pSrc[1];
            pDst[2] = pSrc[2];
            pDst[3] = OPAQUE_FILLER;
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
