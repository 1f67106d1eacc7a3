// The levels of a chain beyond the default: hand-made levels in place of
// made ones, and the checks on them.
#include "compress/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

namespace {

// The stored value (of a field of nMax + 1 values) nearest, in sRGB, to a
// linear value, in double precision; *pdMargin its distance from the
// nearest point where the choice changes.
UINT ReferenceField(double dLinear, UINT nMax, double* pdMargin) {
    UINT f = 0;
    double dMargin = 1.0;
    for (UINT g = 0; g < nMax; ++g) {
        const double t = SrgbToLinear((WidenField(g, nMax) + WidenField(g + 1, nMax)) / 510.0);
        if (dLinear >= t) f = g + 1;
        dMargin = std::min(dMargin, std::abs(dLinear - t));
    }
    *pdMargin = dMargin;
    return f;
}

// Catmull-Rom halving along one side, edges clamped: the kernel at a
// quarter, three quarters, ... of a pixel of the half-size level.
std::vector<double> HalveCubic(const std::vector<double>& in) {
    static const double s_weights[8] = {-3, -9, 29, 111, 111, 29, -9, -3};
    std::vector<double> out(in.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double dSum = 0;
        for (int j = 0; j < 8; ++j) {
            const long long n =
                std::clamp<long long>(2 * (long long)i - 3 + j, 0, (long long)in.size() - 1);
            dSum += s_weights[j] / 256.0 * in[std::size_t(n)];
        }
        out[i] = dSum;
    }
    return out;
}

// Kaiser-windowed sinc halving along one side, edges clamped, worked from
// the definition with the library's sine and Bessel function: output pixel
// i takes input pixels j whose centres lie d = j + 0.5 - (2i + 1) away,
// |d| < KAISER_TAPS, each by sinc(d / 2) times the window at d / KAISER_TAPS,
// normalised; as a picture, clamped to 0..1.
std::vector<double> HalveKaiser(const std::vector<double>& in) {
    const double pi = std::acos(-1.0);
    auto kernel = [&](double d) {
        const double x = pi * d / 2, t = d / KAISER_TAPS;
        return std::sin(x) / x * std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(1 - t * t)) /
               std::cyl_bessel_i(0.0, KAISER_BETA);
    };
    std::vector<double> out(in.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double dSum = 0, dTotal = 0;
        for (long long j = (long long)(2 * i) - KAISER_TAPS;
             j <= (long long)(2 * i) + 1 + KAISER_TAPS; ++j) {
            const double d = double(j) + 0.5 - double(2 * i + 1);
            if (std::abs(d) >= KAISER_TAPS) continue;
            const long long n = std::clamp<long long>(j, 0, (long long)in.size() - 1);
            dSum += kernel(d) * in[std::size_t(n)];
            dTotal += kernel(d);
        }
        out[i] = std::clamp(dSum / dTotal, 0.0, 1.0);
    }
    return out;
}

std::vector<BYTE> Checker(int nFormat, UINT w, UINT h) {
    std::vector<BYTE> bytes(std::size_t(w) * h * PixelBytes(nFormat));
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const bool bWhite = (i % w + i / w) % 2 != 0;
        if (nFormat == PF_RGB888) {
            const uint32_t p = bWhite ? 0x11FFFFFFu : 0x11000000u;
            std::memcpy(&bytes[4 * i], &p, 4);
        } else {
            const uint16_t p = bWhite ? 0xFFFF : (nFormat == PF_RGB1555 ? 0x8000 : 0);
            std::memcpy(&bytes[2 * i], &p, 2);
        }
    }
    return bytes;
}

}  // namespace

