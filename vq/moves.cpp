// Max's first stage: codeword moves (enhanced LBG). From where Lloyd
// stopped, each round moves the codewords whose members cost least to hand
// to their second-nearest codewords into the cells whose split gains most,
// and Lloyd settles. The error never rises: a round that does not lower it
// is undone, and the best result is the one left in the CLloyd.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "vq/lloyd.h"

namespace vqrefine {

// Enhanced LBG: Lloyd stops where no codeword can move by a small step, yet
// the error is far from even across the codewords. Each round hands the
// members of the codewords that cost least to give up to their second-
// nearest codewords, and puts those codewords into the cells whose two-means
// split gains most, then lets Lloyd settle; a round that does not lower the
// error is undone and the next one moves fewer, and so is one that leaves
// a level above the plan's limit. Codeword 0 belongs to the blocks that are
// not opaque and takes no part, nor does a fixed codeword.
void CLloyd::MoveCodewords(std::uint64_t& error, VQREFINESTATS& stats) {
    auto pKept = std::make_unique<KEPT>();
    Keep(*pKept);
    // Nearly all of the gain comes in the first rounds: on five photographs
    // two more gained less than 0.01 dB.
    constexpr UINT MOVE_ROUNDS = 6;
    constexpr UINT SPLIT_PASSES = 4;
    UINT nMoves = 64;
    // Per codeword and slice: members' error, what handing them to their
    // second-nearest codewords would add, and the two halves of a split
    // (sums in 16 lanes, 12 components and 4 unused).
    struct alignas(16) CELLS {
        DWORD sums[VQ_CODEWORDS][2][16];
        BYTE lo[VQ_CODEWORDS][16], hi[VQ_CODEWORDS][16];
        std::uint64_t error[VQ_CODEWORDS];
        std::uint64_t cost[VQ_CODEWORDS];
        DWORD counts[VQ_CODEWORDS][2];
        std::uint64_t splitError[VQ_CODEWORDS][2];
    };
    std::unique_ptr<CELLS[]> pSlices(new CELLS[MAX_SLICES]);
    auto halves = std::make_unique<CODEBOOK[]>(2);
    for (UINT nRound = 0; nRound < MOVE_ROUNDS && nMoves > 0 && error > 0; ++nRound) {
        ++stats.nRounds;
        // Every opaque block on its nearest codeword, knowing its second-nearest.
        SearchOpaque();
        const UINT n = static_cast<UINT>(m_full.size());
        const UINT nSlices = SliceCount(m_threads, n, SLICE_BLOCKS);
        ByWeighing([&](auto weighed) {
            constexpr bool WEIGHED = decltype(weighed)::value;
            ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
                CELLS& cells = pSlices[s];
                std::memset(cells.error, 0, sizeof cells.error);
                std::memset(cells.cost, 0, sizeof cells.cost);
                std::memset(cells.lo, 255, sizeof cells.lo);
                std::memset(cells.hi, 0, sizeof cells.hi);
                for (UINT t = begin; t < end; ++t) {
                    const UINT k = m_best[t] & 0xFF;
                    const UINT i = m_full[t];
                    cells.error[k] += Weighed<WEIGHED>(i, m_best[t] >> 8);
                    cells.cost[k] += Weighed<WEIGHED>(i, (m_second[t] >> 8) - (m_best[t] >> 8));
                    RowMinMax(cells.lo[k], cells.hi[k], &m_ref[16 * static_cast<size_t>(i)]);
                }
            });
        });
        std::uint64_t cellError[VQ_CODEWORDS] = {}, cost[VQ_CODEWORDS] = {};
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            BYTE lo[COMPONENTS], hi[COMPONENTS];
            std::memset(lo, 255, sizeof lo);
            std::memset(hi, 0, sizeof hi);
            for (UINT s = 0; s < nSlices; ++s) {
                cellError[k] += pSlices[s].error[k];
                cost[k] += pSlices[s].cost[k];
                for (UINT j = 0; j < COMPONENTS; ++j) {
                    lo[j] = std::min(lo[j], pSlices[s].lo[k][j]);
                    hi[j] = std::max(hi[j], pSlices[s].hi[k][j]);
                }
            }
            // Two seeds on the diagonal of the members' bounding box.
            BYTE seeds[2][COMPONENTS];
            for (UINT j = 0; j < COMPONENTS; ++j) {
                const UINT span = hi[j] >= lo[j] ? hi[j] - lo[j] : 0;
                seeds[0][j] = RoundedField(lo[j] + span / 3, 1, FieldMax(j));
                seeds[1][j] = RoundedField(lo[j] + 2 * span / 3, 1, FieldMax(j));
            }
            halves[0].Set(k, seeds[0]);
            halves[1].Set(k, seeds[1]);
        }

        // A few two-means passes within every cell at once.
        std::uint64_t gain[VQ_CODEWORDS] = {};
        for (UINT nPass = 0; nPass < SPLIT_PASSES; ++nPass) {
            ByWeighing([&](auto weighed) {
                constexpr bool WEIGHED = decltype(weighed)::value;
                ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
                    CELLS& cells = pSlices[s];
                    std::memset(cells.sums, 0, sizeof cells.sums);
                    std::memset(cells.counts, 0, sizeof cells.counts);
                    std::memset(cells.splitError, 0, sizeof cells.splitError);
                    for (UINT t = begin; t < end; ++t) {
                        const UINT i = m_full[t];
                        const UINT k = m_assign[i];
                        const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
                        DWORD d[2];
                        RowDistance2Pair(pRef, halves[0].rows[k], halves[1].rows[k], d);
                        const UINT h = d[1] < d[0] ? 1 : 0;
                        cells.splitError[k][h] += Weighed<WEIGHED>(i, d[h]);
                        if constexpr (WEIGHED) {
                            cells.counts[k][h] += m_pWeights[i];
                            FoldRowTimes<false>(cells.sums[k][h], pRef, m_pWeights[i]);
                        } else {
                            ++cells.counts[k][h];
                            AddRow(cells.sums[k][h], pRef);
                        }
                    }
                });
            });
            for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
                std::uint64_t splitError = 0;
                for (UINT h = 0; h < 2; ++h) {
                    DWORD count = 0;
                    DWORD sums[COMPONENTS] = {};
                    for (UINT s = 0; s < nSlices; ++s) {
                        count += pSlices[s].counts[k][h];
                        splitError += pSlices[s].splitError[k][h];
                        for (UINT j = 0; j < COMPONENTS; ++j) sums[j] += pSlices[s].sums[k][h][j];
                    }
                    if (count == 0) continue;
                    BYTE fields[COMPONENTS];
                    for (UINT j = 0; j < COMPONENTS; ++j) {
                        fields[j] = RoundedField(sums[j], count, FieldMax(j));
                    }
                    halves[h].Set(k, fields);
                }
                gain[k] = cellError[k] > splitError ? cellError[k] - splitError : 0;
            }
        }

        // The cells that gain most take the codewords that cost least.
        // Codewords 1 to 255 take part, but the fixed ones.
        UINT receivers[VQ_CODEWORDS - 1], donors[VQ_CODEWORDS - 1];
        UINT nCandidates = 0;
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            if (m_fixed[k]) continue;
            receivers[nCandidates] = donors[nCandidates] = k;
            ++nCandidates;
        }
        std::sort(receivers, receivers + nCandidates,
                  [&](UINT a, UINT b) { return gain[a] != gain[b] ? gain[a] > gain[b] : a < b; });
        std::sort(donors, donors + nCandidates,
                  [&](UINT a, UINT b) { return cost[a] != cost[b] ? cost[a] < cost[b] : a < b; });
        BYTE moved[VQ_CODEWORDS] = {};
        UINT nPairs = 0;
        for (UINT r = 0, d = 0; r < nCandidates && nPairs < nMoves; ++r) {
            const UINT h = receivers[r];
            if (moved[h]) continue;
            while (d < nCandidates && (moved[donors[d]] || donors[d] == h)) ++d;
            if (d == nCandidates) break;
            const UINT k = donors[d++];
            // The cost counts the members' second-nearest codewords as they
            // stand and the gain only a few two-means passes, so Lloyd does
            // better than both foretell: a move is tried at half the odds.
            if (2 * gain[h] <= cost[k]) break;
            m_pCb->Set(h, halves[0].fields[h]);
            m_pCb->Set(k, halves[1].fields[h]);
            moved[h] = moved[k] = 1;
            ++nPairs;
        }
        if (nPairs == 0) break;
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) m_move[k] = moved[k] ? FAR_AWAY : 0.0;
        UINT nPasses = 0;
        const std::uint64_t next = Converge(moved, 10000, nPasses, stats.nReseeds);
        stats.nIterations += nPasses;
        if (next < error && WithinLimits()) {
            error = next;
            stats.nMoves += 2 * nPairs;
            Keep(*pKept);
        } else {
            Restore(*pKept);
            // The same choice would come again: fewer moves.
            nMoves = nPairs / 2;
        }
    }
    error = Restore(*pKept);
}

}  // namespace vqrefine
