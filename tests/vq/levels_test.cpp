// How the levels of a chain share their codebook: best and max give the
// exact texture whenever the opaque blocks of all levels fit the codewords,
// on generated pictures of 1 to 257 distinct blocks in every source form;
// the level weights move quality towards the levels they weigh, max never
// leaves a weighed level below best, and exact levels are exact at every
// quality.
#include "vq/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compress/reduce.h"
#include "support/pictures.h"
#include "vq/refine.h"

namespace {

// A picture in one of the three forms, bottom-up as a document holds it.
struct SOURCE {
    int nFormat = PF_RGB888;
    UINT nWidth = 0, nHeight = 0;
    std::vector<DWORD> p32;
    std::vector<WORD> p16;
    const void* Pixels() const {
        return nFormat == PF_RGB888 ? static_cast<const void*>(p32.data())
                                    : static_cast<const void*>(p16.data());
    }
};

// A texel as twelve-component position j's field maximum.
UINT MaxOf(UINT j) {
    return j >= 4 && j < 8 ? 63 : 31;
}

// A picture of nWidth x nHeight made of exactly nDistinct distinct opaque
// blocks (each used at least once, in a shuffled order), as their nearest
// RGB565 values. A 24-bit picture lies one step off those values, so it is
// not RGB565 already; an RGB 1555 picture also has blocks of one to three
// transparent pixels, which do not count.
SOURCE BlocksPicture(int nFormat, UINT nWidth, UINT nHeight, UINT nDistinct, std::uint32_t seed) {
    CTestRandom random(seed);
    struct TEXEL {
        UINT r, g, b;  // 5, 6 (5 for RGB 1555) and 5 bits
    };
    std::vector<std::vector<TEXEL>> blocks;
    auto same = [](const std::vector<TEXEL>& a, const std::vector<TEXEL>& b) {
        for (UINT t = 0; t < 4; ++t) {
            if (a[t].r != b[t].r || a[t].g != b[t].g || a[t].b != b[t].b) return false;
        }
        return true;
    };
    // Few colours, so that blocks repeat texels as pixel art does and lie
    // near one another, which is where a refinement's clusters stick.
    const UINT nColours = nDistinct < 16 ? 2 : 16;
    std::vector<TEXEL> palette;
    for (UINT c = 0; c < nColours; ++c) {
        palette.push_back(
            {random.Below(32), random.Below(nFormat == PF_RGB1555 ? 32 : 64), random.Below(32)});
    }
    while (blocks.size() < nDistinct) {
        std::vector<TEXEL> block(4);
        for (TEXEL& t : block) {
            t = palette[random.Below(nColours)];
        }
        bool bNew = true;
        for (const auto& b : blocks) bNew = bNew && !same(b, block);
        if (bNew) blocks.push_back(block);
    }
    const UINT nBlocks = nWidth / 2 * (nHeight / 2);
    std::vector<UINT> order(nBlocks);
    for (UINT i = 0; i < nBlocks; ++i) order[i] = i < nDistinct ? i : random.Below(nDistinct);
    for (UINT i = nBlocks; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);

    SOURCE s;
    s.nFormat = nFormat;
    s.nWidth = nWidth;
    s.nHeight = nHeight;
    (nFormat == PF_RGB888 ? s.p32.resize(size_t(nWidth) * nHeight)
                          : s.p16.resize(size_t(nWidth) * nHeight));
    auto off = [&](UINT x, UINT nMax) {  // one step off the widened value, never nearer another
        const int v = WidenField(x, nMax) + (random.Below(2) ? 1 : -1);
        return DWORD(v < 0 ? 1 : v > 255 ? 254 : v);
    };
    std::vector<bool> bSeen(nDistinct);
    for (UINT i = 0; i < nBlocks; ++i) {
        const UINT bx = i % (nWidth / 2), by = i / (nWidth / 2);
        // A cut-out in one block of five of an RGB 1555 picture, never
        // where a block shows first.
        const UINT nClear = nFormat == PF_RGB1555 && bSeen[order[i]] && random.Below(5) == 0
                                ? 1 + random.Below(3)
                                : 0;
        bSeen[order[i]] = true;
        for (UINT t = 0; t < 4; ++t) {
            const TEXEL& c = blocks[order[i]][t];
            const size_t at = size_t(2 * by + t / 2) * nWidth + 2 * bx + t % 2;
            switch (nFormat) {
                case PF_RGB888:
                    s.p32[at] = 0x11000000u | off(c.r, 31) << 16 | off(c.g, 63) << 8 | off(c.b, 31);
                    break;
                case PF_RGB565:
                    s.p16[at] = WORD(c.r << 11 | c.g << 5 | c.b);
                    break;
                default:
                    s.p16[at] = WORD((t < nClear ? 0 : 0x8000) | c.r << 10 | c.g << 5 | c.b);
                    break;
            }
        }
    }
    return s;
}

// Each level's blocks as pushed, before the design writes over them.
std::vector<std::vector<VQBLOCK>> Blocks(const CVQCompressor& vq) {
    std::vector<std::vector<VQBLOCK>> levels;
    for (UINT l = 0; l < vq.GetLevelCount(); ++l) {
        const CBlockSet* pSet = vq.GetLevel(l);
        levels.emplace_back(pSet->m_pBlocks, pSet->m_pBlocks + pSet->m_nBlocks);
    }
    return levels;
}

// What the texture of vq gets wrong, level by level, against the levels as
// pushed: the squared error over the opaque blocks, and that error less the
// least any RGB565 texture could have there. A level with no excess is
// exact: each of its texels is the nearest RGB565 value.
struct LEVELERROR {
    std::uint64_t nError = 0, nExcess = 0, nComponents = 0;
    UINT nOpaqueOnZero = 0;      // opaque blocks on codeword 0
    UINT nTransparentAside = 0;  // blocks not fully opaque on another codeword
    double Psnr() const { return PsnrOfSquaredError(nError, nComponents); }
};
std::vector<LEVELERROR> LevelErrors(const CVQCompressor& vq,
                                    const std::vector<std::vector<VQBLOCK>>& source, int nFormat) {
    WORD codebook[1024];
    vq.GetCodebook565(codebook);
    std::vector<LEVELERROR> errors(source.size());
    for (UINT l = 0; l < source.size(); ++l) {
        std::vector<BYTE> map(source[l].size());
        vq.GetIndexMap(l, map.data());
        for (size_t i = 0; i < map.size(); ++i) {
            const VQBLOCK& block = source[l][i];
            const UINT k = map[i];
            if (block.link < 4) {
                errors[l].nTransparentAside += k != 0;
                continue;
            }
            errors[l].nOpaqueOnZero += k == 0;
            errors[l].nComponents += 12;
            for (UINT j = 0; j < 12; ++j) {
                const UINT t = j % 4;
                const WORD texel = codebook[4 * k + t];
                const UINT field = j < 4 ? texel >> 11 : j < 8 ? (texel >> 5) & 63 : texel & 31;
                const BYTE c = j < 4 ? block.r[t] : j < 8 ? block.g[t] : block.b[t];
                const int v = SourceComponent(c, j, nFormat);
                const int d = WidenField(field, MaxOf(j)) - v;
                int least = 255 * 255;
                for (UINT f = 0; f <= MaxOf(j); ++f) {
                    const int e = WidenField(f, MaxOf(j)) - v;
                    least = std::min(least, e * e);
                }
                errors[l].nError += UINT(d * d);
                errors[l].nExcess += UINT(d * d - least);
            }
        }
    }
    return errors;
}

struct RUN {
    std::vector<LEVELERROR> levels;
    VQREFINESTATS stats;
    std::uint64_t nError = 0, nExcess = 0;
};
RUN Compress(const SOURCE& s, bool bChain, UINT nQuality, const VQLEVELOPTIONS& options = {},
             UINT* pnDistinct = nullptr) {
    CVQCompressor vq;
    PushLevels(vq, s.nFormat, s.nWidth, s.nHeight, s.Pixels(),
               bChain ? ChainLevels(s.nWidth, s.nHeight) : 1);
    const std::vector<std::vector<VQBLOCK>> source = Blocks(vq);
    if (pnDistinct) *pnDistinct = ExactCodewordCounts(vq, s.nFormat, VQ_MAX_LEVELS).back();
    RUN run;
    DesignForQuality(vq, nQuality, s.nFormat, options, &run.stats);
    run.levels = LevelErrors(vq, source, s.nFormat);
    for (const LEVELERROR& e : run.levels) {
        run.nError += e.nError;
        run.nExcess += e.nExcess;
    }
    return run;
}

const char* FormName(int nFormat) {
    return nFormat == PF_RGB888 ? "888" : nFormat == PF_RGB565 ? "565" : "1555";
}

TEST(ExactTexture, BestAndMaxAreExactWheneverTheOpaqueBlocksFit) {
    UINT nExactRuns[3][2] = {};  // by form and chain: how many rows came out exact
    UINT nFullRuns = 0;
    for (int nFormat : {PF_RGB888, PF_RGB565, PF_RGB1555}) {
        for (bool bChain : {false, true}) {
            for (UINT n : {1u, 2u, 3u, 5u, 16u, 40u, 100u, 200u, 254u, 255u, 256u, 257u}) {
                // Chains of few blocks (pixel art) fit; of many, their levels
                // add more than there is room for.
                if (bChain && n > 40) continue;
                SCOPED_TRACE(testing::Message() << FormName(nFormat) << (bChain ? " chain" : "")
                                                << ", " << n << " distinct blocks");
                // Near a full codebook on a large picture the refinement's
                // clusters stick where the exact texture is a step away
                // (in 16-bit forms, whose blocks lie on the grid).
                const bool bLarge = !bChain && nFormat != PF_RGB888 && (n == 254 || n == 255);
                const UINT nSide = bChain ? 32 : bLarge ? 256 : 64;
                const SOURCE s = BlocksPicture(nFormat, nSide, nSide, n, 11 * n + 3);
                UINT nDistinct = 0;
                const RUN design = Compress(s, bChain, VQ_QUALITY_DEFAULT, {}, &nDistinct);
                if (!bChain) {
                    EXPECT_EQ(nDistinct, std::min(n, VQ_OPAQUE_CODEWORDS + 1));
                }
                const bool bFits = nDistinct <= VQ_OPAQUE_CODEWORDS;
                const RUN best = Compress(s, bChain, VQ_QUALITY_BEST);
                const RUN max = Compress(s, bChain, VQ_QUALITY_MAX);
                for (const RUN* pRun : {&best, &max}) {
                    if (bFits) {
                        EXPECT_EQ(pRun->nExcess, 0u);
                    }
                    for (const LEVELERROR& e : pRun->levels) {
                        // Codeword 0 is the transparent blocks' alone, at
                        // every quality and whether the picture has any.
                        EXPECT_EQ(e.nOpaqueOnZero, 0u);
                        EXPECT_EQ(e.nTransparentAside, 0u);
                    }
                }
                EXPECT_LE(best.nError, design.nError);
                EXPECT_LE(max.nError, best.nError);
                if (bFits) ++nExactRuns[nFormat][bChain];
                nFullRuns += !bFits;
            }
        }
    }
    // The table holds both kinds, in every form, single and chained.
    for (int nFormat : {PF_RGB888, PF_RGB565, PF_RGB1555}) {
        EXPECT_GE(nExactRuns[nFormat][0], 8u) << FormName(nFormat);
        EXPECT_GE(nExactRuns[nFormat][1], 3u) << FormName(nFormat);
    }
    EXPECT_GE(nFullRuns, 6u);
}

TEST(ExactTexture, PictureWithoutTransparencyLeavesCodewordZeroEmpty) {
    // 256 distinct opaque blocks would fit 256 codewords, but codeword 0
    // means transparent to whoever draws the texture so: one pair shares.
    const SOURCE s = BlocksPicture(PF_RGB565, 64, 64, 256, 5);
    for (UINT nQuality : {VQ_QUALITY_DEFAULT, VQ_QUALITY_BEST, VQ_QUALITY_MAX}) {
        const RUN run = Compress(s, false, nQuality);
        EXPECT_EQ(run.levels[0].nOpaqueOnZero, 0u) << QualityKeyword(nQuality);
        EXPECT_GT(run.nExcess, 0u) << QualityKeyword(nQuality);
    }
}

SOURCE Photo(int nFormat, UINT nSide, std::uint32_t seed) {
    SOURCE s;
    s.nFormat = nFormat;
    s.nWidth = s.nHeight = nSide;
    s.p32 = MakePhoto(nSide, nSide, seed);
    if (nFormat == PF_RGB565) s.p16 = To565(s.p32);
    if (nFormat == PF_RGB1555) s.p16 = To1555(s.p32, nSide, 9);
    return s;
}

TEST(LevelOptions, WeightsMoveQualityToTheLevelsTheyWeigh) {
    // A 128 x 128 chain: levels 128 x 128 (0) to 2 x 2 (6).
    for (int nFormat : {PF_RGB888, PF_RGB1555}) {
        const SOURCE s = Photo(nFormat, 128, 41);
        for (UINT nQuality : {VQ_QUALITY_DEFAULT, VQ_QUALITY_BEST, VQ_QUALITY_MAX}) {
            SCOPED_TRACE(testing::Message()
                         << FormName(nFormat) << " " << QualityKeyword(nQuality));
            const RUN pixels = Compress(s, true, nQuality);
            const RUN equal = Compress(s, true, nQuality, {VQ_WEIGHT_EQUAL, 0});
            const RUN three = Compress(s, true, nQuality, {3, 0});
            const UINT nLevels = UINT(pixels.levels.size());
            ASSERT_EQ(nLevels, 7u);

            // Over all levels, the weights win; by how much each level
            // gains or loses, for the refinements, which minimise what the
            // weights say: level 0 decides most by pixels and least when all
            // weigh the same, and the levels weighed gain.
            double fMean[3] = {};
            for (UINT l = 0; l < nLevels; ++l) {
                fMean[0] += pixels.levels[l].Psnr() / nLevels;
                fMean[1] += three.levels[l].Psnr() / nLevels;
                fMean[2] += equal.levels[l].Psnr() / nLevels;
            }
            EXPECT_GT(fMean[1], fMean[0]);
            EXPECT_GT(fMean[2], fMean[0]);
            if (nQuality == VQ_QUALITY_DEFAULT) continue;
            EXPECT_GE(pixels.levels[0].Psnr(), three.levels[0].Psnr());
            EXPECT_GE(three.levels[0].Psnr(), equal.levels[0].Psnr());
            for (UINT l = nLevels - 3; l < nLevels; ++l) {
                SCOPED_TRACE(l);
                EXPECT_GE(three.levels[l].Psnr(), pixels.levels[l].Psnr());
                EXPECT_GE(equal.levels[l].Psnr(), pixels.levels[l].Psnr());
            }
            EXPECT_GT(three.levels[nLevels - 3].Psnr(), pixels.levels[nLevels - 3].Psnr() + 6);
        }
    }
}

TEST(LevelOptions, MaxNeverLeavesAWeighedLevelBelowBest) {
    for (std::uint32_t seed : {42u}) {
        const SOURCE s = Photo(PF_RGB888, 128, seed);
        for (int nWeight : {int(VQ_WEIGHT_EQUAL), 1, 4}) {
            for (UINT nExact : {0u, 2u}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " weight " << nWeight << " exact " << nExact);
                const VQLEVELOPTIONS options = {nWeight, nExact};
                const RUN best = Compress(s, true, VQ_QUALITY_BEST, options);
                const RUN max = Compress(s, true, VQ_QUALITY_MAX, options);
                const UINT nLevels = UINT(best.levels.size());
                for (UINT l = 0; l < nLevels; ++l) {
                    if (IsWeighedLevel(nWeight, l, nLevels)) {
                        EXPECT_LE(max.levels[l].nError, best.levels[l].nError) << "level " << l;
                    }
                }
            }
        }
    }
}

