#pragma once
// The Lloyd core of the refinement, which "best" is, and the state that
// "max" goes on from. CLloyd holds the codebook (rounded to RGB565, widened
// as the texture decodes), every block's codeword, its squared error and a
// lower bound of its distance to every other codeword. Start takes the
// design's result; Run makes Lloyd passes (every opaque block to its nearest
// codeword, every codeword to its members' rounded mean, empty ones
// re-seeded) until one gains less than 0.1 %. MoveCodewords (moves.cpp) and
// NudgeCodewords (lattice.cpp) are max's two stages. Every figure is an
// integer, and the work is cut into slices whose results are added in slice
// order, so the result is the same on any thread count and SIMD width.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "vq/judge.h"
#include "vq/refine.h"
#include "vq/search.h"
#include "vq/threads.h"

namespace vqrefine {

// Farther than any two colours of 12 components can be.
constexpr double FAR_AWAY = 1e9;

// Blocks a slice of a pass takes at least.
constexpr UINT SLICE_BLOCKS = 4096;
constexpr UINT MAX_SLICES = VQ_MAX_SLICES;

// The field value whose widening is nearest the mean nSum / nCount: it
// minimises the squared error of the members in that component.
BYTE RoundedField(std::uint64_t nSum, std::uint64_t nCount, UINT nMax);

// Judged blocks a lattice sweep holds at once: 32 MiB.
constexpr UINT MAX_RECORDS = 1u << 21;

// What a chain's level options ask of a run beyond the plain one, which
// has none of it (refine.cpp fills it from VQLEVELOPTIONS).
struct LEVELPLAN {
    std::vector<UINT> starts;  // each level's first block, then the end of the last
    // Each block's weight, by its level's (levelWeights); empty: all 1.
    VQLARGEVECTOR<DWORD> weights;
    std::vector<DWORD> levelWeights;
    // Codewords that keep their value (an exact level's): no pass moves
    // them, though any block may take them.
    bool fixed[VQ_CODEWORDS] = {};
    // Each level's error (unweighed) that max's stages may not leave it
    // above; empty: no such bound.
    std::vector<std::uint64_t> limits;
};

// State of one refinement run.
class CLloyd {
public:
    // opaque flags the blocks that are searched: the opaque ones, but for
    // those an exact level keeps on their codewords. pPlan (optional) must
    // outlive the run.
    CLloyd(const VQLARGEVECTOR<BYTE>& ref, const VQLARGEVECTOR<BYTE>& opaque, UINT nSimd,
           BOOL bBounds, CVQThreads& threads, const LEVELPLAN* pPlan = nullptr)
        : m_threads(threads),
          m_ref(ref),
          m_opaque(opaque),
          m_nBlocks(static_cast<UINT>(opaque.size())),
          m_pfnSearch(PickSearch(nSimd)),
          m_pfnJudge(PickJudge(nSimd)),
          m_bBounds(bBounds),
          m_pPlan(pPlan),
          m_pWeights(pPlan && !pPlan->weights.empty() ? pPlan->weights.data() : nullptr) {
        if (pPlan) std::copy(std::begin(pPlan->fixed), std::end(pPlan->fixed), m_fixed);
        m_moved.reserve(VQ_CODEWORDS);
        // Lists of blocks and their search results: room for all at once,
        // touched only as used, never moved by growing.
        m_full.reserve(m_nBlocks);
        m_best.reserve(m_nBlocks);
        m_second.reserve(m_nBlocks);
        m_range.reserve(m_nBlocks);
        m_sums.resize(m_nBlocks);
        ParallelFor(m_threads, m_nBlocks, SLICE_BLOCKS, [&](UINT, UINT begin, UINT end) {
            for (UINT i = begin; i < end; ++i) {
                int sum = 0;
                for (UINT j = 0; j < COMPONENTS; ++j) sum += m_ref[16 * static_cast<size_t>(i) + j];
                m_sums[i] = static_cast<WORD>(sum);
            }
        });
    }

    // Starts from the design's result as the texture would hold it: its
    // centroids packed by truncation, and each block's codeword (links, one
    // per block, taken over). Returns the squared error of that start.
    std::uint64_t Start(const BYTE (*pCentroids)[COMPONENTS], VQLARGEVECTOR<BYTE>&& links);
    // Lloyd passes until one gains less than 0.1 %, then the means of the
    // final assignment. Returns the squared error of the result.
    std::uint64_t Run(VQREFINESTATS& stats);
    // Rounds of codeword moves after Run; keeps the best result.
    void MoveCodewords(std::uint64_t& error, VQREFINESTATS& stats);
    // Sweeps of lattice steps of single codewords after MoveCodewords; keeps
    // the best result.
    void NudgeCodewords(std::uint64_t& error, VQREFINESTATS& stats);
    void SetMaxRecords(UINT nRecords) { m_nMaxRecords = nRecords; }

