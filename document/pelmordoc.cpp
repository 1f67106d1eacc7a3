/*
 * Manages a document's buffers and expands index maps into drawable RGB565 pictures, each index
 * byte naming a codebook entry that covers a 2 x 2 block. Level 0 has a map of its own; the maps
 * of the smaller levels lie end to end in one store, filled by KeepCompressorLevels, where a level
 * is found by adding up the sizes before it. GetLevelCount settles which levels exist, and the
 * level accessors and DecodeLevel rest on its answer. The helpers at the end sort and rewrite file
 * names by their last characters.
 */
#include "document/pelmordoc.h"

#include <cstring>

#include "document/picturedib.h"
#include "platform/core/heap.h"

void CPelmorDoc::ReleaseBuffers() {
    // The two kinds of memory need different releases: a nonzero size marks large-block memory,
    // which is given back with that size, and a texture's map without one came from new[].
    if (m_nLargeIndexMap) {
        ReleaseLarge(m_pIndexMap, m_nLargeIndexMap);
    } else if (m_nDocKind == DOC_TEXTURE) {
        delete[] m_pIndexMap;
    }
    if (m_pBits) HeapFree(GetProcessHeap(), 0, m_pBits);
    // The destructor goes on with m_strTexturePath, then m_compressor (its
    // levels), then the base.
}

// A texture's sides come from its header, so they are known before DecodeTexture has filled m_dib.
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

namespace {

// Fills nWidth x nHeight RGB565 pixels, bottom-up, from an index map in block order.
void DecodeIndexMap(const WORD (*pCodebook)[4], const BYTE* pIndexMap, size_t nWidth,
                    size_t nHeight, WORD* pPixels) {
    const size_t nBlocksPerRow = nWidth / 2;
    // Sides must be even, as an odd last row or column belongs to no block and would stay
    // unwritten. With width 8, block (bx 2, by 1) reads index 1 * 4 + 2 = 6 and writes pixels 20
    // and 21 below, 28 and 29 above.
    for (size_t by = 0; by < nHeight / 2; ++by) {
        WORD* pLower = pPixels + 2 * by * nWidth;
        WORD* pUpper = pLower + nWidth;
        const BYTE* pIndices = pIndexMap + by * nBlocksPerRow;
        for (size_t bx = 0; bx < nBlocksPerRow; ++bx) {
            const WORD* pEntry = pCodebook[pIndices[bx]];
            pLower[2 * bx] = pEntry[0];
            pLower[2 * bx + 1] = pEntry[1];
            pUpper[2 * bx] = pEntry[2];
            pUpper[2 * bx + 1] = pEntry[3];
        }
    }
}

size_t MapBytes(UINT nWidth, UINT nHeight) {
    // One byte a block, widened before the product so that it is not cut to 32 bits: 64 x 32 gives
    // 32 * 16 = 512.
    return size_t(nWidth / 2) * (nHeight / 2);
}

}  // namespace

CLevelPicture::CLevelPicture() : m_pBits(nullptr) {
    std::memset(&m_dib, 0, sizeof m_dib);
}

CLevelPicture::~CLevelPicture() {
    if (m_pBits) HeapFree(GetProcessHeap(), 0, m_pBits);
}

BOOL CPelmorDoc::DecodeTexture() {
    const size_t nWidth = m_header.width;
    const size_t nHeight = m_header.height;
    // Every texel is written below.
    auto* pPixels = static_cast<WORD*>(HeapAlloc(GetProcessHeap(), 0, nWidth * nHeight * 2));
    // Stored before the check, so a failed allocation leaves m_pBits null. The previous pointer is
    // overwritten without being freed: call this on a document that has no picture yet.
    m_pBits = reinterpret_cast<BYTE*>(pPixels);
    if (!pPixels) return FALSE;
    DecodeIndexMap(m_codebook, m_pIndexMap, nWidth, nHeight, pPixels);
    SetPictureDib(m_dib, PF_RGB565, UINT(nWidth), UINT(nHeight));
    return TRUE;
}

int CPelmorDoc::GetLevelCount() const {
    if (m_nDocKind != DOC_TEXTURE || !m_pIndexMap) return 0;
    if (!m_bMipmapped) return 1;
    // Only levels whose maps are held whole count.
    int nCount = 1;
    size_t nAt = 0;
    // For a 16 x 16 texture of 4 levels, the smaller maps take 16, 4 and 1 bytes. A store of 20
    // bytes holds the first two whole, the third would need 21, and the count is 3.
    for (; nCount < m_nLevels; ++nCount) {
        nAt +=
            MapBytes(MipLevelSide(m_header.width, nCount), MipLevelSide(m_header.height, nCount));
        if (nAt > m_mipIndexMaps.size()) break;
    }
    return nCount;
}

int CPelmorDoc::GetLevelWidth(int nLevel) const {
    if (nLevel < 0 || nLevel >= GetLevelCount()) return 0;
    return static_cast<int>(MipLevelSide(m_header.width, nLevel));
}

int CPelmorDoc::GetLevelHeight(int nLevel) const {
    if (nLevel < 0 || nLevel >= GetLevelCount()) return 0;
    return static_cast<int>(MipLevelSide(m_header.height, nLevel));
}

