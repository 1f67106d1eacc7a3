// The codebook design: the worked examples, the choices for clusters 0 and
// 128 and for pictures with nothing opaque, and a bit-for-bit comparison
// with the literal reference design on many kinds of picture.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compress/reduce.h"
#include "document/pelmordoc.h"
#include "support/pictures.h"
#include "vq/reference_design.h"
#include "vq/simd.h"
#include "vq/threads.h"
#include "vq/vq.h"

namespace {

int NeverStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

uint32_t Gray888(int v) {
    return (17u << 24) | static_cast<uint32_t>(v * 0x010101);
}

std::vector<BYTE> IndexMap(const CVQCompressor& compressor, UINT nLevel) {
    const CBlockSet* pSet = compressor.GetLevel(nLevel);
    std::vector<BYTE> map(pSet->m_nBlocks);
    compressor.GetIndexMap(nLevel, map.data());
    return map;
}

// Designs with both implementations and compares everything they leave behind.
void ExpectSameAsReference(CVQCompressor& compressor) {
    REFRESULT ref;
    ReferenceDesign(compressor, 4, ref);
    compressor.DesignCodebook(256, 4);
    size_t n = 0;
    for (UINT l = 0; l < compressor.GetLevelCount(); ++l) {
        const CBlockSet* pSet = compressor.GetLevel(l);
        for (UINT i = 0; i < pSet->m_nBlocks; ++i, ++n) {
            const VQBLOCK& block = pSet->m_pBlocks[i];
            ASSERT_EQ(ref.links[n], block.link) << "level " << l << " block " << i;
            ASSERT_EQ(0, std::memcmp(&ref.components[n * 12], &block, 12))
                << "level " << l << " block " << i;
        }
    }
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        const VQCLUSTER& mine = compressor.GetCluster(k);
        const VQCLUSTER& theirs = ref.clusters[k];
        ASSERT_EQ(theirs.count, mine.count) << "cluster " << k;
        ASSERT_EQ(0, std::memcmp(theirs.centroid, mine.centroid, 12)) << "cluster " << k;
        // Bitwise: the sums must have been formed in the same order.
        ASSERT_EQ(0, std::memcmp(&theirs.distortion, &mine.distortion, sizeof(double)))
            << "cluster " << k << ": " << theirs.distortion << " vs " << mine.distortion;
    }
}

// Pushes level 0 and, for a chain, every reduced level down to 2 x 2.
template <typename Pixel>
void PushChain(CVQCompressor& compressor, const std::vector<Pixel>& pixels, UINT nWidth,
               UINT nHeight, int nFormat, bool bChain) {
    PushLevels(compressor, nFormat, nWidth, nHeight, pixels.data(),
               bChain ? ChainLevels(nWidth, nHeight) : 1);
}

