// TGA pictures: true-colour, colour-mapped and grey, plain or run-length
// encoded, from any corner, open as the very document the same pixels give
// as a 24-bit bitmap (or, with alpha, as RGB 1555); damaged files are
// refused with one message, every truncation among them.
#include <cstring>
#include <functional>

#include "files/imagefiles.h"
#include "filestest.h"
#include "vq/pixelformat.h"

namespace {

// Small enough to follow by hand: 32 pixels in all. The counts further down rest on this, such as
// the 16 soft pixels of the alpha test and the run of 128 that has to overshoot the picture.
constexpr int W = 8, H = 4;

// The picture, 0xAARRGGBB, row 0 at the top: colours in runs of 1 to 5 so
// that run-length data has both kinds of packet, and they cross rows.
uint32_t Pixel(int x, int y) {
    // Alpha is 0xFF throughout, so a 32-bit file made from these opens as fully opaque; the alpha
    // tests put in their own top byte.
    static const uint32_t COLOURS[] = {0xFF102030, 0xFFF0E0D0, 0xFF00FF00, 0xFFFF0000,
                                       0xFF0000FF, 0xFF808080, 0xFF123456, 0xFFFEDCBA};
    const int n = y * W + x;
    // Positions 0 to 4 take colour 0, 5 and 6 colour 1, 7 to 11 colour 2, and from 12 on the
    // colour changes at each pixel. The run from 7 to 11 starts on the last pixel of row 0, so a
    // top-down, left-to-right file has a run that crosses rows.
    return COLOURS[(n < 5 ? 0 : n < 7 ? 1 : n < 12 ? 2 : n) % 8];
}

// The same pixels as a 24-bit bitmap (through fn, for the kinds that hold
// fewer bits of colour).
Bytes Bmp24(const std::function<uint32_t(uint32_t)>& fn = [](uint32_t c) { return c; }) {
    Bytes pixels;
    // Bitmap rows go from the bottom up. A row is 8 * 3 = 24 bytes, already a multiple of four, so
    // no padding is added.
    for (int y = H - 1; y >= 0; --y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t c = fn(Pixel(x, y));
            pixels.insert(pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
    }
    return MakeBmp(W, H, 24, pixels);
}

// Takes the green byte, the same one Store writes for a grey file, and repeats it in the three
// channels; 0xFF102030 becomes 0x202020. Alpha is dropped.
uint32_t Grey(uint32_t c) {
    const uint32_t g = c >> 8 & 0xFF;
    return g << 16 | g << 8 | g;
}

uint32_t Widened555(uint32_t c) {
    // Cuts a channel to its top five bits, as Store does for 15 and 16 bits, and hands that to
    // WidenField with 31 as the largest value. For 0xFFF0E0D0 the fields are 30, 28 and 26.
    const auto f = [&](int nShift) { return uint32_t(WidenField(c >> (nShift + 3) & 31, 31)); };
    return f(16) << 16 | f(8) << 8 | f(0);
}

// How a pixel is stored: true colour of 15, 16, 24 or 32 bits, grey of 8
// or 16, or a colour-map index of 8 or 16 bits.
Bytes Store(uint32_t c, int nType, int nBits, int nIndex) {
    // The high byte of a 16-bit index is written as 0, so an index, nMapFirst included, has to
    // stay below 256.
    if (nType == 1) return nBits == 8 ? Bytes{uint8_t(nIndex)} : Bytes{uint8_t(nIndex), 0};
    if (nType == 3)
        return nBits == 8 ? Bytes{uint8_t(c >> 8)} : Bytes{uint8_t(c >> 8), uint8_t(c >> 24)};
    if (nBits == 15 || nBits == 16) {
        // Alpha keeps just its top bit, so 128 and up is stored as 1. Example: 0xFF102030 gives
        // fields 2, 4 and 6 and the word 0x8886, written as 0x86, 0x88.
        const uint32_t v =
            (c >> 31) << 15 | (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
        return {uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes b = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    if (nBits == 32) b.push_back(uint8_t(c >> 24));
    return b;
}

// Describes one file for MakeTga. The defaults give a plain 24-bit picture from the bottom left,
// so a test sets only what it is about.
struct TGAFILE {
    int nType = 2;  // 1 mapped, 2 true colour, 3 grey; + 8 for run-length data
    int nBits = 24;
    BYTE nDescriptor = 0;  // alpha bits, 0x10 right to left, 0x20 top down
    // Written to the header and also added to the stored indices, so a reader has to subtract it
    // to find the entry.
    int nMapFirst = 0;     // a colour map of the picture's colours, for nType 1
    int nEntryBits = 24;
    // The map is then written between header and pixels though no pixel uses it; a reader has to
    // skip over it to find the picture.
    bool bMapAnyway = false;  // a true-colour file carrying a colour map
    Bytes id;
    std::function<uint32_t(int, int)> pixel = Pixel;
};

// Packets of up to 128 pixels, cut whenever the colour changes: repeated
// colours as runs, the others as they stand, with no regard for rows.
Bytes Rle(const std::vector<Bytes>& pixels) {
    Bytes out;
    for (size_t i = 0; i < pixels.size();) {
        // Counts repeats of the pixel at i first; only if there are none does the other branch
        // collect unlike neighbours.
        size_t n = 1;
        while (i + n < pixels.size() && n < 128 && pixels[i + n] == pixels[i]) ++n;
        if (n > 1) {
            // The high bit marks a run and the low seven bits hold the length less one: five equal
            // pixels give 0x84, then the pixel once.
            out.push_back(uint8_t(0x80 | (n - 1)));
            out.insert(out.end(), pixels[i].begin(), pixels[i].end());
        } else {
            while (i + n < pixels.size() && n < 128 && pixels[i + n] != pixels[i + n - 1]) ++n;
            // The scan stops when a pixel equals the one before it, which means the last pixel
            // taken begins a run; it is handed back. For A B C C the scan reaches 3 and steps back
            // to 2, so A B goes out as it stands and C C as a run.
            if (i + n < pixels.size() && n > 1) --n;
            out.push_back(uint8_t(n - 1));
            for (size_t k = 0; k < n; ++k)
                out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
        }
        i += n;
    }
    return out;
}

Bytes MakeTga(const TGAFILE& t) {
    // The low three bits are the kind of picture and 8 marks run-length data, so type 10 is kind 2
    // and type 9 kind 1.
    const int nType = t.nType & 7;
    std::vector<uint32_t> colours;
    std::vector<Bytes> stored;
    const bool bTopDown = t.nDescriptor & 0x20, bRightToLeft = t.nDescriptor & 0x10;
    for (int r = 0; r < H; ++r) {
        for (int k = 0; k < W; ++k) {
            // r and k count in file order, x and y in the picture. With descriptor 0 the first
            // pixel stored is x 0, y 3; with 0x30 it is x 7, y 0.
            const int y = bTopDown ? r : H - 1 - r, x = bRightToLeft ? W - 1 - k : k;
            const uint32_t c = t.pixel(x, y);
            // The map lists colours in the order the file first meets them. Alpha takes part in
            // the comparison, so one colour with two alphas fills two entries. The list is built
            // for unmapped kinds too, which is what bMapAnyway writes.
            int nIndex = 0;
            while (nIndex < int(colours.size()) && colours[size_t(nIndex)] != c) ++nIndex;
            if (nIndex == int(colours.size())) colours.push_back(c);
            stored.push_back(Store(c, nType, t.nBits, nIndex + t.nMapFirst));
        }
    }
    const bool bMap = nType == 1 || t.bMapAnyway;
    Bytes b = {uint8_t(t.id.size()), uint8_t(bMap), uint8_t(t.nType)};
    // Without a map its three fields are 0. EveryTruncationIsRefused relies on that count to work
    // out where the map ends.
    Put16(b, bMap ? uint16_t(t.nMapFirst) : 0);
    Put16(b, bMap ? uint16_t(colours.size()) : 0);
    b.push_back(bMap ? uint8_t(t.nEntryBits) : 0);
    Put32(b, 0);  // origin
    Put16(b, W);
    Put16(b, H);
    b.push_back(uint8_t(t.nBits));
    b.push_back(t.nDescriptor);
    // The header is 18 bytes up to here; identification, map and pixels have to follow in that
    // order, since nothing in the header tells where they start.
    b.insert(b.end(), t.id.begin(), t.id.end());
    for (size_t i = 0; bMap && i < colours.size(); ++i) {
        // Map entries are packed like true-colour pixels of nEntryBits, whatever the kind of
        // picture.
        const Bytes e = Store(colours[i], 2, t.nEntryBits, 0);
        b.insert(b.end(), e.begin(), e.end());
    }
    const Bytes data = t.nType & 8 ? Rle(stored) : [&] {
        Bytes raw;
        for (const Bytes& s : stored) raw.insert(raw.end(), s.begin(), s.end());
        return raw;
    }();
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::string Damaged(const std::string& strPath, const char* pszDetail) {
    return "Could not read the TGA picture " + strPath + ": " + pszDetail;
}

}  // namespace

class TgaReader : public FilesTest {
protected:
    // Goes through a real file and ReadDocumentFile. On failure the document is dropped and null
    // returned, while pResult still holds the status for the caller's message.
    std::unique_ptr<CPelmorDoc> Read(const Bytes& bytes, const char* pszName, READRESULT* pResult) {
        const std::string path = m_dir.File(pszName);
        WriteBytes(path, bytes);
        auto pDoc = std::make_unique<CPelmorDoc>();
        *pResult = ReadDocumentFile(*pDoc, path.c_str());
        return pResult->Ok() ? std::move(pDoc) : nullptr;
    }
};

// The expected pixels come from the bitmap reader, given the same colours, so a case fails if the
// two readers disagree on order or widening.
TEST_F(TgaReader, EveryLayoutOpensAsTheSamePixelsInTwentyFourBits) {
    const auto tga = [](int nType, int nBits, BYTE nDescriptor) {
        TGAFILE t;
        t.nType = nType;
        t.nBits = nBits;
        t.nDescriptor = nDescriptor;
        return t;
    };
    // Type 9 is mapped plus run-length, so a packet there repeats an index of two bytes, not a
    // colour.
    TGAFILE mapped = tga(1, 8, 0), mapped16 = tga(9, 16, 0x20), withExtras = tga(2, 24, 0);
    mapped.nMapFirst = 3;
    mapped16.nEntryBits = 32;
    withExtras.bMapAnyway = true;
    withExtras.id = {'p', 'e', 'l'};
    TGAFILE greyAlpha = tga(3, 16, 0);  // alpha bytes, but no bits for alpha
    const auto identity = [](uint32_t c) { return c; };
    struct CASE {
        const char* pszName;
        TGAFILE file;
        std::function<uint32_t(uint32_t)> expected;
    } const cases[] = {
        {"24 bits from the bottom left", tga(2, 24, 0), identity},
        {"24 bits from the top left", tga(2, 24, 0x20), identity},
        {"24 bits from the bottom right", tga(2, 24, 0x10), identity},
        {"24 bits from the top right", tga(2, 24, 0x30), identity},
        {"32 bits, alpha all opaque", tga(2, 32, 0x28), identity},
        {"32 bits, no bits for alpha", tga(2, 32, 0x00), identity},
        {"24 bits run-length", tga(10, 24, 0), identity},
        {"32 bits run-length from the top", tga(10, 32, 0x28), identity},
        {"16 bits, no bits for alpha", tga(2, 16, 0), Widened555},
        {"15 bits run-length", tga(10, 15, 0x20), Widened555},
        {"8-bit indices from entry 3", mapped, identity},
        {"16-bit indices into 32-bit entries, run-length", mapped16, identity},
        {"8-bit indices into 16-bit entries",
         [] {
             TGAFILE t;
             t.nType = 1;
             t.nBits = 8;
             t.nEntryBits = 16;
             return t;
         }(),
         Widened555},
        {"an identification and an unused colour map", withExtras, identity},
        {"grey", tga(3, 8, 0), Grey},
        {"grey run-length from the top right", tga(11, 8, 0x30), Grey},
        {"grey with alpha bytes and no bits for them", greyAlpha, Grey},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        READRESULT expected, result;
        auto pExpected = Read(Bmp24(c.expected), "in.bmp", &expected);
        ASSERT_TRUE(pExpected);
        auto pDoc = Read(MakeTga(c.file), "in.tga", &result);
        ASSERT_TRUE(pDoc) << ReadStatusMessage(result, "in.tga").str();
        EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB888);
        EXPECT_EQ(0, std::memcmp(pDoc->m_dib.masks, pExpected->m_dib.masks, 12));
        // An opened pixel takes four bytes, so the byte beside the three colours has to agree with
        // the bitmap's as well.
        EXPECT_EQ(Bytes(pDoc->GetBits(), pDoc->GetBits() + W * H * 4),
                  Bytes(pExpected->GetBits(), pExpected->GetBits() + W * H * 4));
    }
}

TEST_F(TgaReader, AlphaMakesRgb1555OpaqueFromHalfUp) {
    // Alpha 0, 127, 128 and 255 in turn along the picture.
    const auto alpha = [](int x, int y) {
        // The pattern repeats every four pixels and a row has eight, so each alpha falls on 8 of
        // the 32 pixels, and always in the same columns.
        static const uint32_t ALPHAS[] = {0, 127, 128, 255};
        return ALPHAS[(y * W + x) % 4];
    };
    const auto soft = [&](int x, int y) { return (Pixel(x, y) & 0xFFFFFF) | alpha(x, y) << 24; };
    // A 16-bit pixel has one bit of alpha, so this picture holds only 0 and 255.
    const auto hard = [&](int x, int y) {
        return (Pixel(x, y) & 0xFFFFFF) | (alpha(x, y) >= 128 ? 0xFF000000u : 0);
    };
    TGAFILE t32, t16, grey, mapped;
    t32.nBits = 32;
    t32.nDescriptor = 8;
    t32.pixel = soft;
    t16.nBits = 16;
    t16.nDescriptor = 1;
    t16.pixel = hard;
    grey.nType = 3;
    grey.nBits = 16;
    grey.nDescriptor = 8;
    grey.pixel = soft;
    mapped.nType = 9;
    mapped.nBits = 8;
    mapped.nEntryBits = 32;
    // The eight alpha bits are those of the 32-bit map entries; the pixels themselves are 8-bit
    // indices.
    mapped.nDescriptor = 8;
    mapped.pixel = soft;
    struct CASE {
        const char* pszName;
        TGAFILE file;
        // Pixels whose alpha is neither 0 nor 255: here those with 127 and 128, 16 of 32. The
        // 16-bit file can hold none.
        size_t nSoftAlpha;
        bool bGrey;
    } const cases[] = {
        {"32 bits", t32, 16, false},
        {"16 bits with its alpha bit", t16, 0, false},
        {"grey with alpha", grey, 16, true},
        {"indices into 32-bit entries", mapped, 16, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        READRESULT result;
        auto pDoc = Read(MakeTga(c.file), "in.tga", &result);
        ASSERT_TRUE(pDoc) << ReadStatusMessage(result, "in.tga").str();
        EXPECT_EQ(result.nSoftAlpha, c.nSoftAlpha);
        EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB1555);
        const auto* pWords = reinterpret_cast<const uint16_t*>(pDoc->GetBits());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const uint32_t p = c.bGrey ? Grey(Pixel(x, y)) : Pixel(x, y);
                const uint16_t nWord =
                    uint16_t((alpha(x, y) >= 128 ? 0x8000 : 0) | (p >> 19 & 31) << 10 |
                             (p >> 11 & 31) << 5 | (p >> 3 & 31));
                // The document keeps the bottom row first, so picture row 0 starts at word 24.
                EXPECT_EQ(pWords[(H - 1 - y) * W + x], nWord) << x << "," << y;
            }
        }
    }
    // An alpha that is 0 everywhere is none.
    TGAFILE clear;
    // The header promises eight alpha bits but they are 0 throughout. Taken literally the picture
    // would be wholly transparent; it has to open as RGB888 instead.
    clear.nBits = 32;
    clear.nDescriptor = 8;
    clear.pixel = [](int x, int y) { return Pixel(x, y) & 0xFFFFFF; };
    READRESULT result;
    auto pDoc = Read(MakeTga(clear), "in.tga", &result);
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB888);
}

TEST_F(TgaReader, DamagedFilesAreRefusedWithTheirMessage) {
    const std::string path = m_dir.File("bad.tga");
    const Bytes good = MakeTga(TGAFILE());
    // Changes one byte of a file that is otherwise good. Offsets used: 0 identification length, 1
    // map type, 2 image type, 12 width, 14 height, 16 bits a pixel.
    const auto with = [&](size_t nAt, uint8_t v) {
        Bytes b = good;
        b[nAt] = v;
        return b;
    };
    TGAFILE mapped;
    mapped.nType = 1;
    mapped.nBits = 8;
    Bytes pastMap = MakeTga(mapped);
    // The last byte is the last pixel's index; the map has only entries 0 to 7.
    pastMap.back() = 200;
    TGAFILE rle;
    rle.nType = 10;
    Bytes longRun = MakeTga(rle);
    // One more packet, a run of a single pixel, after a picture that is already complete; used at
    // the end of the test.
    longRun.insert(longRun.end(), {0x80, 1, 2, 3});
    // A run of 128 pixels where 32 are left.
    Bytes overrun = good;
    // Turns the good header into type 10, keeps its 18 bytes alone and adds one packet whose
    // length byte 0xFF means 128 pixels.
    overrun[2] = 10;
    overrun.resize(18);
    overrun.insert(overrun.end(), {0xFF, 1, 2, 3});
    struct CASE {
        const char* pszName;
        Bytes file;
        std::string strMessage;
    } const cases[] = {
        {"no image", with(2, 0), Damaged(path, "it holds no picture")},
        {"image type 32", with(2, 32), Damaged(path, "its image type 32 is not one of TGA's")},
        {"colour map type 2", with(1, 2),
         Damaged(path, "its colour map type 2 is not one of TGA's")},
        {"indices without a map", with(2, 1),
         Damaged(path, "it names colours but has no colour map")},
        {"20 bits a pixel", with(16, 20),
         Damaged(path, "it has 20 bits a pixel, which its image type does not have")},
        {"entries of 12 bits",
         [&] {
             Bytes b = MakeTga(mapped);
             b[7] = 12;
             return b;
         }(),
         Damaged(path, "its colour map has entries of 12 bits")},
        {"width 3", with(12, 3),
         "Bitmap " + path +
             "'s has a demension that is greater than 1024 or not a power of two (3 x 4 pixels)"},
        {"height 0", with(14, 0),
         "Bitmap " + path +
             "'s has a demension that is greater than 1024 or not a power of two (8 x 0 pixels)"},
        {"a pixel past the colour map", pastMap,
         Damaged(path, "its pixels name colours past its colour map")},
        {"a run past the picture", overrun,
         Damaged(path, "its run-length data goes past the picture")},
        {"a colour map past the end",
         [&] {
             Bytes b = MakeTga(mapped);
             // Claims 255 entries of three bytes, 765 in all, where only 56 bytes follow the
             // header.
             b[5] = 0xFF;
             return b;
         }(),
         Damaged(path, "its colour map is cut short")},
        {"an identification past the end", with(0, 255), Damaged(path, "its header is cut short")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Cleared for each case, since the comparison below wants exactly one message and would
        // also see those of earlier cases.
        m_ui.m_messages.clear();
        WriteBytes(path, c.file);
        EXPECT_FALSE(Open(path));
        EXPECT_EQ(Messages(), std::vector<std::string>{c.strMessage});
    }
    // Bytes after the picture are not read.
    WriteBytes(path, longRun);
    EXPECT_TRUE(Open(path));
}

TEST_F(TgaReader, EveryTruncationIsRefused) {
    const std::string path = m_dir.File("cut.tga");
    TGAFILE mapped, rle;
    mapped.nType = 1;
    mapped.nBits = 8;
    // Two bytes of identification move the end of the header from 18 to 20, so cuts inside the
    // identification are tried too.
    mapped.id = {1, 2};
    rle.nType = 10;
    rle.nBits = 32;
    rle.nDescriptor = 8;
    for (const TGAFILE& t : {TGAFILE(), mapped, rle}) {
        const Bytes file = MakeTga(t);
        // Where the header (with the identification) and the colour map end.
        const size_t nHeaderEnd = 18 + t.id.size();
        // Entry bits are rounded up to whole bytes. The mapped file has 8 entries of 3 bytes, so
        // its map ends at 20 + 24 = 44. With no map the count is 0, both ends coincide and the map
        // message is never expected.
        const size_t nMapEnd = nHeaderEnd + size_t(file[5] | file[6] << 8) * ((file[7] + 7) / 8);
        WriteBytes(path, file);
        // The whole file has to open first, or the refusals below would prove nothing about the
        // cut.
        ASSERT_TRUE(Open(path));
        // Starts at the empty file and ends one byte short of the whole.
        for (size_t n = 0; n < file.size(); ++n) {
            SCOPED_TRACE(n);
            m_ui.m_messages.clear();
            WriteBytes(path, Bytes(file.begin(), file.begin() + long(n)));
            EXPECT_FALSE(Open(path));
            EXPECT_EQ(Messages(), std::vector<std::string>{
                                      Damaged(path, n < nHeaderEnd ? "its header is cut short"
                                                    : n < nMapEnd  ? "its colour map is cut short"
                                                                   : "its pixels are cut short")});
            // Stops at the first length that fails; otherwise one mistake would be reported again
            // for a hundred lengths.
            if (HasFailure()) return;
        }
    }
}
