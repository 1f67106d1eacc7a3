/*
 * Swaps a bitmap document's pixels for a resampled copy: the new picture is finished in a buffer
 * of its own before the document is touched, so a failure leaves the old one in place.
 */
#include "compress/resize.h"

#include <new>

#include "platform/core/heap.h"

BOOL ResizeDocument(CPelmorDoc& doc, UINT nWidth, UINT nHeight) {
    const UINT nOldWidth = UINT(doc.GetWidth()), nOldHeight = UINT(doc.GetHeight());
    if (!doc.GetBits() || doc.GetDocKind() != DOC_BITMAP) return FALSE;
    if (nWidth == nOldWidth && nHeight == nOldHeight) return TRUE;
    // Four bytes a pixel for PF_RGB888, else two: 256 x 128 takes 131072 or 65536 bytes.
    const std::size_t nPixelBytes = doc.m_nPixelFormat == PF_RGB888 ? 4 : 2;
    const std::size_t nBytes = std::size_t(nWidth) * nHeight * nPixelBytes;
    // Document pictures come from the process heap.
    auto* pBits = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nBytes));
    if (!pBits) return FALSE;
    try {
        ResizePixels(doc.m_nPixelFormat, doc.GetBits(), nOldWidth, nOldHeight, pBits, nWidth,
                     nHeight);
    } catch (const std::bad_alloc&) {
        HeapFree(GetProcessHeap(), 0, pBits);
        return FALSE;
    }
    // The old pixels go last, since ResizePixels reads them while filling the new buffer.
    HeapFree(GetProcessHeap(), 0, doc.m_pBits);
    doc.m_pBits = pBits;
    BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;
    bih.biWidth = LONG(nWidth);
    bih.biHeight = LONG(nHeight);
    bih.biSizeImage = DWORD(nBytes);
    return TRUE;
}