TEST(ChainFilters, CheckerKeepsItsBrightnessAtEveryLevel) {
    // Black and white pixels: half the light, 188 in sRGB, at every level
    // of both filters (wrapped, so no edge lends one colour more weight),
    // where the box of stored values gives 127 and the eye sees it darker.
    struct {
        int nFormat, nFilter;
        bool bWrap;
        DWORD nWant;  // every pixel of every level below the picture
    } const cases[] = {
        {PF_RGB888, MIPFILTER_LINEAR, false, 0x11BCBCBC},
        {PF_RGB888, MIPFILTER_LINEAR, true, 0x11BCBCBC},
        {PF_RGB888, MIPFILTER_CUBIC, true, 0x11BCBCBC},
        {PF_RGB888, MIPFILTER_KAISER, true, 0x11BCBCBC},
        {PF_RGB888, MIPFILTER_BOX, false, 0x117F7F7F},
        // 188 as RGB 565: red and blue 23 of 31, green 46 of 63.
        {PF_RGB565, MIPFILTER_LINEAR, true, 23u << 11 | 46u << 5 | 23u},
        {PF_RGB565, MIPFILTER_CUBIC, true, 23u << 11 | 46u << 5 | 23u},
        {PF_RGB565, MIPFILTER_KAISER, true, 23u << 11 | 46u << 5 | 23u},
        {PF_RGB1555, MIPFILTER_CUBIC, true, 0x8000u | 23u << 10 | 23u << 5 | 23u},
        {PF_RGB1555, MIPFILTER_KAISER, true, 0x8000u | 23u << 10 | 23u << 5 | 23u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFormat) + " " + MipFilterKeyword(c.nFilter) +
                     (c.bWrap ? " wrap" : ""));
        const std::vector<BYTE> checker = Checker(c.nFormat, 64, 16);
        CHAINOPTIONS options;
        options.nFilter = c.nFilter;
        options.bWrap = c.bWrap;
        const std::vector<CHAINLEVEL> levels =
            MakeChainLevels(options, c.nFormat, 64, 16, checker.data(), ChainLevels(64, 16));
        ASSERT_EQ(levels.size(), 5u);
        for (const CHAINLEVEL& level : levels) {
            for (std::size_t i = 0; i < std::size_t(level.nWidth) * level.nHeight; ++i) {
                DWORD p = 0;
                std::memcpy(&p, &level.pixels[i * PixelBytes(c.nFormat)], PixelBytes(c.nFormat));
                ASSERT_EQ(p, c.nWant) << level.nWidth << " x " << level.nHeight << " pixel " << i;
            }
        }
    }
}

TEST(ChainFilters, GradientChainsAgreeWithAFloatReference) {
    // A gradient along the rows: each level against the same filter
    // worked in double precision, the linear one as the mean of what a
    // texel covers of level 0, the cubic and Kaiser ones level by level.
    const UINT w = 256, h = 8;
    for (int nFormat : {PF_RGB888, PF_RGB565}) {
        std::vector<BYTE> picture(std::size_t(w) * h * PixelBytes(nFormat));
        std::vector<double> row(w);
        const UINT nMax = nFormat == PF_RGB888 ? 255 : 31;  // the red field, compared
        for (UINT x = 0; x < w; ++x) {
            const UINT r = nFormat == PF_RGB888 ? (x * 7) % 256 / 2 + x / 2 : x / 8;
            row[x] = SrgbToLinear(WidenField(r, nMax) / 255.0);
            for (UINT y = 0; y < h; ++y) {
                const std::size_t i = std::size_t(y) * w + x;
                if (nFormat == PF_RGB888) {
                    const uint32_t p = 0x11000000u | r << 16 | (255 - x) << 8 | x / 3;
                    std::memcpy(&picture[4 * i], &p, 4);
                } else {
                    const uint16_t p = uint16_t(r << 11 | (x / 4) << 5 | (31 - x / 8));
                    std::memcpy(&picture[2 * i], &p, 2);
                }
            }
        }
        for (int nFilter : {MIPFILTER_LINEAR, MIPFILTER_CUBIC, MIPFILTER_KAISER}) {
            SCOPED_TRACE(std::to_string(nFormat) + " " + MipFilterKeyword(nFilter));
            CHAINOPTIONS options;
            options.nFilter = nFilter;
            const std::vector<CHAINLEVEL> levels =
                MakeChainLevels(options, nFormat, w, h, picture.data(), ChainLevels(w, h));
            std::vector<double> cubic = row;
            int nCompared = 0;
            for (std::size_t k = 0; k < levels.size(); ++k) {
                const CHAINLEVEL& level = levels[k];
                const UINT nSpan = w / level.nWidth;
                if (nFilter == MIPFILTER_CUBIC) cubic = HalveCubic(cubic);
                if (nFilter == MIPFILTER_KAISER) cubic = HalveKaiser(cubic);
                for (UINT x = 0; x < level.nWidth; ++x) {
                    double dWant = 0;
                    if (nFilter == MIPFILTER_LINEAR) {
                        for (UINT j = 0; j < nSpan; ++j) dWant += row[x * nSpan + j];
                        dWant /= nSpan;
                    } else {
                        dWant = cubic[x];
                    }
                    double dMargin = 0;
                    const UINT nWant = ReferenceField(dWant, nMax, &dMargin);
                    // Float and double part only where the choice is a
                    // hair's breadth either way.
                    if (dMargin < 1e-5) continue;
                    for (UINT y = 0; y < level.nHeight; ++y) {
                        const std::size_t i = std::size_t(y) * level.nWidth + x;
                        const UINT nGot = nFormat == PF_RGB888 ? level.pixels[4 * i + 2]
                                                               : UINT(level.pixels[2 * i + 1]) >> 3;
                        ASSERT_EQ(nGot, nWant) << "level " << k + 1 << " x " << x << " y " << y;
                        ++nCompared;
                    }
                }
            }
            EXPECT_GT(nCompared, 250);
        }
    }
}

