#include "vq/lloyd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vqrefine {

namespace {

constexpr UINT MAX_PASSES = 40;
// Blocks a slice takes through a full search at a time.
constexpr UINT SEARCH_RUN = 1024;
// Above this many codewords moved, a pass searches every block in full.
constexpr size_t MAX_CHECKED = 160;
// Slack for the bounds: they are sums of a few square roots, so an error far
// below this; a block within it of a tie is searched in full.
constexpr double BOUND_SLACK = 1e-6;

}  // namespace

// The field value whose widening is nearest the mean nSum / nCount: it
// minimises the squared error of the members in that component; the lower
// value where two are as near. The widening is strictly increasing, in steps
// of more than 4, so q = floor(mean x nMax / 255) widens to at most the mean
// and every value below it lies farther off, while q + 2 already widens past
// the mean: the nearest is among q, q + 1 and q + 2.
BYTE RoundedField(std::uint64_t nSum, std::uint64_t nCount, UINT nMax) {
    if (nCount == 0) return 0;
    const UINT q = static_cast<UINT>(std::min<std::uint64_t>(nSum * nMax / (255 * nCount), nMax));
    UINT best = q;
    std::uint64_t bestGap = ~std::uint64_t{0};
    for (UINT c = q; c <= std::min(q + 2, nMax); ++c) {
        const std::uint64_t scaled = nCount * WidenField(c, nMax);
        const std::uint64_t gap = scaled > nSum ? scaled - nSum : nSum - scaled;
        if (gap < bestGap) {
            bestGap = gap;
            best = c;
        }
    }
    return static_cast<BYTE>(best);
}

void CLloyd::Recount() {
    // One table per slice; integer sums, so the slicing cannot change them.
    // 32 bits hold them: the refiner takes at most MAX_BLOCKS blocks.
    SUMS* pSlices = m_pSums.get();
    ByWeighing([&](auto weighed) {
        ParallelFor(m_threads, m_nBlocks, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
            SUMS& sums = pSlices[s];
            for (UINT i = begin; i < end; ++i) {
                const UINT k = m_assign[i];
                const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
                if constexpr (decltype(weighed)::value) {
                    sums.counts[k] += m_pWeights[i];
                    FoldRowTimes<false>(sums.lanes[k], pRef, m_pWeights[i]);
                } else {
                    ++sums.counts[k];
                    AddRow(sums.lanes[k], pRef);
                }
            }
        });
    });
    std::memset(m_pCells.get(), 0, sizeof(SUMS));
    FoldChanges();
}

void CLloyd::ChangeCodeword(SUMS& changes, UINT i, UINT k) {
    const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
    const UINT old = m_assign[i];
    m_assign[i] = static_cast<BYTE>(k);
    if (m_pWeights) {
        const DWORD w = m_pWeights[i];
        changes.counts[old] -= w;
        FoldRowTimes<true>(changes.lanes[old], pRef, w);
        changes.counts[k] += w;
        FoldRowTimes<false>(changes.lanes[k], pRef, w);
        return;
    }
    --changes.counts[old];
    SubtractRow(changes.lanes[old], pRef);
    ++changes.counts[k];
    AddRow(changes.lanes[k], pRef);
}

void CLloyd::FoldChanges() {
    SUMS& cells = *m_pCells;
    for (UINT s = 0; s < MAX_SLICES; ++s) {
        SUMS& changes = m_pSums[s];
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
            bool bAny = changes.counts[k] != 0;
            for (UINT j = 0; j < COMPONENTS && !bAny; ++j) bAny = changes.lanes[k][j] != 0;
            if (!bAny) continue;
            cells.counts[k] += changes.counts[k];
            for (UINT j = 0; j < COMPONENTS; ++j) cells.lanes[k][j] += changes.lanes[k][j];
            changes.counts[k] = 0;
            std::memset(changes.lanes[k], 0, sizeof changes.lanes[k]);
        }
    }
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) m_counts[k] = cells.counts[k];
}

