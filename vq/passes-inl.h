// The design's split kernels, written once over the lanes of VQ_LANES:
// passes.cpp includes this file once for every set (lanes_each.h). A step
// measures four vectors of BLOCKS records, one record per block: record
// BLOCKS k + l of the step in block l of vector k, so that Totals4 leaves
// member BLOCKS j + l's squared distance in lane j of block l. No include
// guard; the contract is passes.h's.

namespace vqdesign::VQ_LANES {

using namespace vqlanes::VQ_LANES;

namespace {

using WIDE = vqrows::WIDEROW<VI>;
using WIDE1 = vqrows::WIDEROW<VROW>;

// Members one vector step takes.
constexpr UINT STEP = 4 * BLOCKS;
// The lane (block by block) where a step leaves member m's figures.
constexpr UINT LaneOf(UINT m) {
    return (m % BLOCKS) * 4 + m / BLOCKS;
}

inline WIDE Broadcast(const WIDE1& row) {
    return {VI::BroadcastRow(row.lo), VI::BroadcastRow(row.hi)};
}

// Four 32-bit partial sums in each block whose total is the squared distance.
inline VI Partial(const WIDE& x, const WIDE& c) {
    const VI dLo = Sub16(x.lo, c.lo);
    const VI dHi = Sub16(x.hi, c.hi);
    return Add32(MulPairs16(dLo, dLo), MulPairs16(dHi, dHi));
}

// Squared distances of STEP records to two centroids, and which go to side
// B (a member as near to both goes to B).
struct MEASURED {
    WIDE recs[4];
    VI sqA, sqB, sq;
    VM toB;
};

inline void MeasureStep(const VQREC* pRecs, const WIDE& a, const WIDE& b, MEASURED& f) {
    const VI mask = VI::Blocks32(~0u, ~0u, ~0u, 0);
    VI pa[4], pb[4];
    for (UINT k = 0; k < 4; ++k) {
        const VI x = And(VI::LoadRows(pRecs[BLOCKS * k].c), mask);
        f.recs[k] = {WidenLo8(x), WidenHi8(x)};
        pa[k] = Partial(f.recs[k], a);
        pb[k] = Partial(f.recs[k], b);
    }
    f.sqA = Totals4(pa);
    f.sqB = Totals4(pb);
    f.toB = LessEq32(f.sqB, f.sqA);
    f.sq = Select(f.toB, f.sqB, f.sqA);
}

// What the members a vector step leaves over add, one at a time.
struct TAIL {
    double total = 0.0;
    DWORD countB = 0;
    DWORD any = 0;  // the squared distances or-ed: 0 when each member lies on its centroid
};

// Members [i, end) of a pass, one at a time, into the same 16-bit lane sums
// of side B that the vector steps fill.
inline void PassTail(const VQREC* pRecs, UINT i, UINT end, const WIDE1& a, const WIDE1& b,
                     VROW& bLo, VROW& bHi, TAIL& tail) {
    for (; i < end; ++i) {
        const DWORD sqA = vqrows::RowDistance2(pRecs[i].c, a);
        const DWORD sqB = vqrows::RowDistance2(pRecs[i].c, b);
        const DWORD sq = sqB <= sqA ? sqB : sqA;
        tail.any |= sq;
        tail.total += static_cast<double>(std::sqrt(static_cast<float>(sq)));
        if (sqB <= sqA) {
            const WIDE1 x = vqrows::WidenRow<VROW>(pRecs[i].c);
            ++tail.countB;
            bLo = Add16(bLo, x.lo);
            bHi = Add16(bHi, x.hi);
        }
    }
}

// STEP records to their sides (bit LaneOf(m) of nBits set: record m to side
// B), in order, without a branch: the side is as good as random, and a
// mispredicted branch costs far more than the store.
inline void Scatter(const VQREC* pRecs, UINT nBits, VQREC*& pToA, VQREC*& pToB) {
    for (UINT m = 0; m < STEP; ++m) {
        const std::ptrdiff_t nToB = (nBits >> LaneOf(m)) & 1;
        VQREC* pTo = pToA + ((pToB - pToA) & -nToB);
        std::memcpy(pTo, pRecs + m, sizeof(VQREC));
        pToB += nToB;
        pToA += 1 - nToB;
    }
}

// What a redistribution also finds: nothing, each side's quick distortion,
// or each side's exact one.
enum DIVIDE { DIVIDE_ONLY, DIVIDE_QUICK, DIVIDE_EXACT };

// One redistribution, written once for the three: side A's members to pToA,
// side B's to pToB, in order. The exact distortions add one distance at a
// time in member order to each side (+0.0 to the other, which changes
// nothing), so neither the sums nor the stores wait on a branch.
template <DIVIDE MODE>
void Divide(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA, VQREC* pToB,
            double* pDistances) {
    const WIDE1 a1 = vqrows::WidenCentroid<VROW>(pA), b1 = vqrows::WidenCentroid<VROW>(pB);
    const WIDE a = Broadcast(a1), b = Broadcast(b1);
    const double* pRoots = MODE == DIVIDE_EXACT ? Roots() : nullptr;
    VD accA0 = VD::Zero(), accA1 = VD::Zero(), accB0 = VD::Zero(), accB1 = VD::Zero();
    double distA = 0.0, distB = 0.0;
    UINT i = 0;
    for (; i + STEP <= n; i += STEP) {
        MEASURED f;
        MeasureStep(pRecs + i, a, b, f);
        const UINT nBits = MaskBits(f.toB);
        if constexpr (MODE == DIVIDE_QUICK) {
            const VF roots = Sqrt(ToFloat(f.sq));
            const VF rootsA = ZeroIf(f.toB, roots), rootsB = ZeroUnless(f.toB, roots);
            accA0 = Add(accA0, PromoteLo(rootsA));
            accA1 = Add(accA1, PromoteHi(rootsA));
            accB0 = Add(accB0, PromoteLo(rootsB));
            accB1 = Add(accB1, PromoteHi(rootsB));
        }
        if constexpr (MODE == DIVIDE_EXACT) {
            DWORD sq[STEP];
            Store32(sq, f.sq);
            for (UINT m = 0; m < STEP; ++m) {
                const DWORD d2 = sq[LaneOf(m)];
                const double root = Root(pRoots, d2);
                const double toB = static_cast<double>((nBits >> LaneOf(m)) & 1);
                distA += root * (1.0 - toB);
                distB += root * toB;
            }
        }
        Scatter(pRecs + i, nBits, pToA, pToB);
    }
    for (; i < n; ++i) {
        const DWORD sqA = vqrows::RowDistance2(pRecs[i].c, a1);
        const DWORD sqB = vqrows::RowDistance2(pRecs[i].c, b1);
        const bool bToB = sqB <= sqA;
        if (bToB) {
            *pToB++ = pRecs[i];
        } else {
            *pToA++ = pRecs[i];
        }
        const DWORD sq = bToB ? sqB : sqA;
        double& dist = bToB ? distB : distA;
        if constexpr (MODE == DIVIDE_QUICK)
            dist += static_cast<double>(std::sqrt(static_cast<float>(sq)));
        if constexpr (MODE == DIVIDE_EXACT) dist += Root(pRoots, sq);
    }
    if constexpr (MODE == DIVIDE_QUICK) {
        distA += SumLanes(Add(accA0, accA1));
        distB += SumLanes(Add(accB0, accB1));
    }
    if constexpr (MODE != DIVIDE_ONLY) {
        pDistances[0] = distA;
        pDistances[1] = distB;
    }
}

void Pass(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQPASS& pass) {
    const WIDE1 a1 = vqrows::WidenCentroid<VROW>(pA), b1 = vqrows::WidenCentroid<VROW>(pB);
    const WIDE a = Broadcast(a1), b = Broadcast(b1);
    VROW bTotals[3] = {VROW::Zero(), VROW::Zero(), VROW::Zero()};
    VI sumLo = VI::Zero(), sumHi = VI::Zero();
    VI counts = VI::Zero(), any = VI::Zero();
    VD acc0 = VD::Zero(), acc1 = VD::Zero();
    TAIL tail;

    UINT i = 0;
    while (i < n) {
        // Each 16-bit lane sums at most 256 members' bytes, over all blocks.
        const UINT end = n - i > 256 ? i + 256 : n;
        for (; i + STEP <= end; i += STEP) {
            MEASURED f;
            MeasureStep(pRecs + i, a, b, f);
            any = Or(any, f.sq);
            counts = CountInto(counts, f.toB);
            const VF roots = Sqrt(ToFloat(f.sq));
            acc0 = Add(acc0, PromoteLo(roots));
            acc1 = Add(acc1, PromoteHi(roots));
            // Lane j of block l says where member BLOCKS j + l goes, whose
            // components are in block l of recs[j].
            const VI toB = MaskVector(f.toB);
            const VI m0 = Broadcast32<0>(toB), m1 = Broadcast32<1>(toB);
            const VI m2 = Broadcast32<2>(toB), m3 = Broadcast32<3>(toB);
            sumLo = Add16(sumLo, Add16(And(f.recs[0].lo, m0), And(f.recs[1].lo, m1)));
            sumLo = Add16(sumLo, Add16(And(f.recs[2].lo, m2), And(f.recs[3].lo, m3)));
            sumHi = Add16(sumHi, Add16(And(f.recs[0].hi, m0), And(f.recs[1].hi, m1)));
            sumHi = Add16(sumHi, Add16(And(f.recs[2].hi, m2), And(f.recs[3].hi, m3)));
        }
        VROW bLo = SumBlocks16(sumLo), bHi = SumBlocks16(sumHi);
        sumLo = VI::Zero();
        sumHi = VI::Zero();
        PassTail(pRecs, i, end, a1, b1, bLo, bHi, tail);
        i = end;
        vqrows::FlushSums(bLo, bHi, bTotals);
    }

    for (UINT k = 0; k < 3; ++k) Store32(pass.sumB + 4 * k, bTotals[k]);
    pass.countB = tail.countB + SumLanes32(counts);
    pass.bZero = AllZero(any) && tail.any == 0;
    pass.approxTotal = SumLanes(Add(acc0, acc1)) + tail.total;
}

void Distribute(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                VQREC* pToB) {
    Divide<DIVIDE_ONLY>(pRecs, n, pA, pB, pToA, pToB, nullptr);
}

void DistributeQuick(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                     VQREC* pToB, double* pQuick) {
    Divide<DIVIDE_QUICK>(pRecs, n, pA, pB, pToA, pToB, pQuick);
}

void DistributeAndMeasure(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                          VQREC* pToB, double* pDistances) {
    Divide<DIVIDE_EXACT>(pRecs, n, pA, pB, pToA, pToB, pDistances);
}

double ExactTotal(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB) {
    const WIDE1 a = vqrows::WidenCentroid<VROW>(pA), b = vqrows::WidenCentroid<VROW>(pB);
    double distA = 0.0;
    double distB = 0.0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sqA = vqrows::RowDistance2(pRecs[i].c, a);
        const DWORD sqB = vqrows::RowDistance2(pRecs[i].c, b);
        if (sqB <= sqA) {
            distB += std::sqrt(static_cast<double>(sqB));
        } else {
            distA += std::sqrt(static_cast<double>(sqA));
        }
    }
    return distB + distA;
}

double Distortion(const VQREC* pRecs, UINT n, const BYTE* pCentroid) {
    const double* pRoots = Roots();
    const WIDE1 c = vqrows::WidenCentroid<VROW>(pCentroid);
    double sum = 0.0;
    for (UINT i = 0; i < n; ++i) sum += Root(pRoots, vqrows::RowDistance2(pRecs[i].c, c));
    return sum;
}

void SumComponents(const VQREC* pRecs, UINT n, DWORD* pSums) {
    // 16-bit lane sums of up to 256 members at a time, as the passes form them.
    VROW totals[3] = {VROW::Zero(), VROW::Zero(), VROW::Zero()};
    for (UINT i = 0; i < n;) {
        const UINT stop = n - i > 256 ? i + 256 : n;
        VROW lo = VROW::Zero(), hi = VROW::Zero();
        for (; i < stop; ++i) {
            const WIDE1 x = vqrows::WidenRow<VROW>(pRecs[i].c);
            lo = Add16(lo, x.lo);
            hi = Add16(hi, x.hi);
        }
        vqrows::FlushSums(lo, hi, totals);
    }
    for (UINT k = 0; k < 3; ++k) Store32(pSums + 4 * k, totals[k]);
}

UINT FarthestMember(const VQREC* pRecs, UINT n, const BYTE* pCentroid) {
    const WIDE1 c = vqrows::WidenCentroid<VROW>(pCentroid);
    UINT nBest = 0;
    DWORD largest = 0;
    for (UINT i = 0; i < n; ++i) {
        const DWORD sq = vqrows::RowDistance2(pRecs[i].c, c);
        if (sq > largest) {  // the first of the farthest wins
            largest = sq;
            nBest = i;
        }
    }
    return nBest;
}

}  // namespace

const VQPASSKERNELS KERNELS = {Pass,       DistributeQuick, Distribute,    DistributeAndMeasure,
                               ExactTotal, Distortion,      SumComponents, FarthestMember};

}  // namespace vqdesign::VQ_LANES
