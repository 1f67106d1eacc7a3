// Resampling in linear light: the sRGB curve, the resize rules, colours
// that must survive a resize, and the bytes every machine must give.
#include "compress/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/pictures.h"
#include "vq/pixelformat.h"

namespace {

// FNV-1a over a buffer: a short name for "these very bytes".
std::uint64_t Fnv(const void* p, std::size_t n) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const BYTE*>(p)[i]) * 0x100000001B3ull;
    return h;
}

// A picture of the format from a photo: 16-bit forms take its top bits,
// RGB 1555 with the upper left third transparent.
std::vector<BYTE> Picture(int nFormat, UINT w, UINT h, uint32_t seed) {
    const std::vector<uint32_t> photo = MakePhoto(w, h, seed);
    const std::size_t nPixelBytes = nFormat == PF_RGB888 ? 4 : 2;
    std::vector<BYTE> bytes(photo.size() * nPixelBytes);
    for (std::size_t i = 0; i < photo.size(); ++i) {
        const uint32_t p = photo[i];
        const UINT r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (nFormat == PF_RGB888) {
            std::memcpy(&bytes[4 * i], &p, 4);
            continue;
        }
        UINT word = nFormat == PF_RGB565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                         : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        const std::size_t x = i % w, y = i / w;
        if (nFormat == PF_RGB1555 && (x + y) * 3 >= w + h) word |= 0x8000;
        bytes[2 * i] = BYTE(word);
        bytes[2 * i + 1] = BYTE(word >> 8);
    }
    return bytes;
}

}  // namespace

TEST(Resample, SrgbCurveAgreesWithThePowerFunction) {
    for (int i = 0; i <= 1000; ++i) {
        const double s = i / 1000.0;
        const double want = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(SrgbToLinear(s), want, 1e-14) << s;
    }
}

TEST(Resample, ResizeRules) {
    struct {
        const char* pszRule;
        UINT w, h, wantW, wantH;
    } const cases[] = {
        {"nearest", 300, 200, 256, 256},  // 300 / 256 and 256 / 200 below sqrt 2
        {"nearest", 363, 362, 512, 256},  // 363 is past 256 sqrt 2, 362 short of it
        {"up", 300, 200, 512, 256},
        {"down", 300, 200, 256, 128},
        {"nearest", 1600, 1200, 1024, 1024},
        {"up", 1600, 3, 1024, 4},  // at most 1024
        {"down", 1600, 3, 1024, 2},
        {"down", 1, 1, 1, 1},
        {"up", 512, 64, 512, 64},  // a texture's sides stay
        {"nearest", 2048, 4096, 1024, 1024},
        {"64x512", 300, 200, 64, 512},
        {"1x1024", 3, 3, 1, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszRule) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        RESIZECHOICE choice;
        ASSERT_TRUE(ParseResizeChoice(c.pszRule, &choice));
        UINT w = 0, h = 0;
        ResizedSides(choice, c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
    for (const char* pszBad : {"", "near", "Up", "300x200", "2048x2", "0x2", "2x", "x2", "2x2x2",
                               "+2x2", "2X2", "1024x00002"}) {
        RESIZECHOICE choice;
        EXPECT_FALSE(ParseResizeChoice(pszBad, &choice)) << pszBad;
    }
}

TEST(Resample, FlatColoursStayAndLinearLightKeepsTheMeanBrightness) {
    // One colour in, the same colour out, at every change of size.
    for (int nFormat : {PF_RGB565, PF_RGB1555, PF_RGB888}) {
        SCOPED_TRACE(nFormat);
        const std::size_t nPixelBytes = nFormat == PF_RGB888 ? 4 : 2;
        const DWORD nPixel = nFormat == PF_RGB888   ? 0x11336699u
                             : nFormat == PF_RGB565 ? 0x3A6Cu
                                                    : 0x9D6Cu;
        std::vector<BYTE> in(300 * 200 * nPixelBytes);
        for (std::size_t i = 0; i < 300 * 200; ++i)
            std::memcpy(&in[i * nPixelBytes], &nPixel, nPixelBytes);
        for (const auto& [w, h] : {std::pair{256u, 256u}, {512u, 128u}, {1u, 1u}}) {
            std::vector<BYTE> out(std::size_t(w) * h * nPixelBytes);
            ResizePixels(nFormat, in.data(), 300, 200, out.data(), w, h);
            for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
                ASSERT_EQ(std::memcmp(&out[i * nPixelBytes], &nPixel, nPixelBytes), 0) << i;
        }
    }
    // Black and white columns halved: grey of half the light, 188 in sRGB
    // (not the 127 or 128 of a mean of the stored values), away from the
    // edges, whose clamping lends one side more weight.
    std::vector<DWORD> stripes(40 * 4);
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = i % 2 ? 0x11FFFFFFu : 0x11000000u;
    std::vector<DWORD> half(20 * 4);
    ResizePixels(PF_RGB888, stripes.data(), 40, 4, half.data(), 20, 4);
    for (std::size_t i = 0; i < half.size(); ++i) {
        if (i % 20 >= 3 && i % 20 < 17) {
            EXPECT_EQ(half[i], 0x11BCBCBCu) << i;
        }
    }
}

TEST(Resample, TransparencyIsCutAtHalfAndLendsNoColour) {
    // Left half transparent and green, right half opaque red: the red
    // stays pure where it shows, and the cut falls in the middle.
    std::vector<WORD> in(8 * 2);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 8 < 4 ? 0x03E0 : 0xFC00;
    std::vector<WORD> out(4 * 2);
    ResizePixels(PF_RGB1555, in.data(), 8, 2, out.data(), 4, 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 < 2) {
            EXPECT_EQ(out[i] & 0x8000, 0) << i;
        } else {
            EXPECT_EQ(out[i], 0xFC00) << i;
        }
    }
}

TEST(Resample, SameBytesOnEveryMachine) {
    // Worked out once; a compiler, library or processor that rounds one
    // float otherwise shows here.
    struct {
        int nFormat;
        UINT w, h, newW, newH;
        std::uint64_t nHash;
    } const cases[] = {
        {PF_RGB888, 300, 200, 256, 256, 15482815429756472466ull},
        {PF_RGB565, 100, 75, 128, 64, 15196154371423480141ull},
        {PF_RGB1555, 150, 90, 128, 128, 4594712396700302466ull},
    };
    for (const auto& c : cases) {
        const std::vector<BYTE> in = Picture(c.nFormat, c.w, c.h, 7);
        std::vector<BYTE> out(std::size_t(c.newW) * c.newH * (c.nFormat == PF_RGB888 ? 4 : 2));
        ResizePixels(c.nFormat, in.data(), c.w, c.h, out.data(), c.newW, c.newH);
        EXPECT_EQ(Fnv(out.data(), out.size()), c.nHash) << c.nFormat;
    }
}
