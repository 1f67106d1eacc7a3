// Bitmaps made by other programs, as users have them: ImageMagick's and
// PIL's padded rows at every width, and 16-bit files whose colour masks say
// 5-5-5 or 5-6-5. Skipped where neither program is installed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "filestest.h"

namespace {

// Tests the same full path that the commands run, so a convert elsewhere on the PATH does not
// count.
bool HasImageMagick() {
    return ::access("/usr/bin/convert", X_OK) == 0;
}

// The exit status is zero only if Python starts and the import succeeds, so one call covers both
// being installed.
bool HasPil() {
    return std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
}

// A command counts as successful only with exit status 0. Its output is discarded, so a failure
// shows up just as false.
bool RunQuietly(const std::string& strCommand) {
    return std::system((strCommand + " >/dev/null 2>&1").c_str()) == 0;
}

// Field values in 5 or 6 bits, in a pattern that tells rows and columns
// apart: as 8-bit input that every quantiser takes back to them (rounding,
// truncating or shifting: v * 255 / bits, rounded up), and as the picture
// Pelmor shows for them (v * 255 / bits, truncated).
struct COLOURS {
    Bytes input, shown;
};

COLOURS ExactColours(int nWidth, int nHeight, bool bGreen6 = true) {
    COLOURS c;
    const auto put = [&](int v, int nMax) {
        // Rounding up is what lets truncating quantisers recover v. For v = 1 of 31 the input is
        // 9, and 9 * 31 / 255 truncates to 1, while 8 would give 0. The shown value is 255 / 31
        // truncated, which is 8.
        c.input.push_back(uint8_t((v * 255 + nMax - 1) / nMax));
        c.shown.push_back(uint8_t(v * 255 / nMax));
    };
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            // Red moves by 7 per column and 1 per row, and the other fields use different steps,
            // so swapped axes, shifted rows or exchanged channels change the result.
            put((x * 7 + y) % 32, 31);
            if (bGreen6) {
                put((y * 5 + x * 3) % 64, 63);
            } else {
                put((y * 5 + x * 3) % 32, 31);
            }
            put((x + y * 3) % 32, 31);
        }
    }
    return c;
}

// A document's picture as RGB bytes, top row first (8-bit fields as read, 16-bit widened).
Bytes DocumentRgb(const CPelmorDoc& doc) {
    Bytes rgb;
    const int nWidth = doc.GetWidth(), nHeight = doc.GetHeight();
    // The document stores its bottom row first, so walking y downwards yields the top row first.
    for (int y = nHeight - 1; y >= 0; --y) {
        for (int x = 0; x < nWidth; ++x) {
            const size_t i = size_t(y) * nWidth + x;
            const BYTE* p = doc.GetBits();
            // Four bytes per pixel, stored blue, green, red; the fourth is left out of the
            // comparison.
            if (doc.m_nPixelFormat == PF_RGB888) {
                rgb.insert(rgb.end(), {p[4 * i + 2], p[4 * i + 1], p[4 * i]});
                continue;
            }
            // Puts the little-endian word together from bytes. In 1555 the mask after the shift by
            // 10 drops the top bit, so opacity never reaches the colours; in 565 red is the top
            // field and needs no mask.
            const int t = p[2 * i] | p[2 * i + 1] << 8;
            if (doc.m_nPixelFormat == PF_RGB1555) {
                rgb.insert(rgb.end(),
                           {uint8_t((t >> 10 & 31) * 255 / 31), uint8_t((t >> 5 & 31) * 255 / 31),
                            uint8_t((t & 31) * 255 / 31)});
            } else {
                rgb.insert(rgb.end(),
                           {uint8_t((t >> 11) * 255 / 31), uint8_t((t >> 5 & 63) * 255 / 63),
                            uint8_t((t & 31) * 255 / 31)});
            }
        }
    }
    return rgb;
}

}  // namespace

class ForeignBitmaps : public FilesTest {};

