// The bitmap writer: the decoded picture of a texture as a 16-bit (RGB565
// with its masks) or 24-bit BMP. The depth is asked once per run.
#include <algorithm>
#include <cstring>
#include <vector>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "files/dialogs.h"
#include "files/imagefiles.h"
#include "platform/core/file.h"
#include "platform/core/ui.h"

namespace {

constexpr DWORD FILEHEADER_BYTES = 14;
constexpr DWORD INFOHEADER_BYTES = 40;
constexpr DWORD MASK_BYTES = 12;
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

// Asks for the depth on the first bitmap save of the run. false: the user
// abandoned this save (the depth may be chosen all the same).
bool ChooseDepth() {
    if (g_bDepthChosen) return true;
    CSaveDepthDlg dlg;
    if (dlg.DoModal() != IDOK) return false;
    g_bDepthChosen = TRUE;
    if (dlg.m_nSaveDepth == 1) g_bSave24Bit = TRUE;
    if (dlg.m_nSaveDepth == 0) {
        if (AfxMessageBox("Some program can not read a 16-bit pixel format. Save?", MB_YESNO) !=
            IDYES) {
            return false;
        }
        g_bSave24Bit = FALSE;
    }
    return true;
}

}  // namespace

BOOL WriteBitmapFile(CPelmorDoc& doc, CSafeSaveFile& file) {
    if (!ChooseDepth()) {
        file.Abandon();
        return FALSE;
    }

    const BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;
    const std::size_t nWidth = DWORD(bih.biWidth);
    const std::size_t nHeight = DWORD(bih.biHeight);
    const std::size_t nPixels = nWidth * nHeight;
    const auto* pTexels = reinterpret_cast<const WORD*>(doc.m_pBits);
    std::vector<BYTE> header;
    bool bOk;
    if (!g_bSave24Bit) {
        // The masks follow the info header, as BI_BITFIELDS requires, so other
        // programs show the colours this program shows.
        const DWORD dwPixelsAt = FILEHEADER_BYTES + INFOHEADER_BYTES + MASK_BYTES;
        const DWORD dwPixelBytes = DWORD(nPixels * 2);
        PutFileHeader(header, dwPixelsAt, dwPixelBytes);
        PutInfoHeader(header, bih);
        Put32(header, 0xF800);
        Put32(header, 0x07E0);
        Put32(header, 0x001F);
        bOk = file.Write(header.data(), DWORD(header.size())) &&
              file.Write(doc.m_pBits, dwPixelBytes);
    } else {
        const DWORD dwPixelsAt = FILEHEADER_BYTES + INFOHEADER_BYTES;
        const DWORD dwPixelBytes = DWORD(nPixels * 3);
        BITMAPINFOHEADER bih24 = bih;
        bih24.biBitCount = 24;
        bih24.biCompression = BI_RGB;
        bih24.biSizeImage = dwPixelBytes;
        PutFileHeader(header, dwPixelsAt, dwPixelBytes);
        PutInfoHeader(header, bih24);
        bOk = file.Write(header.data(), DWORD(header.size()));
        // Widened a slice of rows at a time: a large picture costs one slice
        // of memory beside it, not a second copy.
        const std::size_t nRowsPerSlice = std::max<std::size_t>(1, SLICE_BYTES / (nWidth * 3));
        std::vector<BYTE> slice(std::min(nRowsPerSlice, nHeight) * nWidth * 3);
        for (std::size_t y = 0; bOk && y < nHeight; y += nRowsPerSlice) {
            const std::size_t nRows = std::min(nRowsPerSlice, nHeight - y);
            BYTE* pOut = slice.data();
            // Integer scaling, truncating: the full 5- and 6-bit values give 255.
            for (const WORD* p = pTexels + y * nWidth; p < pTexels + (y + nRows) * nWidth; ++p) {
                const DWORD t = *p;
                *pOut++ = BYTE((t & 0x1F) * 255 / 31);
                *pOut++ = BYTE(((t >> 5) & 0x3F) * 255 / 63);
                *pOut++ = BYTE((t >> 11) * 255 / 31);
            }
            bOk = file.Write(slice.data(), DWORD(pOut - slice.data()));
        }
    }

    if (!bOk || !file.Commit()) {
        file.Abandon();
        AfxMessageBox("Error trying to write as a Bitmap");
        return FALSE;
    }
    // The picture is written but the texture itself is not: it stays modified.
    return TRUE;
}
