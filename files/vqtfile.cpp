// The texture file: 20-byte header, 2048-byte codebook, the level-0 index
// map and, for a mipmapped texture, the maps of the further levels. The file
// runs top-down (rows and each codebook entry), the document bottom-up.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "files/vqtlayout.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/largealloc.h"

namespace {

// The same exchange turns memory order into file order and back.
void ExchangeTexelPairs(const WORD (*pFrom)[4], WORD (*pTo)[4]) {
    for (int k = 0; k < 256; ++k) {
        const WORD t0 = pFrom[k][0], t1 = pFrom[k][1], t2 = pFrom[k][2], t3 = pFrom[k][3];
        pTo[k][0] = t2;
        pTo[k][1] = t3;
        pTo[k][2] = t0;
        pTo[k][3] = t1;
    }
}

// Copies an index map of nRows rows of nRowBytes, last row first.
void CopyRowsReversed(const BYTE* pFrom, BYTE* pTo, std::size_t nRowBytes, std::size_t nRows) {
    for (std::size_t r = 0; r < nRows; ++r) {
        std::copy_n(pFrom + (nRows - 1 - r) * nRowBytes, nRowBytes, pTo + r * nRowBytes);
    }
}

// Turns an index map of nRows rows of nRowBytes upside down, in place.
void ReverseRows(BYTE* pMap, std::size_t nRowBytes, std::size_t nRows) {
    for (std::size_t r = 0; r < nRows / 2; ++r) {
        BYTE* pRow = pMap + r * nRowBytes;
        std::swap_ranges(pRow, pRow + nRowBytes, pMap + (nRows - 1 - r) * nRowBytes);
    }
}

SAVERESULT FailWrite(CSafeSaveFile& file, SAVESTATUS nStatus) {
    file.Abandon();
    return SaveFailure(nStatus, file);
}

READRESULT FailRead(READSTATUS nStatus) {
    READRESULT result;
    result.nStatus = nStatus;
    return result;
}

// The mip chain after the level-0 map, when the description reads one: kept
// so that the texture is saved as it was read. Anything else leaves the
// texture at its level 0, as the file shows it.
void ReadMipChain(CPelmorDoc& doc, HANDLE hFile, const VQTLAYOUT& layout) {
    const DWORD nWidth = doc.m_header.width, nHeight = doc.m_header.height;
    doc.m_bMipmapped = FALSE;
    doc.m_nLevels = 1;
    doc.m_mipIndexMaps.clear();
    if (!layout.bChainRead) return;
    const std::size_t nChainBytes =
        std::size_t(layout.nReadBytes - VQT_FIRST_MAP_AT - TextureMapBytes(nWidth, nHeight, 0));
    LARGEBYTES chain(nChainBytes);
    if (!ReadFile(hFile, chain.data(), DWORD(nChainBytes), nullptr)) return;
    BYTE* pLevel = chain.data();
    for (int k = 1; k < layout.nLevels; ++k) {
        const std::size_t nRowBytes = MipLevelSide(nWidth, k) / 2;
        const std::size_t nRows = MipLevelSide(nHeight, k) / 2;
        ReverseRows(pLevel, nRowBytes, nRows);
        pLevel += nRowBytes * nRows;
    }
    doc.m_mipIndexMaps = std::move(chain);
    doc.m_bMipmapped = TRUE;
    doc.m_nLevels = layout.nLevels;
}

}  // namespace