// Each codeword with members becomes its members' rounded mean (but a
// fixed one); pMoved (optional) flags the codewords that changed.
void CLloyd::Update(BYTE* pMoved) {
    const SUMS& cells = *m_pCells;
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        m_move[k] = 0.0;
        if (pMoved) pMoved[k] = 0;
        if (m_counts[k] == 0 || m_fixed[k]) continue;
        BYTE fields[COMPONENTS];
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[j] = RoundedField(cells.lanes[k][j], m_counts[k], FieldMax(j));
        }
        if (std::memcmp(fields, m_pCb->fields[k], COMPONENTS) == 0) continue;
        alignas(16) BYTE old[16];
        std::memcpy(old, m_pCb->rows[k], sizeof old);
        m_pCb->Set(k, fields);
        if (pMoved) pMoved[k] = 1;
        m_move[k] = std::sqrt(static_cast<double>(RowDistance2(old, m_pCb->rows[k])));
    }
}

// Gives every empty codeword but 0 the block that lies farthest from its own
// codeword (by the last search), largest error first, lowest block number
// among equals. Returns the number of codewords re-seeded.
UINT CLloyd::Reseed(BYTE* pMoved) {
    std::vector<UINT> empty;
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
        if (m_counts[k] == 0 && !m_fixed[k]) empty.push_back(k);
    }
    if (empty.empty()) return 0;
    // Larger error first, then lower block number: one sortable key, unique,
    // so the slices' leaders hold the leaders of all.
    const UINT nWanted = static_cast<UINT>(empty.size());
    auto later = [](std::uint64_t a, std::uint64_t b) { return a > b; };
    std::fill(std::begin(m_nLeaders), std::end(m_nLeaders), 0);
    ByWeighing([&](auto weighed) {
        ParallelFor(m_threads, m_nBlocks, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
            std::uint64_t* pHeap = m_leaders[s];
            UINT n = 0;
            for (UINT i = begin; i < end; ++i) {
                if (!m_opaque[i] || m_dist2[i] == 0) continue;
                // Weighed, the error takes 38 bits (a larger one, which only a
                // weight beyond a 1024 x 1024 chain's gives, counts as that) and
                // the block number 26.
                std::uint64_t key;
                if constexpr (decltype(weighed)::value) {
                    key = std::min(Weighed<true>(i, m_dist2[i]), (std::uint64_t{1} << 38) - 1)
                              << 26 |
                          (~i & 0x3FFFFFFu);
                } else {
                    key = (static_cast<std::uint64_t>(m_dist2[i]) << 32) | (~i & 0xFFFFFFFFu);
                }
                if (n < nWanted) {
                    pHeap[n++] = key;
                    std::push_heap(pHeap, pHeap + n, later);
                } else if (key > pHeap[0]) {
                    std::pop_heap(pHeap, pHeap + n, later);
                    pHeap[n - 1] = key;
                    std::push_heap(pHeap, pHeap + n, later);
                }
            }
            m_nLeaders[s] = n;
        });
    });
    std::vector<std::uint64_t> candidates;
    for (UINT s = 0; s < MAX_SLICES; ++s) {
        candidates.insert(candidates.end(), m_leaders[s], m_leaders[s] + m_nLeaders[s]);
    }
    const size_t nFirst = std::min<size_t>(nWanted, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + nFirst, candidates.end(), later);
    candidates.resize(nFirst);
    const size_t nTake = candidates.size();
    for (size_t t = 0; t < nTake; ++t) {
        const UINT i = m_pWeights ? ~static_cast<UINT>(candidates[t]) & 0x3FFFFFFu
                                  : ~static_cast<UINT>(candidates[t] & 0xFFFFFFFFu);
        const UINT k = empty[t];
        BYTE fields[COMPONENTS];
        const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
        for (UINT j = 0; j < COMPONENTS; ++j) fields[j] = RoundedField(pRef[j], 1, FieldMax(j));
        m_pCb->Set(k, fields);
        m_move[k] = FAR_AWAY;
        ChangeCodeword(m_pSums[0], i, k);
        m_dist2[i] = RowDistance2(pRef, m_pCb->rows[k]);
        m_lower[i] = 0.0;
        m_tie[i] = 0;
        pMoved[k] = 1;
    }
    FoldChanges();
    return static_cast<UINT>(nTake);
}

