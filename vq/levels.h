#pragma once
// How the levels of a mip chain share their one codebook: what the blocks
// of each level weigh in the design and the refinement, and which of the
// smallest levels are kept exact, every distinct block of theirs a codeword
// of its own whose texels are the RGB565 values nearest the source's. The
// converter's --level-weight and --exact-levels and the application's items
// fill one VQLEVELOPTIONS; DesignForQuality (vq/refine.h) honours it at
// every quality, and with the default record does what it always did.
//
// Opaque blocks have 255 codewords: codeword 0 belongs to the blocks that
// are not fully opaque in every texture, with transparency or not, since a
// texture file does not say which it is, and a player that draws codeword 0
// transparent must find there exactly the blocks the source had so.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pixelformat.h"
#include "vq/vq.h"

enum : int {
    VQ_WEIGHT_PIXELS = 0,  // every block weighs the same, so level 0 counts most
    VQ_WEIGHT_EQUAL = -1,  // every level weighs as much in all as level 0
};
// Codewords an opaque block may take: all but codeword 0.
constexpr UINT VQ_OPAQUE_CODEWORDS = VQ_CODEWORDS - 1;

struct VQLEVELOPTIONS {
    // VQ_WEIGHT_PIXELS, VQ_WEIGHT_EQUAL, or N > 0: the N smallest levels
    // weigh as with VQ_WEIGHT_EQUAL, the others as with VQ_WEIGHT_PIXELS.
    int nWeight = VQ_WEIGHT_PIXELS;
    // The N smallest levels exact (0: none; more than there are: all).
    UINT nExactLevels = 0;
    bool IsDefault() const { return nWeight == VQ_WEIGHT_PIXELS && nExactLevels == 0; }
};

// "pixels", "equal" or the count, as --level-weight and the profile spell it.
std::string LevelWeightKeyword(int nWeight);
// The weight a keyword names ("pixels", "equal", or a count of levels from
// 1 to VQ_MAX_LEVELS); false, *pnWeight as it was, for anything else.
bool LevelWeightOfKeyword(std::string_view strKeyword, int* pnWeight);

// Whether level nLevel of nLevels is one nWeight boosts, and so one that
// max must not leave below best.
bool IsWeighedLevel(int nWeight, UINT nLevel, UINT nLevels);

// How many times a block of each of nLevels levels (pnBlocks blocks each,
// level 0 first) counts: 1, or for a level nWeight boosts, as many blocks
// of level 0 as one of its own stands for. The weights are halved, if need
// be, until every level's blocks times its weight stay below
// VQ_MAX_WEIGHED_BLOCKS, so sums of weighed components fit in 32 bits.
constexpr std::uint64_t VQ_MAX_WEIGHED_BLOCKS = 0xFFFFFFFFu / 255;
void LevelWeights(int nWeight, const UINT* pnBlocks, UINT nLevels, DWORD* pWeights);

// The colour a component j (red 0..3, green 4..7, blue 8..11) as cut
// (vq.h) stands for in the source picture of nFormat, 8 bits.
inline BYTE SourceComponent(BYTE nComponent, UINT j, int nFormat) {
    switch (nFormat) {
        case PF_RGB565:
            return j >= 4 && j < 8 ? WidenField(nComponent >> 2, 63)
                                   : WidenField(nComponent >> 3, 31);
        case PF_RGB1555:
            return WidenField(nComponent >> 3, 31);
        default:
            return nComponent;
    }
}

// Distinct blocks as their twelve RGB565 fields (red 0..3, green 4..7, blue
// 8..11), numbered 1, 2, ... in the order they are first added, up to
// VQ_OPAQUE_CODEWORDS of them.
class CExactCodewords {
public:
    // The block's codeword; 0 once more distinct blocks came than fit
    // (and from then on for every block).
    UINT Add(const BYTE* pFields);
    bool IsFull() const { return m_bOverflow; }
    UINT GetCount() const { return static_cast<UINT>(m_fields.size()); }
    // Fields of codeword k, 1 <= k <= GetCount().
    const BYTE* Fields(UINT k) const { return m_fields[k - 1].data(); }

private:
    static constexpr UINT SLOTS = 1024;  // four times the codewords: short probes
    std::uint64_t m_keys[SLOTS] = {};
    BYTE m_codewords[SLOTS] = {};  // 0: an empty slot
    std::vector<std::vector<BYTE>> m_fields;
    bool m_bOverflow = false;
};

// A block's fields when exact: each component's nearest RGB565 value.
void ExactFields(const VQBLOCK& block, int nFormat, BYTE* pFields);

// The codewords the opaque blocks of the N smallest levels need to be
// exact, for N = 1, 2, ... up to nSmallest (or the compressor's level
// count), as long as they fit: a last count above VQ_OPAQUE_CODEWORDS says
// that N and every larger one do not. Before the design, on the levels as
// pushed.
std::vector<UINT> ExactCodewordCounts(const CVQCompressor& vq, int nFormat, UINT nSmallest);

// The design at the default quality with level options: the codebook is
// designed over the blocks of the levels that are not exact, each weighing
// as options say (a block of weight w as w blocks); then each distinct
// block of the exact levels takes a codeword of its own (one the design
// left empty, else the one whose loss costs least), and the blocks of any
// codeword so taken go to their nearest remaining one. When the exact
// levels would not fit (ExactCodewordCounts) they are designed like the
// others. The default record gives DesignCodebook itself.
void DesignWithLevels(CVQCompressor& vq, const VQLEVELOPTIONS& options, int nFormat);
