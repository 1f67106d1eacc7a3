/*
 * Turns decoded pixels into a bitmap document without a second block for them. A reader checks the
 * sides, allocates, fills the block and, where its decoder's output calls for it, reorders the
 * rows or mends an empty alpha. GiveTo then picks the format from the alpha bytes, and the block
 * itself changes owner. The other helpers fetch a file's size and bytes and report failure through
 * a READRESULT.
 */
#include "files/picture.h"

#include <cstring>
#include <utility>

#include "document/picturedib.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"

void HEAPFREE::operator()(BYTE* p) const {
    HeapFree(GetProcessHeap(), 0, p);
}

HEAPBUFFER AllocateHeapBuffer(std::size_t nBytes) {
    return HEAPBUFFER(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, nBytes)));
}

READRESULT CheckPictureSides(long long nWidth, long long nHeight, const READCHOICES& choices) {
    READRESULT result;
    if (!AreReadableSides(nWidth, nHeight, choices.bAnySides)) {
        result.nStatus = READ_SIDES;
        result.nWidth = nWidth;
        result.nHeight = nHeight;
    }
    return result;
}

CBgraPicture::~CBgraPicture() {
    if (m_pBits) HeapFree(GetProcessHeap(), 0, m_pBits);
}

// Any earlier block is freed first, so its pixels are lost even when the new allocation fails; the
// sides are set either way.
bool CBgraPicture::Allocate(UINT nWidth, UINT nHeight, std::size_t nSpare) {
    if (m_pBits) HeapFree(GetProcessHeap(), 0, m_pBits);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nBlockBytes = std::size_t(nWidth) * std::size_t(nHeight) * 4 + nSpare;
    m_pBits = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, m_nBlockBytes));
    return m_pBits != nullptr;
}

std::size_t CBgraPicture::GiveTo(CPelmorDoc& doc) {
    const std::size_t nPixels = std::size_t(m_nWidth) * m_nHeight;
    BYTE* p = m_pBits;
    bool bOpaque = true;
    std::size_t nSoftAlpha = 0;
    for (std::size_t i = 0; i < nPixels; ++i) {
        const BYTE nAlpha = p[4 * i + 3];
        bOpaque = bOpaque && nAlpha == 255;
        nSoftAlpha += nAlpha != 0 && nAlpha != 255;
    }
    // Without a pixel below 255 the 4-byte layout stays, and only the fourth bytes change, to the
    // filler that GiveOpaqueTo's callers have already written.
    if (bOpaque) {
        for (std::size_t i = 0; i < nPixels; ++i) p[4 * i + 3] = OPAQUE_FILLER;
    } else {
        // Each 2-byte pixel lands at or before the 4 bytes it comes from.
        for (std::size_t i = 0; i < nPixels; ++i) {
            const BYTE* q = p + 4 * i;
            // Blue 255, green 128, red 0, alpha 200 give 0x8000 | 16 << 5 | 31 = 0x821F, stored
            // low byte first as 1F 82.
            const unsigned nWord = (q[3] >= 128 ? 0x8000u : 0u) | unsigned(q[2] >> 3) << 10 |
                                   unsigned(q[1] >> 3) << 5 | unsigned(q[0] >> 3);
            p[2 * i] = BYTE(nWord);
            p[2 * i + 1] = BYTE(nWord >> 8);
        }
    }

    GiveAs(doc, bOpaque);
    return nSoftAlpha;
}

void CBgraPicture::GiveOpaqueTo(CPelmorDoc& doc) {
    GiveAs(doc, true);
}

void CBgraPicture::GiveAs(CPelmorDoc& doc, bool bOpaque) {
    doc.m_nDocKind = DOC_BITMAP;
    doc.m_nPixelFormat = bOpaque ? PF_RGB888 : PF_RGB1555;
    SetPictureDib(doc.m_dib, doc.m_nPixelFormat, m_nWidth, m_nHeight);
    if (doc.m_pBits) HeapFree(GetProcessHeap(), 0, doc.m_pBits);
    // Emptying m_pBits leaves the destructor nothing to free, so the block has one owner.
    doc.m_pBits = std::exchange(m_pBits, nullptr);
}

void TopDownRgbaToBgra(CBgraPicture& picture) {
    const std::size_t nRow = std::size_t(picture.Width()) * 4;
    const UINT nHeight = picture.Height();
    // Rounding up takes in the middle row of an odd height, which is paired with itself: it needs
    // no move, but its red and blue must still swap. The saved copy in top, written last, makes
    // that come out right.
    for (UINT y = 0; y < (nHeight + 1) / 2; ++y) {
        BYTE* pTop = picture.Row(y);
        BYTE* pBottom = picture.Row(nHeight - 1 - y);
        for (std::size_t x = 0; x < nRow; x += 4) {
            const BYTE top[4] = {pTop[x + 2], pTop[x + 1], pTop[x], pTop[x + 3]};
            pTop[x] = pBottom[x + 2];
            pTop[x + 1] = pBottom[x + 1];
            pTop[x + 2] = pBottom[x];
            pTop[x + 3] = pBottom[x + 3];
            std::memcpy(pBottom + x, top, 4);
        }
    }
}

// Has to run before GiveTo, which would otherwise make every pixel of such a picture transparent.
// One nonzero alpha leaves it all untouched.
void OpaqueIfAlphaAllZero(CBgraPicture& picture) {
    BYTE* p = picture.Bits();
    const std::size_t nPixels = std::size_t(picture.Width()) * picture.Height();
    for (std::size_t i = 0; i < nPixels; ++i) {
        if (p[4 * i + 3] != 0) return;
    }
    for (std::size_t i = 0; i < nPixels; ++i) p[4 * i + 3] = 255;
}

DWORD ReadableFileSize(HANDLE hFile, READRESULT* pResult) {
    const DWORD dwFileSize = GetFileSize(hFile);
    if (dwFileSize == INVALID_FILE_SIZE) pResult->nStatus = READ_NO_SIZE;
    return dwFileSize;
}

READRESULT PictureDamaged(FILEKIND nKind, const std::string& strDetail) {
    READRESULT result;
    result.nStatus = READ_PICTURE_DAMAGED;
    result.nKind = nKind;
    result.strDetail = strDetail;
    return result;
}

HEAPBUFFER ReadFileBytes(HANDLE hFile, std::size_t nBytes, FILEKIND nKind, READRESULT* pResult) {
    HEAPBUFFER pBytes = AllocateHeapBuffer(nBytes);
    if (!pBytes) {
        pResult->nStatus = READ_NO_MEMORY;
        return nullptr;
    }
    // An empty file skips the read and still gets its block, leaving the decoder to judge it.
    if (nBytes > 0 && !ReadFile(hFile, pBytes.get(), DWORD(nBytes), nullptr)) {
        *pResult = PictureDamaged(nKind, "it is cut short");
        return nullptr;
    }
    return pBytes;
}