// Exact nearest and second-nearest codewords of the listed blocks. The
// codewords are sorted by the sum of their components, and a block searches
// only those whose sum is near its own: by Cauchy-Schwarz, (sum difference)^2
// <= 12 x the squared distance, so a codeword whose sums differ by more than
// that for a known upper bound on the second-nearest distance (the larger of
// two codewords' distances) can be neither nearest nor second. Each slice
// takes its blocks a run at a time through the windows, the search and the
// settling, so that a run's figures are still in the cache when read again.
void CLloyd::FullSearch(const VQLARGEVECTOR<UINT>& list) {
    const UINT n = static_cast<UINT>(list.size());
    m_best.resize(n);
    m_second.resize(n);
    if (!m_bBounds) {
        UINT all[VQ_CODEWORDS];
        for (UINT k = 0; k < VQ_CODEWORDS; ++k) all[k] = k;
        m_pBook->Fill(*m_pCb, all, VQ_CODEWORDS);
        ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
            m_pfnSearch(*m_pBook, m_ref.data(), list.data() + begin, nullptr, end - begin,
                        m_best.data() + begin, m_second.data() + begin);
            Settle(s, list, begin, end);
        });
        FoldChanges();
        return;
    }
    UINT all[VQ_CODEWORDS - 1];
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) all[k - 1] = k;
    BuildSorted(*m_pBook, m_first, all, VQ_CODEWORDS - 1);
    m_range.resize(n);
    ParallelFor(m_threads, n, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
        for (UINT runBegin = begin; runBegin < end; runBegin += SEARCH_RUN) {
            const UINT runEnd = std::min(end, runBegin + SEARCH_RUN);
            for (UINT t = runBegin; t < runEnd; ++t) {
                const UINT i = list[t];
                const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
                const int sum = m_sums[i];
                // The second least distance to a few distinct codewords: the
                // block's own, the one whose sum is nearest, and the
                // second-nearest of the last search, which is most often still
                // near (the nearer the bound, the fewer codewords to search;
                // the own one may have moved far).
                const UINT a = m_assign[i];
                const UINT nearSlot = std::min<UINT>(m_first[sum], VQ_CODEWORDS - 2);
                UINT b = m_pBook->keys[nearSlot];
                if (b == a) b = m_pBook->keys[nearSlot > 0 ? nearSlot - 1 : 1];
                DWORD least = RowDistance2(pRef, m_pCb->rows[a]);
                DWORD bound = RowDistance2(pRef, m_pCb->rows[b]);
                if (bound < least) std::swap(least, bound);
                const UINT c = m_hint[i];
                if (c != 0 && c != a && c != b) {
                    bound = std::min(bound, std::max(least, RowDistance2(pRef, m_pCb->rows[c])));
                }
                m_range[t] = Window(*m_pBook, m_first, sum, std::sqrt(static_cast<double>(bound)));
            }
            m_pfnSearch(*m_pBook, m_ref.data(), list.data() + runBegin, m_range.data() + runBegin,
                        runEnd - runBegin, m_best.data() + runBegin, m_second.data() + runBegin);
            Settle(s, list, runBegin, runEnd);
        }
    });
    FoldChanges();
}

