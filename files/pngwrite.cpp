// The PNG writer: a texture's decoded picture, row by row through libspng
// into the safe save, so a large picture costs one row of memory beside it.
#include <spng.h>

#include <memory>
#include <vector>

#include "files/imagefiles.h"
#include "files/png.h"
#include "platform/core/file.h"

namespace {

struct SPNGFREE {
    void operator()(spng_ctx* pCtx) const { spng_ctx_free(pCtx); }
};

int WriteToSave(spng_ctx*, void* pUser, void* pSource, size_t nLength) {
    auto* pFile = static_cast<CSafeSaveFile*>(pUser);
    if (nLength > 0xFFFFFFFFu) return SPNG_IO_ERROR;
    return pFile->Write(pSource, DWORD(nLength)) ? 0 : SPNG_IO_ERROR;
}

// Encodes every row; false when the encoder or a write fails.
bool Encode(const CPelmorDoc& doc, CSafeSaveFile& file) {
    std::unique_ptr<spng_ctx, SPNGFREE> pCtx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!pCtx) return false;
    const size_t nWidth = size_t(doc.GetWidth()), nHeight = size_t(doc.GetHeight());
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(nWidth);
    ihdr.height = uint32_t(nHeight);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    if (spng_set_png_stream(pCtx.get(), WriteToSave, &file) || spng_set_ihdr(pCtx.get(), &ihdr) ||
        spng_encode_image(pCtx.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
        return false;
    }
    const auto* pTexels = reinterpret_cast<const WORD*>(doc.GetBits());
    std::vector<BYTE> row(nWidth * 3);
    for (size_t y = 0; y < nHeight; ++y) {
        // Top row first; the colours of the 24-bit bitmap writer.
        const WORD* pIn = pTexels + (nHeight - 1 - y) * nWidth;
        for (size_t x = 0; x < nWidth; ++x) {
            const RGB8 c = Rgb565ToRgb8(pIn[x]);
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
        const int nError = spng_encode_row(pCtx.get(), row.data(), row.size());
        // The last row ends the image (and, with FINALIZE, the file).
        if (nError && !(nError == SPNG_EOI && y + 1 == nHeight)) return false;
    }
    return true;
}

}  // namespace

SAVERESULT WritePngFile(const CPelmorDoc& doc, CSafeSaveFile& file) {
    if (!Encode(doc, file) || !file.Commit()) {
        file.Abandon();
        return SaveFailure(SAVE_PNG, file);
    }
    SAVERESULT result;
    result.strPath = file.GetPath();
    return result;
}

SAVERESULT SavePngFile(const CPelmorDoc& doc, const char* pszPathName) {
    CSafeSaveFile file;
    const SAVERESULT created = CreateSaveFile(doc, pszPathName, FILETYPE_PNG, file);
    if (!created.Ok()) return created;
    return WritePngFile(doc, file);
}
