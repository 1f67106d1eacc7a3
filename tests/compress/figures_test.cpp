// The figures both programs show: over the pixels a player sees for a
// sprite, "exact" for an exact level, and the opaque pixels the block rule
// cut, counted as the design makes blocks transparent.
#include "compress/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/pictures.h"
#include "vq/pixelformat.h"
#include "vq/refine.h"
#include "vq/vq.h"

TEST(Figures, TextSaysWhatThePlayerSees) {
    const double NaN = std::nan("");
    struct {
        LEVELFIGURES figures;
        const char* pszText;
    } const cases[] = {
        {{33.123, 33.123, false, 0}, "PSNR 33.12 dB"},
        {{INFINITY, INFINITY, false, 0}, "exact"},
        {{24.89, 35.886, true, 669}, "PSNR 35.89 dB over opaque blocks, 669 opaque pixels cut"},
        {{24.89, INFINITY, true, 1}, "exact over opaque blocks, 1 opaque pixel cut"},
        {{24.89, INFINITY, true, 0}, "exact over opaque blocks, 0 opaque pixels cut"},
        {{12.5, NaN, true, 4}, "no opaque blocks, 4 opaque pixels cut"},
        {{NaN, NaN, false, 0}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FiguresText(c.figures), c.pszText);
        EXPECT_EQ(c.figures.IsExact(), std::isinf(c.figures.dSeenPsnr) && c.figures.nCut == 0);
    }
}

TEST(Figures, BlocksOfCodewordZeroAreNotSeenInASprite) {
    // 4 x 2 RGB 1555: a left block of four opaque pixels, a right one with
    // three (the block rule makes it transparent). Codeword 1 is off by 8
    // in blue on one texel; codeword 0 is black.
    const WORD source[8] = {0x801F, 0x801F, 0x801F, 0x001F, 0x801F, 0x801F, 0x801F, 0x801F};
    const BYTE map[2] = {1, 0};
    WORD codebook[256][4] = {};
    for (WORD& t : codebook[1]) t = 0x001F;  // RGB 565 blue 31
    codebook[1][2] = 0x001E;                 // one texel a step darker: 255 against 246
    const LEVELFIGURES f =
        CompareLevel(PF_RGB1555, reinterpret_cast<const BYTE*>(source), 4, 2, map, codebook);
    EXPECT_TRUE(f.bTransparency);
    EXPECT_EQ(f.nCut, 3u);
    const double dStep = 255.0 - WidenField(30, 31);
    EXPECT_DOUBLE_EQ(f.dSeenPsnr, 10.0 * std::log10(255.0 * 255.0 * 12 / (dStep * dStep)));
    EXPECT_LT(f.dPsnr, f.dSeenPsnr) << "the unseen block's blue counts against the whole";
    // Without transparency every block is seen, codeword 0 or not.
    const WORD opaque565[8] = {0x001F, 0x001F, 0x001F, 0x001F, 0, 0, 0, 0};
    const BYTE map565[2] = {1, 0};
    const LEVELFIGURES g =
        CompareLevel(PF_RGB565, reinterpret_cast<const BYTE*>(opaque565), 4, 2, map565, codebook);
    EXPECT_FALSE(g.bTransparency);
    EXPECT_EQ(g.dSeenPsnr, g.dPsnr);
    EXPECT_EQ(g.nCut, 0u);
}

TEST(Figures, SpriteAtBestCountsTheCutAsTheDesignCutsIt) {
    // Two thirds transparent, a ragged edge: the opaque pixels cut are those
    // of blocks with fewer than four, which the design sets apart.
    const UINT w = 64, h = 64;
    const std::vector<uint32_t> photo = MakePhoto(w, h, 11);
    std::vector<WORD> sprite(std::size_t(w) * h);
    std::uint64_t nWant = 0;
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            const uint32_t p = photo[y * w + x];
            const int dx = int(x) - 30, dy = int(y) - 33;
            const bool bIn = dx * dx + dy * dy + int(PictureHash(x, y, 3) % 40) < 21 * 21;
            sprite[y * w + x] = WORD((bIn ? 0x8000 : 0) | ((p >> 19) & 0x1F) << 10 |
                                     ((p >> 11) & 0x1F) << 5 | ((p >> 3) & 0x1F));
        }
    }
    for (UINT by = 0; by < h / 2; ++by) {
        for (UINT bx = 0; bx < w / 2; ++bx) {
            int n = 0;
            for (int t = 0; t < 4; ++t) n += sprite[(2 * by + t / 2) * w + 2 * bx + t % 2] >> 15;
            if (n < 4) nWant += UINT(n);
        }
    }
    CVQCompressor vq;
    vq.AddLevel1555(w, h, sprite.data());
    DesignForQuality(vq, VQ_QUALITY_BEST, PF_RGB1555);
    std::vector<BYTE> map(std::size_t(w / 2) * (h / 2));
    vq.GetIndexMap(0, map.data());
    WORD codebook[256][4];
    vq.GetCodebook565(&codebook[0][0]);
    const LEVELFIGURES f = CompareLevel(PF_RGB1555, reinterpret_cast<const BYTE*>(sprite.data()), w,
                                        h, map.data(), codebook);
    EXPECT_EQ(f.nCut, nWant);
    EXPECT_GT(nWant, 0u);
    EXPECT_GT(f.dSeenPsnr, f.dPsnr + 3.0);
    EXPECT_EQ(FiguresText(f).find(" dB over opaque blocks, " + std::to_string(nWant) +
                                  " opaque pixels cut"),
              std::string("PSNR 00.00").size());
}
