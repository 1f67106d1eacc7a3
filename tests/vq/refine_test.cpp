// The best and max refinements: what they write back, that best never loses
// to the design nor max to best, that they give the same bytes every way
// they can run, and that transparency stays on codeword 0.
#include "vq/refine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "document/pelmordoc.h"
#include "support/pictures.h"

namespace {

// What one run leaves behind, copied out so that it outlives the compressor and can be compared
// with another run.
struct RESULT {
    std::vector<std::vector<BYTE>> maps;  // index map of every level
    std::vector<WORD> codebook;
    VQREFINESTATS stats;
};

// Copies the results out through the compressor's getters. Each map gets one byte per block, which
// is what GetIndexMap writes, and the codebook 1024 entries: 256 codewords of four texels, with
// texel t of codeword k at 4 * k + t.
RESULT Snapshot(const CVQCompressor& vq, const VQREFINESTATS& stats) {
    RESULT result;
    for (UINT l = 0; l < vq.GetLevelCount(); ++l) {
        const CBlockSet* pSet = vq.GetLevel(l);
        result.maps.emplace_back(pSet->m_nBlocks);
        vq.GetIndexMap(l, result.maps.back().data());
    }
    result.codebook.resize(1024);
    vq.GetCodebook565(result.codebook.data());
    result.stats = stats;
    return result;
}

// One whole run from pixels to results, on a fresh compressor and refiner so that neither carries
// anything over from an earlier run. Both get the same options, so the design takes the path under
// test as well as the refinement.
RESULT RunBest(const PICTURE& picture, bool bMip, UINT nSimd = VQ_SIMD_AUTO, BOOL bBounds = TRUE,
               CVQThreads* pThreads = nullptr, UINT nQuality = VQ_QUALITY_BEST,
               UINT nMaxRecords = 0) {
    const VQOPTIONS options = {nSimd, FALSE, pThreads};
    CVQCompressor vq;
    vq.SetOptions(options);
    PushChain(vq, picture, bMip);
    CVQRefiner refiner;
    refiner.SetQuality(nQuality);
    refiner.SetOptions(options);
    refiner.SetUseBounds(bBounds);
    refiner.SetMaxRecords(nMaxRecords);
    // Capture has to come before the design: DesignCodebook overwrites the blocks' components with
    // codewords and the opacity counts in link with indices, after which the levels no longer hold
    // the source colours.
    refiner.Capture(vq, PF_RGB888);
    // Threshold 4 sends a block with fewer than four opaque pixels to codeword 0.
    vq.DesignCodebook(VQ_CODEWORDS, 4);
    refiner.Refine(vq);
    return Snapshot(vq, refiner.GetStats());
}

// The refined result lives in three places: the codebook Refine hands back, the compressor's
// clusters and the blocks. The test ties these to one another and then to the error in the
// statistics, so a rounding step missed in one of them shows as a mismatch.
TEST(Refine, WritesBackRoundedCodewordsThatDecodeToTheReportedError) {
    for (UINT nQuality : {UINT(VQ_QUALITY_BEST), UINT(VQ_QUALITY_MAX)}) {
        SCOPED_TRACE(nQuality);
        const PICTURE picture = MakePhotoLike(64, 64, 3);
        CVQCompressor vq;
        PushChain(vq, picture, false);
        CVQRefiner refiner;
        refiner.SetQuality(nQuality);
        refiner.Capture(vq, PF_RGB888);
        vq.DesignCodebook(VQ_CODEWORDS, 4);
        WORD codebook[1024];
        ASSERT_TRUE(refiner.Refine(vq, codebook));
        const VQREFINESTATS& stats = refiner.GetStats();
        EXPECT_TRUE(stats.bKept);
        // Strictly less: an equal error would not show that the refinement gained anything on this
        // picture.
        EXPECT_LT(stats.nErrorRefined, stats.nErrorDesign);
        EXPECT_EQ(stats.nComponents, 64u * 64u * 3u);

        WORD packed[1024];
        vq.GetCodebook565(packed);
        // GetCodebook565 packs the clusters' centroids, so equality shows that the refined
        // codewords reached the compressor and not just the caller's array.
        EXPECT_EQ(0, std::memcmp(codebook, packed, sizeof packed));

        // Every block holds its codeword as the texture decodes it.
        const CBlockSet* pSet = vq.GetLevel(0);
        for (UINT i = 0; i < pSet->m_nBlocks; ++i) {
            const VQBLOCK& block = pSet->m_pBlocks[i];
            ASSERT_LT(block.link, 256u);
            for (UINT t = 0; t < 4; ++t) {
                // Slot 2 of a block with link 3 is checked against entry 4 * 3 + 2 = 14, widened
                // to 8 bits per component.
                const RGB8 c = Rgb565ToRgb8(codebook[4 * block.link + t]);
                ASSERT_EQ(block.r[t], c.r);
                ASSERT_EQ(block.g[t], c.g);
                ASSERT_EQ(block.b[t], c.b);
            }
        }
        // One level: the refiner's error is the decoded picture's.
        EXPECT_DOUBLE_EQ(PsnrOfSquaredError(stats.nErrorRefined, stats.nComponents),
                         Level0Psnr(vq, picture));
    }
}

// Each quality starts from its own compressor filled with the same picture, because a design
// overwrites the levels it works on.
TEST(Refine, NeverLosesToTheDesignAndMaxNeverToBest) {
    for (std::uint32_t seed : {1u, 5u, 9u}) {
        for (bool bMip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " mip " << bMip);
            const PICTURE picture = MakePhotoLike(128, 64, seed);
            CVQCompressor plain;
            PushChain(plain, picture, bMip);
            plain.DesignCodebook(VQ_CODEWORDS, 4);
            CVQCompressor best;
            PushChain(best, picture, bMip);
            VQREFINESTATS stats;
            DesignForQuality(best, VQ_QUALITY_BEST, PF_RGB888, &stats);
            EXPECT_LE(stats.nErrorRefined, stats.nErrorDesign);
            CVQCompressor max;
            PushChain(max, picture, bMip);
            VQREFINESTATS maxStats;
            DesignForQuality(max, VQ_QUALITY_MAX, PF_RGB888, &maxStats);
            // Exact equality: the error that max records for best has to be the very number a
            // separate best run ends with, which makes the next comparison one between max and
            // best.
            EXPECT_EQ(stats.nErrorRefined, maxStats.nErrorBest);
            EXPECT_LE(maxStats.nErrorRefined, maxStats.nErrorBest);
            // Level0Psnr measures the top level alone, while the refined error covers the whole
            // chain. With mip levels a smaller total may still cost the top level something, so
            // the picture's own quality is compared for single levels.
            if (!bMip) {
                EXPECT_GE(Level0Psnr(best, picture), Level0Psnr(plain, picture));
                EXPECT_GE(Level0Psnr(max, picture), Level0Psnr(best, picture));
            }
        }
    }
}

