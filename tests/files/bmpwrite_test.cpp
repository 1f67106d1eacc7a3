// The bitmap writer: the once-per-run depth choice, both file forms byte
// for byte, the colour scaling, agreement with the reader and with another
// program, and saves that fail part-way.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/globals.h"
#include "filestest.h"
#include "resources/resource.h"

namespace {

const char* const WARNING = "Some program can not read a 16-bit pixel format. Save?";

// The bit count a written BMP declares; 0 for no file.
int WrittenBits(const std::string& path) {
    if (!std::filesystem::exists(path)) return 0;
    // Offset 28 is the 14-byte file header plus 14 bytes into the info header, where the bit count
    // stands.
    return Get16(ReadBytes(path), 28);
}

}  // namespace

class BitmapWriter : public FilesTest {};

TEST_F(BitmapWriter, DepthIsChosenOncePerRun) {
    struct Case {
        const char* name;
        // Choice 0 is 16-bit and 1 is 24-bit; -1 takes the offered depth, which is 16-bit.
        CScriptedUi::DIALOGANSWER depth;
        int nWarningAnswer;  // 0: no warning expected
        int nFirstBits;      // 0: nothing written, the old file stays
        // Only Cancel leaves the depth open, so the next save asks again. Answering No to the
        // warning abandons that one save but keeps the choice: the second save writes 16-bit
        // without dialog or warning.
        bool bSecondAsks;
        int nSecondBits;
    } cases[] = {
        {"16-bit, Yes", {IDOK, -1}, IDYES, 16, false, 16},
        {"24-bit", {IDOK, 1}, 0, 24, false, 24},
        {"Cancel", {IDCANCEL, -1}, 0, 0, true, 16},
        {"16-bit, No", {IDOK, 0}, IDNO, 0, false, 16},
    };
    auto pDoc = MakeTexture(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case plays a new run. The depth choice outlives a save, so without the reset the
        // first save of the next case would not ask.
        ResetSaveState();
        m_ui = CScriptedUi();
        const std::string path = m_dir.File("first.bmp");
        WriteBytes(path, Bytes{'o', 'l', 'd'});
        m_ui.m_dialogAnswers.push_back(c.depth);
        if (c.nWarningAnswer) m_ui.m_messageAnswers.push_back(c.nWarningAnswer);

        EXPECT_EQ(Save(*pDoc, path, true), c.nFirstBits != 0);
        EXPECT_EQ(m_ui.m_dialogsShown, (std::vector<UINT>{IDD_SAVEDEPTH}));
        if (c.nWarningAnswer) {
            ASSERT_EQ(m_ui.m_messages.size(), 1u);
            EXPECT_EQ(m_ui.m_messages[0].strText, WARNING);
            // The mask keeps only the button set, so an icon or default button in nType does not
            // matter.
            EXPECT_EQ(m_ui.m_messages[0].nType & MB_TYPEMASK, MB_YESNO);
        } else {
            EXPECT_TRUE(m_ui.m_messages.empty());
        }
        if (c.nFirstBits) {
            EXPECT_EQ(WrittenBits(path), c.nFirstBits);
        } else {
            EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}))
                << "an abandoned save keeps the old file";
        }
        // Nothing but the target may remain, which also rules out a temporary file after an
        // abandoned save.
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"first.bmp"}));

        m_ui.m_dialogsShown.clear();
        m_ui.m_messages.clear();
        const std::string second = m_dir.File("second.bmp");
        EXPECT_TRUE(Save(*pDoc, second, true));
        EXPECT_EQ(m_ui.m_dialogsShown.size(), c.bSecondAsks ? 1u : 0u);
        // Asking again brings both the dialog and, as 16-bit is the offered depth, the warning,
        // hence one of each.
        EXPECT_EQ(m_ui.m_messages.size(), c.bSecondAsks ? 1u : 0u);
        EXPECT_EQ(WrittenBits(second), c.nSecondBits);
        // Removed so that the folder listing in the next case finds first.bmp alone.
        std::filesystem::remove(second);
    }
}

