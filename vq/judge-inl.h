// Max's lattice judging, written once over the lanes of VQ_LANES: judge.cpp
// includes this file once for every set (lanes_each.h). Each block of a
// vector judges one record; the blocks' sums are added at the end. No
// include guard; the contract is judge.h's.

namespace vqjudge::VQ_LANES {

using namespace vqlanes::VQ_LANES;
using namespace vqrefine;

namespace {

// The codeword's lanes of STEPLANES, in every block of V.
template <class V>
struct ROWLANES {
    V value[2], up[2], down[2];
};

// [red, green, blue, all] sums of twelve 16-bit lanes (four of each colour,
// lanes 12..15 zero) in each block.
template <class V>
inline V ColourSums(const V* pLanes) {
    const V ones = V::Splat32(0x00010001);
    const V lo = MulPairs16(pLanes[0], ones);  // r0+r1, r2+r3, g0+g1, g2+g3
    const V hi = MulPairs16(pLanes[1], ones);  // b0+b1, b2+b3, 0, 0
    const V firstTwo = V::Blocks32(~0u, ~0u, 0, 0);
    const V parts[4] = {And(lo, firstTwo), AndNot(lo, firstTwo), hi, Add32(lo, hi)};
    return Totals4(parts);
}

// How much a record's squared distance to the codeword changes with each
// step, NUDGE_GROUPS groups of four in NUDGE_LIST order. Moving one
// component's widened value v by s changes (v - x)^2 by s (s + 2 (v - x)),
// which stays within 16 bits. The record's limit, in lanes 12..15 of the
// widened record, meets zero steps and is never read.
template <class V>
inline void StepChanges(V record, const ROWLANES<V>& row, V* pChange) {
    const V x[2] = {WidenLo8(record), WidenHi8(record)};
    V up[2], down[2];
    for (UINT h = 0; h < 2; ++h) {
        const V d = Sub16(row.value[h], x[h]);
        const V gap = Add16(d, d);
        up[h] = Mul16(row.up[h], Add16(row.up[h], gap));
        down[h] = Mul16(row.down[h], Add16(row.down[h], gap));
    }
    pChange[0] = WidenLo16Signed(up[0]);
    pChange[1] = WidenHi16Signed(up[0]);
    pChange[2] = WidenLo16Signed(up[1]);
    pChange[3] = WidenLo16Signed(down[0]);
    pChange[4] = WidenHi16Signed(down[0]);
    pChange[5] = WidenLo16Signed(down[1]);
    // Texel t: components t, 4 + t and 8 + t.
    pChange[6] = WidenLo16Signed(Add16(Add16(up[0], ShiftBytesDown<8>(up[0])), up[1]));
    pChange[7] = WidenLo16Signed(Add16(Add16(down[0], ShiftBytesDown<8>(down[0])), down[1]));
    pChange[8] = ColourSums(up);
    pChange[9] = ColourSums(down);
}

// The records [0, n) in steps of BLOCKS(V) records into the 64-bit gains,
// each lane's 32-bit sum taken into them every 1024 records at most (each
// record adds less than 2^20 to a lane).
template <class V, UINT N>
inline UINT JudgeRun(const BYTE* pRecords, UINT n, const ROWLANES<V>& row, std::int64_t* pGain) {
    constexpr UINT RUN = 1024 / N;
    V sum[NUDGE_GROUPS], change[NUDGE_GROUPS];
    UINT i = 0;
    while (i + N <= n) {
        for (V& v : sum) v = V::Zero();
        const UINT nEnd = std::min(n - (n - i) % N, i + RUN * N);
        for (; i < nEnd; i += N) {
            const V record = V::LoadBytes(pRecords + 16 * static_cast<size_t>(i));
            const V limit = Broadcast32<3>(record);
            StepChanges(record, row, change);
            for (UINT q = 0; q < NUDGE_GROUPS; ++q) sum[q] = Add32(sum[q], Min32(change[q], limit));
        }
        for (UINT q = 0; q < NUDGE_GROUPS; ++q) {
            std::int32_t lanes[4 * N];
            Store32(lanes, sum[q]);
            for (UINT l = 0; l < N; ++l) {
                for (UINT j = 0; j < 4; ++j) pGain[4 * q + j] += lanes[4 * l + j];
            }
        }
    }
    return i;
}

void Judge(const BYTE* pRecords, UINT n, const BYTE* pFields, std::int64_t* pChanges) {
    const STEPLANES steps(pFields);
    ROWLANES<VROW> row1;
    for (UINT h = 0; h < 2; ++h) {
        row1.value[h] = VROW::Load16(steps.value + 8 * h);
        row1.up[h] = VROW::Load16(steps.up + 8 * h);
        row1.down[h] = VROW::Load16(steps.down + 8 * h);
    }
    std::int64_t gain[NUDGES] = {};
    UINT i = 0;
    if constexpr (BLOCKS > 1) {
        ROWLANES<VI> row;
        for (UINT h = 0; h < 2; ++h) {
            row.value[h] = VI::BroadcastRow(row1.value[h]);
            row.up[h] = VI::BroadcastRow(row1.up[h]);
            row.down[h] = VI::BroadcastRow(row1.down[h]);
        }
        i = JudgeRun<VI, BLOCKS>(pRecords, n, row, gain);
    }
    JudgeRun<VROW, 1>(pRecords + 16 * static_cast<size_t>(i), n - i, row1, gain);
    // A block from outside gains min(change, -gap) + gap: the gaps once.
    std::int64_t gaps = 0;
    for (UINT k = 0; k < n; ++k) {
        std::int32_t limit;
        std::memcpy(&limit, pRecords + 16 * static_cast<size_t>(k) + 12, 4);
        if (limit < 0) gaps -= limit;
    }
    for (UINT c = 0; c < NUDGES; ++c) pChanges[c] = gain[c] + gaps;
}

}  // namespace

const PFNJUDGE JUDGE = Judge;

}  // namespace vqjudge::VQ_LANES
