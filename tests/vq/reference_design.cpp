/*
 * Builds a codebook by repeatedly splitting clusters of twelve-component blocks, in plain scalar
 * code. Blocks below the opacity threshold go to cluster 0, which is averaged but not split; the
 * rest start in cluster 1. The cluster with the largest distortion is split until clusters 1 to
 * 127 are in use, then each of these is split once more into the slot 128 above it. Blocks are
 * linked through pointers into one vector, so membership moves between clusters without copying,
 * and the result is written back in level and block order.
 */
#include "vq/reference_design.h"

#include <cmath>
#include <cstring>

namespace {

struct REFBLOCK {
    BYTE c[12];
    REFBLOCK* pNext;
    DWORD nOpacity;
};

struct REFCLUSTER {
    // Sum of the members' distances, not of their squares; FindWorst picks the next cluster to
    // split by it.
    double distortion;
    DWORD count;
    BYTE centroid[12];
    REFBLOCK* pHead;
};

double Distance(const BYTE* pCentroid, const REFBLOCK* pBlock) {
    long sum = 0;
    for (int k = 0; k < 12; ++k) {
        const long d = static_cast<long>(pBlock->c[k]) - static_cast<long>(pCentroid[k]);
        sum += d * d;
    }
    return std::sqrt(static_cast<double>(sum));
}

void Mean(const DWORD* pSums, DWORD n, BYTE* pOut) {
    // Adding n / 2 rounds to nearest, halves up: a sum of 5 over 2 blocks gives (5 + 1) / 2 = 3. n
    // must not be zero.
    for (int k = 0; k < 12; ++k) pOut[k] = static_cast<BYTE>((pSums[k] + n / 2) / n);
}

void Seed(REFCLUSTER& src, REFCLUSTER& dst, int nMode) {
    if (nMode == 0) {
        // The cast wraps past 255, so a component of 250 becomes 2.
        for (int k = 0; k < 12; ++k) dst.centroid[k] = static_cast<BYTE>(src.centroid[k] + 8);
        return;
    }
    REFBLOCK* pBest = src.pHead;
    double largest = 0.0;
    for (REFBLOCK* p = src.pHead; p; p = p->pNext) {
        const double d = Distance(src.centroid, p);
        // Strictly greater, so the first of equally distant blocks wins, and the head is kept when
        // all lie on the centroid. The list must not be empty.
        if (d > largest) {
            largest = d;
            pBest = p;
        }
    }
    std::memcpy(dst.centroid, pBest->c, 12);
}

void Split(REFCLUSTER& a, REFCLUSTER& b) {
    // Both clusters see the whole list until the final relinking, so either can serve as the
    // source when the other is reseeded.
    b.pHead = a.pHead;
    Seed(a, b, 0);
    double prev = 1e64;
    bool reseeded = false;
    DWORD countA, countB;
    double distA, distB;
    for (;;) {
        countA = countB = 0;
        distA = distB = 0.0;
        DWORD sumA[12] = {}, sumB[12] = {};
        for (REFBLOCK* p = a.pHead; p; p = p->pNext) {
            const double dA = Distance(a.centroid, p);
            const double dB = Distance(b.centroid, p);
            // Ties go to b, here and in the relinking below; the two tests must agree or the
            // counts would not match the lists.
            if (dB <= dA) {
                distB += dB;
                ++countB;
                for (int k = 0; k < 12; ++k) sumB[k] += p->c[k];
            } else {
                distA += dA;
                ++countA;
                for (int k = 0; k < 12; ++k) sumA[k] += p->c[k];
            }
        }
        const double total = distB + distA;
        // Also ends the split of an empty list, before a reseed could read a null head.
        if (total == 0.0) break;
        // Stops once a pass gains less than 1%, or gets worse. Leaving before the means are
        // updated keeps the centroids that countA, countB and the distances were measured with.
        if ((prev - total) / prev < 0.01) break;
        // An empty side is reseeded once only, from the block furthest from the other centroid;
        // prev is reset so that the next pass is not judged against this one.
        if ((countA == 0 || countB == 0) && !reseeded) {
            if (countA == 0) {
                Seed(b, a, 1);
            } else {
                Seed(a, b, 1);
            }
            prev = 1e64;
            reseeded = true;
            continue;
        }
        if (countA) Mean(sumA, countA, a.centroid);
        if (countB) Mean(sumB, countB, b.centroid);
        prev = total;
    }
    REFBLOCK* pHeadA = nullptr;
    REFBLOCK* pHeadB = nullptr;
    REFBLOCK** ppTailA = &pHeadA;
    REFBLOCK** ppTailB = &pHeadB;
    // Appending at the tails keeps each list in its former order, which decides ties in Seed and
    // the order in which distances are summed.
    for (REFBLOCK* p = a.pHead; p;) {
        REFBLOCK* pNext = p->pNext;
        if (Distance(b.centroid, p) <= Distance(a.centroid, p)) {
            *ppTailB = p;
            ppTailB = &p->pNext;
        } else {
            *ppTailA = p;
            ppTailA = &p->pNext;
        }
        p = pNext;
    }
    *ppTailA = nullptr;
    *ppTailB = nullptr;
    a.pHead = pHeadA;
    b.pHead = pHeadB;
    a.count = countA;
    b.count = countB;
    a.distortion = distA;
    b.distortion = distB;
}

UINT FindWorst(const REFCLUSTER* pClusters, UINT n) {
    UINT result = 0;
    for (UINT i = 1; i < n; ++i) {
        // On equal distortion the lower index stays.
        if (pClusters[result].distortion < pClusters[i].distortion) result = i;
    }
    return result;
}

}  // namespace

