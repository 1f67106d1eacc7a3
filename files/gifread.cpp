// The GIF reader, on giflib: the first frame on its canvas, interlaced or
// not, through its local colour table or the global one, its transparent
// colour (from the graphics control before it) transparent, and so is the
// canvas the frame leaves uncovered (black). The file must go on past the frame:
// one cut short is refused even where the frame is whole.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "files/picture.h"
#include "files/pictures.h"

namespace {

struct MEMORYSOURCE {
    const BYTE* p;
    std::size_t nLeft;
};

int ReadFromMemory(GifFileType* pGif, GifByteType* pDest, int nBytes) {
    auto* pSource = static_cast<MEMORYSOURCE*>(pGif->UserData);
    const std::size_t n = std::min(pSource->nLeft, std::size_t(nBytes));
    std::memcpy(pDest, pSource->p, n);
    pSource->p += n;
    pSource->nLeft -= n;
    return int(n);
}

struct GIFCLOSE {
    void operator()(GifFileType* p) const {
        int nError = 0;
        DGifCloseFile(p, &nError);
    }
};

READRESULT Damaged(const char* pszDetail) {
    return PictureDamaged(FILEKIND_GIF, pszDetail);
}

READRESULT DecoderError(int nError) {
    const char* pszText = GifErrorString(nError);
    return PictureDamaged(FILEKIND_GIF, pszText ? pszText : "it could not be decoded");
}

}  // namespace

READRESULT DecodeGifPicture(CPelmorDoc& doc, const BYTE* pFile, DWORD dwFileSize,
                            const READCHOICES& choices) {
    READRESULT result;
    MEMORYSOURCE source = {pFile, dwFileSize};
    int nError = 0;
    std::unique_ptr<GifFileType, GIFCLOSE> pGif(DGifOpen(&source, ReadFromMemory, &nError));
    if (!pGif) return DecoderError(nError);
    GifFileType* g = pGif.get();
    result = CheckPictureSides(g->SWidth, g->SHeight, choices);
    if (!result.Ok()) return result;

    int nTransparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType nRecord = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(g, &nRecord) != GIF_OK) return DecoderError(g->Error);
        if (nRecord == TERMINATE_RECORD_TYPE) return Damaged("it holds no picture");
        if (nRecord == IMAGE_DESC_RECORD_TYPE) break;
        if (nRecord != EXTENSION_RECORD_TYPE) return Damaged("its data is damaged");
        int nCode = 0;
        GifByteType* pBlock = nullptr;
        if (DGifGetExtension(g, &nCode, &pBlock) != GIF_OK) return DecoderError(g->Error);
        GraphicsControlBlock gcb;
        if (nCode == GRAPHICS_EXT_FUNC_CODE && pBlock &&
            DGifExtensionToGCB(pBlock[0], pBlock + 1, &gcb) == GIF_OK)
            nTransparent = gcb.TransparentColor;
        while (pBlock) {
            if (DGifGetExtensionNext(g, &pBlock) != GIF_OK) return DecoderError(g->Error);
        }
    }
    if (DGifGetImageDesc(g) != GIF_OK) return DecoderError(g->Error);
    const GifImageDesc& frame = g->Image;
    const ColorMapObject* pColours = frame.ColorMap ? frame.ColorMap : g->SColorMap;
    if (!pColours) return Damaged("it has no colour table");
    if (frame.Left + frame.Width > g->SWidth || frame.Top + frame.Height > g->SHeight)
        return Damaged("its first frame goes past its canvas");

    CBgraPicture picture;
    const UINT nWidth = UINT(g->SWidth), nHeight = UINT(g->SHeight);
    if (!picture.Allocate(nWidth, nHeight)) {
        result.nStatus = READ_NO_MEMORY;
        return result;
    }
    std::memset(picture.Bits(), 0, std::size_t(nWidth) * nHeight * 4);
    // Interlaced rows come in four passes: every 8th from 0, every 8th from
    // 4, every 4th from 2, every 2nd from 1.
    const int STARTS[4] = {0, 4, 2, 1}, STEPS[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(std::size_t(frame.Width) + 1);
    for (int nPass = 0; nPass < (frame.Interlace ? 4 : 1); ++nPass) {
        const int nStart = frame.Interlace ? STARTS[nPass] : 0;
        const int nStep = frame.Interlace ? STEPS[nPass] : 1;
        for (int y = nStart; y < frame.Height; y += nStep) {
            if (DGifGetLine(g, line.data(), frame.Width) != GIF_OK) return DecoderError(g->Error);
            // Canvas rows run top-down, the picture's bottom-up.
            BYTE* pRow = picture.Row(nHeight - 1 - UINT(frame.Top + y)) + 4 * frame.Left;
            for (int x = 0; x < frame.Width; ++x) {
                const int nIndex = line[x];
                if (nIndex >= pColours->ColorCount)
                    return Damaged("its pixels name colours past its colour table");
                // The transparent colour keeps its colour, as other
                // programs turn such a pixel into RGBA.
                const GifColorType& c = pColours->Colors[nIndex];
                const BYTE bgra[4] = {c.Blue, c.Green, c.Red,
                                      BYTE(nIndex == nTransparent ? 0 : 255)};
                std::memcpy(pRow + 4 * x, bgra, 4);
            }
        }
    }
    GifRecordType nNext = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &nNext) != GIF_OK) return DecoderError(g->Error);
    result.nSoftAlpha = picture.GiveTo(doc);
    return result;
}