// Fills book with the codewords sorted by the sum of their components (then
// by index), and first[s] with the first slot whose sum is at least s.
void CLloyd::BuildSorted(SEARCHBOOK& book, std::vector<WORD>& first, const UINT* pCodewords,
                         UINT n) const {
    UINT order[VQ_CODEWORDS];
    int sums[VQ_CODEWORDS];
    for (UINT t = 0; t < n; ++t) {
        order[t] = pCodewords[t];
        sums[pCodewords[t]] = 0;
        for (UINT j = 0; j < COMPONENTS; ++j) sums[pCodewords[t]] += m_pCb->rows[pCodewords[t]][j];
    }
    std::sort(order, order + n,
              [&](UINT a, UINT b) { return sums[a] != sums[b] ? sums[a] < sums[b] : a < b; });
    book.Fill(*m_pCb, order, n);
    first.resize(MAX_SUM + 2);
    UINT slot = 0;
    for (int sum = 0; sum <= MAX_SUM + 1; ++sum) {
        while (slot < n && sums[order[slot]] < sum) ++slot;
        first[sum] = static_cast<WORD>(slot);
    }
}

// The slots (in whole groups of sixteen) of the codewords
// whose sum lies within reach of sum: by Cauchy-Schwarz every codeword
// outside is farther than distance from a block of that sum.
VQRANGE CLloyd::Window(const SEARCHBOOK& book, const std::vector<WORD>& first, int sum,
                       double distance) {
    const double reachLimit = std::sqrt(12.0) * distance + 1.0;
    const int reach = reachLimit > MAX_SUM ? MAX_SUM : static_cast<int>(reachLimit);
    const UINT lo = first[std::max(sum - reach, 0)] & ~15u;
    const UINT hi =
        std::min<UINT>((first[std::min(sum + reach, MAX_SUM) + 1] + 15u) & ~15u, book.nSlots);
    return {static_cast<WORD>(lo), static_cast<WORD>(hi)};
}

void CLloyd::Settle(UINT s, const VQLARGEVECTOR<UINT>& list, UINT begin, UINT end) {
    for (UINT t = begin; t < end; ++t) {
        const UINT i = list[t];
        const UINT k = m_best[t] & 0xFF;
        if (k != m_assign[i]) ChangeCodeword(m_pSums[s], i, k);
        m_dist2[i] = m_best[t] >> 8;
        m_lower[i] = std::sqrt(static_cast<double>(m_second[t] >> 8));
        m_hint[i] = (m_second[t] >> 8) < NO_DISTANCE ? static_cast<BYTE>(m_second[t]) : 0;
        // The second key is the least of all others', so every codeword
        // as far as the second comes after the block's own in the tie-break.
        m_tie[i] = m_hint[i] > k ? 1 : 0;
        m_sliceMax[s][k] = std::max(m_sliceMax[s][k], m_dist2[i]);
    }
}

