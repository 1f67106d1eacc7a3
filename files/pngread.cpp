// The PNG reader: libspng checks the file up to its pixels and decodes
// every kind of PNG; the commonest (files/pngplain.h) is decoded faster
// here. Either way the picture becomes the document of files/picture.h.
#include <spng.h>

#include <cstring>
#include <memory>

#include "files/imagefiles.h"
#include "files/picture.h"
#include "files/png.h"
#include "files/pngplain.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"

namespace {

// Ancillary chunks are never needed whole: a file cannot make the decoder
// hold more than this of them.
constexpr size_t CHUNK_LIMIT = size_t(1) << 24;
constexpr size_t CHUNK_CACHE_LIMIT = size_t(1) << 26;

struct SPNGFREE {
    void operator()(spng_ctx* pCtx) const { spng_ctx_free(pCtx); }
};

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

// RGBA whatever the file holds, tRNS made alpha, 16-bit samples rounded to
// 8; then up to the end chunk: a file cut short is damaged even when its
// pixels are all there.
READRESULT DecodeWithLibrary(spng_ctx* pCtx, const spng_ihdr& ihdr, CBgraPicture& picture) {
    const bool bWide = ihdr.bit_depth == 16;
    const int nFormat = bWide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t nBytes = 0;
    int nError = spng_decoded_image_size(pCtx, nFormat, &nBytes);
    if (nError) return Damaged(nError);
    HEAPBUFFER pWide;
    BYTE* pOut = picture.Bits();
    if (bWide) {
        pWide = AllocateHeapBuffer(nBytes);
        if (!pWide) return Failed(READ_NO_MEMORY);
        pOut = pWide.get();
    }
    nError = spng_decode_image(pCtx, pOut, nBytes, nFormat, SPNG_DECODE_TRNS);
    if (!nError) nError = spng_decode_chunks(pCtx);
    if (nError) return Damaged(nError);
    if (bWide) {
        NarrowSamples(pOut, nBytes / 2);
        std::memcpy(picture.Bits(), pOut, nBytes / 2);
    }
    TopDownRgbaToBgra(picture);
    return READRESULT();
}

}  // namespace

READRESULT ReadPngFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize, PNGDECODER nDecoder,
                       const READCHOICES& choices) {
    READRESULT result;
    HEAPBUFFER pFile = ReadFileBytes(hFile, dwFileSize, FILEKIND_PNG, &result);
    if (!pFile) return result;
    for (bool bPlainTried = false;; bPlainTried = true) {
        std::unique_ptr<spng_ctx, SPNGFREE> pCtx(spng_ctx_new(0));
        if (!pCtx) return Damaged(SPNG_EMEM);
        spng_set_chunk_limits(pCtx.get(), CHUNK_LIMIT, CHUNK_CACHE_LIMIT);
        int nError = spng_set_png_buffer(pCtx.get(), pFile.get(), dwFileSize);
        spng_ihdr ihdr = {};
        if (!nError) nError = spng_get_ihdr(pCtx.get(), &ihdr);
        if (nError) return Damaged(nError);
        result = CheckPictureSides(ihdr.width, ihdr.height, choices);
        if (!result.Ok()) return result;
        // Reads, and checks, every chunk before the pixels.
        spng_trns trns;
        nError = spng_get_trns(pCtx.get(), &trns);
        if (nError && nError != SPNG_ECHUNKAVAIL) return Damaged(nError);

        CBgraPicture picture;
        if (!picture.Allocate(ihdr.width, ihdr.height, ihdr.height)) return Failed(READ_NO_MEMORY);
        const bool bPlain = nError == SPNG_ECHUNKAVAIL && ihdr.bit_depth == 8 &&
                            ihdr.interlace_method == 0 &&
                            (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ||
                             ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        if (nDecoder == PNG_DECODER_FASTEST && bPlain && !bPlainTried) {
            const bool bRgb = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
            if (DecodePlainPng(pFile.get(), dwFileSize, bRgb ? 3 : 4, picture)) {
                if (bRgb) {
                    picture.GiveOpaqueTo(doc);
                } else {
                    result.nSoftAlpha = picture.GiveTo(doc);
                }
                return result;
            }
            // libspng says what is wrong, from the file's own bytes again.
            if (!SeekFile(hFile, 0) || !ReadFile(hFile, pFile.get(), dwFileSize, nullptr))
                return PictureDamaged(FILEKIND_PNG, "it could not be read again");
            continue;
        }
        result = DecodeWithLibrary(pCtx.get(), ihdr, picture);
        if (!result.Ok()) return result;
        result.nSoftAlpha = picture.GiveTo(doc);
        return result;
    }
}
