// Every kind of picture as other programs write it opens as the document,
// and so the texture, the same pixels give as a 24-bit bitmap or a PNG; a
// file is read as the kind its first bytes show; damaged JPEG, WebP and
// GIF files are refused with one message, every truncation among them.
// Pictures are made with ImageMagick, TGA with PIL (whose rows are the
// right way up), WebP with alpha with PIL (which keeps the colours of clear
// pixels); skipped where they are not installed.
#include "files/pictures.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "docops/operations.h"
#include "document/globals.h"
#include "filestest.h"
#include "support/pictures.h"

namespace {

// Both programs are required, since the table of kinds mixes commands for each of them.
bool HasMakers() {
    return ::access("/usr/bin/convert", X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
}

bool Shell(const std::string& strCommand) {
    return std::system((strCommand + " >/dev/null 2>&1").c_str()) == 0;
}

// A 32 x 32 photograph as a 24-bit bitmap, top row last.
Bytes Photo() {
    Bytes pixels;
    // The low byte is written first, where a bitmap keeps blue. A row is 32 * 3 = 96 bytes,
    // already a multiple of four, so no padding is added.
    for (uint32_t p : MakePhoto(32, 32, 28))
        pixels.insert(pixels.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
    return MakeBmp(32, 32, 24, pixels);
}

}  // namespace

class PictureKinds : public FilesTest {
protected:
    // The base set-up comes first because the tear-down runs even for a skipped test. Skipping
    // here keeps the test body from running.
    void SetUp() override {
        FilesTest::SetUp();
        if (!HasMakers()) GTEST_SKIP() << "ImageMagick or PIL is not installed";
    }
    std::string In(const std::string& strName) const { return "'" + m_dir.File(strName) + "'"; }
    // Reads a file as both programs do.
    std::unique_ptr<CPelmorDoc> Read(const std::string& strName, READRESULT* pResult) {
        // Nothing is asserted here: the outcome goes back through pResult, so the caller can name
        // the file and the reason. A document that failed to read is destroyed, and null is
        // returned.
        const std::string path = m_dir.File(strName);
        auto pDoc = std::make_unique<CPelmorDoc>();
        *pResult = ReadPictureDocument(*pDoc, path.c_str(), PictureTypeOfFile(path.c_str()));
        return pResult->Ok() ? std::move(pDoc) : nullptr;
    }
    // The mipmapped texture file of a picture document.
    Bytes Texture(CPelmorDoc& picture) {
        // The picture reaches the new texture only through this object, as OnNewDocument takes no
        // arguments, so it must be created first and stay in scope. The save choices likewise
        // stand until the save is done.
        CCompressHandOff handOff(&picture, TRUE);
        CPelmorDoc texture;
        EXPECT_TRUE(texture.OnNewDocument());
        CSaveChoices choices(FALSE, FALSE);
        EXPECT_TRUE(texture.OnSaveDocument(m_dir.File("t.vqt").c_str()));
        // Each call overwrites t.vqt, so the bytes are taken out before another texture can be
        // saved.
        return ReadBytes(m_dir.File("t.vqt"));
    }
};

TEST_F(PictureKinds, EveryKindGivesTheTextureOfTheSamePixels) {
    // The photograph must be written first, because the three pictures below are made from it and
    // the table's commands use all four.
    WriteBytes(m_dir.File("photo.bmp"), Photo());
    // The photograph in 256 colours, in one with hard alpha and one with soft.
    ASSERT_TRUE(Shell("/usr/bin/convert " + In("photo.bmp") +
                      " -colors 256 -type TrueColor BMP3:" + In("few.bmp")));
    // The left half is fully clear and the right half fully opaque: columns 0 to 15 get alpha 0,
    // columns 16 to 31 get 1.
    ASSERT_TRUE(Shell("/usr/bin/convert " + In("photo.bmp") +
                      " -alpha set -channel A -fx 'i<w/2?0:1' +channel " + In("hard.png")));
    // Alpha rises with the column, from 0 at the left to 31/32 at the right, so most columns are
    // neither clear nor opaque.
    ASSERT_TRUE(Shell("/usr/bin/convert " + In("photo.bmp") +
                      " -alpha set -channel A -fx 'i/w' +channel " + In("soft.png")));
    // The single quote opened here is left open; each command that uses this prefix closes it
    // after its own Python code.
    const std::string PIL = "/usr/bin/python3 -c 'import sys; from PIL import Image; ";
    // Lossless kinds name the file they were made from. Lossy ones cannot match their source, so
    // the reference is ImageMagick's own decoding of the same file. For the moving pictures the
    // reference is the first frame, which is why moving.webp is compared with photo.bmp but
    // moving.gif with few.bmp.
    struct CASE {
        const char* pszName;  // the file made, its kind by its ending
        std::string strMake;  // the command that makes it
        const char* pszSame;  // the file of the same pixels; empty: ImageMagick's reading of it
    } const cases[] = {
        {"a.png", "convert photo.bmp a.png", "photo.bmp"},
        {"a.jpg", "convert photo.bmp -quality 95 -sampling-factor 1x1 a.jpg", ""},
        {"b.jpeg", "convert photo.bmp -quality 80 -sampling-factor 2x2 -interlace Plane b.jpeg",
         ""},
        {"grey.jpg", "convert photo.bmp -colorspace Gray grey.jpg", ""},
        {"a.webp", "convert photo.bmp -define webp:lossless=true a.webp", "photo.bmp"},
        {"lossy.webp", "convert photo.bmp -quality 70 lossy.webp", ""},
        {"moving.webp",
         "convert -delay 10 photo.bmp few.bmp -define webp:lossless=true moving.webp", "photo.bmp"},
        {"a.gif", "convert few.bmp a.gif", "few.bmp"},
        {"laced.gif", "convert few.bmp -interlace GIF laced.gif", "few.bmp"},
        {"moving.gif", "convert -delay 10 few.bmp photo.bmp moving.gif", "few.bmp"},
        {"a.tga", PIL + "Image.open(\"photo.bmp\").save(\"a.tga\")'", "photo.bmp"},
        {"rle.tga", PIL + "Image.open(\"photo.bmp\").save(\"rle.tga\", compression=\"tga_rle\")'",
         "photo.bmp"},
        {"rle8.bmp", "convert few.bmp -type Palette -compress RLE BMP3:rle8.bmp", "few.bmp"},
        // With transparency: the same pixels as a PNG (the WebP made by PIL,
        // which can keep the colours of clear pixels).
        {"hard.webp",
         PIL + "Image.open(\"hard.png\").save(\"hard.webp\", lossless=True, exact=True)'",
         "hard.png"},
        {"soft.webp",
         PIL + "Image.open(\"soft.png\").save(\"soft.webp\", lossless=True, exact=True)'",
         "soft.png"},
        {"soft.bmp", "convert soft.png BMP:soft.bmp", "soft.png"},
        {"hard.gif", "convert hard.png -colors 255 hard.gif", ""},
        {"soft.tga", PIL + "Image.open(\"soft.png\").save(\"soft.tga\")'", "soft.png"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Only commands that begin with "convert " get the full path put in front; those built
        // from PIL already start with one.
        const std::string strMake =
            c.strMake.rfind("convert ", 0) == 0 ? "/usr/bin/" + c.strMake : c.strMake;
        // Running inside the scratch folder lets the table use bare file names.
        ASSERT_TRUE(Shell("cd '" + m_dir.Path().string() + "' && " + strMake));
        std::string strSame = c.pszSame;
        if (strSame.empty()) {
            strSame = "same.png";
            // The [0] picks the first frame. same.png is rewritten for each case that needs it, so
            // it has to be read before the next case.
            ASSERT_TRUE(Shell("/usr/bin/convert " + In(c.pszName) + "[0] " + In(strSame)));
        }
        READRESULT same, result;
        // The reference is read first, so a failure there is reported under its own name and not
        // blamed on the kind being tested.
        auto pSame = Read(strSame, &same);
        ASSERT_TRUE(pSame) << ReadStatusMessage(same, strSame.c_str()).str();
        auto pDoc = Read(c.pszName, &result);
        ASSERT_TRUE(pDoc) << ReadStatusMessage(result, c.pszName).str();
        EXPECT_EQ(result.nSoftAlpha, same.nSoftAlpha);
        EXPECT_EQ(pDoc->m_nPixelFormat, pSame->m_nPixelFormat);
        const size_t nBytes = pSame->m_dib.bmiHeader.biSizeImage;
        // The sizes must agree before the comparison, since memcmp would otherwise read past the
        // end of the smaller picture.
        ASSERT_EQ(pDoc->m_dib.bmiHeader.biSizeImage, nBytes);
        EXPECT_EQ(0, std::memcmp(pDoc->GetBits(), pSame->GetBits(), nBytes));
        // Equal pixels must also give byte-for-byte equal texture files, so anything else the
        // reader leaves in the document that affects the texture would show here.
        EXPECT_EQ(Texture(*pDoc), Texture(*pSame));
        // Neither reading nor saving may have raised a message, even where the picture opened.
        EXPECT_TRUE(Messages().empty());
    }
}

namespace {

// A GIF of a w x h canvas whose first frame (at left, top, fw x fh) holds
// indices below 4, packed as 3-bit codes with a clear code before every two
// so the code width never grows; a global table of nColours (2 or 4) or
// none, an optional transparent index, and the trailer unless cut.
struct GIFFILE {
    // The defaults describe a complete, valid 4 x 4 picture, so a test changes just the field it
    // is about. MakeGif writes the values as they are and checks none against the others, which is
    // what makes the damaged files possible.
    int w = 4, h = 4;
    int left = 0, top = 0, fw = 4, fh = 4;
    int nColours = 4;  // 0: no colour table at all
    int nTransparent = -1;
    bool bImage = true;
    bool bTrailer = true;
    // Rows run from the top, and the count should be fw * fh; it does not follow when those are
    // changed.
    std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1, 2, 2, 3, 3};
};

// Written as red, green, blue from the high byte down, the order in which MakeGif puts them in the
// table.
const uint32_t GIF_COLOURS[4] = {0x102030, 0xF0E0D0, 0x00FF00, 0xFF0000};

Bytes MakeGif(const GIFFILE& g) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, uint16_t(g.w));
    Put16(b, uint16_t(g.h));
    // The top bit announces a global table, and the low bits n stand for 2 to the power n + 1
    // colours: 1 for four, 0 for two. That is why other counts are not supported.
    b.push_back(g.nColours ? uint8_t(0x80 | (g.nColours == 4 ? 1 : 0)) : 0);
    b.insert(b.end(), {0, 0});
    for (int c = 0; c < g.nColours; ++c)
        b.insert(b.end(), {uint8_t(GIF_COLOURS[c] >> 16), uint8_t(GIF_COLOURS[c] >> 8),
                           uint8_t(GIF_COLOURS[c])});
    // The transparent index is carried by a control block that applies to the image after it, so
    // it has to come before the frame.
    if (g.nTransparent >= 0)
        b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(g.nTransparent), 0});
    if (g.bImage) {
        b.push_back(',');
        for (int v : {g.left, g.top, g.fw, g.fh}) Put16(b, uint16_t(v));
        // Zero flags mean no colour table for this frame alone and rows in plain order, so with
        // nColours = 0 the picture has no colours at all.
        b.push_back(0);
        b.push_back(2);  // codes of 3 bits: 4 clears, 5 ends
        std::vector<int> codes;
        for (size_t i = 0; i < g.indices.size(); ++i) {
            // After a clear the next free entry is 6, and each code but the first adds one. Two
            // codes fill only entry 6, so the table stays short of 8, where codes would widen to 4
            // bits.
            if (i % 2 == 0) codes.push_back(4);
            codes.push_back(g.indices[i]);
        }
        codes.push_back(5);
        Bytes data;
        uint32_t nBits = 0, nAt = 0;
        // Codes are packed from the low bit up. The first three, 4, 0 and 1, make 4 + (1 << 6) =
        // 0x44 as the first byte, with one bit carried over. The default picture has 25 codes, or
        // 75 bits, and so takes 10 bytes.
        for (int code : codes) {
            nBits |= uint32_t(code) << nAt;
            nAt += 3;
            while (nAt >= 8) {
                data.push_back(uint8_t(nBits));
                nBits >>= 8;
                nAt -= 8;
            }
        }
        if (nAt > 0) data.push_back(uint8_t(nBits));
        // The data goes out as one block with a one-byte length, so it must not pass 255 bytes.
        // The zero after it ends the image data.
        b.push_back(uint8_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        b.push_back(0);
    }
    if (g.bTrailer) b.push_back(';');
    return b;
}

}  // namespace