void ReferenceDesign(const CVQCompressor& compressor, UINT nThreshold, REFRESULT& result) {
    std::vector<REFBLOCK> blocks;
    for (UINT l = 0; l < compressor.GetLevelCount(); ++l) {
        const CBlockSet* pSet = compressor.GetLevel(l);
        for (UINT i = 0; i < pSet->m_nBlocks; ++i) {
            REFBLOCK block{};
            const VQBLOCK& src = pSet->m_pBlocks[i];
            std::memcpy(block.c, src.r, 4);
            std::memcpy(block.c + 4, src.g, 4);
            std::memcpy(block.c + 8, src.b, 4);
            block.nOpacity = src.link;
            blocks.push_back(block);
        }
    }

    REFCLUSTER clusters[VQ_CODEWORDS] = {};
    // Partition, in level and block order.
    REFBLOCK** ppTail[2] = {&clusters[0].pHead, &clusters[1].pHead};
    // Pointers to blocks are taken only from here on, as push_back could have moved them.
    for (REFBLOCK& block : blocks) {
        const int k = block.nOpacity < nThreshold ? 0 : 1;
        *ppTail[k] = &block;
        ppTail[k] = &block.pNext;
        ++clusters[k].count;
    }
    *ppTail[0] = nullptr;
    *ppTail[1] = nullptr;

    // Cluster 0 keeps its members: the integer mean, and a distortion below any real one.
    for (int k = 0; k < 2; ++k) {
        REFCLUSTER& c = clusters[k];
        DWORD sums[12] = {};
        for (REFBLOCK* p = c.pHead; p; p = p->pNext) {
            for (int j = 0; j < 12; ++j) sums[j] += p->c[j];
        }
        if (c.count) Mean(sums, c.count, c.centroid);
        c.distortion = 0.0;
        if (k == 1) {
            for (REFBLOCK* p = c.pHead; p; p = p->pNext) c.distortion += Distance(c.centroid, p);
        }
    }
    // Real distortions are at least 0, so FindWorst never returns cluster 0 once cluster 1 is in
    // its range.
    clusters[0].distortion = -1.0;

    Split(clusters[1], clusters[2]);
    for (UINT i = 3; i < 128; ++i) Split(clusters[FindWorst(clusters, i)], clusters[i]);
    clusters[128].pHead = nullptr;
    // Fills 129 to 255; slot 128 stays empty, as its counterpart is cluster 0.
    for (UINT j = 1; j < 128; ++j) Split(clusters[j], clusters[j + 128]);

    result.components.assign(blocks.size() * 12, 0);
    result.links.assign(blocks.size(), 0);
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        for (REFBLOCK* p = clusters[k].pHead; p; p = p->pNext) {
            // The offset in the vector recovers the block's position in level and block order.
            const size_t n = static_cast<size_t>(p - blocks.data());
            std::memcpy(&result.components[n * 12], clusters[k].centroid, 12);
            result.links[n] = k;
        }
        result.clusters[k].distortion = clusters[k].distortion;
        result.clusters[k].count = clusters[k].count;
        std::memcpy(result.clusters[k].centroid, clusters[k].centroid, 12);
    }
}