    // Each level's squared error as the blocks stand (unweighed), by the
    // plan's levels.
    std::vector<std::uint64_t> LevelErrors() const;
    // Whether the result as it stands keeps every level within the plan's limits.
    bool WithinLimits() const;

    // The result, block by block and codeword by codeword.
    UINT CodewordOf(UINT i) const { return m_assign[i]; }
    DWORD ErrorOf(UINT i) const { return m_dist2[i]; }
    const BYTE* Codeword(UINT k) const { return m_pCb->rows[k]; }
    DWORD MembersOf(UINT k) const { return m_counts[k]; }

private:
    // A result to come back to: the codebook and every block's codeword.
    struct KEPT {
        BYTE fields[VQ_CODEWORDS][COMPONENTS];
        VQLARGEVECTOR<BYTE> assign;
    };
    void Keep(KEPT& kept) const;
    // A block's error as the run counts it, by its weight.
    std::uint64_t Weighed(UINT i, DWORD nDistance2) const {
        return m_pWeights ? std::uint64_t{nDistance2} * m_pWeights[i] : nDistance2;
    }
    template <bool WEIGHED>
    std::uint64_t Weighed(UINT i, DWORD nDistance2) const {
        if constexpr (WEIGHED) return std::uint64_t{nDistance2} * m_pWeights[i];
        return nDistance2;
    }
    // fn(std::true_type()) when the blocks are weighed, else
    // fn(std::false_type()): a hot loop is made once for each, and the
    // plain one pays nothing for the weights.
    template <typename Fn>
    void ByWeighing(Fn fn) const {
        if (m_pWeights) {
            fn(std::true_type());
        } else {
            fn(std::false_type());
        }
    }

    // Brings a kept result back, with its counts and each block's error;
    // returns its squared error.
    std::uint64_t Restore(const KEPT& kept);
    // Every opaque block's nearest and second-nearest codeword, in m_best
    // and m_second by its place in m_full.
    void SearchOpaque();
    // Every codeword's member count and component sums from scratch.
    void Recount();
    // Block i to codeword k, its components moved between the codewords'
    // sums in a slice's table of changes.
    struct SUMS;
    void ChangeCodeword(SUMS& changes, UINT i, UINT k);
    // Adds the slices' changes to the codewords' sums, and clears them.
    void FoldChanges();
    void Update(BYTE* pMoved);
    UINT Reseed(BYTE* pMoved);
    std::uint64_t Assign(const BYTE* pMoved);
    // Squared error of every block against its codeword as they stand; each
    // block's own is left in m_dist2.
    std::uint64_t Measure();
    // Lloyd passes after the codewords flagged in pMoved were set by hand,
    // until a pass gains less than 1 / nStop of the error; then the means.
    // Returns the squared error of the result.
    std::uint64_t Converge(BYTE* pMoved, UINT nStop, UINT& nPasses, UINT& nReseeds);
    // Sum over the slices of fn(begin, end), each slice's part an integer.
    template <typename Fn>
    std::uint64_t Total(UINT n, Fn fn) {
        std::uint64_t parts[MAX_SLICES] = {};
        ParallelFor(m_threads, n, SLICE_BLOCKS,
                    [&](UINT s, UINT begin, UINT end) { parts[s] = fn(begin, end); });
        std::uint64_t total = 0;
        for (std::uint64_t part : parts) total += part;
        return total;
    }
    // Each cell's largest squared distance from the slices' tables (which
    // it clears); a cell flagged in pKeep also keeps its own.
    void FoldCellMax(const bool* pKeep);
    // The squared distances between the codewords, for the rows as they stand.
    void UpdateGaps();
    void FullSearch(const VQLARGEVECTOR<UINT>& list);
    // Blocks list[begin, end) to the codewords m_best gives them, with
    // slice s's tables of changes.
    void Settle(UINT s, const VQLARGEVECTOR<UINT>& list, UINT begin, UINT end);
    void BuildSorted(SEARCHBOOK& book, std::vector<WORD>& first, const UINT* pCodewords,
                     UINT n) const;
    static VQRANGE Window(const SEARCHBOOK& book, const std::vector<WORD>& first, int sum,
                          double distance);

