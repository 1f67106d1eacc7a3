/*
 * Cuts images into 2 x 2 blocks and keeps them as the compressor's stack of levels. An added level
 * is checked for size, given room in the shared arena or an array of its own, and filled by one
 * pixel loop that takes the format's decoding as a parameter. A block's link first carries its
 * count of opaque pixels, which the design reads and replaces with a codeword index; the index
 * maps are then copied from that same field. The arena has to be reserved before the first level
 * is added, and clearing the levels gives it back.
 */
#include <cstring>
#include <memory>

#include "platform/core/largealloc.h"
#include "vq/vq.h"

namespace {

// Shared by the three cuts: only the decoding of one pixel differs.
// Decode(p, r, g, b) gives the components and returns the pixel's opacity.
template <typename Pixel, typename Decode>
void CutPixels(CBlockSet& set, UINT nWidth, UINT nHeight, const Pixel* pPixels, VQBLOCK* pInto,
               Decode decode) {
    // Must come first: releasing an owned array needs the old block count and ownership flag,
    // which the next lines overwrite.
    set.ReleaseBlocks();
    set.m_nWidth = nWidth;
    set.m_nHeight = nHeight;
    set.m_nBlocks = nWidth * nHeight / 4;
    set.m_bOwned = pInto == nullptr;
    set.m_pBlocks =
        pInto ? pInto
              : static_cast<VQBLOCK*>(AllocateLarge(size_t(set.m_nBlocks) * sizeof(VQBLOCK)));

    // A block at a time, from its two rows: each component byte is written
    // once and the opacity count is formed in a register.
    const UINT nBlocksPerRow = nWidth / 2;
    for (UINT by = 0; by < nHeight / 2; ++by) {
        // With nWidth 8, by 1 and bx 2, pLow starts at pixel 16 and the block takes pixels 20, 21,
        // 28 and 29; it is stored as block 1 * 4 + 2 = 6.
        const Pixel* pLow = pPixels + static_cast<size_t>(2 * by) * nWidth;
        const Pixel* pHigh = pLow + nWidth;
        VQBLOCK* pBlock = set.m_pBlocks + static_cast<size_t>(by) * nBlocksPerRow;
        for (UINT bx = 0; bx < nBlocksPerRow; ++bx, ++pBlock) {
            const Pixel pixels[4] = {pLow[2 * bx], pLow[2 * bx + 1], pHigh[2 * bx],
                                     pHigh[2 * bx + 1]};
            VQBLOCK block;
            DWORD nOpaque = 0;
            for (UINT slot = 0; slot < 4; ++slot) {
                nOpaque += decode(pixels[slot], block.r[slot], block.g[slot], block.b[slot]);
            }
            // From 0 to 4. The design compares this count with its threshold to set blocks with
            // transparency apart.
            block.link = nOpaque;
            *pBlock = block;
        }
    }
}

}  // namespace

// Fields move to the top of their bytes with the low bits left zero, so full red 31 becomes 248
// and full green 63 becomes 252. The format has no opacity bit: each pixel counts as opaque and
// each block gets link 4.
CBlockSet* CBlockSet::Cut565(UINT nWidth, UINT nHeight, const WORD* pPixels, VQBLOCK* pInto) {
    CutPixels(*this, nWidth, nHeight, pPixels, pInto,
              [](WORD p, BYTE& r, BYTE& g, BYTE& b) -> DWORD {
                  r = static_cast<BYTE>((p >> 11) << 3);
                  g = static_cast<BYTE>(((p >> 5) & 0x3F) << 2);
                  b = static_cast<BYTE>((p & 0x1F) << 3);
                  return 1;
              });
    return this;
}

CBlockSet* CBlockSet::Cut1555(UINT nWidth, UINT nHeight, const WORD* pPixels, VQBLOCK* pInto) {
    CutPixels(*this, nWidth, nHeight, pPixels, pInto,
              [](WORD p, BYTE& r, BYTE& g, BYTE& b) -> DWORD {
                  // The mask removes the opacity bit, which would otherwise remain above the red
                  // field.
                  r = static_cast<BYTE>(((p >> 10) & 0x1F) << 3);
                  g = static_cast<BYTE>(((p >> 5) & 0x1F) << 3);
                  b = static_cast<BYTE>((p & 0x1F) << 3);
                  return (p & 0x8000) ? 1 : 0;
              });
    return this;
}

CBlockSet* CBlockSet::Cut888(UINT nWidth, UINT nHeight, const DWORD* pPixels, VQBLOCK* pInto) {
    CutPixels(*this, nWidth, nHeight, pPixels, pInto,
              [](DWORD p, BYTE& r, BYTE& g, BYTE& b) -> DWORD {
                  r = static_cast<BYTE>(p >> 16);
                  g = static_cast<BYTE>(p >> 8);
                  b = static_cast<BYTE>(p);
                  // True as soon as the top byte is not zero: 0x01000000 already counts as opaque.
                  return p > 0xFFFFFF ? 1 : 0;
              });
    return this;
}

