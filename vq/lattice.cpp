// Max's second stage: lattice steps. Each sweep judges 40 one-value RGB565
// steps of every codeword by the exact error of one assignment, every
// codeword takes its best gaining step, and Lloyd settles. The error never
// rises: a sweep that does not lower it is undone.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "vq/lloyd.h"

namespace vqrefine {

namespace {

// A lattice step of one codeword: the components in nUp go one RGB565 field
// value up, those in nDown one down.
struct NUDGE {
    WORD nUp;
    WORD nDown;
};

// The steps tried, in the order NudgeChanges gives them: every component
// up, then every component down; the three colours of each texel up, then
// down; the four texels of red, of green, of blue, and all twelve
// components, up, then down. (Steps that raise some texels and lower
// others, tried too, were not chosen on photographs.)
constexpr UINT NUDGE_GROUPS = 10;
constexpr UINT NUDGES = 4 * NUDGE_GROUPS;
constexpr std::array<NUDGE, NUDGES> MakeNudges() {
    std::array<NUDGE, NUDGES> nudges{};
    for (UINT j = 0; j < COMPONENTS; ++j) {
        nudges[j] = {static_cast<WORD>(1u << j), 0};
        nudges[COMPONENTS + j] = {0, static_cast<WORD>(1u << j)};
    }
    for (UINT t = 0; t < 4; ++t) {
        nudges[24 + t] = {static_cast<WORD>(0x111u << t), 0};
        nudges[28 + t] = {0, static_cast<WORD>(0x111u << t)};
    }
    for (UINT c = 0; c < 4; ++c) {
        const WORD mask = c < 3 ? static_cast<WORD>(0xFu << (4 * c)) : WORD{0xFFF};
        nudges[32 + c] = {mask, 0};
        nudges[36 + c] = {0, mask};
    }
    return nudges;
}
constexpr std::array<NUDGE, NUDGES> NUDGE_LIST = MakeNudges();

// A codeword as the steps see it, components 0..7 and 8..11 in 16-bit lanes
// (lanes past 11 zero): its widened values, and how far a field step up or
// down moves them (0 where the field is at its end).
struct NUDGEROW {
    __m128i value[2], up[2], down[2];

    void Set(const BYTE* pFields) {
        alignas(16) std::int16_t lanes[3][16] = {};
        for (UINT j = 0; j < COMPONENTS; ++j) {
            const UINT q = pFields[j], nMax = FieldMax(j);
            lanes[0][j] = WidenField(q, nMax);
            lanes[1][j] =
                static_cast<std::int16_t>(q < nMax ? WidenField(q + 1, nMax) - lanes[0][j] : 0);
            lanes[2][j] =
                static_cast<std::int16_t>(q > 0 ? WidenField(q - 1, nMax) - lanes[0][j] : 0);
        }
        for (UINT h = 0; h < 2; ++h) {
            value[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[0] + 8 * h));
            up[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[1] + 8 * h));
            down[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[2] + 8 * h));
        }
    }
    // Whether every field that step c moves can move that way.
    bool CanStep(UINT c) const {
        alignas(16) std::int16_t u[16], d[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(u), up[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(u + 8), up[1]);
        _mm_store_si128(reinterpret_cast<__m128i*>(d), down[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 8), down[1]);
        for (UINT j = 0; j < COMPONENTS; ++j) {
            if (((NUDGE_LIST[c].nUp >> j & 1) && u[j] == 0) ||
                ((NUDGE_LIST[c].nDown >> j & 1) && d[j] == 0)) {
                return false;
            }
        }
        return true;
    }
};

