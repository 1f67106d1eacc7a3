// Max's second stage: lattice steps. Each sweep judges 40 one-value RGB565
// steps of every codeword by the exact error of one assignment, every
// codeword takes its best gaining step, and Lloyd settles. The error never
// rises: a sweep that does not lower it is undone.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "vq/judge.h"
#include "vq/lloyd.h"

namespace vqrefine {

namespace {

// Whether every field that step c moves can move that way.
bool CanStep(const BYTE* pFields, UINT c) {
    for (UINT j = 0; j < COMPONENTS; ++j) {
        if (((NUDGE_LIST[c].nUp >> j & 1) && pFields[j] == FieldMax(j)) ||
            ((NUDGE_LIST[c].nDown >> j & 1) && pFields[j] == 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Lattice steps. Lloyd leaves every codeword at its members' rounded mean,
// the best point for those members alone; yet one RGB565 value away a
// codeword may win more from its neighbours' blocks at the border of its
// cell than it loses inside: the RGB565 grid is coarse next to the cells
// (a red or blue step is 8 of 255). Each sweep judges every step of every
// codeword, against the codebook as it stands, by the exact error of one
// assignment: each member stays or goes to its second-nearest codeword,
// each block whose second-nearest it is comes over if now nearer, every
// other block keeps its codeword. Every codeword takes its best step that
// gains at once, Lloyd settles, and a sweep that did not lower the error in
// the end (neighbours' steps can cancel), or left a level above the plan's
// limit, is undone. Weighed blocks are judged a level of one weight at a
// time, each level's changes counted by its weight; fixed codewords stay.
void CLloyd::NudgeCodewords(std::uint64_t& error, VQREFINESTATS& stats) {
    constexpr UINT SWEEPS = 8;
    struct STEP {
        std::int64_t gain;  // negative: the error the step saves
        UINT nNudge;
    };
    auto pSteps = std::make_unique<STEP[]>(VQ_CODEWORDS);
    // Per slice of the search's list and codeword: its members and the
    // blocks whose second-nearest it is, and where the next of each goes.
    struct COUNTS {
        UINT members[MAX_SLICES][VQ_CODEWORDS], others[MAX_SLICES][VQ_CODEWORDS];
        UINT memberAt[MAX_SLICES][VQ_CODEWORDS], otherAt[MAX_SLICES][VQ_CODEWORDS];
    };
    auto pCounts = std::make_unique<COUNTS>();
    auto pKept = std::make_unique<KEPT>();
    // Each codeword's change of the error by every step, over the weights.
    auto pTotals = std::make_unique<std::int64_t[][NUDGES]>(VQ_CODEWORDS);
    for (UINT nSweep = 0; nSweep < SWEEPS && error > 0; ++nSweep) {
        SearchOpaque();
        // The searched blocks by runs of one weight, in m_full's order (a
        // level's blocks follow one another there): one run, unweighed.
        struct RUN {
            UINT nBegin, nEnd;
            DWORD nWeight;
        };
        std::vector<RUN> runs;
        if (!m_pWeights) {
            runs.push_back({0, static_cast<UINT>(m_full.size()), 1});
        } else {
            for (UINT t = 0; t < m_full.size(); ++t) {
                const DWORD w = m_pWeights[m_full[t]];
                if (runs.empty() || runs.back().nWeight != w) runs.push_back({t, t, w});
                runs.back().nEnd = t + 1;
            }
        }
        UINT memberTotal[VQ_CODEWORDS] = {};
        if (runs.size() > 1) {
            for (UINT t = 0; t < m_full.size(); ++t) ++memberTotal[m_best[t] & 0xFF];
        }
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
            std::fill(std::begin(pTotals[k]), std::end(pTotals[k]), std::int64_t{0});
        }
        for (const RUN& run : runs) {
            const UINT n = run.nEnd - run.nBegin;
            // The run's blocks in m_full's places, as the slices' lists.
            const DWORD* const pBest = m_best.data() + run.nBegin;
            const DWORD* const pSecond = m_second.data() + run.nBegin;
            const UINT* const pFull = m_full.data() + run.nBegin;
            // Each codeword's judged blocks in one run of 16-byte records: the
            // block's components, then in the last 4 bytes (which the step
            // changes never read) how far the block's distance may grow before
            // it leaves (a member) or must shrink before it comes over (less
            // than 0: a block whose second-nearest this is). Members first.
            // Codewords are taken a batch at a time, so the records of a large
            // texture stay within m_nMaxRecords.
            // Counted, and later written, in the slices of the search's list:
            // each slice's records of a codeword follow the slice before's, so
            // every run is in block order as one pass would leave it.
            const UINT nSlices = SliceCount(m_threads, n, SLICE_BLOCKS);
            auto& sliceMembers = pCounts->members;
            auto& sliceOthers = pCounts->others;
            ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
                std::fill(std::begin(sliceMembers[s]), std::end(sliceMembers[s]), 0);
                std::fill(std::begin(sliceOthers[s]), std::end(sliceOthers[s]), 0);
                for (UINT t = begin; t < end; ++t) {
                    ++sliceMembers[s][pBest[t] & 0xFF];
                    if ((pSecond[t] >> 8) < NO_DISTANCE) ++sliceOthers[s][pSecond[t] & 0xFF];
                }
            });
            UINT records[VQ_CODEWORDS] = {}, members[VQ_CODEWORDS] = {};
            for (UINT s = 0; s < nSlices; ++s) {
                for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
                    members[k] += sliceMembers[s][k];
                    records[k] += sliceMembers[s][k] + sliceOthers[s][k];
                }
            }
            if (runs.size() == 1) std::copy(std::begin(members), std::end(members), memberTotal);
            for (UINT kBegin = 1, kEnd = 1; kBegin < VQ_CODEWORDS; kBegin = kEnd) {
                UINT start[VQ_CODEWORDS + 1] = {};
                start[kBegin] = 0;
                for (kEnd = kBegin; kEnd < VQ_CODEWORDS; ++kEnd) {
                    if (kEnd > kBegin && start[kEnd] + records[kEnd] > m_nMaxRecords) break;
                    start[kEnd + 1] = start[kEnd] + records[kEnd];
                }
                m_judged.resize(16 * static_cast<size_t>(start[kEnd]));
                auto& memberAt = pCounts->memberAt;
                auto& otherAt = pCounts->otherAt;
                for (UINT k = kBegin; k < kEnd; ++k) {
                    UINT nMember = start[k], nOther = start[k] + members[k];
                    for (UINT s = 0; s < nSlices; ++s) {
                        memberAt[s][k] = nMember;
                        otherAt[s][k] = nOther;
                        nMember += sliceMembers[s][k];
                        nOther += sliceOthers[s][k];
                    }
                }
                auto record = [&](UINT t, UINT at, std::int32_t limit) {
                    BYTE* pRecord = &m_judged[16 * static_cast<size_t>(at)];
                    std::memcpy(pRecord, &m_ref[16 * static_cast<size_t>(pFull[t])], COMPONENTS);
                    std::memcpy(pRecord + COMPONENTS, &limit, 4);
                };
                ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
                    for (UINT t = begin; t < end; ++t) {
                        const UINT a = pBest[t] & 0xFF, b = pSecond[t] & 0xFF;
                        const DWORD own = pBest[t] >> 8, second = pSecond[t] >> 8;
                        const auto margin =
                            static_cast<std::int32_t>(std::min(second, NO_DISTANCE) - own);
                        if (a >= kBegin && a < kEnd) record(t, memberAt[s][a]++, margin);
                        if (second < NO_DISTANCE && b >= kBegin && b < kEnd)
                            record(t, otherAt[s][b]++, -margin);
                    }
                });

                // Each codeword's step, on the helper threads; codewords are dealt
                // out in turn, so the large and small ones spread over the slices.
                constexpr UINT GROUPS = 8;
                m_threads.Run(GROUPS, [&](UINT g) {
                    for (UINT k = kBegin + g; k < kEnd; k += GROUPS) {
                        if (memberTotal[k] == 0 || m_fixed[k] || start[k + 1] == start[k]) continue;
                        std::int64_t change[NUDGES];
                        m_pfnJudge(m_judged.data() + 16 * static_cast<size_t>(start[k]),
                                   start[k + 1] - start[k], m_pCb->fields[k], change);
                        for (UINT c = 0; c < NUDGES; ++c) {
                            pTotals[k][c] += change[c] * static_cast<std::int64_t>(run.nWeight);
                        }
                    }
                });
            }
        }
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
            STEP& step = pSteps[k];
            step.gain = 0;
            step.nNudge = NUDGES;
            if (memberTotal[k] == 0 || m_fixed[k]) continue;
            for (UINT c = 0; c < NUDGES; ++c) {
                if (pTotals[k][c] < step.gain && CanStep(m_pCb->fields[k], c)) {
                    step.gain = pTotals[k][c];
                    step.nNudge = c;
                }
            }
        }