TEST(LevelOptions, ExactLevelsAreExactAtEveryQualityOrDoNotFit) {
    for (int nFormat : {PF_RGB888, PF_RGB565, PF_RGB1555}) {
        const SOURCE s = Photo(nFormat, 128, 43);
        CVQCompressor vq;
        PushLevels(vq, s.nFormat, s.nWidth, s.nHeight, s.Pixels(), ChainLevels(128, 128));
        // 2 x 2 one block, 4 x 4 up to four, 8 x 8 up to sixteen, 16 x 16 up
        // to 64, 32 x 32 more than fit with them.
        const std::vector<UINT> counts = ExactCodewordCounts(vq, nFormat, VQ_MAX_LEVELS);
        ASSERT_EQ(counts.size(), 5u) << FormName(nFormat);
        EXPECT_EQ(counts[0], 1u);
        EXPECT_LE(counts[1], 1u + 4u);
        EXPECT_LE(counts[3], 1u + 4u + 16u + 64u);
        EXPECT_GT(counts[4], VQ_OPAQUE_CODEWORDS);
        for (UINT nQuality : {VQ_QUALITY_DEFAULT, VQ_QUALITY_BEST, VQ_QUALITY_MAX}) {
            for (UINT nExact : {1u, 4u}) {
                SCOPED_TRACE(testing::Message() << FormName(nFormat) << " "
                                                << QualityKeyword(nQuality) << " " << nExact);
                const RUN plain = Compress(s, true, nQuality);
                const RUN run = Compress(s, true, nQuality, {VQ_WEIGHT_PIXELS, nExact});
                const UINT nLevels = UINT(run.levels.size());
                for (UINT l = 0; l < nLevels; ++l) {
                    if (l + nExact >= nLevels) {
                        EXPECT_EQ(run.levels[l].nExcess, 0u) << "level " << l;
                    }
                    EXPECT_EQ(run.levels[l].nOpaqueOnZero, 0u);
                    EXPECT_EQ(run.levels[l].nTransparentAside, 0u);
                }
                // The codewords they take cost level 0 little.
                EXPECT_GT(run.levels[0].Psnr(), plain.levels[0].Psnr() - 1.5);
            }
        }
    }
}

}  // namespace