    CVQThreads& m_threads;
    const VQLARGEVECTOR<BYTE>& m_ref;
    const VQLARGEVECTOR<BYTE>& m_opaque;
    UINT m_nBlocks;
    PFNSEARCH m_pfnSearch;
    PFNJUDGE m_pfnJudge;
    BOOL m_bBounds;
    const LEVELPLAN* m_pPlan;
    const DWORD* m_pWeights;  // the plan's, or null: every block 1
    bool m_fixed[VQ_CODEWORDS] = {};
    std::unique_ptr<SEARCHBOOK> m_pBook = std::make_unique<SEARCHBOOK>();
    std::unique_ptr<SEARCHBOOK> m_pMovedBook = std::make_unique<SEARCHBOOK>();
    VQLARGEVECTOR<DWORD> m_best, m_second;
    std::vector<UINT> m_moved;
    VQLARGEVECTOR<UINT> m_full;
    // Per slice of a pass (in its blocks' places): the blocks whose own
    // codeword the bounds could not settle, the moved codewords each must
    // check, and what the check found.
    VQLARGEVECTOR<UINT> m_check;
    VQLARGEVECTOR<VQRANGE> m_checkRange;
    VQLARGEVECTOR<DWORD> m_checkBest, m_checkSecond;
    VQLARGEVECTOR<UINT> m_opaqueList;  // the opaque blocks, found once
    VQLARGEVECTOR<VQRANGE> m_range;
    std::vector<WORD> m_first, m_movedFirst;
    VQLARGEVECTOR<WORD> m_sums;  // sum of each block's components
    // Per slice of a pass: the blocks left for a full search, and the error of the others.
    UINT m_sliceStart[MAX_SLICES] = {}, m_sliceFull[MAX_SLICES] = {};
    std::uint64_t m_sliceError[MAX_SLICES] = {};

    // Sums of 16 lanes (12 components, 4 unused) and members per codeword,
    // or a pass's changes to them. Integers, which wrap and come back alike
    // whatever the order of the changes, so the slicing cannot change them;
    // 32 bits hold them, since no component passes 255 and the refiner
    // (refine.cpp) gives CLloyd at most 0xFFFFFFFF / 255 blocks.
    struct alignas(16) SUMS {
        DWORD lanes[VQ_CODEWORDS][16];
        DWORD counts[VQ_CODEWORDS];
    };
    // Every codeword's, kept as its members come and go, so that a Lloyd
    // pass costs what changed rather than a visit to every block.
    std::unique_ptr<SUMS> m_pCells = std::make_unique<SUMS>();
    // Per slice of a pass: the changes to those, cleared once added (kept,
    // since a pass runs every few milliseconds and fresh memory costs page
    // faults).
    std::unique_ptr<SUMS[]> m_pSums = std::make_unique<SUMS[]>(MAX_SLICES);
    // Per slice of a re-seed: the leading candidates, a heap with the least on top.
    std::uint64_t m_leaders[MAX_SLICES][VQ_CODEWORDS];
    UINT m_nLeaders[MAX_SLICES];

    // Per nudge sweep: the judged blocks of a batch of codewords, 16 bytes each.
    VQLARGEVECTOR<BYTE> m_judged;
    UINT m_nMaxRecords = MAX_RECORDS;

    std::unique_ptr<CODEBOOK> m_pCb = std::make_unique<CODEBOOK>();
    // Squared distances between codewords 1 to 255, and the rows they are
    // for: a pass finds them again only for the codewords that changed (the
    // codewords' own loop is too short for the helper threads).
    std::unique_ptr<DWORD[][VQ_CODEWORDS]> m_pGaps =
        std::make_unique<DWORD[][VQ_CODEWORDS]>(VQ_CODEWORDS);
    alignas(16) BYTE m_gapRows[VQ_CODEWORDS][16] = {};
    bool m_bGaps = false;
    VQLARGEVECTOR<BYTE> m_assign;
    VQLARGEVECTOR<DWORD> m_dist2;
    VQLARGEVECTOR<double> m_lower;  // lower bound of the distance to every other codeword
    VQLARGEVECTOR<BYTE> m_hint;     // the second-nearest codeword of the last full search, or 0
    // 1 when every other codeword exactly the lower bound away comes after
    // the block's own in the tie-break (a block on the border of its cell
    // then needs no search while nothing near moves); read only where the
    // bound equals the block's own distance.
    VQLARGEVECTOR<BYTE> m_tie;
    DWORD m_counts[VQ_CODEWORDS] = {};
    // Per cell: the largest squared distance of a member to its codeword
    // (MAX_UNKNOWN: not known), and the distance from its codeword to the
    // nearest codeword that moved in the passes that passed it by since its
    // members' bounds were last brought up to date (FAR_AWAY: none).
    static constexpr DWORD MAX_UNKNOWN = 0xFFFFFFFF;
    DWORD m_cellMax[VQ_CODEWORDS] = {};
    double m_cap[VQ_CODEWORDS] = {};
    // Per slice of a pass: the largest squared distance of a block it
    // settled, by the block's codeword; all 0 between passes.
    DWORD m_sliceMax[MAX_SLICES][VQ_CODEWORDS] = {};
    // How far each codeword moved since the last pass (FAR_AWAY: re-seeded).
    double m_move[VQ_CODEWORDS] = {};
};

}  // namespace vqrefine