// Blocks placed in the compressor's arena are merely forgotten here, since the arena is released
// as a whole in ClearLevels.
void CBlockSet::ReleaseBlocks() {
    if (m_bOwned) ReleaseLarge(m_pBlocks, size_t(m_nBlocks) * sizeof(VQBLOCK));
    m_pBlocks = nullptr;
    m_bOwned = true;
}

// The buffer needs m_nBlocks bytes. Before a design these are opacity counts, not indices.
void CBlockSet::CopyIndices(BYTE* pBuffer) const {
    for (UINT i = 0; i < m_nBlocks; ++i) pBuffer[i] = static_cast<BYTE>(m_pBlocks[i].link);
}

CVQCompressor::CVQCompressor() : m_nLevelCount(0) {
    for (UINT k = 0; k < VQ_MAX_LEVELS; ++k) m_levels[k] = nullptr;
    for (VQCLUSTER& cluster : m_clusters) cluster.count = 0;
}

template <typename Cut>
int CVQCompressor::AddLevel(UINT nWidth, UINT nHeight, Cut cut) {
    // Even sides give whole blocks, and the upper limit keeps the largest product, 0x8000 * 0x8000
    // = 2^30 pixels, within 32 bits.
    if (m_nLevelCount >= VQ_MAX_LEVELS || nWidth < 2 || nHeight < 2 || nWidth % 2 || nHeight % 2 ||
        nWidth > 0x8000 || nHeight > 0x8000) {
        return -1;
    }
    // The set is released again if cutting runs out of memory, leaving the stack as it was.
    auto pSet = std::make_unique<CBlockSet>();
    const UINT nBlocks = nWidth / 2 * (nHeight / 2);
    VQBLOCK* pInto = nullptr;
    // Comparing with the room left avoids a sum that could wrap. With 100 blocks reserved and 80
    // used, a level of 20 still fits; one of 21 gets its own array.
    if (m_pArena && nBlocks <= m_nArenaBlocks - m_nArenaUsed) pInto = m_pArena + m_nArenaUsed;
    cut(*pSet, pInto);
    // Counted after the cut, so a cut that throws takes no arena space.
    if (pInto) m_nArenaUsed += nBlocks;
    m_levels[m_nLevelCount] = pSet.release();
    return static_cast<int>(m_nLevelCount++);
}

// Optional: if the memory cannot be had, the capacity stays 0 and levels allocate for themselves.
// A reservation that the levels fill in order also lets an unweighted design borrow the arena as
// its second working copy.
void CVQCompressor::ReserveBlocks(UINT nBlocks) {
    if (m_nLevelCount > 0 || m_pArena || nBlocks == 0) return;
    m_pArena = static_cast<VQBLOCK*>(TryAllocateLarge(size_t(nBlocks) * sizeof(VQBLOCK)));
    m_nArenaBlocks = m_pArena ? nBlocks : 0;
    m_nArenaUsed = 0;
}

int CVQCompressor::AddLevel565(UINT nWidth, UINT nHeight, const WORD* pPixels) {
    return AddLevel(nWidth, nHeight, [&](CBlockSet& s, VQBLOCK* pInto) {
        s.Cut565(nWidth, nHeight, pPixels, pInto);
    });
}

int CVQCompressor::AddLevel1555(UINT nWidth, UINT nHeight, const WORD* pPixels) {
    return AddLevel(nWidth, nHeight, [&](CBlockSet& s, VQBLOCK* pInto) {
        s.Cut1555(nWidth, nHeight, pPixels, pInto);
    });
}

int CVQCompressor::AddLevel888(UINT nWidth, UINT nHeight, const DWORD* pPixels) {
    return AddLevel(nWidth, nHeight, [&](CBlockSet& s, VQBLOCK* pInto) {
        s.Cut888(nWidth, nHeight, pPixels, pInto);
    });
}

// The sets go before the arena because some may point into it. Afterwards ReserveBlocks can be
// used again.
void CVQCompressor::ClearLevels() {
    while (m_nLevelCount > 0) {
        --m_nLevelCount;
        delete m_levels[m_nLevelCount];  // the set's destructor releases its block array
        m_levels[m_nLevelCount] = nullptr;
    }
    ReleaseLarge(m_pArena, size_t(m_nArenaBlocks) * sizeof(VQBLOCK));
    m_pArena = nullptr;
    m_nArenaBlocks = m_nArenaUsed = 0;
}

// A level that does not exist leaves the buffer untouched.
void CVQCompressor::GetIndexMap(UINT nLevel, BYTE* pBuffer) const {
    if (nLevel < m_nLevelCount) m_levels[nLevel]->CopyIndices(pBuffer);
}
