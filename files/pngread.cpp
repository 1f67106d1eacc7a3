// The PNG reader: libspng decodes, this file checks the sides and turns the
// RGBA rows into one of the bitmap documents' forms.
#include <spng.h>

#include <cstring>
#include <memory>

#include "files/imagefiles.h"
#include "files/png.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"
#include "platform/core/ui.h"

namespace {

constexpr BYTE OPAQUE_FILLER = 17;  // the fourth byte of a 24-bit document's pixel
// Ancillary chunks are never needed whole: a file cannot make the decoder
// hold more than this of them.
constexpr size_t CHUNK_LIMIT = size_t(1) << 24;
constexpr size_t CHUNK_CACHE_LIMIT = size_t(1) << 26;

struct SPNGFREE {
    void operator()(spng_ctx* pCtx) const { spng_ctx_free(pCtx); }
};

struct HEAPFREE {
    void operator()(BYTE* p) const { HeapFree(GetProcessHeap(), 0, p); }
};
using HEAPBUFFER = std::unique_ptr<BYTE, HEAPFREE>;

int ReadFromHandle(spng_ctx*, void* pUser, void* pDest, size_t nLength) {
    DWORD nRead = 0;
    if (nLength > 0xFFFFFFFFu) return SPNG_IO_ERROR;
    if (ReadFile(*static_cast<HANDLE*>(pUser), pDest, DWORD(nLength), &nRead)) return 0;
    return nRead < nLength ? SPNG_IO_EOF : SPNG_IO_ERROR;
}

READRESULT Damaged(int nError) {
    READRESULT result;
    result.nStatus = READ_PICTURE_DAMAGED;
    result.nKind = FILEKIND_PNG;
    result.nValue = unsigned(nError);
    result.strDetail = spng_strerror(nError);
    return result;
}

READRESULT Failed(READSTATUS nStatus) {
    READRESULT result;
    result.nStatus = nStatus;
    return result;
}

// 16-bit samples to 8, rounded, in place at the start of the buffer.
void NarrowSamples(BYTE* pBuffer, size_t nSamples) {
    const auto* pWide = reinterpret_cast<const uint16_t*>(pBuffer);
    for (size_t i = 0; i < nSamples; ++i) {
        const uint32_t v = pWide[i];
        pBuffer[i] = BYTE((v * 255 + 32767) / 65535);
    }
}

}  // namespace

READRESULT ReadPngFile(CPelmorDoc& doc, HANDLE hFile) {
    std::unique_ptr<spng_ctx, SPNGFREE> pCtx(spng_ctx_new(0));
    if (!pCtx) return Damaged(SPNG_EMEM);
    spng_set_chunk_limits(pCtx.get(), CHUNK_LIMIT, CHUNK_CACHE_LIMIT);
    int nError = spng_set_png_stream(pCtx.get(), ReadFromHandle, &hFile);
    spng_ihdr ihdr = {};
    if (!nError) nError = spng_get_ihdr(pCtx.get(), &ihdr);
    if (nError) return Damaged(nError);
    if (!AreReadableSides(ihdr.width, ihdr.height)) {
        READRESULT result = Failed(READ_SIDES);
        result.nWidth = ihdr.width;
        result.nHeight = ihdr.height;
        return result;
    }

    // RGBA whatever the file holds; tRNS becomes alpha.
    const bool bWide = ihdr.bit_depth == 16;
    const int nFormat = bWide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t nBytes = 0;
    nError = spng_decoded_image_size(pCtx.get(), nFormat, &nBytes);
    if (nError) return Damaged(nError);
    HEAPBUFFER pRgba(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nBytes)));
    if (!pRgba) return Failed(READ_NO_MEMORY);
    nError = spng_decode_image(pCtx.get(), pRgba.get(), nBytes, nFormat, SPNG_DECODE_TRNS);
    // Up to the end chunk: a file cut short is damaged even when its pixels
    // are all there.
    if (!nError) nError = spng_decode_chunks(pCtx.get());
    if (nError) return Damaged(nError);

    const size_t nWidth = ihdr.width, nHeight = ihdr.height, nPixels = nWidth * nHeight;
    BYTE* pRgba8 = pRgba.get();
    if (bWide) NarrowSamples(pRgba8, 4 * nPixels);
    bool bOpaque = true;
    size_t nSoftAlpha = 0;
    for (size_t i = 0; i < nPixels; ++i) {
        const BYTE nAlpha = pRgba8[4 * i + 3];
        bOpaque = bOpaque && nAlpha == 255;
        nSoftAlpha += nAlpha != 0 && nAlpha != 255;
    }

    BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;
    std::memset(&doc.m_dib, 0, sizeof doc.m_dib);
    const size_t nPixelBytes = bOpaque ? 4 : 2;
    doc.m_pBits = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nPixels * nPixelBytes));
    if (!doc.m_pBits) return Failed(READ_NO_MEMORY);
    // PNG rows run top-down, a document's bottom-up.
    for (size_t y = 0; y < nHeight; ++y) {
        const BYTE* pIn = pRgba8 + (nHeight - 1 - y) * nWidth * 4;
        BYTE* pOut = doc.m_pBits + y * nWidth * nPixelBytes;
        for (size_t x = 0; x < nWidth; ++x, pIn += 4) {
            if (bOpaque) {
                pOut[4 * x] = pIn[2];
                pOut[4 * x + 1] = pIn[1];
                pOut[4 * x + 2] = pIn[0];
                pOut[4 * x + 3] = OPAQUE_FILLER;
            } else {
                const unsigned nWord = (pIn[3] >= 128 ? 0x8000u : 0u) |
                                       unsigned(pIn[0] >> 3) << 10 | unsigned(pIn[1] >> 3) << 5 |
                                       unsigned(pIn[2] >> 3);
                pOut[2 * x] = BYTE(nWord);
                pOut[2 * x + 1] = BYTE(nWord >> 8);
            }
        }
    }

    doc.m_nDocKind = DOC_BITMAP;
    doc.m_nPixelFormat = bOpaque ? PF_RGB888 : PF_RGB1555;
    bih.biSize = 40;
    bih.biWidth = LONG(nWidth);
    bih.biHeight = LONG(nHeight);
    bih.biPlanes = 1;
    bih.biBitCount = bOpaque ? 32 : 16;
    bih.biCompression = BI_BITFIELDS;
    bih.biSizeImage = DWORD(nPixels * nPixelBytes);
    const DWORD masks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const DWORD masks1555[3] = {0x7C00, 0x03E0, 0x001F};
    std::memcpy(doc.m_dib.masks, bOpaque ? masks888 : masks1555, sizeof doc.m_dib.masks);
    READRESULT result;
    result.nSoftAlpha = nSoftAlpha;
    return result;
}