TEST(BlockDistance, EuclideanOverTheTwelveComponents) {
    VQBLOCK block = {{3, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0, 12}, 0};
    const BYTE zeros[12] = {};
    EXPECT_EQ(13.0, BlockDistance(zeros, block));
    const BYTE same[12] = {3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 12};
    EXPECT_EQ(0.0, BlockDistance(same, block));
    const BYTE far[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const VQBLOCK black = {};
    EXPECT_EQ(std::sqrt(12.0 * 255 * 255), BlockDistance(far, black));
}

TEST(DesignCodebook, SingleBlockKeepsItsComponentsAndIndexOne) {
    const WORD pixels[4] = {0x1234, 0xF00F, 0x07E0, 0x8421};
    CVQCompressor compressor;
    compressor.AddLevel565(2, 2, pixels);
    CBlockSet before;
    before.Cut565(2, 2, pixels);
    compressor.DesignCodebook(256, 4);
    const VQBLOCK& block = compressor.GetLevel(0)->m_pBlocks[0];
    EXPECT_EQ(1u, block.link);
    EXPECT_EQ(0, std::memcmp(&block, before.m_pBlocks, 12));
}

TEST(DesignCodebook, TwoBlockWorkedExamples) {
    struct CASE {
        const char* name;
        WORD left, right;
        std::vector<BYTE> map;
    };
    const CASE cases[] = {
        // Centroid 100 everywhere; one update divides them.
        {"black and grey", 0x0000, (25 << 11) | (50 << 5) | 25, {1, 2}},
        // Both first fall on side A (27.71 against 45.25 and 32.0), so side B
        // is re-seeded with the first of the two farthest members, the left one.
        {"re-seed", 0x0080, 0x1002, {2, 1}},
    };
    for (const CASE& c : cases) {
        const WORD pixels[8] = {c.left, c.left, c.right, c.right, c.left, c.left, c.right, c.right};
        CVQCompressor compressor;
        compressor.AddLevel565(4, 2, pixels);
        ExpectSameAsReference(compressor);
        EXPECT_EQ(c.map, IndexMap(compressor, 0)) << c.name;
    }
}

TEST(DesignCodebook, WorkedExampleCentroids) {
    const WORD grey = (25 << 11) | (50 << 5) | 25;
    const WORD pixels[8] = {0, 0, grey, grey, 0, 0, grey, grey};
    CVQCompressor compressor;
    compressor.AddLevel565(4, 2, pixels);
    compressor.DesignCodebook(256, 4);
    const BYTE zeros[12] = {},
               greys[12] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
    EXPECT_EQ(0, std::memcmp(zeros, compressor.GetCluster(1).centroid, 12));
    EXPECT_EQ(0, std::memcmp(greys, compressor.GetCluster(2).centroid, 12));
    EXPECT_EQ(1u, compressor.GetCluster(1).count);
    EXPECT_EQ(1u, compressor.GetCluster(2).count);
}

TEST(DesignCodebook, EqualMembersAreNotDividedAndTheSeedWraps) {
    // Two equal blocks of 250: every split of cluster 1 ends at once with an
    // empty partner seeded at 250 + 8 = 2 (modulo 256).
    const uint32_t p = Gray888(250);
    const DWORD pixels[8] = {p, p, p, p, p, p, p, p};
    CVQCompressor compressor;
    compressor.AddLevel888(4, 2, pixels);
    ExpectSameAsReference(compressor);
    EXPECT_EQ((std::vector<BYTE>{1, 1}), IndexMap(compressor, 0));
    EXPECT_EQ(2u, compressor.GetCluster(1).count);
    EXPECT_EQ(0.0, compressor.GetCluster(1).distortion);
    for (UINT k : {2u, 3u, 127u, 129u}) {
        EXPECT_EQ(0u, compressor.GetCluster(k).count) << k;
        EXPECT_EQ(2, compressor.GetCluster(k).centroid[0]) << k;
        EXPECT_EQ(2, compressor.GetCluster(k).centroid[11]) << k;
    }
    EXPECT_EQ(10, compressor.GetCluster(130).centroid[5]);  // seeded from cluster 2's 2
}

TEST(DesignCodebook, MemberAsNearToBothGoesToTheNewCluster) {
    // Blocks of 0, 4 and 8: centroid 4, seed 12, and the block of 8 lies 4
    // from both, so it goes to cluster 2 (and the next split takes the block
    // of 0 from cluster 1). Sent to cluster 1 instead, the pass would leave
    // cluster 2 empty and re-seed it with the block of 0.
    const DWORD pixels[12] = {Gray888(0), Gray888(0), Gray888(4), Gray888(4),
                              Gray888(8), Gray888(8), Gray888(0), Gray888(0),
                              Gray888(4), Gray888(4), Gray888(8), Gray888(8)};
    CVQCompressor compressor;
    compressor.AddLevel888(6, 2, pixels);
    ExpectSameAsReference(compressor);
    EXPECT_EQ((std::vector<BYTE>{3, 1, 2}), IndexMap(compressor, 0));
}

TEST(DesignCodebook, OpacityThresholdAndClusterZero) {
    // Left block: three opaque pixels; right block: four.
    const WORD pixels[8] = {0x8000 | 0x7C00, 0x8000 | 0x7C00, 0x8000 | 0x001F, 0x8000 | 0x001F,
                            0x8000 | 0x7C00, 0x7C00,          0x8000 | 0x001F, 0x8000 | 0x001F};
    CVQCompressor compressor;
    compressor.AddLevel1555(4, 2, pixels);
    ExpectSameAsReference(compressor);
    EXPECT_EQ((std::vector<BYTE>{0, 1}), IndexMap(compressor, 0));
    // Cluster 0's codeword is its members' mean; it never takes part in a split.
    const VQCLUSTER& zero = compressor.GetCluster(0);
    EXPECT_EQ(1u, zero.count);
    EXPECT_EQ(-1.0, zero.distortion);
    EXPECT_EQ(248, zero.centroid[0]);
    EXPECT_EQ(0, zero.centroid[8]);
}

TEST(DesignCodebook, NothingOpaqueLeavesEveryBlockInClusterZero) {
    std::vector<uint16_t> pixels = To1555(MakeNoise(8, 8, 5), 8, 1);  // every opacity bit clear
    CVQCompressor compressor;
    compressor.AddLevel1555(8, 8, pixels.data());
    ExpectSameAsReference(compressor);
    for (BYTE index : IndexMap(compressor, 0)) EXPECT_EQ(0, index);
    for (UINT k = 1; k < VQ_CODEWORDS; ++k) EXPECT_EQ(0u, compressor.GetCluster(k).count) << k;
    const BYTE zeros[12] = {};
    EXPECT_EQ(0, std::memcmp(zeros, compressor.GetCluster(1).centroid, 12));
}

TEST(DesignCodebook, EveryLevelIndexedAndClusterOneTwentyEightEmpty) {
    CVQCompressor compressor;
    PushChain(compressor, MakePhoto(64, 32, 3), 64, 32, PF_RGB888, true);
    ASSERT_EQ(6u, compressor.GetLevelCount());  // 64x32 down to 2x2
    compressor.DesignCodebook(256, 4);
    std::vector<int> uses(256, 0);
    for (UINT l = 0; l < compressor.GetLevelCount(); ++l) {
        const CBlockSet* pSet = compressor.GetLevel(l);
        for (UINT i = 0; i < pSet->m_nBlocks; ++i) {
            const VQBLOCK& block = pSet->m_pBlocks[i];
            ASSERT_LT(block.link, 256u);
            ++uses[block.link];
            // The components are the codeword's.
            ASSERT_EQ(0, std::memcmp(&block, compressor.GetCluster(block.link).centroid, 12));
        }
    }
    EXPECT_EQ(0, uses[128]);
    EXPECT_EQ(0u, compressor.GetCluster(128).count);
    for (UINT k = 0; k < 256; ++k)
        EXPECT_EQ(static_cast<DWORD>(uses[k]), compressor.GetCluster(k).count);
}

// The fast design against the literal one, bit for bit, on many pictures.
TEST(DesignCodebook, MatchesTheReferenceDesign) {
    struct CASE {
        const char* name;
        std::function<void(CVQCompressor&)> push;
    };
    const CASE cases[] = {
        {"noise 565 32x32",
         [](CVQCompressor& c) {
             PushChain(c, To565(MakeNoise(32, 32, 1)), 32, 32, PF_RGB565, false);
         }},
        {"photo 888 64x64",
         [](CVQCompressor& c) { PushChain(c, MakePhoto(64, 64, 2), 64, 64, PF_RGB888, false); }},
        {"photo 565 chain 64x64",
         [](CVQCompressor& c) {
             PushChain(c, To565(MakePhoto(64, 64, 3)), 64, 64, PF_RGB565, true);
         }},
        {"photo 888 chain 128x32",
         [](CVQCompressor& c) { PushChain(c, MakePhoto(128, 32, 4), 128, 32, PF_RGB888, true); }},
        {"photo 1555 chain 64x64",
         [](CVQCompressor& c) {
             PushChain(c, To1555(MakePhoto(64, 64, 5), 64, 7), 64, 64, PF_RGB1555, true);
         }},
        {"noise 1555 32x64",
         [](CVQCompressor& c) {
             PushChain(c, To1555(MakeNoise(32, 64, 6), 32, 3), 32, 64, PF_RGB1555, false);
         }},
        {"photo 565 chain 16x256",
         [](CVQCompressor& c) {
             PushChain(c, To565(MakePhoto(16, 256, 7)), 16, 256, PF_RGB565, true);
         }},
        {"photo 888 2x2",
         [](CVQCompressor& c) { PushChain(c, MakePhoto(2, 2, 8), 2, 2, PF_RGB888, false); }},
        {"noise 565 4x4 chain",
         [](CVQCompressor& c) { PushChain(c, To565(MakeNoise(4, 4, 9)), 4, 4, PF_RGB565, true); }},
        {"noise 565 34x2",
         [](CVQCompressor& c) {
             PushChain(c, To565(MakeNoise(34, 2, 10)), 34, 2, PF_RGB565, false);
         }},
        {"one colour 32x32",
         [](CVQCompressor& c) {
             PushChain(c, std::vector<uint32_t>(1024, Gray888(77)), 32, 32, PF_RGB888, true);
         }},
        {"four colours 64x64",
         [](CVQCompressor& c) {
             std::vector<uint32_t> p = MakeNoise(64, 64, 11);
             for (uint32_t& v : p) v = Gray888(static_cast<int>(v & 3) * 80);
             PushChain(c, p, 64, 64, PF_RGB888, true);
         }},
        {"few blocks 888 16x8",
         [](CVQCompressor& c) { PushChain(c, MakeNoise(16, 8, 12), 16, 8, PF_RGB888, false); }},
        {"photo 565 128x128",
         [](CVQCompressor& c) {
             PushChain(c, To565(MakePhoto(128, 128, 13)), 128, 128, PF_RGB565, false);
         }},
        {"photo 888 chain 256x256",
         [](CVQCompressor& c) {
             PushChain(c, MakePhoto(256, 256, 14), 256, 256, PF_RGB888, true);
         }},
        // Large enough that the first splits run in slices on the helper threads.
        {"photo 888 chain 512x512",
         [](CVQCompressor& c) {
             PushChain(c, MakePhoto(512, 512, 15), 512, 512, PF_RGB888, true);
         }},
    };
    // Also with every refinement step decided from exactly formed totals
    // (the path taken when the quick ones are too close to call), with the
    // plain C++ kernels, the 128-bit baseline and AVX2 and AVX-512 where the
    // CPU has them, on the calling thread
    // alone (no helper could start) and on four threads.
    CVQThreads none(CVQThreads::VQ_MAX_HELPERS, NeverStart);
    CVQThreads three(CVQThreads::VQ_MAX_HELPERS);
    struct MODE {
        const char* name;
        VQOPTIONS options;
    };
    for (const MODE& mode :
         {MODE{"quick totals", {}}, MODE{"exact totals", {0, TRUE, nullptr}},
          MODE{"plain C++", {VQ_SIMD_SCALAR, FALSE, nullptr}},
          MODE{"baseline", {VQ_SIMD_SSE2, FALSE, nullptr}},
          MODE{"AVX2 (where the CPU has it)", {VQ_SIMD_AVX2, FALSE, nullptr}},
          MODE{"AVX-512 (where the CPU has it)", {VQ_SIMD_AVX512, FALSE, nullptr}},
          MODE{"one thread", {0, FALSE, &none}}, MODE{"four threads", {0, FALSE, &three}}}) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            CVQCompressor compressor;
            compressor.SetOptions(mode.options);
            c.push(compressor);
            ExpectSameAsReference(compressor);
        }
    }
}