TEST(Refine, DefaultQualityIsTheDesignAlone) {
    const PICTURE picture = MakePhotoLike(32, 32, 4);
    CVQCompressor plain, viaQuality;
    PushChain(plain, picture, true);
    PushChain(viaQuality, picture, true);
    plain.DesignCodebook(VQ_CODEWORDS, 4);
    DesignForQuality(viaQuality, VQ_QUALITY_DEFAULT, PF_RGB888);
    // Fills Snapshot's parameter; the statistics are not compared here.
    const VQREFINESTATS none;
    const RESULT a = Snapshot(plain, none), b = Snapshot(viaQuality, none);
    EXPECT_EQ(a.maps, b.maps);
    EXPECT_EQ(a.codebook, b.codebook);
}

// Stands in for pthread_create and reports failure without creating a thread, so a pool built with
// it has no helpers and the caller must run all slices itself.
int NeverStart(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

// Runs the same picture along each path and compares it bit for bit with a reference of the same
// quality. A difference means that the instruction set, the bounds, the thread count or the batch
// size has leaked into the result.
TEST(Refine, SameBytesOnEveryRunAndEverySearchPath) {
    // Large enough that the searches are split between threads.
    const PICTURE picture = MakePhotoLike(256, 128, 11);
    const RESULT reference = RunBest(picture, true);
    EXPECT_TRUE(reference.stats.bKept);
    const RESULT max = RunBest(picture, true, VQ_SIMD_AUTO, TRUE, nullptr, VQ_QUALITY_MAX);
    // Both kinds of step must really occur, or the max cases below would agree without having
    // exercised them.
    EXPECT_GT(max.stats.nMoves, 0u);
    EXPECT_GT(max.stats.nNudges, 0u);
    CVQThreads none(CVQThreads::VQ_MAX_HELPERS, NeverStart);
    CVQThreads three(CVQThreads::VQ_MAX_HELPERS);
    // The cases keep pointers to the two pools above, which therefore have to outlive them. Rows
    // that leave out nMaxRecords get 0, the same value RunBest uses by default.
    struct CASE {
        const char* name;
        UINT nSimd;
        BOOL bBounds;
        CVQThreads* pThreads;
        UINT nQuality;
        UINT nMaxRecords = 0;
    } cases[] = {
        {"again", VQ_SIMD_AUTO, TRUE, nullptr, VQ_QUALITY_BEST},
        {"plain C++", VQ_SIMD_SCALAR, TRUE, nullptr, VQ_QUALITY_BEST},
        {"SSE2", VQ_SIMD_SSE2, TRUE, nullptr, VQ_QUALITY_BEST},
        {"AVX2 (where the CPU has it)", VQ_SIMD_AVX2, TRUE, nullptr, VQ_QUALITY_BEST},
        {"AVX-512 (where the CPU has it)", VQ_SIMD_AVX512, TRUE, nullptr, VQ_QUALITY_BEST},
        {"no bounds", VQ_SIMD_AUTO, FALSE, nullptr, VQ_QUALITY_BEST},
        {"SSE2, no bounds", VQ_SIMD_SSE2, FALSE, nullptr, VQ_QUALITY_BEST},
        {"no helper thread could start", VQ_SIMD_AUTO, TRUE, &none, VQ_QUALITY_BEST},
        {"four threads", VQ_SIMD_AUTO, TRUE, &three, VQ_QUALITY_BEST},
        {"max again", VQ_SIMD_AUTO, TRUE, nullptr, VQ_QUALITY_MAX},
        {"max, SSE2, no bounds", VQ_SIMD_SSE2, FALSE, nullptr, VQ_QUALITY_MAX},
        {"max, plain C++", VQ_SIMD_SCALAR, TRUE, nullptr, VQ_QUALITY_MAX},
        {"max, AVX2 (where the CPU has it)", VQ_SIMD_AVX2, TRUE, nullptr, VQ_QUALITY_MAX},
        {"max, no helper thread could start", VQ_SIMD_AUTO, TRUE, &none, VQ_QUALITY_MAX},
        {"max, four threads", VQ_SIMD_AUTO, TRUE, &three, VQ_QUALITY_MAX},
        // Lattice sweeps in some 40 batches of codewords.
        {"max, small batches", VQ_SIMD_AUTO, TRUE, nullptr, VQ_QUALITY_MAX, 500},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const RESULT& expected = c.nQuality == VQ_QUALITY_MAX ? max : reference;
        const RESULT other =
            RunBest(picture, true, c.nSimd, c.bBounds, c.pThreads, c.nQuality, c.nMaxRecords);
        EXPECT_EQ(expected.maps, other.maps);
        EXPECT_EQ(expected.codebook, other.codebook);
        // The errors are compared for equality, without a tolerance, and the iteration counts must
        // match too: runs that reach the same bytes by a different number of rounds also fail.
        EXPECT_EQ(expected.stats.nErrorRefined, other.stats.nErrorRefined);
        EXPECT_EQ(expected.stats.nIterations, other.stats.nIterations);
    }
}

TEST(Refine, FillsEmptyCodewordsFromAnyStart) {
    // Whatever the design leaves empty (here: everything but one codeword)
    // is re-seeded, so a detailed picture ends up using most codewords.
    const PICTURE picture = MakePhotoLike(128, 128, 2);
    CVQCompressor vq;
    PushChain(vq, picture, false);
    CVQRefiner refiner;
    refiner.Capture(vq, PF_RGB888);
    vq.DesignCodebook(VQ_CODEWORDS, 4);
    // This has to stand between the design, which would rewrite the links, and Refine. Codeword 1
    // is used because 0 is kept for blocks with transparency.
    for (UINT i = 0; i < vq.GetLevel(0)->m_nBlocks; ++i) vq.GetLevel(0)->m_pBlocks[i].link = 1;
    ASSERT_TRUE(refiner.Refine(vq));
    // 128 x 128 pixels make 64 x 64 blocks of 2 x 2, with one index byte each.
    std::vector<BYTE> map(64 * 64);
    vq.GetIndexMap(0, map.data());
    const std::set<BYTE> used(map.begin(), map.end());
    EXPECT_GT(used.size(), 200u);
    // The picture is expected to have no transparent pixels, so re-seeding must leave codeword 0
    // unused even though it is empty.
    EXPECT_EQ(0u, used.count(0));
    EXPECT_GT(refiner.GetStats().nReseeds, 200u);
}

TEST(Refine, TransparentBlocksKeepCodewordZeroAtBestAndMax) {
    // RGB1555 with a transparent band and a few half-transparent blocks.
    const UINT w = 64, h = 64;
    std::vector<WORD> pixels(w * h);
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            // Red and green are constant within a 2 x 2 block and change from block to block,
            // while blue changes along the diagonals, inside blocks too.
            WORD p = static_cast<WORD>(((x / 2) & 0x1F) << 10 | ((y / 2) & 0x1F) << 5 |
                                       ((x + y) & 0x1F));
            // Rows 20 to 27 are block rows 10 to 13, fully transparent. Column 41 adds single
            // transparent pixels at y = 0, 6, 12 and so on to 60; the one at 24 falls in the band,
            // and the other ten each leave a block with three opaque pixels.
            const bool bTransparent = (y >= 20 && y < 28) || (x == 41 && y % 6 == 0);
            if (!bTransparent) p |= 0x8000;
            pixels[y * w + x] = p;
        }
    }
    for (UINT nQuality : {UINT(VQ_QUALITY_BEST), UINT(VQ_QUALITY_MAX)}) {
        SCOPED_TRACE(nQuality);
        CVQCompressor vq;
        vq.AddLevel1555(w, h, pixels.data());
        // Until the design runs, link holds the number of opaque pixels in the block; afterwards
        // it is a codeword index. The counts must be saved now.
        std::vector<DWORD> opacity;
        for (UINT i = 0; i < vq.GetLevel(0)->m_nBlocks; ++i)
            opacity.push_back(vq.GetLevel(0)->m_pBlocks[i].link);
        VQREFINESTATS stats;
        DesignForQuality(vq, nQuality, PF_RGB1555, &stats);
        ASSERT_TRUE(stats.bKept);
        std::vector<BYTE> map(opacity.size());
        vq.GetIndexMap(0, map.data());
        for (size_t i = 0; i < map.size(); ++i) {
            SCOPED_TRACE(i);
            // One transparent pixel is enough to require codeword 0, and a fully opaque block must
            // not get it, so the check runs both ways.
            if (opacity[i] < 4)
                EXPECT_EQ(0, map[i]);
            else
                EXPECT_NE(0, map[i]);
        }
    }
}

