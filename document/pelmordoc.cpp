#include "document/pelmordoc.h"

#include <cstring>

#include "platform/core/heap.h"

CPelmorDoc::CPelmorDoc()
    : m_pBits(nullptr),
      m_pIndexMap(nullptr),
      m_bMipmapped(FALSE),
      m_nLevels(0),
      m_nPixelFormat(PF_RGB565),
      m_nDocKind(DOC_NONE) {
    // Filled by a reader or the compression driver; cleared so that nothing
    // uninitialised is ever written or drawn.
    std::memset(&m_dib, 0, sizeof m_dib);
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(m_codebook, 0, sizeof m_codebook);
}

CPelmorDoc::~CPelmorDoc() {
    if (m_nDocKind == DOC_TEXTURE) delete[] m_pIndexMap;
    if (m_pBits) HeapFree(GetProcessHeap(), 0, m_pBits);
    // m_strTexturePath, then m_compressor (its levels), then the base follow.
}

int CPelmorDoc::GetWidth() const {
    if (m_nDocKind == DOC_BITMAP) return m_dib.bmiHeader.biWidth;
    if (m_nDocKind == DOC_TEXTURE) return static_cast<int>(m_header.width);
    return 0;
}

int CPelmorDoc::GetHeight() const {
    if (m_nDocKind == DOC_BITMAP) return m_dib.bmiHeader.biHeight;
    if (m_nDocKind == DOC_TEXTURE) return static_cast<int>(m_header.height);
    return 0;
}

BOOL CPelmorDoc::DecodeTexture() {
    const size_t nWidth = m_header.width;
    const size_t nHeight = m_header.height;
    // Every texel is written below.
    auto* pPixels = static_cast<WORD*>(HeapAlloc(GetProcessHeap(), 0, nWidth * nHeight * 2));
    m_pBits = reinterpret_cast<BYTE*>(pPixels);
    if (!pPixels) return FALSE;

    const size_t nBlocksPerRow = nWidth / 2;
    for (size_t by = 0; by < nHeight / 2; ++by) {
        WORD* pLower = pPixels + 2 * by * nWidth;
        WORD* pUpper = pLower + nWidth;
        const BYTE* pIndices = m_pIndexMap + by * nBlocksPerRow;
        for (size_t bx = 0; bx < nBlocksPerRow; ++bx) {
            const WORD* pEntry = m_codebook[pIndices[bx]];
            pLower[2 * bx] = pEntry[0];
            pLower[2 * bx + 1] = pEntry[1];
            pUpper[2 * bx] = pEntry[2];
            pUpper[2 * bx + 1] = pEntry[3];
        }
    }

    std::memset(&m_dib, 0, sizeof m_dib);
    BITMAPINFOHEADER& bih = m_dib.bmiHeader;
    bih.biSize = 40;
    bih.biWidth = static_cast<LONG>(nWidth);
    bih.biHeight = static_cast<LONG>(nHeight);
    bih.biPlanes = 1;
    bih.biBitCount = 16;
    bih.biCompression = BI_BITFIELDS;
    bih.biSizeImage = static_cast<DWORD>(nWidth * nHeight * 2);
    m_dib.masks[0] = 0xF800;
    m_dib.masks[1] = 0x07E0;
    m_dib.masks[2] = 0x001F;
    return TRUE;
}

FILETYPE FileTypeOfName(const char* pszPath) {
    CString strEnd = CString(pszPath).Right(3);
    strEnd.MakeLower();
    if (strEnd == "bmp") return FILETYPE_BMP;
    if (strEnd == "vqt") return FILETYPE_VQT;
    if (strEnd == "png") return FILETYPE_PNG;
    return FILETYPE_NONE;
}

CString WithLastThree(const CString& strPath, const char* pszEnd) {
    return strPath.Left(strPath.GetLength() - 3) + pszEnd;
}
