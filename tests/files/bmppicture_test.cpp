// Bitmaps of 1, 4, 8 and 32 bits: each opens as the very document the same
// pixels give as a 24-bit bitmap (or, with transparency, as an RGB 1555
// one), whatever the layout: palettes, run-length data, bit fields, alpha.
#include <array>
#include <cstring>

#include "files/imagefiles.h"
#include "filestest.h"

namespace {

constexpr int W = 8, H = 4;
// Colours 0xRRGGBB, and which of them each pixel has, bottom row first:
// row 0 two colours in turn, row 1 all different, rows 2 and 3 runs of 3
// and 5.
const std::vector<uint32_t> PALETTE = {0x102030, 0xF0E0D0, 0x00FF00, 0xFF0000, 0x0000FF, 0x808080,
                                       0x123456, 0xFEDCBA, 0x010203, 0xFFFFFF, 0x000000, 0x7F7F7F,
                                       0xA0B0C0, 0x0A0B0C, 0x55AA55, 0xAA55AA};
const uint8_t INDICES[H][W] = {{5, 6, 5, 6, 5, 6, 5, 6},
                               {0, 1, 2, 3, 4, 6, 7, 15},
                               {9, 9, 9, 12, 12, 12, 12, 12},
                               {2, 14, 8, 11, 11, 11, 11, 11}};
const uint8_t INDICES_1BIT[H][W] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                    {0, 1, 0, 1, 0, 1, 0, 1},
                                    {1, 1, 1, 0, 0, 0, 0, 0},
                                    {1, 0, 1, 1, 1, 1, 1, 1}};

uint32_t Colour(bool bOneBit, int x, int y) {
    return PALETTE[bOneBit ? INDICES_1BIT[y][x] : INDICES[y][x]];
}

// The same pixels as a 24-bit bitmap.
Bytes Bmp24(bool bOneBit) {
    Bytes pixels;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t c = Colour(bOneBit, x, y);
            pixels.insert(pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
    }
    return MakeBmp(W, H, 24, pixels);
}