// Moves every opaque block to its nearest codeword (a block not fully opaque
// stays on codeword 0). pMoved null (or too many codewords moved) searches
// every block in full. Returns the squared error of the opaque blocks.
//
// Once the design has settled most codewords no longer move between passes
// (they are rounded to RGB565), so every block keeps a lower bound of its
// distance to all other codewords, which stays true for those that did not
// move. A block is settled by that bound and the triangle inequality through
// the codeword-to-codeword distances, else by an exact check of the codewords
// that moved, and only then by a full search. A whole cell is passed by
// when its codeword stayed put and every codeword that moved lies more than
// twice its farthest member's distance away. Each shortcut settles a block
// only when its codeword is strictly nearest, or as near as the nearest
// others and first of them by index (as a search would choose), so the
// result is the full search's, bounds or not.
std::uint64_t CLloyd::Assign(const BYTE* pMoved) {
    m_full.clear();
    m_moved.clear();
    if (pMoved) {
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            if (pMoved[k]) m_moved.push_back(k);
        }
    }
    std::uint64_t error = 0;
    bool skip[VQ_CODEWORDS] = {};
    if (!pMoved || !m_bBounds) {
        for (UINT i = 0; i < m_nBlocks; ++i) {
            if (m_opaque[i]) m_full.push_back(i);
        }
    } else {
        // Per codeword: the distance to the nearest other codeword, and to
        // the nearest other codeword that moved.
        UpdateGaps();
        double nearestAll[VQ_CODEWORDS], nearestMoved[VQ_CODEWORDS];
        nearestAll[0] = nearestMoved[0] = 0.0;
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            const DWORD* pGaps = m_pGaps[k];
            DWORD all = 0xFFFFFFFF, moved = 0xFFFFFFFF;
            for (UINT j = 1; j < VQ_CODEWORDS; ++j) {
                if (j == k) continue;
                all = std::min(all, pGaps[j]);
                if (pMoved[j]) moved = std::min(moved, pGaps[j]);
            }
            nearestAll[k] = std::sqrt(static_cast<double>(all));
            nearestMoved[k] =
                moved == 0xFFFFFFFF ? FAR_AWAY : std::sqrt(static_cast<double>(moved));
        }
        double farthestMove = 0.0;
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) farthestMove = std::max(farthestMove, m_move[k]);
        // A cell whose codeword stayed put and whose farthest member lies
        // nearer than half way to every codeword that moved keeps all its
        // members: the pass passes it by. Its members' bounds are brought up
        // to date when it is next visited, through the nearest moved
        // codeword of each pass it was passed by.
        double cap[VQ_CODEWORDS];
        for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
            cap[k] = m_cap[k];
            skip[k] =
                !pMoved[k] && m_cellMax[k] != MAX_UNKNOWN &&
                2.0 * std::sqrt(static_cast<double>(m_cellMax[k])) < nearestMoved[k] - BOUND_SLACK;
            m_cap[k] = skip[k] ? std::min(m_cap[k], nearestMoved[k]) : FAR_AWAY;
        }
        // Only a moved codeword nearer than the block's bound can change
        // anything, so a block checks those whose sum allows it; with too
        // many moved, it is searched in full.
        const bool bCheckMoved = m_moved.size() <= MAX_CHECKED;
        if (bCheckMoved) {
            BuildSorted(*m_pMovedBook, m_movedFirst, m_moved.data(),
                        static_cast<UINT>(m_moved.size()));
        }

        // Each slice lists its blocks for a full search in its own blocks'
        // places of m_full (helper threads allocate nothing: their own heaps
        // would take fresh pages); the lists are then closed up in order.
        m_full.resize(m_nBlocks);
        if (bCheckMoved) {
            m_check.resize(m_nBlocks);
            m_checkRange.resize(m_nBlocks);
            m_checkBest.resize(m_nBlocks);
            m_checkSecond.resize(m_nBlocks);
        }
        ByWeighing([&](auto weighed) {
            ParallelFor(m_threads, m_nBlocks, SLICE_BLOCKS, [&](UINT s, UINT begin, UINT end) {
                UINT* pFull = m_full.data() + begin;
                UINT nFull = 0;
                UINT* pCheck = m_check.data() + begin;
                VQRANGE* pCheckRange = m_checkRange.data() + begin;
                DWORD* pCheckBest = m_checkBest.data() + begin;
                DWORD* pCheckSecond = m_checkSecond.data() + begin;
                UINT nCheck = 0;
                m_sliceStart[s] = begin;
                std::uint64_t sliceError = 0;
                DWORD* pMax = m_sliceMax[s];
                for (UINT i = begin; i < end; ++i) {
                    if (!m_opaque[i]) continue;
                    const UINT a = m_assign[i];
                    if (skip[a]) {
                        sliceError += Weighed<decltype(weighed)::value>(i, m_dist2[i]);
                        continue;
                    }
                    if (cap[a] < FAR_AWAY) {
                        // The codewords that moved while the cell was passed by
                        // are no nearer than the cap less the block's distance
                        // then (its codeword stayed put meanwhile).
                        const double capped = cap[a] - std::sqrt(static_cast<double>(m_dist2[i]));
                        // (A codeword that moved meanwhile may lie exactly that
                        // far, so the tie-break no longer holds near it.)
                        if (capped < m_lower[i] + BOUND_SLACK) {
                            m_lower[i] = std::min(m_lower[i], capped);
                            m_tie[i] = 0;
                        }
                    }
                    const BYTE* pRef = &m_ref[16 * static_cast<size_t>(i)];
                    // A block's distance to a codeword that stayed put is as last found.
                    if (pMoved[a]) m_dist2[i] = RowDistance2(pRef, m_pCb->rows[a]);
                    const double dist = std::sqrt(static_cast<double>(m_dist2[i]));
                    const double lower = m_lower[i];
                    // A codeword that moved is no nearer than its distance to
                    // codeword a less dist, nor than the old bound less its move.
                    const double movedBound =
                        std::max(nearestMoved[a] - dist, lower - farthestMove);
                    if (dist < std::min(lower, movedBound) - BOUND_SLACK ||
                        dist < 0.5 * nearestAll[a] - BOUND_SLACK) {
                        m_lower[i] = std::max(std::min(lower, movedBound), nearestAll[a] - dist);
                        m_tie[i] = 0;
                        sliceError += Weighed<decltype(weighed)::value>(i, m_dist2[i]);
                        pMax[a] = std::max(pMax[a], m_dist2[i]);
                        continue;
                    }
                    // A block on the border of its cell: the codewords that stayed
                    // put as far as its own come after it in the tie-break, and
                    // those that moved are farther.
                    if (dist == lower && m_tie[i] && dist < movedBound - BOUND_SLACK) {
                        sliceError += Weighed<decltype(weighed)::value>(i, m_dist2[i]);
                        pMax[a] = std::max(pMax[a], m_dist2[i]);
                        continue;
                    }
                    if (!bCheckMoved) {
                        pFull[nFull++] = i;
                        continue;
                    }
                    pCheck[nCheck] = i;
                    pCheckRange[nCheck++] =
                        Window(*m_pMovedBook, m_movedFirst, m_sums[i], std::max(lower, 0.0));
                }
                // The codewords that moved, checked for the slice's doubtful
                // blocks in one search.
                m_pfnSearch(*m_pMovedBook, m_ref.data(), pCheck, pCheckRange, nCheck, pCheckBest,
                            pCheckSecond);
                for (UINT c = 0; c < nCheck; ++c) {
                    const UINT i = pCheck[c];
                    const UINT a = m_assign[i];
                    const double lower = m_lower[i];
                    DWORD best = pCheckBest[c], second = pCheckSecond[c];
                    const DWORD own = (m_dist2[i] << 8) | a;
                    if (own != best && own != second) {
                        if (own < best) {
                            second = best;
                            best = own;
                        } else {
                            second = std::min(second, own);
                        }
                    }
                    // The codewords that did not move are still at least lower away.
                    const double nearest = std::sqrt(static_cast<double>(best >> 8));
                    if (nearest < lower - BOUND_SLACK) {
                        if ((best & 0xFF) != a) ChangeCodeword(m_pSums[s], i, best & 0xFF);
                        m_dist2[i] = best >> 8;
                        const double next = std::sqrt(static_cast<double>(second >> 8));
                        m_lower[i] = std::min(lower, next);
                        // Below lower, the second is the least key of all others.
                        m_tie[i] = next < lower - BOUND_SLACK && (second & 0xFF) > (best & 0xFF);
                        sliceError += Weighed<decltype(weighed)::value>(i, m_dist2[i]);
                        pMax[best & 0xFF] = std::max(pMax[best & 0xFF], m_dist2[i]);
                    } else if (best == own && nearest == lower && m_tie[i]) {
                        // Its own codeword still first: the codewords that stayed
                        // put as far come after it, the moved ones lose to it.
                        sliceError += Weighed<decltype(weighed)::value>(i, m_dist2[i]);
                        pMax[a] = std::max(pMax[a], m_dist2[i]);
                    } else {
                        pFull[nFull++] = i;
                    }
                }
                m_sliceFull[s] = nFull;
                m_sliceError[s] = sliceError;
            });
        });
        UINT nFull = 0;
        for (UINT s = 0; s < MAX_SLICES; ++s) {
            // A slice's list starts at or after the end of those before it.
            std::memmove(m_full.data() + nFull, m_full.data() + m_sliceStart[s],
                         m_sliceFull[s] * sizeof(UINT));
            nFull += m_sliceFull[s];
            m_sliceFull[s] = 0;
            error += m_sliceError[s];
            m_sliceError[s] = 0;
        }
        m_full.resize(nFull);
    }
    FullSearch(m_full);
    for (const UINT i : m_full) error += Weighed(i, m_dist2[i]);
    FoldCellMax(skip);
    return error;
}