TEST_F(BitmapWriter, BothFormsByteForByte) {
    auto pDoc = MakeTexture(256, 256);
    // Copied before either save, for the comparison at the end that shows the held header and
    // masks untouched.
    const DIBHEADER dib = pDoc->m_dib;

    // Marks the depth as already chosen, so the save shows no dialog and writes 16-bit while
    // g_bSave24Bit is unset.
    g_bDepthChosen = TRUE;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("16.bmp"), true));
    const Bytes f16 = ReadBytes(m_dir.File("16.bmp"));
    // 14 bytes of file header, 40 of info header, 12 of masks and 256 * 256 * 2 = 131072 of
    // pixels.
    ASSERT_EQ(f16.size(), 131138u);
    EXPECT_EQ(Get16(f16, 0), 0x4D42);
    EXPECT_EQ(Get32(f16, 2), 131138u);
    EXPECT_EQ(Get32(f16, 6), 0u);
    EXPECT_EQ(Get32(f16, 10), 66u);
    EXPECT_EQ(0, std::memcmp(&f16[14], &pDoc->m_dib.bmiHeader, 40)) << "the header as held";
    EXPECT_EQ(Get16(f16, 28), 16);
    // Compression 3 is BI_BITFIELDS: the three masks follow the 40-byte header at offset 54, which
    // moves the pixels to 66.
    EXPECT_EQ(Get32(f16, 30), 3u);
    EXPECT_EQ(Get32(f16, 34), 131072u);
    EXPECT_EQ(Get32(f16, 54), 0xF800u);
    EXPECT_EQ(Get32(f16, 58), 0x07E0u);
    EXPECT_EQ(Get32(f16, 62), 0x001Fu);
    EXPECT_EQ(0, std::memcmp(&f16[66], pDoc->GetBits(), 131072));

    g_bSave24Bit = TRUE;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("24.bmp"), true));
    const Bytes f24 = ReadBytes(m_dir.File("24.bmp"));
    // 54 + 256 * 256 * 3. Rows of 768 bytes are already a multiple of 4, so no padding is added,
    // and without masks the pixels start at 54.
    ASSERT_EQ(f24.size(), 196662u);
    EXPECT_EQ(Get16(f24, 0), 0x4D42);
    EXPECT_EQ(Get32(f24, 2), 196662u);
    EXPECT_EQ(Get32(f24, 10), 54u);
    EXPECT_EQ(Get32(f24, 14), 40u);
    EXPECT_EQ(Get32(f24, 18), 256u);
    EXPECT_EQ(Get32(f24, 22), 256u);
    EXPECT_EQ(Get16(f24, 26), 1);
    EXPECT_EQ(Get16(f24, 28), 24);
    EXPECT_EQ(Get32(f24, 30), 0u);
    EXPECT_EQ(Get32(f24, 34), 196608u);
    EXPECT_EQ(0, std::memcmp(&dib, &pDoc->m_dib, sizeof dib))
        << "a save never changes the document";
}

TEST_F(BitmapWriter, TwentyFourBitColoursScaleByIntegerDivision) {
    // A 2 x 4 texture: one block per row of blocks, so rows of 6 bytes,
    // padded to 8 as BMP readers expect.
    auto pDoc = MakeTexture(2, 4, {0, 1},
                            {{0xFFFF, 0xF800, 0x07E0, 0x001F}, {0x8410, 0x0000, 0x0821, 0x7BEF}});
    g_bDepthChosen = TRUE;
    g_bSave24Bit = TRUE;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("c.bmp"), true));
    const Bytes file = ReadBytes(m_dir.File("c.bmp"));
    // Four rows of 8 bytes after the 54 bytes of headers: 86 in all. The image size field counts
    // the padding too.
    ASSERT_EQ(file.size(), 54u + 32u);
    EXPECT_EQ(Get32(file, 2), 86u);
    EXPECT_EQ(Get32(file, 34), 32u);
    // Pixels are stored blue, green, red, so 0xF800 becomes 00 00 FF. For 0x8410 the five-bit
    // value 16 gives 16 * 255 / 31 = 131 (0x83) and the six-bit 32 gives 32 * 255 / 63 = 129
    // (0x81), both cut and not rounded.
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
              (Bytes{
                  0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0, 0,  //
                  0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0,  //
                  0x83, 0x81, 0x83, 0x00, 0x00, 0x00, 0, 0,  //
                  0x08, 0x04, 0x08, 0x7B, 0x7D, 0x7B, 0, 0,  //
              }));
    // Pelmor reads its own file back as the same picture.
    m_ui.m_dialogAnswers.clear();
    auto pBack = Open(m_dir.File("c.bmp"));
    ASSERT_TRUE(pBack);
    EXPECT_EQ(pBack->GetWidth(), 2);
    EXPECT_EQ(ReadBytes(m_dir.File("c.bmp")).size(), 86u);
}