Bytes Rows(int nBits) {
    Bytes rows;
    for (int y = 0; y < H; ++y) {
        Bytes row((W * nBits + 31) / 32 * 4, 0);
        for (int x = 0; x < W; ++x) {
            const int nIndex = nBits == 1 ? INDICES_1BIT[y][x] : INDICES[y][x];
            row[x * nBits / 8] |= uint8_t(nIndex << (8 - nBits - x * nBits % 8));
        }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// Row 0 (RLE4: one run of two indices in turn), row 1 indices as they
// stand, rows 2 and 3 two runs each, the last ending the picture without
// its line end.
const Bytes RLE8 = {0, 8,  5, 6, 5, 6, 5, 6,  5, 6, 0, 0, 0, 8,  0, 1, 2, 3,  4, 6,
                    7, 15, 0, 0, 3, 9, 5, 12, 0, 0, 0, 3, 2, 14, 8, 0, 5, 11, 0, 1};
const Bytes RLE4 = {8,    0x56, 0,    0, 0, 8, 0x01, 0x23, 0x46, 0x7F, 0,    0, 3,
                    0x99, 5,    0xCC, 0, 0, 0, 3,    0x2E, 0x80, 5,    0xBB, 0, 1};

// OS/2's 12-byte header, 3-byte palette entries.
Bytes Os2Bmp8() {
    Bytes b;
    const Bytes rows = Rows(8);
    const uint32_t offset = 14 + 12 + 256 * 3;
    Put16(b, 0x4D42);
    Put32(b, offset + uint32_t(rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 12);
    Put16(b, W);
    Put16(b, H);
    Put16(b, 1);
    Put16(b, 8);
    for (int c = 0; c < 256; ++c) {
        const uint32_t colour = c < int(PALETTE.size()) ? PALETTE[c] : 0;
        b.insert(b.end(), {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)});
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// 32-bit pixels: pixel (x, y) through fn, bottom row first.
template <typename Fn>
std::vector<uint32_t> Words32(Fn fn) {
    std::vector<uint32_t> words;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) words.push_back(fn(Colour(false, x, y), x, y));
    }
    return words;
}

// The RGB 1555 word of a colour, opaque or not.
uint16_t Word1555(uint32_t c, bool bOpaque) {
    return uint16_t((bOpaque ? 0x8000 : 0) | (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 |
                    (c >> 3 & 31));
}

}  // namespace

class BitmapPicture : public FilesTest {
protected:
    // Reads bytes as a bitmap; the document, or null with the status in *pResult.
    std::unique_ptr<CPelmorDoc> Read(const Bytes& bytes, READRESULT* pResult) {
        const std::string path = m_dir.File("in.bmp");
        WriteBytes(path, bytes);
        auto pDoc = std::make_unique<CPelmorDoc>();
        *pResult = ReadDocumentFile(*pDoc, path.c_str());
        return pResult->Ok() ? std::move(pDoc) : nullptr;
    }
};

TEST_F(BitmapPicture, EveryLayoutOpensAsTheSamePixelsInTwentyFourBits) {
    const uint32_t MASK_A = 0xFF000000;
    struct CASE {
        const char* pszName;
        Bytes file;
        bool bOneBit;
    } const cases[] = {
        {"1 bit", MakeBmpPalette(W, H, 1, 0, {PALETTE[0], PALETTE[1]}, Rows(1)), true},
        {"4 bits", MakeBmpPalette(W, H, 4, 0, PALETTE, Rows(4)), false},
        {"8 bits", MakeBmpPalette(W, H, 8, 0, PALETTE, Rows(8)), false},
        {"8 bits, a palette of 256",
         MakeBmpPalette(
             W, H, 8, 0,
             [] {
                 std::vector<uint32_t> p = PALETTE;
                 p.resize(256, 0x777777);
                 return p;
             }(),
             Rows(8)),
         false},
        {"8 bits under OS/2's header", Os2Bmp8(), false},
        {"RLE8", MakeBmpPalette(W, H, 8, 1, PALETTE, RLE8), false},
        {"RLE4", MakeBmpPalette(W, H, 4, 2, PALETTE, RLE4), false},
        {"32 bits, the fourth byte unused",
         MakeBmp32(W, H, 0, 40, {}, Words32([](uint32_t c, int x, int) { return c | x << 24; })),
         false},
        {"32 bits, bit fields after the header",
         MakeBmp32(W, H, 3, 40, {0xFF0000, 0xFF00, 0xFF},
                   Words32([](uint32_t c, int, int) { return c; })),
         false},
        {"32 bits, red and blue changed round",
         MakeBmp32(W, H, 3, 124, {0xFF, 0xFF00, 0xFF0000}, Words32([](uint32_t c, int, int) {
                       return (c & 0xFF) << 16 | (c & 0xFF00) | c >> 16;
                   })),
         false},
        {"32 bits, alpha all opaque",
         MakeBmp32(W, H, 3, 124, {0xFF0000, 0xFF00, 0xFF, MASK_A},
                   Words32([](uint32_t c, int, int) { return c | 0xFF000000; })),
         false},
        {"32 bits, alpha all 0 (no alpha at all)",
         MakeBmp32(W, H, 6, 40, {0xFF0000, 0xFF00, 0xFF, MASK_A},
                   Words32([](uint32_t c, int, int) { return c; })),
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        READRESULT expected, result;
        auto pExpected = Read(Bmp24(c.bOneBit), &expected);
        ASSERT_TRUE(pExpected);
        auto pDoc = Read(c.file, &result);
        ASSERT_TRUE(pDoc) << ReadStatusMessage(result, "in.bmp").str();
        EXPECT_EQ(result.nSoftAlpha, 0u);
        EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB888);
        EXPECT_EQ(pDoc->m_dib.bmiHeader.biBitCount, 32);
        EXPECT_EQ(0, std::memcmp(pDoc->m_dib.masks, pExpected->m_dib.masks, 12));
        EXPECT_EQ(Bytes(pDoc->GetBits(), pDoc->GetBits() + W * H * 4),
                  Bytes(pExpected->GetBits(), pExpected->GetBits() + W * H * 4));
        EXPECT_TRUE(m_ui.m_dialogsShown.empty()) << "nothing to ask";
    }
}

TEST_F(BitmapPicture, TransparencyMakesRgb1555OpaqueFromHalfUp) {
    // Alpha 0, 127, 128 and 255 in turn along each row; a narrower alpha
    // scales as any field does.
    const auto alpha = [](int x) { return std::array<uint32_t, 4>{0, 127, 128, 255}[x % 4]; };
    struct CASE {
        const char* pszName;
        Bytes file;
        size_t nSoftAlpha;
        std::vector<bool> opaque;  // bottom row first, empty for the alpha steps
    } const cases[] = {
        {"8-bit alpha mask",
         MakeBmp32(W, H, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                   Words32([&](uint32_t c, int x, int) { return c | alpha(x) << 24; })),
         16,
         {}},
        {"2-bit alpha in a 10-10-10 layout",
         MakeBmp32(W, H, 6, 40, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
                   Words32([&](uint32_t c, int x, int) {
                       const auto widen = [](uint32_t v) { return v << 2 | v >> 6; };
                       return (alpha(x) >> 6) << 30 | widen(c >> 16) << 20 |
                              widen(c >> 8 & 0xFF) << 10 | widen(c & 0xFF);
                   })),
         16,
         {}},
        // Pixels a run-length file skips stay transparent: a delta over
        // row 1 and the end of row 2 after 3 pixels.
        {"RLE8 with a delta and a short line",
         MakeBmpPalette(W, H, 8, 1, PALETTE,
                        {8, 5, 0, 2, 0, 1, 0, 0, 3, 9, 0, 0, 1, 2, 0, 2, 2, 0, 5, 11, 0, 1}),
         0,
         [] {
             std::vector<bool> v(W * H, false);
             for (int x = 0; x < W; ++x) v[x] = true;
             for (int x = 0; x < 3; ++x) v[2 * W + x] = true;
             for (int x = 0; x < W; ++x) v[3 * W + x] = x != 1 && x != 2;
             return v;
         }()},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        READRESULT result;
        auto pDoc = Read(c.file, &result);
        ASSERT_TRUE(pDoc) << ReadStatusMessage(result, "in.bmp").str();
        EXPECT_EQ(result.nSoftAlpha, c.nSoftAlpha);
        EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB1555);
        EXPECT_EQ(pDoc->m_dib.bmiHeader.biBitCount, 16);
        EXPECT_EQ(pDoc->m_dib.masks[0], 0x7C00u);
        const auto* pWords = reinterpret_cast<const uint16_t*>(pDoc->GetBits());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                const bool bOpaque = c.opaque.empty() ? alpha(x) >= 128 : c.opaque[y * W + x];
                // The rows of the run-length case: 5, skipped, 9 9 9 and 2 . . 11 11 11 11 11.
                const uint32_t colour = c.opaque.empty() ? Colour(false, x, y)
                                        : !bOpaque       ? 0
                                        : y == 0         ? PALETTE[5]
                                        : y == 2         ? PALETTE[9]
                                        : x == 0         ? PALETTE[2]
                                                         : PALETTE[11];
                EXPECT_EQ(pWords[y * W + x], Word1555(colour, bOpaque));
            }
        }
    }
}
