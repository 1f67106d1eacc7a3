#pragma once
// Max's lattice judging: for one codeword and its judged blocks, how much
// each of NUDGES one-value RGB565 steps of the codeword would change the
// error of one assignment. A judged block is a 16-byte record: its twelve
// components, then a signed 32-bit limit: for a member of the codeword, how
// far its squared distance may grow before it leaves for its second-
// nearest; for a block whose second-nearest the codeword is (limit < 0),
// how far its distance must shrink before it comes over. Exact integers,
// the same in every width (picked once by PickJudge).

#include <array>
#include <cstdint>

#include "platform/core/afx.h"

namespace vqrefine {

// A lattice step of one codeword: the components in nUp go one RGB565 field
// value up, those in nDown one down.
struct NUDGE {
    WORD nUp;
    WORD nDown;
};

// The steps tried, in the order the judging gives them, groups of four:
// every component up, then every component down; the three colours of each
// texel up, then down; the four texels of red, of green, of blue, and all
// twelve components, up, then down. (Steps that raise some texels and lower
// others, tried too, were not chosen on photographs.)
constexpr UINT NUDGE_GROUPS = 10;
constexpr UINT NUDGES = 4 * NUDGE_GROUPS;
constexpr std::array<NUDGE, NUDGES> MakeNudges() {
    std::array<NUDGE, NUDGES> nudges{};
    for (UINT j = 0; j < 12; ++j) {
        nudges[j] = {static_cast<WORD>(1u << j), 0};
        nudges[12 + j] = {0, static_cast<WORD>(1u << j)};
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

// pChanges[c] := the change of the error if the codeword with RGB565 fields
// pFields took step c (negative: the error it saves): a member gains the
// change of its distance up to its limit, a block from outside the change
// beyond its gap. A step that would move a field past its end is judged as
// if that field stayed (the caller does not take it).
using PFNJUDGE = void (*)(const BYTE* pRecords, UINT n, const BYTE* pFields,
                          std::int64_t* pChanges);

// The widest judging this CPU runs, no wider than nSimd (a VQSIMD).
PFNJUDGE PickJudge(UINT nSimd);

}  // namespace vqrefine