TEST(Refine, MeasuresAgainstTheSourceColours) {
    // White and a mid grey in RGB565 decode exactly when the error is taken
    // against the colours the source shows (31 widens to 255); against the
    // cut components (248) white would round to field 30.
    const UINT w = 4, h = 2;
    // Columns 0 and 1 of both rows form block 0, all white; columns 2 and 3 form block 1, all
    // grey. Each block can thus have a codeword of its own.
    const WORD pixels[] = {0xFFFF, 0xFFFF, 0x8410, 0x8410, 0xFFFF, 0xFFFF, 0x8410, 0x8410};
    CVQCompressor vq;
    vq.AddLevel565(w, h, pixels);
    CVQRefiner refiner;
    refiner.Capture(vq, PF_RGB565);
    vq.DesignCodebook(VQ_CODEWORDS, 4);
    WORD codebook[1024];
    refiner.Refine(vq, codebook);
    BYTE map[2];
    vq.GetIndexMap(0, map);
    for (UINT t = 0; t < 4; ++t) {
        EXPECT_EQ(0xFFFF, codebook[4 * map[0] + t]);
        EXPECT_EQ(0x8410, codebook[4 * map[1] + t]);
    }
    EXPECT_EQ(0u, refiner.GetStats().nErrorRefined);
}

// Refine must notice that the compressor holds two levels where one was captured, return false and
// leave the design as it was.
TEST(Refine, ChangesNothingWhenTheLevelsDoNotMatchTheCapture) {
    const PICTURE picture = MakePhotoLike(32, 32, 6);
    CVQCompressor vq;
    PushChain(vq, picture, false);
    CVQRefiner refiner;
    refiner.Capture(vq, PF_RGB888);
    PushChain(vq, MakePhotoLike(8, 8, 1), false);  // a level the capture has not seen
    vq.DesignCodebook(VQ_CODEWORDS, 4);
    const VQREFINESTATS none;
    // Taken after the design, so the comparison covers what Refine does and not what the design
    // changed.
    const RESULT before = Snapshot(vq, none);
    EXPECT_FALSE(refiner.Refine(vq));
    const RESULT after = Snapshot(vq, none);
    EXPECT_EQ(before.maps, after.maps);
    EXPECT_EQ(before.codebook, after.codebook);

    CVQRefiner never;  // nothing captured
    EXPECT_FALSE(never.Refine(vq));
}

}  // namespace