void CLloyd::UpdateGaps() {
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) {
        if (m_bGaps && std::memcmp(m_gapRows[k], m_pCb->rows[k], 16) == 0) continue;
        std::memcpy(m_gapRows[k], m_pCb->rows[k], 16);
        for (UINT j = 1; j < VQ_CODEWORDS; ++j) {
            const DWORD d2 = RowDistance2(m_pCb->rows[k], m_pCb->rows[j]);
            m_pGaps[k][j] = d2;
            m_pGaps[j][k] = d2;
        }
    }
    m_bGaps = true;
}

void CLloyd::Keep(KEPT& kept) const {
    std::memcpy(kept.fields, m_pCb->fields, sizeof kept.fields);
    kept.assign.assign(m_assign.begin(), m_assign.end());
}

std::uint64_t CLloyd::Restore(const KEPT& kept) {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) m_pCb->Set(k, kept.fields[k]);
    std::copy(kept.assign.begin(), kept.assign.end(), m_assign.begin());
    Recount();
    // The bounds were found for another codebook; 0 holds for any.
    ParallelFor(m_threads, m_nBlocks, SLICE_BLOCKS, [&](UINT, UINT begin, UINT end) {
        std::fill(m_lower.begin() + begin, m_lower.begin() + end, 0.0);
        std::fill(m_tie.begin() + begin, m_tie.begin() + end, BYTE{0});
    });
    std::fill(std::begin(m_cap), std::end(m_cap), FAR_AWAY);
    return Measure();
}

