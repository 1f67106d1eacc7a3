// The levels of a chain beyond the default: hand-made levels in place of
// made ones, and the checks on them.
#include "compress/chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compress/reduce.h"
#include "support/pictures.h"
#include "vq/pixelformat.h"

namespace {

std::size_t PixelBytes(int nFormat) {
    return nFormat == PF_RGB888 ? 4 : 2;
}

// A picture of the format with every pixel different enough to tell apart.
std::vector<BYTE> Pattern(int nFormat, UINT w, UINT h, UINT nSalt) {
    std::vector<BYTE> bytes(std::size_t(w) * h * PixelBytes(nFormat));
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const uint32_t v = PictureHash(UINT(i % w), UINT(i / w), nSalt);
        if (nFormat == PF_RGB888) {
            const uint32_t p = (v & 0xFFFFFF) | 0x11000000u;
            std::memcpy(&bytes[4 * i], &p, 4);
        } else {
            // RGB 1555: mostly opaque.
            const uint16_t p =
                uint16_t(nFormat == PF_RGB1555 ? (v | (v >> 20 & 7 ? 0x8000 : 0)) : v);
            std::memcpy(&bytes[2 * i], &p, 2);
        }
    }
    return bytes;
}

}  // namespace

TEST(Chain, HandMadeLevelStandsAndTheLevelsBelowComeFromIt) {
    for (int nFormat : {PF_RGB565, PF_RGB1555, PF_RGB888}) {
        SCOPED_TRACE(nFormat);
        const std::vector<BYTE> picture = Pattern(nFormat, 32, 16, 1);
        CHAINOPTIONS options;
        // Level 2 (8 x 4), given in the chain's own form.
        GIVENLEVEL given{2, nFormat, 8, 4, Pattern(nFormat, 8, 4, 2)};
        options.levels.push_back(given);
        const std::vector<CHAINLEVEL> levels =
            MakeChainLevels(options, nFormat, 32, 16, picture.data(), ChainLevels(32, 16));
        ASSERT_EQ(levels.size(), 4u);  // 16 x 8, 8 x 4, 4 x 2, 2 x 2
        const std::vector<CHAINLEVEL> plain =
            MakeChainLevels(CHAINOPTIONS(), nFormat, 32, 16, picture.data(), 5);
        EXPECT_EQ(levels[0].pixels, plain[0].pixels) << "above the given level: as without it";
        EXPECT_EQ(levels[1].pixels, given.pixels);
        // Below it, the box of the given level, as the default reduction makes it.
        std::vector<BYTE> below(4 * 2 * PixelBytes(nFormat));
        UINT w = 0, h = 0;
        ReduceLevelTo(given.pixels.data(), below.data(), 8, 4, nFormat, &w, &h);
        EXPECT_EQ(levels[2].pixels, below);
        EXPECT_EQ(levels[3].nWidth * 10 + levels[3].nHeight, 22u);
    }
}

TEST(Chain, GivenLevelsTakeTheChainsForm) {
    // Widened to 8 bits and cut back, a field is itself again; the forms
    // without transparency have none.
    struct {
        int nFrom;
        std::vector<BYTE> in;
        int nTo;
        std::vector<BYTE> want;
    } const cases[] = {
        {PF_RGB565,
         {0xC3, 0xA5},
         PF_RGB888,
         {WidenField(0x03, 31), WidenField(0x2E, 63), WidenField(0x14, 31), 17}},
        {PF_RGB888,
         {WidenField(0x03, 31), WidenField(0x2E, 63), WidenField(0x14, 31), 17},
         PF_RGB565,
         {0xC3, 0xA5}},
        {PF_RGB1555,
         {0xC3, 0x52},
         PF_RGB888,
         {WidenField(0x03, 31), WidenField(0x16, 31), WidenField(0x14, 31), 17}},
        {PF_RGB1555, {0xC3, 0x52}, PF_RGB565, {0xA3, 0xA5}},  // green 22 of 31 is 45 of 63
        {PF_RGB565, {0xC3, 0xA5}, PF_RGB1555, {0xE3, 0xD2}},  // and 46 of 63 is 23 of 31
        {PF_RGB888, {1, 2, 3, 17}, PF_RGB888, {1, 2, 3, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFrom) + " to " + std::to_string(c.nTo));
        std::vector<BYTE> out(c.want.size());
        ConvertPixels(c.nFrom, c.in.data(), 1, c.nTo, out.data());
        EXPECT_EQ(out, c.want);
    }
}

TEST(Chain, GivenLevelsAreChecked) {
    struct {
        int nLevel;
        UINT w, h;
        const char* pszError;  // null: taken
    } const cases[] = {
        {1, 128, 64, nullptr},
        {7, 2, 2, nullptr},
        {3, 32, 16, nullptr},
        {3, 16, 32, "b.png is 16 x 32 pixels; level 3 of a 256 x 128 picture is 32 x 16"},
        {8, 2, 2,
         "level 8 cannot be given: the chain of a 256 x 128 picture has levels 1 to 7 "
         "beside the picture itself"},
        {0, 256, 128, "level 0 cannot be given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nLevel);
        std::string strError;
        EXPECT_EQ(CheckGivenLevel(c.nLevel, "b.png", c.w, c.h, 256, 128, &strError), !c.pszError);
        if (c.pszError) {
            EXPECT_EQ(strError.rfind(c.pszError, 0), 0u) << strError;
        }
    }
}