TEST_F(ForeignBitmaps, TwentyFourBitAtEveryWidthOpensAsMade) {
    if (!HasImageMagick() && !HasPil()) GTEST_SKIP() << "neither ImageMagick nor PIL is installed";
    // The widths cover different row padding: 1 pixel is 3 bytes plus 1, 2 pixels are 6 plus 2,
    // and 4 or 64 pixels need none. Each side is a power of two.
    struct SIZE {
        int w, h;
    } const sizes[] = {{1, 4}, {2, 2}, {2, 64}, {4, 2}, {64, 2}};
    for (const SIZE& size : sizes) {
        // At 24 bits nothing is quantised, so the picture must equal the input itself, not the
        // shown values.
        const Bytes rgb = ExactColours(size.w, size.h).input;
        WriteBytes(m_dir.File("in.rgb"), rgb);
        const std::string dims = std::to_string(size.w) + "x" + std::to_string(size.h);
        std::vector<std::pair<std::string, std::string>> makers;
        if (HasImageMagick()) {
            // Windows 3 (40-byte header), version 5 (124) and OS/2 (12) headers.
            for (const char* pszFormat : {"BMP3", "BMP", "BMP2"}) {
                makers.push_back({std::string("ImageMagick ") + pszFormat,
                                  "/usr/bin/convert -size " + dims + " -depth 8 rgb:'" +
                                      m_dir.File("in.rgb") + "' -type TrueColor " + pszFormat +
                                      ":'" + m_dir.File("out.bmp") + "'"});
            }
        }
        if (HasPil()) {
            // The paths go in as arguments after the script's closing quote, so the Python code
            // needs no quoting of its own for them.
            makers.push_back({"PIL",
                              "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                              "Image.frombytes(\"RGB\", (" +
                                  std::to_string(size.w) + "," + std::to_string(size.h) +
                                  "), open(sys.argv[1], \"rb\").read()).save(sys.argv[2])' '" +
                                  m_dir.File("in.rgb") + "' '" + m_dir.File("out.bmp") + "'"});
        }
        // Every maker writes the same out.bmp, so each result is opened before the next command
        // runs. The assert on the command keeps an earlier maker's file from being tested in its
        // place.
        for (const auto& [strMaker, strCommand] : makers) {
            SCOPED_TRACE(strMaker + " " + dims);
            ASSERT_TRUE(RunQuietly(strCommand));
            auto pDoc = Open(m_dir.File("out.bmp"));
            ASSERT_TRUE(pDoc) << (Messages().empty() ? "" : Messages().back());
            EXPECT_EQ(DocumentRgb(*pDoc), rgb);
        }
    }
}

TEST_F(ForeignBitmaps, SixteenBitMasksAreFollowedWithoutAsking) {
    if (!HasImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    for (const char* pszSubtype : {"RGB555", "RGB565"}) {
        SCOPED_TRACE(pszSubtype);
        // Green gets 6-bit values only for 5-6-5; in 5-5-5 they would not survive the quantising,
        // and the comparison with shown would fail.
        const COLOURS colours = ExactColours(16, 8, std::string(pszSubtype) == "RGB565");
        WriteBytes(m_dir.File("in.rgb"), colours.input);
        ASSERT_TRUE(RunQuietly("/usr/bin/convert -size 16x8 -depth 8 rgb:'" + m_dir.File("in.rgb") +
                               "' -define bmp:subtype=" + pszSubtype + " '" + m_dir.File("m.bmp") +
                               "'"));
        auto pDoc = Open(m_dir.File("m.bmp"));  // the dialog answered as it opens
        ASSERT_TRUE(pDoc);
        EXPECT_EQ(pDoc->m_nPixelFormat,
                  std::string(pszSubtype) == "RGB555" ? PF_RGB1555 : PF_RGB565);
        // Compared with shown, not input, as five or six bits cannot bring the input back: a field
        // of 1 in 31 goes in as 9 and is displayed as 8.
        EXPECT_EQ(DocumentRgb(*pDoc), colours.shown);
    }
}

TEST_F(ForeignBitmaps, SixteenBitLayoutsOpenInTheirColoursAndOpacity) {
    if (!HasImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    // Full and empty channels, exact in every layout, and alpha where the
    // layout has it.
    const int w = 8, h = 4;
    Bytes rgba, rgb;
    std::vector<bool> opaque;
    // Here y counts from the bottom, as in the document, and the top row is written first. The
    // loop that reads opacity back runs in the same order, so both lists line up by index.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t px[3] = {uint8_t((x & 1) * 255), uint8_t((x >> 1 & 1) * 255),
                                   uint8_t((y & 1) * 255)};
            // Every third pixel along a row is clear. Red repeats every 2 columns and green every
            // 4, so clear pixels fall on differing colours and opacity cannot be mistaken for a
            // channel.
            const bool bOpaque = (x + y) % 3 != 0;
            rgb.insert(rgb.end(), px, px + 3);
            rgba.insert(rgba.end(), px, px + 3);
            rgba.push_back(bOpaque ? 255 : 0);
            opaque.push_back(bOpaque);
        }
    }
    WriteBytes(m_dir.File("in.rgb"), rgb);
    WriteBytes(m_dir.File("in.rgba"), rgba);
    // nFormat is the format the document must end up in. ARGB4444 is expected as 1555, which loses
    // nothing here because alpha is only 0 or 255 and the channels are only empty or full.
    struct CASE {
        const char* pszSubtype;
        bool bAlpha;
        int nFormat;
    } const cases[] = {
        {"RGB555", false, PF_RGB1555},
        {"RGB565", false, PF_RGB565},
        {"ARGB1555", true, PF_RGB1555},
        {"ARGB4444", true, PF_RGB1555},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszSubtype);
        const std::string strIn = c.bAlpha ? "rgba:'" + m_dir.File("in.rgba") + "'"
                                           : "rgb:'" + m_dir.File("in.rgb") + "'";
        ASSERT_TRUE(RunQuietly("/usr/bin/convert -size 8x4 -depth 8 " + strIn +
                               " -define bmp:subtype=" + c.pszSubtype + " '" + m_dir.File("m.bmp") +
                               "'"));
        // Byte 28 is the low byte of the bitmap's bit count. Without this check, a convert that
        // chose another depth would leave the 16-bit masks untested.
        ASSERT_EQ(ReadBytes(m_dir.File("m.bmp"))[28], 16) << "written at 16 bits";
        auto pDoc = Open(m_dir.File("m.bmp"));  // the dialog answered as it opens
        ASSERT_TRUE(pDoc);
        EXPECT_EQ(pDoc->m_nPixelFormat, c.nFormat);
        EXPECT_EQ(DocumentRgb(*pDoc), rgb);
        // 5-6-5 uses all sixteen bits for colour, so there is no opacity bit to compare.
        if (c.nFormat != PF_RGB1555) continue;
        std::vector<bool> read;
        for (int y = h - 1; y >= 0; --y) {
            // The second byte of each little-endian word is the high one, and its top bit is the
            // opacity.
            for (int x = 0; x < w; ++x) read.push_back(pDoc->GetBits()[2 * (y * w + x) + 1] >> 7);
        }
        // A file without an alpha mask must come out opaque everywhere, even though its top bit is
        // unused.
        EXPECT_EQ(read, c.bAlpha ? opaque : std::vector<bool>(w * h, true))
            << "opacity only where the file has an alpha mask";
    }
}