TEST_F(PictureKinds, GifTransparencyAndUncoveredCanvasAreClear) {
    GIFFILE g;
    // Widening only the canvas leaves columns 4 to 7 outside the frame, which gives the test its
    // uncovered part.
    g.w = 8;
    g.nTransparent = 1;
    WriteBytes(m_dir.File("t.gif"), MakeGif(g));
    READRESULT result;
    auto pDoc = Read("t.gif", &result);
    ASSERT_TRUE(pDoc) << ReadStatusMessage(result, "t.gif").str();
    EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB1555);
    const auto* pWords = reinterpret_cast<const uint16_t*>(pDoc->GetBits());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Canvas rows top-down, the document's bottom-up; the frame
            // covers the left half.
            const int nIndex = x < 4 ? g.indices[size_t(y * 4 + x)] : -1;
            // A transparent pixel keeps its palette colour and loses just the top bit, while
            // uncovered canvas is zero throughout. Index 0, 0x102030, becomes 2, 4, 6 in five bits
            // and so 0x8886; index 1, 0xF0E0D0, becomes 30, 28, 26 and so 0x7B9A.
            const uint32_t c = nIndex < 0 ? 0 : GIF_COLOURS[nIndex];
            const bool bOpaque = nIndex >= 0 && nIndex != 1;
            const uint16_t nWord = uint16_t((bOpaque ? 0x8000 : 0) | (c >> 19 & 31) << 10 |
                                            (c >> 11 & 31) << 5 | (c >> 3 & 31));
            // Canvas row 0 is the document's last row, so it starts at word 24.
            EXPECT_EQ(pWords[(3 - y) * 8 + x], nWord) << x << "," << y;
        }
    }
}