SAVESTATUS PutTextureFile(CPelmorDoc& doc, const TEXTUREPUT& put) {
    VQTHEADER& header = doc.m_header;
    header.flags = TextureFileFlags(doc.m_bMipmapped, doc.m_nLevels);
    header.reserved = 0;
    if (!put(&header, VQT_HEADER_BYTES)) {
        return SAVE_VQT_HEADER;
    }

    WORD fileCodebook[256][4];
    ExchangeTexelPairs(doc.m_codebook, fileCodebook);
    if (!put(fileCodebook, VQT_CODEBOOK_BYTES)) {
        return SAVE_VQT_CODEBOOK;
    }

    // One buffer in large-block memory turns every level's map: fresh
    // small pages would each cost a fault, a dearer thing than the copy.
    const std::size_t nRowBytes = header.width / 2;
    const std::size_t nRows = header.height / 2;
    std::size_t nLargest = nRowBytes * nRows;
    if (doc.m_bMipmapped && doc.m_nLevels > 1) {
        // Level 1's map is the largest of the further levels'; a side of 1
        // makes it larger than level 0's.
        nLargest = std::max(nLargest, std::size_t(MipLevelSide(header.width, 1) / 2) *
                                          (MipLevelSide(header.height, 1) / 2));
    }
    CLargeBuffer rows(nLargest);
    CopyRowsReversed(doc.m_pIndexMap, rows.get(), nRowBytes, nRows);
    if (!put(rows.get(), DWORD(nRowBytes * nRows))) {
        return SAVE_VQT_INDEX_MAP;
    }

    if (doc.m_bMipmapped) {
        for (int k = 1; k < doc.m_nLevels; ++k) {
            // A chain the document does not hold whole is refused, not overrun.
            const BYTE* pLevel = doc.GetLevelIndexMap(k);
            if (!pLevel) return SAVE_VQT_INDEX_MAP;
            const std::size_t nLevelRowBytes = MipLevelSide(header.width, k) / 2;
            const std::size_t nLevelRows = MipLevelSide(header.height, k) / 2;
            CopyRowsReversed(pLevel, rows.get(), nLevelRowBytes, nLevelRows);
            if (!put(rows.get(), DWORD(nLevelRowBytes * nLevelRows))) {
                return SAVE_VQT_INDEX_MAP;
            }
        }
    }

    return SAVE_OK;
}

SAVERESULT WriteTextureFile(CPelmorDoc& doc, CSafeSaveFile& file) {
    const SAVESTATUS nPut = PutTextureFile(
        doc, [&file](const void* pBytes, DWORD nBytes) { return file.Write(pBytes, nBytes); });
    if (nPut != SAVE_OK) return FailWrite(file, nPut);
    // Only a whole file replaces what stood at the path.
    if (!file.Commit()) return FailWrite(file, SAVE_NOT_CREATED);
    SAVERESULT result;
    result.strPath = file.GetPath();
    return result;
}

READRESULT ReadTextureFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize) {
    if (!ReadFile(hFile, &doc.m_header, VQT_HEADER_BYTES, nullptr)) {
        return FailRead(READ_VQT_HEADER);
    }
    // What is read, and whether the file is refused, is the description's:
    // it is judged before anything is allocated.
    const VQTLAYOUT layout = DescribeTextureFile(doc.m_header, dwFileSize);
    if (layout.nStatus == READ_VQT_HEADER) return FailRead(READ_VQT_HEADER);
    WORD fileCodebook[256][4];
    if (!ReadFile(hFile, fileCodebook, VQT_CODEBOOK_BYTES, nullptr)) {
        return FailRead(READ_VQT_CODEBOOK);
    }
    ExchangeTexelPairs(fileCodebook, doc.m_codebook);
    if (layout.nStatus != READ_OK) {
        READRESULT result = FailRead(layout.nStatus);
        if (layout.nStatus == READ_VQT_TOO_LARGE) {
            result.nWidth = layout.header.width;
            result.nHeight = layout.header.height;
            result.nValue = VQT_MAX_SIDE;
        }
        return result;
    }

    const std::uint64_t nRowBytes = doc.m_header.width / 2;
    const std::uint64_t nRows = doc.m_header.height / 2;
    const std::uint64_t nMapBytes = nRowBytes * nRows;
    doc.m_pIndexMap = new (std::nothrow) BYTE[nMapBytes];
    if (!doc.m_pIndexMap || !ReadFile(hFile, doc.m_pIndexMap, DWORD(nMapBytes), nullptr)) {
        delete[] doc.m_pIndexMap;
        doc.m_pIndexMap = nullptr;
        return FailRead(READ_VQT_INDEX_MAP);
    }
    ReverseRows(doc.m_pIndexMap, nRowBytes, nRows);

    ReadMipChain(doc, hFile, layout);

    if (!doc.DecodeTexture()) return FailRead(READ_VQT_NO_PICTURE);
    return READRESULT();
}
