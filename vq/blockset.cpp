#include <cstring>
#include <memory>

#include "vq/vq.h"

namespace {

// Shared by the three cuts: only the decoding of one pixel differs.
// Decode(p, r, g, b) gives the components and returns the pixel's opacity.
template <typename Pixel, typename Decode>
void CutPixels(CBlockSet& set, UINT nWidth, UINT nHeight, const Pixel* pPixels, Decode decode) {
    set.ReleaseBlocks();
    set.m_nWidth = nWidth;
    set.m_nHeight = nHeight;
    set.m_nBlocks = nWidth * nHeight / 4;
    set.m_pBlocks = new VQBLOCK[set.m_nBlocks];
    for (UINT i = 0; i < set.m_nBlocks; ++i) set.m_pBlocks[i].link = 0;

    const UINT nBlocksPerRow = nWidth / 2;
    for (UINT y = 0; y < nHeight; ++y) {
        VQBLOCK* pRow = set.m_pBlocks + (y / 2) * nBlocksPerRow;
        const UINT nSlotRow = 2 * (y % 2);
        const Pixel* pSrc = pPixels + static_cast<size_t>(y) * nWidth;
        for (UINT x = 0; x < nWidth; ++x) {
            VQBLOCK& block = pRow[x / 2];
            const UINT slot = nSlotRow + (x % 2);
            block.link += decode(pSrc[x], block.r[slot], block.g[slot], block.b[slot]);
        }
    }
}

}  // namespace

CBlockSet* CBlockSet::Cut565(UINT nWidth, UINT nHeight, const WORD* pPixels) {
    CutPixels(*this, nWidth, nHeight, pPixels, [](WORD p, BYTE& r, BYTE& g, BYTE& b) -> DWORD {
        r = static_cast<BYTE>((p >> 11) << 3);
        g = static_cast<BYTE>(((p >> 5) & 0x3F) << 2);
        b = static_cast<BYTE>((p & 0x1F) << 3);
        return 1;
    });
    return this;
}

CBlockSet* CBlockSet::Cut1555(UINT nWidth, UINT nHeight, const WORD* pPixels) {
    CutPixels(*this, nWidth, nHeight, pPixels, [](WORD p, BYTE& r, BYTE& g, BYTE& b) -> DWORD {
        r = static_cast<BYTE>(((p >> 10) & 0x1F) << 3);
        g = static_cast<BYTE>(((p >> 5) & 0x1F) << 3);
        b = static_cast<BYTE>((p & 0x1F) << 3);
        return (p & 0x8000) ? 1 : 0;
    });
    return this;
}

CBlockSet* CBlockSet::Cut888(UINT nWidth, UINT nHeight, const DWORD* pPixels) {
    CutPixels(*this, nWidth, nHeight, pPixels, [](DWORD p, BYTE& r, BYTE& g, BYTE& b) -> DWORD {
        r = static_cast<BYTE>(p >> 16);
        g = static_cast<BYTE>(p >> 8);
        b = static_cast<BYTE>(p);
        return p > 0xFFFFFF ? 1 : 0;
    });
    return this;
}

void CBlockSet::ReleaseBlocks() {
    delete[] m_pBlocks;
    m_pBlocks = nullptr;
}

void CBlockSet::CopyIndices(BYTE* pBuffer) const {
    for (UINT i = 0; i < m_nBlocks; ++i) pBuffer[i] = static_cast<BYTE>(m_pBlocks[i].link);
}

CVQCompressor::CVQCompressor() : m_nLevelCount(0) {
    for (UINT k = 0; k < VQ_MAX_LEVELS; ++k) m_levels[k] = nullptr;
    for (VQCLUSTER& cluster : m_clusters) {
        cluster.count = 0;
        cluster.head = VQ_NULL;
    }
}

template <typename Cut>
int CVQCompressor::AddLevel(UINT nWidth, UINT nHeight, Cut cut) {
    if (m_nLevelCount >= VQ_MAX_LEVELS || nWidth < 2 || nHeight < 2 || nWidth % 2 || nHeight % 2 ||
        nWidth > 0x8000 || nHeight > 0x8000) {
        return -1;
    }
    // The set is released again if cutting runs out of memory, leaving the stack as it was.
    auto pSet = std::make_unique<CBlockSet>();
    cut(*pSet);
    m_levels[m_nLevelCount] = pSet.release();
    return static_cast<int>(m_nLevelCount++);
}

int CVQCompressor::AddLevel565(UINT nWidth, UINT nHeight, const WORD* pPixels) {
    return AddLevel(nWidth, nHeight, [&](CBlockSet& s) { s.Cut565(nWidth, nHeight, pPixels); });
}

int CVQCompressor::AddLevel1555(UINT nWidth, UINT nHeight, const WORD* pPixels) {
    return AddLevel(nWidth, nHeight, [&](CBlockSet& s) { s.Cut1555(nWidth, nHeight, pPixels); });
}

int CVQCompressor::AddLevel888(UINT nWidth, UINT nHeight, const DWORD* pPixels) {
    return AddLevel(nWidth, nHeight, [&](CBlockSet& s) { s.Cut888(nWidth, nHeight, pPixels); });
}

void CVQCompressor::ClearLevels() {
    while (m_nLevelCount > 0) {
        --m_nLevelCount;
        delete m_levels[m_nLevelCount];  // the set's destructor releases its block array
        m_levels[m_nLevelCount] = nullptr;
    }
}

void CVQCompressor::GetIndexMap(UINT nLevel, BYTE* pBuffer) const {
    if (nLevel < m_nLevelCount) m_levels[nLevel]->CopyIndices(pBuffer);
}
