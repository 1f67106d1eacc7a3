#pragma once
// The kernels of the design's splits. A cluster's members are a run of
// VQRECs (12 components and the block's number); every kernel measures them
// against one or two centroids with exact integer squared distances, visits
// them in run order and keeps that order wherever it writes them, so a split
// made of them decides and divides exactly as the definition does. Only the
// quick totals and distortions, which the design uses only where their
// error bound VQ_TOTAL_ERROR settles a question, are formed in whatever
// order is fastest. The kernels are written once (passes-inl.h) for every
// width; PickPassKernels chooses one once, and every width gives the same
// integers and the same exact sums.

#include "platform/core/afx.h"

namespace vqdesign {

struct alignas(16) VQREC {
    BYTE c[12];
    DWORD nBlock;  // block number over all levels, level 0 first
};
static_assert(sizeof(VQREC) == 16);

// What one refinement pass finds. Its total distance is only needed to
// decide whether the refinement goes on, so it is formed quickly (float
// square roots, four running sums) together with a bound on how far that can
// lie from the exact sum in list order; the exact per-side sums are formed
// by the redistribution, which visits the members in the same order with
// the same centroids.
struct VQPASS {
    double approxTotal;
    bool bZero;  // every member lies on its centroid: the exact total is 0.0
    DWORD countB;
    DWORD sumB[12];
};

// Relative bound on |approximate total - exact total|: a float square root
// of an integer below 2^24 is within 2^-24 of the true root, a double one
// within 2^-53, and summing fewer than 2^28 positive terms in any order
// adds at most 2^-25 more. Rounded up generously.
constexpr double VQ_TOTAL_ERROR = 2e-7;

// The kernels, one set per width; every set gives the same integers and
// the same exact sums.
struct VQPASSKERNELS {
    // One refinement pass over a cluster's members (or a slice of them):
    // which go to side B (dB <= dA), their count and component sums, and
    // the quick total.
    void (*pfnPass)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQPASS& pass);
    // Distribute, and each side's distortion formed quickly as the pass's
    // total is: within VQ_TOTAL_ERROR of the exact one. pQuick[0] and
    // pQuick[1] receive side A's and side B's.
    void (*pfnDistributeQuick)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB,
                               VQREC* pToA, VQREC* pToB, double* pQuick);
    // Redistribution of a cluster, or of one slice of a large one: side A's
    // members to pToA, side B's to pToB, in order.
    void (*pfnDistribute)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB, VQREC* pToA,
                          VQREC* pToB);
    // Distribute, and both sides' exact distortions (pDistances[0] side
    // A's, [1] side B's), each side's distances added one at a time in run
    // order.
    void (*pfnDistributeAndMeasure)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB,
                                    VQREC* pToA, VQREC* pToB, double* pDistances);
    // The exact total of a pass, as the refinement defines it: each side's
    // distances summed one at a time in run order.
    double (*pfnExactTotal)(const VQREC* pRecs, UINT n, const BYTE* pA, const BYTE* pB);
    // The distortion of members that all lie nearest one centroid: their
    // distances added one at a time in run order.
    double (*pfnDistortion)(const VQREC* pRecs, UINT n, const BYTE* pCentroid);
    // The 32-bit sums of each of the 12 components over the members.
    void (*pfnSumComponents)(const VQREC* pRecs, UINT n, DWORD* pSums);
    // The place of the first member farthest from the centroid (0 when all
    // lie on it).
    UINT (*pfnFarthestMember)(const VQREC* pRecs, UINT n, const BYTE* pCentroid);
};

// The widest kernels this CPU runs, no wider than nSimd (a VQSIMD).
const VQPASSKERNELS& PickPassKernels(UINT nSimd);

}  // namespace vqdesign