void CLloyd::SearchOpaque() {
    if (m_opaqueList.empty()) {
        m_opaqueList.reserve(m_nBlocks);
        for (UINT i = 0; i < m_nBlocks; ++i) {
            if (m_opaque[i]) m_opaqueList.push_back(i);
        }
    }
    m_full.assign(m_opaqueList.begin(), m_opaqueList.end());
    FullSearch(m_full);
    const bool keep[VQ_CODEWORDS] = {};
    FoldCellMax(keep);
    std::fill(std::begin(m_cap), std::end(m_cap), FAR_AWAY);
}

std::uint64_t CLloyd::Measure() {
    // The assignment may have changed anywhere: the cells' reach is found
    // again by the next full search or pass that visits them.
    std::fill(std::begin(m_cellMax), std::end(m_cellMax), MAX_UNKNOWN);
    return Total(m_nBlocks, [&](UINT begin, UINT end) {
        std::uint64_t error = 0;
        for (UINT i = begin; i < end; ++i) {
            m_dist2[i] =
                RowDistance2(&m_ref[16 * static_cast<size_t>(i)], m_pCb->rows[m_assign[i]]);
            error += Weighed(i, m_dist2[i]);
        }
        return error;
    });
}

void CLloyd::FoldCellMax(const bool* pKeep) {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        DWORD cellMax = pKeep[k] ? m_cellMax[k] : 0;
        for (UINT s = 0; s < MAX_SLICES; ++s) {
            cellMax = std::max(cellMax, m_sliceMax[s][k]);
            m_sliceMax[s][k] = 0;
        }
        m_cellMax[k] = cellMax;
    }
}