TEST(ChainFilters, TransparentSpriteKeepsItsCoverage) {
    // A disc on transparency: the filtered levels keep level 0's share of
    // opaque pixels, where the majority rule of the box lets it drift.
    const UINT w = 64, h = 64;
    std::vector<BYTE> sprite(std::size_t(w) * h * 2);
    std::size_t nOpaque = 0;
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            const int dx = int(x) - 27, dy = int(y) - 35;
            const bool bIn = dx * dx + dy * dy < 19 * 19 || (x > 50 && y < 6);
            nOpaque += bIn;
            const uint16_t p = uint16_t((bIn ? 0x8000 : 0) | (x / 2) << 10 | (y / 2) << 5 | 9);
            std::memcpy(&sprite[2 * (std::size_t(y) * w + x)], &p, 2);
        }
    }
    const double dCoverage = double(nOpaque) / (w * h);
    for (int nFilter : {MIPFILTER_LINEAR, MIPFILTER_CUBIC, MIPFILTER_KAISER}) {
        SCOPED_TRACE(MipFilterKeyword(nFilter));
        CHAINOPTIONS options;
        options.nFilter = nFilter;
        const std::vector<CHAINLEVEL> levels =
            MakeChainLevels(options, PF_RGB1555, w, h, sprite.data(), ChainLevels(w, h));
        for (const CHAINLEVEL& level : levels) {
            const std::size_t nPixels = std::size_t(level.nWidth) * level.nHeight;
            std::size_t n = 0;
            for (std::size_t i = 0; i < nPixels; ++i) n += level.pixels[2 * i + 1] >> 7;
            EXPECT_NEAR(double(n), dCoverage * double(nPixels), std::max(1.0, nPixels * 0.02))
                << level.nWidth;
        }
    }
}

TEST(ChainFilters, WrapReachesAcrossTheEdgesClampDoesNot) {
    // A white left column on black: wrapped, the cubic and Kaiser filters
    // bring some of it into the right edge of the next level; clamped it
    // stays black.
    std::vector<DWORD> picture(32 * 8, 0x11000000u);
    for (UINT y = 0; y < 8; ++y) picture[y * 32] = 0x11FFFFFFu;
    for (int nFilter : {MIPFILTER_CUBIC, MIPFILTER_KAISER}) {
        SCOPED_TRACE(MipFilterKeyword(nFilter));
        std::vector<DWORD> right;
        for (bool bWrap : {false, true}) {
            CHAINOPTIONS options;
            options.nFilter = nFilter;
            options.bWrap = bWrap;
            const std::vector<CHAINLEVEL> levels =
                MakeChainLevels(options, PF_RGB888, 32, 8, picture.data(), 2);
            DWORD p = 0;
            std::memcpy(&p, &levels[0].pixels[4 * 15], 4);  // row 0, last column
            right.push_back(p);
        }
        EXPECT_EQ(right[0], 0x11000000u);
        EXPECT_NE(right[1], 0x11000000u);
    }
}

TEST(ChainFilters, SameBytesOnEveryMachine) {
    // Worked out once; a compiler, library or processor that rounds one
    // float otherwise shows here.
    struct {
        int nFormat, nFilter;
        bool bWrap;
        std::uint64_t nHash;
    } const cases[] = {
        {PF_RGB888, MIPFILTER_LINEAR, false, 13868120717681243126ull},
        {PF_RGB888, MIPFILTER_CUBIC, true, 8494447877091841658ull},
        {PF_RGB565, MIPFILTER_CUBIC, false, 8243333281400519197ull},
        {PF_RGB1555, MIPFILTER_LINEAR, false, 15755187505564163927ull},
        {PF_RGB1555, MIPFILTER_CUBIC, true, 816051462525276200ull},
        {PF_RGB888, MIPFILTER_KAISER, false, 8725463142816474220ull},
        {PF_RGB565, MIPFILTER_KAISER, true, 18241709726075352051ull},
        {PF_RGB1555, MIPFILTER_KAISER, false, 5130196246233363373ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFormat) + " " + MipFilterKeyword(c.nFilter));
        const std::vector<uint32_t> photo = MakePhoto(64, 32, 5);
        std::vector<BYTE> picture(64 * 32 * PixelBytes(c.nFormat));
        ConvertPixels(PF_RGB888, photo.data(), photo.size(), c.nFormat, picture.data());
        if (c.nFormat == PF_RGB1555) {
            for (std::size_t i = 0; i < photo.size(); ++i) {
                if ((i % 64) * 2 < i / 64 * 3) picture[2 * i + 1] &= 0x7F;
            }
        }
        CHAINOPTIONS options;
        options.nFilter = c.nFilter;
        options.bWrap = c.bWrap;
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (const CHAINLEVEL& level :
             MakeChainLevels(options, c.nFormat, 64, 32, picture.data(), ChainLevels(64, 32))) {
            for (BYTE b : level.pixels) h = (h ^ b) * 0x100000001B3ull;
        }
        EXPECT_EQ(h, c.nHash);
    }
}
