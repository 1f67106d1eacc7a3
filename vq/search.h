#pragma once
// The refinement's nearest-codeword searches. The 256 codewords are kept in
// the layouts the searches read (CODEBOOK); a search gathers some of them
// (SEARCHBOOK) and finds, for each listed block, the keys of its nearest and
// second-nearest among them. A key is (squared distance << 8) | codeword, so
// the least key is the nearest codeword, the lowest index among equals:
// every width of the one kernel (search-inl.h, picked once by PickSearch)
// gives the same keys. Codeword 0 never wins for a block (it is kept for
// blocks that are not opaque, which are never searched).

#include <cstdint>

#include "vq/pixelformat.h"
#include "vq/rows.h"
#include "vq/simd.h"
#include "vq/vq.h"

// The refinement's own names, shared by its files only.
namespace vqrefine {

using vqrows::AddRow;
using vqrows::FoldRowTimes;
using vqrows::RowDistance2;
using vqrows::RowDistance2Pair;
using vqrows::RowMinMax;
using vqrows::SubtractRow;

constexpr UINT COMPONENTS = 12;
constexpr int MAX_SUM = 12 * 255;
// A search key is (squared distance << 8) | codeword, so the smallest key is
// the nearest codeword and, among equal distances, the lowest index: the
// same tie-break on every SIMD path. Squared distances stay below 2^20.
constexpr DWORD KEY_NONE = 0x7FFFFFFF;
constexpr DWORD KEY_BARRED = 0x70000000;  // or-ed into codeword 0: opaque blocks never take it
// Search keys carry squared distances below 2^20; a larger one names no codeword.
constexpr DWORD NO_DISTANCE = 1u << 20;

// Largest value of the RGB565 field that holds component j (red and blue 5
// bits, green 6 bits).
inline UINT FieldMax(UINT j) {
    return (j >= 4 && j < 8) ? 63 : 31;
}

// The 256 codewords, in the layouts the searches read.
struct CODEBOOK {
    // Widened components two by two: pair p of codeword k holds components
    // 2p (low half) and 2p + 1 (high half), so one madd gives two squares.
    alignas(32) std::int32_t pairs[6][VQ_CODEWORDS];
    // Widened components, 12 bytes and 4 zero bytes a codeword.
    alignas(16) BYTE rows[VQ_CODEWORDS][16];
    BYTE fields[VQ_CODEWORDS][COMPONENTS];

    void Set(UINT k, const BYTE* pFields) {
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[k][j] = pFields[j];
            rows[k][j] = WidenField(pFields[j], FieldMax(j));
        }
        for (UINT j = COMPONENTS; j < 16; ++j) rows[k][j] = 0;
        for (UINT p = 0; p < 6; ++p) {
            pairs[p][k] = static_cast<std::int32_t>(rows[k][2 * p] | (rows[k][2 * p + 1] << 16));
        }
    }
};

// Codewords gathered for a search: the widened pairs of each and its key
// (the codeword index, or a key that never wins), in slots of sixteen.
struct SEARCHBOOK {
    alignas(64) std::int32_t pairs[6][VQ_CODEWORDS];
    alignas(64) DWORD keys[VQ_CODEWORDS];
    UINT nSlots = 0;

    void Fill(const CODEBOOK& cb, const UINT* pCodewords, UINT n) {
        nSlots = (n + 15) & ~15u;
        for (UINT s = 0; s < nSlots; ++s) {
            const UINT k = s < n ? pCodewords[s] : 0;
            for (UINT p = 0; p < 6; ++p) pairs[p][s] = cb.pairs[p][k];
            keys[s] = s >= n ? KEY_NONE : k == 0 ? (KEY_BARRED | k) : k;
        }
    }
};

// The slots of a book a block searches: [nFirst, nEnd).
struct VQRANGE {
    WORD nFirst;
    WORD nEnd;
};

// Nearest and second-nearest keys of the listed blocks among the codewords
// of a book; with pRange only the slots each block's range gives.
using PFNSEARCH = void (*)(const SEARCHBOOK& book, const BYTE* pRefs, const UINT* pList,
                           const VQRANGE* pRange, UINT n, DWORD* pBest, DWORD* pSecond);

// The widest search this CPU runs, no wider than nSimd (a VQSIMD).
PFNSEARCH PickSearch(UINT nSimd);

}  // namespace vqrefine