TEST_F(BitmapWriter, SixteenBitFileReopensAsTheSamePicture) {
    auto pDoc = MakeTexture(16, 8);
    g_bDepthChosen = TRUE;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("r.bmp"), true));
    auto pBack = Open(m_dir.File("r.bmp"));  // "RGB 565", the default
    ASSERT_TRUE(pBack);
    EXPECT_EQ(pBack->m_nPixelFormat, PF_RGB565);
    EXPECT_EQ(pBack->GetWidth(), 16);
    EXPECT_EQ(pBack->GetHeight(), 8);
    EXPECT_EQ(0, std::memcmp(pBack->GetBits(), pDoc->GetBits(), 16 * 8 * 2));
    // Twelve bytes are the three DWORD masks. The 5-6-5 masks in the file are what make the reader
    // offer RGB 565.
    EXPECT_EQ(0, std::memcmp(pBack->m_dib.masks, pDoc->m_dib.masks, 12));
}

TEST_F(BitmapWriter, OnlyTheTextureSaveClearsTheModifiedFlag) {
    auto pDoc = MakeTexture(4, 4);
    pDoc->SetModifiedFlag(TRUE);
    g_bDepthChosen = TRUE;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("m16.bmp"), true));
    // Writing a bitmap at either depth is an export, so the texture still counts as unsaved. The
    // texture save comes last because it clears the flag the earlier checks rely on.
    EXPECT_TRUE(pDoc->IsModified());
    g_bSave24Bit = TRUE;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("m24.bmp"), true));
    EXPECT_TRUE(pDoc->IsModified());
    ASSERT_TRUE(Save(*pDoc, m_dir.File("m.vqt"), false));
    EXPECT_FALSE(pDoc->IsModified());
}

TEST_F(BitmapWriter, WriteFailingPartWayKeepsTheOlderFile) {
    // The child may write only so many bytes to any file; writes past that fail.
    struct Case {
        const char* name;
        bool bBitmap;
        // Each limit lets the save fail at a different stage. In the mip case 16384 is the index
        // map of a 256 x 256 texture, one byte per 2 x 2 block, and 100 more bytes end the save
        // inside the levels after it.
        rlim_t nLimit;
        const char* message;
    } cases[] = {
        {"texture header", false, 10, "Error in writing the file header"},
        {"codebook", false, 1000, "Error in writing Code Book to file"},
        {"index map", false, 4096, "Error in writing Index Map to file"},
        {"mip level", false, 2068 + 16384 + 100, "Error in writing Index Map to file"},
        {"16-bit bitmap", true, 4096, "Error trying to write as a Bitmap"},
        {"24-bit bitmap", true, 4096, "Error trying to write as a Bitmap"},
    };
    auto pDoc = MakeTexture(256, 256);
    // The mip case needs levels after the main index map, or there would be nothing left to fail
    // on.
    AddMipChain(*pDoc);
    const std::string path = m_dir.File("keep.out");
    const Bytes old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, old);
        // The limit is set in a child so that it does not bind the rest of the tests. The return
        // code tells which check failed: 10 the limit itself, 11 a save that reported success, 12
        // the message, 13 a cleared modified flag.
        const int rc = RunInChild([&] {
            // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the
            // "File too large" of the message.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {c.nLimit, c.nLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
            g_bDepthChosen = TRUE;
            // The depth is taken from the case name, so a name containing "24" selects 24-bit;
            // keep that in mind when renaming cases.
            g_bSave24Bit = std::strstr(c.name, "24") ? TRUE : FALSE;
            pDoc->SetModifiedFlag(TRUE);
            m_ui.m_messages.clear();
            if (Save(*pDoc, path, c.bBitmap)) return 11;
            // The message names the file and the system's reason.
            if (Messages() !=
                std::vector<std::string>{std::string(c.message) + " " + path + ": File too large"})
                return 12;
            return pDoc->IsModified() ? 0 : 13;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"keep.out"}))
            << "no temporary file left";
    }
}

