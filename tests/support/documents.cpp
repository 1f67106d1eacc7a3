/*
 * Fills in a document's kind, format, DIB header and masks, then swaps its pixel buffer for a
 * zeroed one.
 */
#include "support/documents.h"

#include <cstring>

#include "platform/core/heap.h"

void MakePictureDocument(CPelmorDoc& doc, int nFormat, int nWidth, int nHeight, int nKind) {
    doc.m_nDocKind = nKind;
    doc.m_nPixelFormat = nFormat;
    // RGB888 takes 32 bits a pixel, and rows get no padding: 6 x 4 is 96 bytes.
    const int nBytes = nFormat == PF_RGB888 ? 4 : 2;
    BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;
    bih = {};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = nWidth;
    bih.biHeight = nHeight;
    bih.biPlanes = 1;
    bih.biBitCount = static_cast<WORD>(nBytes * 8);
    bih.biCompression = BI_BITFIELDS;
    bih.biSizeImage = static_cast<DWORD>(nWidth * nHeight * nBytes);
    const DWORD masks[3][3] = {
        {0x7C00, 0x03E0, 0x001F}, {0xF800, 0x07E0, 0x001F}, {0xFF0000, 0x00FF00, 0x0000FF}};
    // nFormat picks the row, so it must be 0 to 2; a texture takes the RGB565 row whatever nFormat
    // says.
    std::memcpy(doc.m_dib.masks, masks[nKind == DOC_TEXTURE ? PF_RGB565 : nFormat],
                sizeof doc.m_dib.masks);
    if (nKind == DOC_TEXTURE) {
        std::memcpy(doc.m_header.magic, "0tqv", 4);
        doc.m_header.width = static_cast<DWORD>(nWidth);
        doc.m_header.height = static_cast<DWORD>(nHeight);
    }
    // An earlier picture must have come from the process heap too.
    if (doc.m_pBits) HeapFree(GetProcessHeap(), 0, doc.m_pBits);
    doc.m_pBits =
        static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bih.biSizeImage));
}