TEST(DesignCodebook, SameWhereverTheLevelsLie) {
    // PushLevels puts the whole chain in reserved room, which the design
    // then also works in; room for level 0 alone, or for no level, leaves
    // the other levels in memory of their own and the design in its own.
    const std::vector<uint32_t> photo = MakePhoto(64, 64, 16);
    for (UINT nRoom : {0u, 32u * 32u, 1u}) {
        SCOPED_TRACE(nRoom);
        CVQCompressor compressor;
        if (nRoom) compressor.ReserveBlocks(nRoom);
        PushChain(compressor, photo, 64, 64, PF_RGB888, true);
        ExpectSameAsReference(compressor);
    }
}

TEST(DesignCodebook, EqualDistortionsChooseTheFirstCluster) {
    // The right half is the left half made 128 lighter: its clusters split
    // as the left half's do, with bitwise equal distortions, so the worst
    // cluster is chosen among ties again and again (the quick distortions
    // cannot tell them apart; the exact ones must, first cluster first).
    std::vector<uint32_t> pixels = MakeNoise(64, 32, 17);
    for (UINT y = 0; y < 32; ++y) {
        for (UINT x = 0; x < 32; ++x) {
            uint32_t& left = pixels[y * 64 + x];
            left = (17u << 24) | ((left & 0x3F3F3F) + 0x282828);
            pixels[y * 64 + x + 32] = left + 0x808080;
        }
    }
    for (BOOL bExact : {FALSE, TRUE}) {
        SCOPED_TRACE(bExact ? "exact totals" : "quick totals");
        CVQCompressor compressor;
        compressor.SetOptions({0, bExact, nullptr});
        PushChain(compressor, pixels, 64, 32, PF_RGB888, false);
        ExpectSameAsReference(compressor);
    }
}

// Pins the design's output: any change to it, however small, shows here.
TEST(DesignCodebook, GoldenPicture) {
    CVQCompressor compressor;
    PushChain(compressor, To565(MakePhoto(64, 64, 2026)), 64, 64, PF_RGB565, true);
    compressor.DesignCodebook(256, 4);
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    auto add = [&hash](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<const BYTE*>(p)[i]) * 0x100000001B3ull;
    };
    for (UINT l = 0; l < compressor.GetLevelCount(); ++l) {
        std::vector<BYTE> map = IndexMap(compressor, l);
        add(map.data(), map.size());
    }
    WORD codebook[1024];
    compressor.GetCodebook565(codebook);
    add(codebook, sizeof codebook);
    EXPECT_EQ(0x4D61A4DBBF681F17ull, hash);
}

}  // namespace
