/*
 * Builds the header of a picture in memory, with the pixel form choosing both the depth and the
 * masks; a form neither function knows gets 16 bits and the RGB 565 masks in both.
 */
#include "document/picturedib.h"

#include <cstring>

const DWORD* PixelFormatMasks(int nPixelFormat) {
    if (nPixelFormat == PF_RGB888) return MASKS_RGB888;
    return nPixelFormat == PF_RGB1555 ? MASKS_RGB1555 : MASKS_RGB565;
}

void SetPictureDib(DIBHEADER& dib, int nPixelFormat, UINT nWidth, UINT nHeight) {
    const DWORD nPixelBytes = nPixelFormat == PF_RGB888 ? 4 : 2;
    std::memset(&dib, 0, sizeof dib);
    BITMAPINFOHEADER& bih = dib.bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = LONG(nWidth);
    bih.biHeight = LONG(nHeight);
    bih.biPlanes = 1;
    bih.biBitCount = WORD(nPixelBytes * 8);
    bih.biCompression = BI_BITFIELDS;
    // Rows are unpadded: 1 x 2 in RGB 565 gives 4 bytes.
    bih.biSizeImage = DWORD(std::size_t(nWidth) * nHeight * nPixelBytes);
    std::memcpy(dib.masks, PixelFormatMasks(nPixelFormat), sizeof dib.masks);
}