std::uint64_t CLloyd::Start(const BYTE (*pCentroids)[COMPONENTS], VQLARGEVECTOR<BYTE>&& links) {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        BYTE fields[COMPONENTS];
        for (UINT j = 0; j < COMPONENTS; ++j) {
            fields[j] = static_cast<BYTE>(FieldMax(j) == 63 ? pCentroids[k][j] >> 2
                                                            : pCentroids[k][j] >> 3);
        }
        m_pCb->Set(k, fields);
    }
    m_assign.swap(links);
    m_dist2.resize(m_nBlocks);
    m_lower.resize(m_nBlocks);
    m_hint.resize(m_nBlocks);
    m_tie.resize(m_nBlocks);
    const std::uint64_t error = Measure();

    // Transparency stays where the design put it: a block that is not fully
    // opaque is codeword 0, and an opaque block never is. A block that is
    // not searched but on a fixed codeword (an exact level's) stays there.
    ParallelFor(m_threads, m_nBlocks, SLICE_BLOCKS, [&](UINT, UINT begin, UINT end) {
        for (UINT i = begin; i < end; ++i) {
            m_lower[i] = 0.0;
            m_hint[i] = 0;
            m_tie[i] = 0;
            const BYTE a = !m_opaque[i]       ? (m_fixed[m_assign[i]] ? m_assign[i] : 0)
                           : m_assign[i] == 0 ? 1
                                              : m_assign[i];
            if (a == m_assign[i]) continue;
            m_assign[i] = a;
            m_dist2[i] = RowDistance2(&m_ref[16 * static_cast<size_t>(i)], m_pCb->rows[a]);
        }
    });
    std::fill(std::begin(m_cap), std::end(m_cap), FAR_AWAY);
    Recount();
    return error;
}

std::uint64_t CLloyd::Run(VQREFINESTATS& stats) {
    // Nothing is known of the blocks' other codewords yet: the first pass
    // counts every codeword as moved, so only the triangle inequality
    // through the codeword gaps spares a block its full search.
    BYTE moved[VQ_CODEWORDS];
    Update(nullptr);
    stats.nReseeds += Reseed(moved);
    std::memset(moved, 1, sizeof moved);
    std::uint64_t error = Assign(moved);
    stats.nIterations = 1;
    while (stats.nIterations < MAX_PASSES && error > 0) {
        Update(moved);
        stats.nReseeds += Reseed(moved);
        const std::uint64_t next = Assign(moved);
        ++stats.nIterations;
        // Stop once a pass gains less than 0.1 %.
        const bool bDone = next >= error || (error - next) * 1000 < error;
        error = next;
        if (bDone) break;
    }
    // The means of the final assignment can only lower the error further.
    Update(nullptr);
    return Measure();
}

std::uint64_t CLloyd::Converge(BYTE* pMoved, UINT nStop, UINT& nPasses, UINT& nReseeds) {
    std::uint64_t error = Assign(pMoved);
    ++nPasses;
    for (UINT n = 1; n < MAX_PASSES && error > 0; ++n) {
        Update(pMoved);
        nReseeds += Reseed(pMoved);
        const std::uint64_t next = Assign(pMoved);
        ++nPasses;
        const bool bDone = next >= error || (error - next) * nStop < error;
        error = next;
        if (bDone) break;
    }
    Update(nullptr);
    return Measure();
}

}  // namespace vqrefine

namespace vqrefine {

std::vector<std::uint64_t> CLloyd::LevelErrors() const {
    std::vector<std::uint64_t> errors;
    if (!m_pPlan) return errors;
    for (size_t l = 0; l + 1 < m_pPlan->starts.size(); ++l) {
        std::uint64_t error = 0;
        for (UINT i = m_pPlan->starts[l]; i < m_pPlan->starts[l + 1]; ++i) error += m_dist2[i];
        errors.push_back(error);
    }
    return errors;
}

bool CLloyd::WithinLimits() const {
    if (!m_pPlan || m_pPlan->limits.empty()) return true;
    const std::vector<std::uint64_t> errors = LevelErrors();
    for (size_t l = 0; l < errors.size(); ++l) {
        if (errors[l] > m_pPlan->limits[l]) return false;
    }
    return true;
}

}  // namespace vqrefine