// Sign-extended 32-bit lanes of the low or high four 16-bit lanes.
inline __m128i Lanes32Lo(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i Lanes32Hi(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// [red, green, blue, all] sums of twelve 16-bit lanes (four of each colour).
inline __m128i ColourSums(const __m128i* pLanes) {
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lo = _mm_madd_epi16(pLanes[0], ones);           // r0+r1, r2+r3, g0+g1, g2+g3
    const __m128i hi = _mm_madd_epi16(pLanes[1], ones);           // b0+b1, b2+b3, 0, 0
    const __m128i rg = _mm_add_epi32(lo, _mm_srli_si128(lo, 4));  // lanes 0, 2: red, green
    const __m128i bb = _mm_add_epi32(hi, _mm_srli_si128(hi, 4));  // lane 0: blue
    // red, green, blue, 0
    const __m128i rgb =
        _mm_and_si128(_mm_unpacklo_epi64(_mm_shuffle_epi32(rg, _MM_SHUFFLE(0, 0, 2, 0)), bb),
                      _mm_set_epi32(0, -1, -1, -1));
    __m128i all = _mm_add_epi32(rgb, _mm_shuffle_epi32(rgb, _MM_SHUFFLE(1, 0, 3, 2)));
    all = _mm_add_epi32(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_or_si128(rgb, _mm_and_si128(all, _mm_set_epi32(-1, 0, 0, 0)));
}

// How much a block's squared distance to the codeword changes with each
// step, NUDGE_GROUPS groups of four in NUDGE_LIST order. Moving one
// component's widened value v by s changes (v - x)^2 by s (s + 2 (v - x)),
// which stays within 16 bits.
inline void NudgeChanges(const BYTE* pRef, const NUDGEROW& row, __m128i* pChange) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    const __m128i x[2] = {_mm_unpacklo_epi8(ref, zero), _mm_unpackhi_epi8(ref, zero)};
    __m128i up[2], down[2];
    for (UINT h = 0; h < 2; ++h) {
        const __m128i gap = _mm_slli_epi16(_mm_sub_epi16(row.value[h], x[h]), 1);
        up[h] = _mm_mullo_epi16(row.up[h], _mm_add_epi16(row.up[h], gap));
        down[h] = _mm_mullo_epi16(row.down[h], _mm_add_epi16(row.down[h], gap));
    }
    pChange[0] = Lanes32Lo(up[0]);
    pChange[1] = Lanes32Hi(up[0]);
    pChange[2] = Lanes32Lo(up[1]);
    pChange[3] = Lanes32Lo(down[0]);
    pChange[4] = Lanes32Hi(down[0]);
    pChange[5] = Lanes32Lo(down[1]);
    // Texel t: components t, 4 + t and 8 + t.
    pChange[6] = Lanes32Lo(_mm_add_epi16(_mm_add_epi16(up[0], _mm_srli_si128(up[0], 8)), up[1]));
    pChange[7] =
        Lanes32Lo(_mm_add_epi16(_mm_add_epi16(down[0], _mm_srli_si128(down[0], 8)), down[1]));
    pChange[8] = ColourSums(up);
    pChange[9] = ColourSums(down);
}

// The smaller of two vectors of 32-bit lanes (SSE2 has no such instruction).
inline __m128i Min32(__m128i a, __m128i b) {
    const __m128i aAbove = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(aAbove, b), _mm_andnot_si128(aAbove, a));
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
// the end (neighbours' steps can cancel) is undone.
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
    for (UINT nSweep = 0; nSweep < SWEEPS && error > 0; ++nSweep) {
        SearchOpaque();
        const UINT n = static_cast<UINT>(m_full.size());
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
                ++sliceMembers[s][m_best[t] & 0xFF];
                if ((m_second[t] >> 8) < NO_DISTANCE) ++sliceOthers[s][m_second[t] & 0xFF];
            }
        });
        UINT records[VQ_CODEWORDS] = {}, members[VQ_CODEWORDS] = {};
        for (UINT s = 0; s < nSlices; ++s) {
            for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
                members[k] += sliceMembers[s][k];
                records[k] += sliceMembers[s][k] + sliceOthers[s][k];
            }
        }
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
                std::memcpy(pRecord, &m_ref[16 * static_cast<size_t>(m_full[t])], COMPONENTS);
                std::memcpy(pRecord + COMPONENTS, &limit, 4);
            };
            ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
                for (UINT t = begin; t < end; ++t) {
                    const UINT a = m_best[t] & 0xFF, b = m_second[t] & 0xFF;
                    const DWORD own = m_best[t] >> 8, second = m_second[t] >> 8;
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
                    STEP& step = pSteps[k];
                    step.gain = 0;
                    step.nNudge = NUDGES;
                    if (members[k] == 0) continue;
                    NUDGEROW row;
                    row.Set(m_pCb->fields[k]);
                    // The error each step saves: a member gains the change of its
                    // distance up to its margin, a block from outside the change
                    // beyond its gap (min(change, -gap) + gap). Lanes add up at
                    // most 1024 records (each below 2^20) before they go into 64 bits.
                    std::int64_t gain[NUDGES] = {};
                    __m128i sum[NUDGE_GROUPS], change[NUDGE_GROUPS];
                    auto addLanes = [&] {
                        alignas(16) std::int32_t lanes[NUDGES];
                        for (UINT q = 0; q < NUDGE_GROUPS; ++q) {
                            _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4 * q), sum[q]);
                            sum[q] = _mm_setzero_si128();
                        }
                        for (UINT c = 0; c < NUDGES; ++c) gain[c] += lanes[c];
                    };
                    for (__m128i& v : sum) v = _mm_setzero_si128();
                    std::int64_t gaps = 0;
                    for (UINT at = start[k]; at < start[k + 1]; ++at) {
                        const BYTE* pRecord = &m_judged[16 * static_cast<size_t>(at)];
                        std::int32_t limit;
                        std::memcpy(&limit, pRecord + COMPONENTS, 4);
                        if (limit < 0) gaps -= limit;
                        const __m128i bound = _mm_set1_epi32(limit);
                        NudgeChanges(pRecord, row, change);
                        for (UINT q = 0; q < NUDGE_GROUPS; ++q) {
                            sum[q] = _mm_add_epi32(sum[q], Min32(change[q], bound));
                        }
                        if ((at - start[k]) % 1024 == 1023) addLanes();
                    }
                    addLanes();
                    for (UINT c = 0; c < NUDGES; ++c) {
                        if (gain[c] + gaps < step.gain && row.CanStep(c)) {
                            step.gain = gain[c] + gaps;
                            step.nNudge = c;
                        }
                    }
                }
            });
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
            m_move[k] = std::sqrt(static_cast<double>(Distance2(old, m_pCb->rows[k])));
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
        if (next >= error) {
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