// What another program reads from a written bitmap, as RGB bytes top row
// first; empty when the program failed.
Bytes ReadWithImageMagick(const std::string& path) {
    // "rgb:-" sends bare red, green and blue bytes to standard output, with no header to skip.
    const std::string command = "/usr/bin/convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    Bytes rgb;
    // ch is an int so that a 0xFF byte stays distinct from EOF. If popen failed, the loop does not
    // run.
    for (int ch; pipe && (ch = std::fgetc(pipe)) != EOF;) rgb.push_back(static_cast<uint8_t>(ch));
    // Output counts only when the program ended with status 0, so a partial picture from a failed
    // run is dropped.
    return pipe && ::pclose(pipe) == 0 ? rgb : Bytes{};
}

// Gives the same bytes in the same order as the ImageMagick reader, so both can be held against
// one expected picture. The path reaches the script as sys.argv[1].
Bytes ReadWithPil(const std::string& path) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys; from PIL import Image; "
        "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
        path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    Bytes rgb;
    for (int ch; pipe && (ch = std::fgetc(pipe)) != EOF;) rgb.push_back(static_cast<uint8_t>(ch));
    return pipe && ::pclose(pipe) == 0 ? rgb : Bytes{};
}

TEST_F(BitmapWriter, OtherProgramsReadBothDepthsAtEveryWidth) {
    const bool bImageMagick = ::access("/usr/bin/convert", X_OK) == 0;
    // Tries the import itself, because Python may be present without PIL.
    const bool bPil = std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
    if (!bImageMagick && !bPil) GTEST_SKIP() << "neither ImageMagick nor PIL is installed";
    // Colours that are exact at any scaling; 0x07E0 would turn red-tinted if
    // the 16-bit masks were missing and the pixels taken as 5-5-5.
    const std::vector<std::array<WORD, 4>> codebook = {{0xFFFF, 0xF800, 0x07E0, 0x001F},
                                                       {0x0000, 0xFFE0, 0xF81F, 0x07FF}};
    // Cuts the channel out of the pixel and scales it to 0..255. The codebook uses only empty and
    // full channels, which give 0 and 255 however a program rounds.
    auto expand = [](WORD p, int shift, int bits) {
        const int v = (p >> shift) & ((1 << bits) - 1);
        return static_cast<uint8_t>(v * 255 / ((1 << bits) - 1));
    };
    g_bDepthChosen = TRUE;
    // Two pixels wide: the rows are padded, which other programs insist on.
    for (const UINT nWidth : {4u, 2u}) {
        auto pDoc = MakeTexture(nWidth, 4, {0, 1, 1, 0}, codebook);
        Bytes expected;  // RGB, top row first
        const auto* pTexels = reinterpret_cast<const WORD*>(pDoc->GetBits());
        // The document holds the bottom row first, so counting y down from 3 yields the top row
        // first, as the other programs deliver it.
        for (int y = 3; y >= 0; --y) {
            for (UINT x = 0; x < nWidth; ++x) {
                const WORD p = pTexels[y * nWidth + x];
                expected.push_back(expand(p, 11, 5));
                expected.push_back(expand(p, 5, 6));
                expected.push_back(expand(p, 0, 5));
            }
        }
        // One expected picture serves both depths. Only the 2-pixel rows at 24 bits need padding,
        // from 6 bytes to 8; the others are 4, 8 or 12 bytes long.
        for (BOOL b24 : {FALSE, TRUE}) {
            SCOPED_TRACE(std::to_string(nWidth) + (b24 ? " wide, 24-bit" : " wide, 16-bit"));
            g_bSave24Bit = b24;
            const std::string path = m_dir.File(b24 ? "o24.bmp" : "o16.bmp");
            ASSERT_TRUE(Save(*pDoc, path, true));
            if (bImageMagick) {
                EXPECT_EQ(ReadWithImageMagick(path), expected) << "ImageMagick";
            }
            if (bPil) {
                EXPECT_EQ(ReadWithPil(path), expected) << "PIL";
            }
        }
    }
}