        Keep(*pKept);
        BYTE moved[VQ_CODEWORDS] = {};
        UINT nTaken = 0;
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
            m_move[k] = 0.0;
            if (k == 0 || pSteps[k].gain >= 0) continue;
            const NUDGE& nudge = NUDGE_LIST[pSteps[k].nNudge];
            BYTE fields[COMPONENTS];
            for (UINT j = 0; j < COMPONENTS; ++j) {
                fields[j] = static_cast<BYTE>(m_pCb->fields[k][j] + (nudge.nUp >> j & 1) -
                                              (nudge.nDown >> j & 1));
            }
            alignas(16) BYTE old[16];
            std::memcpy(old, m_pCb->rows[k], sizeof old);
            m_pCb->Set(k, fields);
            m_move[k] = std::sqrt(static_cast<double>(RowDistance2(old, m_pCb->rows[k])));
            moved[k] = 1;
            ++nTaken;
        }
        // The search above may have moved blocks to nearer codewords, so
        // the error to report is measured afresh.
        if (nTaken == 0) {
            error = Measure();
            break;
        }
        UINT nPasses = 0;
        const std::uint64_t next = Converge(moved, 1000, nPasses, stats.nReseeds);
        stats.nIterations += nPasses;
        if (next >= error || !WithinLimits()) {
            error = Restore(*pKept);
            break;
        }
        stats.nNudges += nTaken;
        ++stats.nSweeps;
        // Stop once a sweep gains less than 0.05 %: the sweeps after such a
        // one gained less than 0.01 dB together on twenty photographs.
        const bool bDone = (error - next) * 2000 < error;
        error = next;
        if (bDone) break;
    }
}

}  // namespace vqrefine