TEST_F(PictureKinds, DamagedFilesAreRefusedWithOneMessage) {
    ASSERT_TRUE(Shell("/usr/bin/convert -size 16x16 gradient:red-blue " + In("good.jpg")));
    ASSERT_TRUE(Shell("/usr/bin/convert -size 300x200 xc:red " + In("wide.jpg")));
    ASSERT_TRUE(
        Shell("/usr/bin/convert -size 16x16 gradient:red-blue -colorspace CMYK " + In("cmyk.jpg")));
    ASSERT_TRUE(Shell("/usr/bin/convert -size 300x200 xc:red " + In("wide.webp")));
    // Kept in memory so that cut.jpg can be made from it by dropping the last 20 bytes.
    const Bytes jpeg = ReadBytes(m_dir.File("good.jpg"));
    // Starts from a valid picture each time and applies one change, so each refusal has a single
    // cause.
    const auto gif = [](auto change) {
        GIFFILE g;
        change(g);
        return MakeGif(g);
    };
    const auto damaged = [&](const char* pszKind, const char* pszName, const std::string& s) {
        return "Could not read the " + std::string(pszKind) + " " + m_dir.File(pszName) + ": " + s;
    };
    // The messages are compared whole, so this text has to follow the program's letter for letter.
    const auto sides = [&](const char* pszName, const char* pszSize) {
        return "Bitmap " + m_dir.File(pszName) +
               "'s has a demension that is greater than 1024 or not a power of two (" + pszSize +
               " pixels)";
    };
    // wide.gif has a frame wider than its canvas as well as a bad width, and the size message is
    // the one expected, so the sides must be judged first. beyond.gif has good sides and a frame
    // reaching column 2 + 4 = 6 of a canvas of 4. cut.webp promises 100 bytes after its length
    // field but ends after the first 4.
    struct CASE {
        const char* pszName;
        Bytes file;  // empty: made above
        std::string strMessage;
    } const cases[] = {
        {"wide.jpg", {}, sides("wide.jpg", "300 x 200")},
        {"cmyk.jpg",
         {},
         damaged("JPEG picture", "cmyk.jpg",
                 "it is a CMYK picture; only RGB and grey ones are read")},
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.end() - 20),
         damaged("JPEG picture", "cut.jpg", "Premature end of JPEG file")},
        {"wide.webp", {}, sides("wide.webp", "300 x 200")},
        {"cut.webp", Bytes({'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'E', 'B', 'P'}),
         damaged("WebP picture", "cut.webp", "it is cut short")},
        {"wide.gif", gif([](GIFFILE& g) { g.w = 3; }), sides("wide.gif", "3 x 4")},
        {"uncoloured.gif", gif([](GIFFILE& g) { g.nColours = 0; }),
         damaged("GIF picture", "uncoloured.gif", "it has no colour table")},
        {"two.gif", gif([](GIFFILE& g) { g.nColours = 2; }),
         damaged("GIF picture", "two.gif", "its pixels name colours past its colour table")},
        {"beyond.gif", gif([](GIFFILE& g) { g.left = 2; }),
         damaged("GIF picture", "beyond.gif", "its first frame goes past its canvas")},
        {"empty.gif", gif([](GIFFILE& g) { g.bImage = false; }),
         damaged("GIF picture", "empty.gif", "it holds no picture")},
        {"endless.gif", gif([](GIFFILE& g) { g.bTrailer = false; }),
         damaged("GIF picture", "endless.gif", "Failed to read from given file")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = m_dir.File(c.pszName);
        // Entries without bytes use the file that convert has already written under that name.
        if (!c.file.empty()) WriteBytes(path, c.file);
        // Messages pile up across cases, so without clearing them the comparison below would also
        // see the earlier ones.
        m_ui.m_messages.clear();
        CPelmorDoc doc;
        EXPECT_FALSE(OpenPictureDocument(doc, path.c_str(), PictureTypeOfFile(path.c_str())));
        // Comparing the whole list checks the wording and also that exactly one message was shown.
        EXPECT_EQ(Messages(), std::vector<std::string>{c.strMessage});
    }
}

TEST_F(PictureKinds, EveryTruncationIsRefused) {
    // Two JPEGs, plain and progressive, and two WebPs, lossless and lossy, are used because their
    // data is laid out differently and so breaks off in different ways.
    ASSERT_TRUE(Shell("/usr/bin/convert -size 16x16 gradient:red-blue -quality 50 " + In("a.jpg")));
    ASSERT_TRUE(
        Shell("/usr/bin/convert -size 16x16 gradient:red-blue -interlace Plane " + In("p.jpg")));
    ASSERT_TRUE(Shell("/usr/bin/convert -size 16x16 gradient:red-blue -define webp:lossless=true " +
                      In("a.webp")));
    ASSERT_TRUE(
        Shell("/usr/bin/convert -size 16x16 gradient:red-blue -quality 50 " + In("l.webp")));
    WriteBytes(m_dir.File("a.gif"), MakeGif(GIFFILE()));
    for (const auto& [pszName, pszKind] : {std::pair{"a.jpg", "JPEG"},
                                           {"p.jpg", "JPEG"},
                                           {"a.webp", "WebP"},
                                           {"l.webp", "WebP"},
                                           {"a.gif", "GIF"}}) {
        SCOPED_TRACE(pszName);
        const std::string path = m_dir.File(pszName);
        // The whole file is read into memory first, as the loop below overwrites it with ever
        // longer beginnings of itself.
        const Bytes file = ReadBytes(path);
        CPelmorDoc whole;
        // Proves that the complete file opens, so the refusals that follow come from the cut
        // alone.
        ASSERT_TRUE(OpenPictureDocument(whole, path.c_str(), PictureTypeOfFile(path.c_str())));
        // Runs from an empty file to one that lacks just its last byte. With n = 0 there are no
        // first bytes to go by, yet the message must still name the kind, so the file's name has
        // to decide it.
        for (size_t n = 0; n < file.size(); ++n) {
            SCOPED_TRACE(n);
            WriteBytes(path, Bytes(file.begin(), file.begin() + long(n)));
            m_ui.m_messages.clear();
            CPelmorDoc doc;
            EXPECT_FALSE(OpenPictureDocument(doc, path.c_str(), PictureTypeOfFile(path.c_str())));
            // An assert, because the next check reads the first message and would run past an
            // empty list.
            ASSERT_EQ(Messages().size(), 1u);
            // rfind with position 0 tests only whether the message starts with this text. The
            // reason after it is left open, as it may change with the place of the cut.
            EXPECT_EQ(
                Messages()[0].rfind(
                    "Could not read the " + std::string(pszKind) + " picture " + path + ": ", 0),
                0u)
                << Messages()[0];
            // Stops at the first length that goes wrong; otherwise one mistake could repeat for
            // nearly every byte of the file.
            if (HasFailure()) return;
        }
    }
}