const BYTE* CPelmorDoc::GetLevelIndexMap(int nLevel) const {
    // This check also bounds the offset below: a level that is counted has its whole map inside
    // the store.
    if (nLevel < 0 || nLevel >= GetLevelCount()) return nullptr;
    if (nLevel == 0) return m_pIndexMap;
    size_t nAt = 0;
    for (int k = 1; k < nLevel; ++k)
        nAt += MapBytes(MipLevelSide(m_header.width, k), MipLevelSide(m_header.height, k));
    // The pointer leads into the document's own store, so it must not be kept across a call of
    // KeepCompressorLevels.
    return m_mipIndexMaps.data() + nAt;
}

BOOL CPelmorDoc::DecodeLevel(int nLevel, CLevelPicture& picture) const {
    // Emptied before anything can fail, and the pointer nulled so that the picture's destructor
    // does not free the same pixels again.
    if (picture.m_pBits) HeapFree(GetProcessHeap(), 0, picture.m_pBits);
    picture.m_pBits = nullptr;
    std::memset(&picture.m_dib, 0, sizeof picture.m_dib);
    const BYTE* pIndexMap = GetLevelIndexMap(nLevel);
    if (!pIndexMap) return FALSE;
    const size_t nWidth = size_t(GetLevelWidth(nLevel));
    const size_t nHeight = size_t(GetLevelHeight(nLevel));
    auto* pPixels = static_cast<WORD*>(HeapAlloc(GetProcessHeap(), 0, nWidth * nHeight * 2));
    if (!pPixels) return FALSE;
    DecodeIndexMap(m_codebook, pIndexMap, nWidth, nHeight, pPixels);
    picture.m_pBits = reinterpret_cast<BYTE*>(pPixels);
    SetPictureDib(picture.m_dib, PF_RGB565, UINT(nWidth), UINT(nHeight));
    return TRUE;
}

// Needs m_header, m_bMipmapped and m_nLevels set beforehand, as they decide which levels are
// looked for and their expected sides.
void CPelmorDoc::KeepCompressorLevels() {
    m_mipIndexMaps.clear();
    if (!m_bMipmapped) return;
    size_t nChainBytes = 0;
    for (int k = 1; k < m_nLevels; ++k)
        nChainBytes += MapBytes(MipLevelSide(m_header.width, k), MipLevelSide(m_header.height, k));
    // Room for the whole chain at once, so the resizes below need not move the maps already
    // copied.
    m_mipIndexMaps.reserve(nChainBytes);
    for (int k = 1; k < m_nLevels; ++k) {
        const CBlockSet* pLevel = m_compressor.GetLevel(UINT(k));
        const UINT nWidth = MipLevelSide(m_header.width, k);
        const UINT nHeight = MipLevelSide(m_header.height, k);
        // A stack that does not hold the chain the header promises keeps
        // only the levels before the first that differs.
        if (!pLevel || pLevel->m_nWidth != nWidth || pLevel->m_nHeight != nHeight) return;
        // The old size is where this level's map starts; the address is formed after the resize,
        // so it lies in the grown store.
        const size_t nAt = m_mipIndexMaps.size();
        m_mipIndexMaps.resize(nAt + MapBytes(nWidth, nHeight));
        m_compressor.GetIndexMap(UINT(k), m_mipIndexMaps.data() + nAt);
    }
}

namespace {

// "jpeg" or "webp" when the path ends in one of them, in any case.
bool EndsInFourLetterKind(const CString& strPath) {
    CString strEnd = strPath.Right(4);
    strEnd.MakeLower();
    return strEnd == "jpeg" || strEnd == "webp";
}

}  // namespace

FILETYPE FileTypeOfName(const char* pszPath) {
    CString strEnd = CString(pszPath).Right(3);
    strEnd.MakeLower();
    if (strEnd == "bmp") return FILETYPE_BMP;
    if (strEnd == "vqt") return FILETYPE_VQT;
    if (strEnd == "png") return FILETYPE_PNG;
    if (strEnd == "jpg") return FILETYPE_JPEG;
    if (strEnd == "gif") return FILETYPE_GIF;
    if (strEnd == "tga") return FILETYPE_TGA;
    // The order of the tests does not matter: "jpeg" and "webp" end in "peg" and "ebp", which
    // match no three-letter kind above.
    CString strFour = CString(pszPath).Right(4);
    strFour.MakeLower();
    if (strFour == "jpeg") return FILETYPE_JPEG;
    if (strFour == "webp") return FILETYPE_WEBP;
    return FILETYPE_NONE;
}

CString WithLastThree(const CString& strPath, const char* pszEnd) {
    // The dot is kept with the rest of the path, so pszEnd is given without one.
    return strPath.Left(strPath.GetLength() - 3) + pszEnd;
}

CString WithEnding(const CString& strPath, const char* pszEnd) {
    // Cutting three characters here would turn "sky.webp" into "sky.wvqt".
    if (EndsInFourLetterKind(strPath)) return strPath.Left(strPath.GetLength() - 4) + pszEnd;
    return WithLastThree(strPath, pszEnd);
}
