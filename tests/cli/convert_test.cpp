// The converter end to end: what it writes, what it says, and its exit
// status, through the library and through the program itself.
#include "cli/convert.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cli/options.h"
#include "cli/plan.h"
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/heap.h"
#include "support/testutil.h"
#include "version.h"

namespace {

// What one run gave, the same shape for the in-process call and for the real program, so the tests
// check both alike. nStatus is 0 when every input went through, 1 when some input failed, 2 for a
// usage error, and -1 when the program ended without an exit status.
struct RESULT {
    int nStatus;
    std::string strOut;
    std::string strErr;
};

// Runs the converter inside the test process, parsing the arguments as the command line would.
// argv holds bare pointers into args, so args has to stay unchanged until the parse is done.
RESULT Convert(std::vector<std::string> args) {
    std::vector<const char*> argv{"pelmor-convert"};
    for (const auto& a : args) argv.push_back(a.c_str());
    CONVERTOPTIONS options;
    std::string strError;
    // Refused options never reach RunConvert: the parser's message comes back as stderr, with the
    // status 2 that the tests expect of the program too.
    if (!ParseConvertOptions(static_cast<int>(argv.size()), argv.data(), &options, &strError)) {
        return {2, "", strError};
    }
    std::ostringstream out, err;
    const int nStatus = RunConvert(options, out, err);
    return {nStatus, out.str(), err.str()};
}

// Runs the program itself; stdout and stderr are caught in files of dir.
RESULT RunProgram(const CTempDir& dir, const std::string& strArgs) {
    // Each call overwrites both capture files, so the texts are copied into the result before the
    // next run.
    const std::string strOut = dir.File("stdout.txt"), strErr = dir.File("stderr.txt");
    // strArgs goes to the shell unquoted so that it splits into separate arguments; a path inside
    // it must therefore pass through Quote first.
    const std::string strCommand = std::string("'") + PELMOR_CONVERT_EXE + "' " + strArgs + " >'" +
                                   strOut + "' 2>'" + strErr + "'";
    // std::system returns a wait status, not the exit code, hence WIFEXITED and WEXITSTATUS below.
    // The -1 for any other ending matches no status a test expects.
    const int nRaw = std::system(strCommand.c_str());
    const Bytes out = ReadBytes(strOut), err = ReadBytes(strErr);
    return {WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

// Gradients with some noise, so that the codebook has work to do.
Bytes Bmp16(int nWidth, int nHeight, unsigned nSeed = 1) {
    Bytes pixels;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            // A linear congruential step that relies on unsigned wrap-around: the same seed gives
            // the same picture on every run, which the byte comparisons need.
            nSeed = nSeed * 1103515245u + 12345u;
            // The noise is the top four bits of the seed, 0 to 15, XORed into a green ramp of at
            // most 62, so the result stays within six bits and cannot spill into red. For nHeight
            // 16 and y 15 the ramp is 59, and noise 15 makes it 52. The top bit is set in every
            // texel.
            Put16(pixels, static_cast<uint16_t>(((x * 31 / nWidth) << 11) |
                                                (((y * 63 / nHeight) ^ (nSeed >> 28)) << 5) |
                                                ((x + y) & 0x1F) | 0x8000));
        }
    }
    return MakeBmp(nWidth, nHeight, 16, pixels);
}

// The 24-bit counterpart, bytes in BMP order: blue rises with x, green with y, and red is x * y
// XORed with noise of 0 to 63, cut to its low byte. The casts wrap on purpose: x * y = 400 counts
// as 144.
Bytes Bmp24(int nWidth, int nHeight, unsigned nSeed = 1) {
    Bytes pixels;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            pixels.push_back(static_cast<uint8_t>(x * 255 / nWidth));
            pixels.push_back(static_cast<uint8_t>(y * 255 / nHeight));
            pixels.push_back(static_cast<uint8_t>((x * y) ^ (nSeed >> 26)));
        }
    }
    return MakeBmp(nWidth, nHeight, 24, pixels);
}

// Single quotes for the shell. (Built up with +=: GCC 12 warns falsely on "'" + string.)
std::string Quote(const std::string& strPath) {
    // Nothing is escaped, so the path itself must not contain a single quote.
    std::string s(1, '\'');
    s += strPath;
    s += '\'';
    return s;
}

bool Exists(const std::string& strPath) {
    return std::filesystem::exists(strPath);
}

// The texture file opened as the application opens it.
std::unique_ptr<CPelmorDoc> OpenDocument(const std::string& strPath) {
    // The scripted UI stands in only while the document opens. It is a local, so the previous
    // service has to be put back before the function returns, on failure as well; a failed open
    // yields a null pointer.
    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    auto pDoc = std::make_unique<CPelmorDoc>();
    const BOOL bOk = pDoc->OnOpenDocument(strPath.c_str());
    AfxSetUi(pOld);
    return bOk ? std::move(pDoc) : nullptr;
}

// Open, (Mipmap) Compress and Save as a user does in the application, the
// dialogs answered by hand: the fresh-run way, depth dialog and warning included.
Bytes SaveLikeTheApplication(const std::string& strIn, const std::string& strOut, int nBitmapType,
                             BOOL bMipmap, BOOL bBitmap, int nDepthRadio) {
    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    // Answers are queued in the order the dialogs come: the bitmap type when the source opens,
    // then the depth when a bitmap is saved.
    ui.m_dialogAnswers.push_back({IDOK, nBitmapType});
    ui.m_dialogAnswers.push_back({IDOK, nDepthRadio});
    // These flags are process-wide. Left over from an earlier save, they would stand for a choice
    // already made, and this would no longer be the fresh run the comparison needs.
    g_bDepthChosen = g_bSave24Bit = FALSE;
    CPelmorDoc source;
    EXPECT_TRUE(source.OnOpenDocument(strIn.c_str()));
    source.SetPathName(strIn.c_str(), TRUE);
    CPelmorDoc texture;
    {
        // OnNewDocument takes no arguments, so the source and the mipmap choice reach it through
        // this object, which must be alive during the call. The block ends the hand-off before the
        // save.
        CCompressHandOff handOff(&source, bMipmap);
        EXPECT_TRUE(texture.OnNewDocument());
    }
    // As the Save command sets it, and the depth dialog is answered.
    g_bSaveAsBitmap = bBitmap;
    EXPECT_TRUE(texture.OnSaveDocument(strOut.c_str()));
    // Reset again so that later tests in this process do not inherit the choices made here.
    g_bSaveAsBitmap = g_bDepthChosen = g_bSave24Bit = FALSE;
    AfxSetUi(pOld);
    return ReadBytes(strOut);
}

}  // namespace

TEST(ConvertProgram, ExitStatusesAndWhatItPrints) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp16(16, 16));

    RESULT r = RunProgram(dir, "--version");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, "pelmor-convert " PELMOR_VERSION "\n");

    r = RunProgram(dir, "-h");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_NE(r.strOut.find("Usage: pelmor-convert [options] FILE..."), std::string::npos);

    // No input at all, zero jobs, an unknown option and an unsupported depth: each is a usage
    // error. Status 2 rather than 1 shows the options are refused before any input is opened, so
    // it does not matter that a.bmp is a bare name outside dir.
    for (const char* pszArgs : {"", "-j 0 a.bmp", "--frobnicate a.bmp", "-d 8 a.bmp"}) {
        r = RunProgram(dir, pszArgs);
        EXPECT_EQ(r.nStatus, 2) << pszArgs;
        EXPECT_EQ(r.strErr.rfind("pelmor-convert: ", 0), 0u) << r.strErr;
        EXPECT_TRUE(r.strOut.empty());
    }

    r = RunProgram(dir, Quote(dir.File("a.bmp")));
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(r.strErr.empty()) << r.strErr;
    EXPECT_EQ(r.strOut, dir.File("a.bmp") + " -> " + dir.File("a.vqt") + "\n");
    // 20 bytes of header, 2048 of codebook, then one index byte for each 2 x 2 block: 16 x 16
    // texels make 8 x 8 = 64.
    EXPECT_EQ(ReadBytes(dir.File("a.vqt")).size(), 20u + 2048u + 64u);

    // -q silences the line for the good file only; the failure still reaches stderr and still sets
    // the status.
    r = RunProgram(dir, "-q " + Quote(dir.File("a.bmp")) + " " + Quote(dir.File("missing.bmp")));
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_TRUE(r.strOut.empty()) << "quiet";
    EXPECT_EQ(r.strErr.rfind(dir.File("missing.bmp") + ": ", 0), 0u) << r.strErr;
}

TEST(Convert, BadInputsAreReportedAndWriteNothing) {
    CTempDir dir;
    // A folder with a bitmap's name passes any check by extension and fails only when it is
    // opened.
    std::filesystem::create_directory(dir.File("folder.bmp"));
    WriteBytes(dir.File("empty.bmp"), {});
    WriteBytes(dir.File("hollow.vqt"), {});
    WriteBytes(dir.File("notes.txt"), {'4', ' ', 'x', ' ', '4'});
    // One pixel, and then a picture with plenty of pixels but only one column: the limit of 2
    // holds for each side, not for the area.
    WriteBytes(dir.File("dot.bmp"), Bmp24(1, 1));
    WriteBytes(dir.File("tall.bmp"), Bmp24(1, 1024));
    struct {
        // pszOutput is the file a successful run would have left beside the input, so a texture's
        // is a .bmp. strMessage needs only the start of the expected message, and is a std::string
        // because most cases build the folder's path into it.
        const char* pszName;
        const char* pszOutput;
        std::string strMessage;
    } const cases[] = {
        {"missing.bmp", "missing.vqt", "Cannot open " + dir.File("missing.bmp")},
        {"folder.bmp", "folder.vqt", "Cannot open " + dir.File("folder.bmp")},
        {"empty.bmp", "empty.vqt", "Could not read the file header of " + dir.File("empty.bmp")},
        {"hollow.vqt", "hollow.bmp", "Unable to read the header from file"},
        {"notes.txt", "notes.vqt", "neither its name nor its first bytes show its kind"},
        {"dot.bmp", "dot.vqt",
         "Bitmap " + dir.File("dot.bmp") +
             " is too small to compress: both sides must be at least 2 pixels"},
        {"tall.bmp", "tall.vqt", "Bitmap " + dir.File("tall.bmp") + " is too small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strIn = dir.File(c.pszName);
        const RESULT r = Convert({strIn});
        EXPECT_EQ(r.nStatus, 1);
        // rfind with position 0 matches only at the very start, so this is a prefix test: the
        // input's path, a colon, then the message. What follows, such as the rest of the size rule
        // for tall.bmp, is left open.
        EXPECT_EQ(r.strErr.rfind(strIn + ": " + c.strMessage, 0), 0u) << r.strErr;
        EXPECT_TRUE(r.strOut.empty());
        // Not even an empty output file may stay behind.
        EXPECT_FALSE(Exists(dir.File(c.pszOutput)));
    }
}

TEST(Convert, OutputThatCannotBeWritten) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp16(8, 8));
    WriteBytes(dir.File("b.bmp"), Bmp16(8, 8));

    // With a single input --output is taken as a file name, so the missing folder shows only when
    // the file is created: a failure of that input, status 1, not a usage error.
    RESULT r = Convert({"-o", dir.File("no/such/a.vqt"), dir.File("a.bmp")});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr, dir.File("a.bmp") + ": Error while trying to create file " +
                            dir.File("no/such/a.vqt") + ": No such file or directory\n");

    // Several inputs need an existing folder: a usage error, nothing converted.
    r = Convert({"-o", dir.File("no/such"), dir.File("a.bmp"), dir.File("b.bmp")});
    // With two inputs the same missing folder is found before any work starts, hence 2 here
    // against 1 above.
    EXPECT_EQ(r.nStatus, 2);
    EXPECT_NE(r.strErr.find("--output must be an existing folder"), std::string::npos);
    r = Convert({"-o", dir.File("a.bmp"), dir.File("a.bmp"), dir.File("b.bmp")});
    EXPECT_EQ(r.nStatus, 2) << "a file is not a folder";
    // The refused runs must not fall back to writing beside the inputs either.
    EXPECT_FALSE(Exists(dir.File("a.vqt")));
    EXPECT_FALSE(Exists(dir.File("b.vqt")));

    // One input into an existing folder keeps its name.
    std::filesystem::create_directory(dir.File("out"));
    r = Convert({"-o", dir.File("out"), dir.File("a.bmp")});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(Exists(dir.File("out/a.vqt")));
}

TEST(Convert, OneBadFileDoesNotStopTheOthers) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp16(32, 32));
    // Thirty zero bytes are enough for the 14-byte file header, so the read succeeds and it is the
    // missing BM that is reported, unlike an empty file.
    WriteBytes(dir.File("b.bmp"), Bytes(30, 0));
    WriteBytes(dir.File("c.bmp"), Bmp24(16, 8));
    // One job and then three, since a failure must leave the other files alone whether they share
    // its worker or not.
    for (const char* pszJobs : {"1", "3"}) {
        SCOPED_TRACE(pszJobs);
        const RESULT r =
            Convert({"-j", pszJobs, dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.bmp")});
        EXPECT_EQ(r.nStatus, 1);
        // The whole of stderr is compared, so the good files may add nothing. The path appears
        // twice: once as the converter's prefix, once inside the message.
        EXPECT_EQ(r.strErr, dir.File("b.bmp") + ": " + dir.File("b.bmp") +
                                " is not a bitmap: a BMP file begins with the letters BM\n");
        // 32 x 32 texels make 16 x 16 = 256 index bytes; the 16 x 8 picture below makes 8 x 4 =
        // 32.
        EXPECT_EQ(ReadBytes(dir.File("a.vqt")).size(), 20u + 2048u + 256u);
        EXPECT_EQ(ReadBytes(dir.File("c.vqt")).size(), 20u + 2048u + 32u);
        EXPECT_FALSE(Exists(dir.File("b.vqt")));
        // Removed so that the pass with three jobs has to write its own textures instead of being
        // measured on the first pass's files.
        std::filesystem::remove(dir.File("a.vqt"));
        std::filesystem::remove(dir.File("c.vqt"));
    }
}

TEST(Convert, ParallelJobsWriteTheSameBytesAsOne) {
    CTempDir dir;
    std::vector<std::string> names;
    for (unsigned i = 0; i < 6; ++i) {
        const std::string strName = std::to_string(i) + "p.bmp";
        // Both depths and both orientations take turns, each picture with its own seed, so a
        // mix-up between jobs would show as different bytes.
        WriteBytes(dir.File(strName), i % 2 ? Bmp24(64, 32, i) : Bmp16(32, 64, i));
        names.push_back(strName);
    }
    for (const char* pszSub : {"serial", "parallel"}) {
        std::filesystem::create_directory(dir.File(pszSub));
    }
    // Two passes into the same folders, first textures and then decoded bitmaps. The extensions
    // differ, so the second pass adds to the first instead of replacing it.
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"-t", "bmp"}}) {
        std::vector<std::string> serial{"-m", "-j", "1", "-o", dir.File("serial")};
        std::vector<std::string> parallel{"-m", "-j", "2", "-o", dir.File("parallel")};
        for (const auto& n : names) {
            serial.push_back(dir.File(n));
            parallel.push_back(dir.File(n));
        }
        // The extra options land after the file names, so this also relies on the parser taking
        // options in any position.
        serial.insert(serial.end(), extra.begin(), extra.end());
        parallel.insert(parallel.end(), extra.begin(), extra.end());
        ASSERT_EQ(Convert(serial).nStatus, 0);
        ASSERT_EQ(Convert(parallel).nStatus, 0);
    }
    size_t nCompared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("serial"))) {
        const std::string strName = entry.path().filename().string();
        const Bytes serial = ReadBytes(entry.path().string());
        EXPECT_FALSE(serial.empty());
        EXPECT_EQ(serial, ReadBytes(dir.File("parallel/" + strName))) << strName;
        ++nCompared;
    }
    // Six textures and six bitmaps, 12 in all; without the count, an empty folder would pass the
    // loop unnoticed.
    EXPECT_EQ(nCompared, 2 * names.size());
}

TEST(Convert, WritesWhatTheApplicationWrites) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp16(32, 16));
    struct {
        // The command line on one side, the dialog answers that mean the same on the other. Type 0
        // goes with 5-5-5 and 1 with 565; depth radio 0 goes with -d 16, and 1 with the 24 bits
        // written when no -d is given.
        std::vector<std::string> args;
        int nBitmapType;
        BOOL bMipmap;
        BOOL bBitmap;
        int nDepthRadio;
    } const cases[] = {
        {{}, 0, FALSE, FALSE, 0},  // a plain 16-bit file is 5-5-5
        {{"-m", "-f", "565"}, 1, TRUE, FALSE, 0},
        {{"-t", "bmp", "-d", "16", "-f", "565"}, 1, FALSE, TRUE, 0},
        {{"-t", "bmp", "-f", "1555"}, 0, FALSE, TRUE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nBitmapType << c.bMipmap << c.bBitmap << c.nDepthRadio);
        std::vector<std::string> args = c.args;
        // The extension .out says nothing about the kind of file, so the default or -t alone
        // decides it. Every case overwrites the same two files.
        args.insert(args.end(), {"-o", dir.File("cli.out"), dir.File("a.bmp")});
        ASSERT_EQ(Convert(args).nStatus, 0);
        const Bytes application =
            SaveLikeTheApplication(dir.File("a.bmp"), dir.File("app.out"), c.nBitmapType, c.bMipmap,
                                   c.bBitmap, c.nDepthRadio);
        // Two empty results would compare equal, so the application's side is checked first.
        EXPECT_FALSE(application.empty());
        EXPECT_EQ(ReadBytes(dir.File("cli.out")), application);
    }
}

TEST(Convert, RoundTripGivesTheDecodedPicture) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp24(32, 16));
    ASSERT_EQ(Convert({dir.File("a.bmp")}).nStatus, 0);
    RESULT r = Convert({"-o", dir.File("back.bmp"), dir.File("a.vqt")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;

    auto pTexture = OpenDocument(dir.File("a.vqt"));
    ASSERT_NE(pTexture, nullptr);
    // Only the 54 bytes of file and info header are kept, as room for the pixels to start at the
    // right offset; the comparison below skips them. Rows of 32 * 3 = 96 bytes are a multiple of 4
    // and need no padding, so the pixels can follow one another directly.
    Bytes expected = MakeBmp(32, 16, 24, {});
    expected.resize(54);
    for (int i = 0; i < 32 * 16; ++i) {
        // Texels are 565 words stored low byte first.
        const unsigned p = pTexture->GetBits()[2 * i] | (pTexture->GetBits()[2 * i + 1] << 8);
        // Each channel is widened to 8 bits by integer division, rounding down, in the order blue,
        // green, red: a blue of 16 becomes 16 * 255 / 31 = 131, a green of 32 becomes 32 * 255 /
        // 63 = 129.
        expected.push_back(static_cast<uint8_t>((p & 0x1F) * 255 / 31));
        expected.push_back(static_cast<uint8_t>(((p >> 5) & 0x3F) * 255 / 63));
        expected.push_back(static_cast<uint8_t>((p >> 11) * 255 / 31));
    }
    const Bytes written = ReadBytes(dir.File("back.bmp"));
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(std::equal(written.begin() + 54, written.end(), expected.begin() + 54))
        << "the 24-bit picture is the texture's, texel for texel";
    // Offset 28 is the low byte of the bit count: 14 bytes of file header, then 14 into the info
    // header.
    EXPECT_EQ(written[28], 24) << "24 bits by default";

    // Straight from the bitmap to the decoded picture: the same file.
    r = Convert({"-t", "bmp", "-o", dir.File("direct.bmp"), dir.File("a.bmp")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(ReadBytes(dir.File("direct.bmp")), written);
}

TEST(Convert, PngInAndOut) {
    if (::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp24(64, 32));
    // True when the command exits with 0. Its stderr is dropped, so a failure shows only through
    // the ASSERT around the call.
    const auto magick = [&](const std::string& strArgs) {
        return std::system(("/usr/bin/convert " + strArgs + " 2>/dev/null").c_str()) == 0;
    };
    // PNGs as ImageMagick writes them, 8 and 16 bits, grey, palette,
    // interlaced; each gives the texture of the 24-bit BMP ImageMagick makes
    // of the same PNG.
    const char* const pszKinds[] = {
        "-define png:color-type=2 -depth 8",
        "-define png:color-type=2 -depth 16",
        "-colorspace Gray -define png:color-type=0 -depth 8",
        "-colors 16 -define png:color-type=3",
        "-interlace PNG",
    };
    for (const char* pszKind : pszKinds) {
        SCOPED_TRACE(pszKind);
        ASSERT_TRUE(
            magick(Quote(dir.File("a.bmp")) + " " + pszKind + " " + Quote(dir.File("p.png"))));
        // TrueColor forces 24 bits even for the grey and palette pictures, so the reference always
        // goes through the converter's 24-bit path.
        ASSERT_TRUE(
            magick(Quote(dir.File("p.png")) + " -type TrueColor BMP3:" + Quote(dir.File("p.bmp"))));
        RESULT r = Convert({"-m", "-o", dir.File("from-png.vqt"), dir.File("p.png")});
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
        r = Convert({"-m", "-o", dir.File("from-bmp.vqt"), dir.File("p.bmp")});
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(ReadBytes(dir.File("from-png.vqt")), ReadBytes(dir.File("from-bmp.vqt")));
    }

    // -t png writes the picture the 24-bit BMP holds, from a texture or a picture.
    ASSERT_EQ(Convert({dir.File("a.bmp")}).nStatus, 0);
    ASSERT_EQ(Convert({"-o", dir.File("decoded.bmp"), dir.File("a.vqt")}).nStatus, 0);
    // Without -o the picture lands beside the texture, as a.png.
    RESULT r = Convert({"-t", "png", dir.File("a.vqt")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, dir.File("a.vqt") + " -> " + dir.File("a.png") + "\n");
    ASSERT_EQ(Convert({"-t", "png", "-o", dir.File("direct.png"), dir.File("a.bmp")}).nStatus, 0);
    // PNG and BMP files cannot be compared byte for byte, so both are unpacked to raw 8-bit RGB
    // first.
    ASSERT_TRUE(
        magick(Quote(dir.File("decoded.bmp")) + " -depth 8 rgb:" + Quote(dir.File("bmp.rgb"))));
    for (const char* pszPng : {"a.png", "direct.png"}) {
        SCOPED_TRACE(pszPng);
        ASSERT_TRUE(
            magick(Quote(dir.File(pszPng)) + " -depth 8 rgb:" + Quote(dir.File("png.rgb"))));
        EXPECT_EQ(ReadBytes(dir.File("png.rgb")), ReadBytes(dir.File("bmp.rgb")));
    }
}

TEST(Convert, StatsGivePsnrSizeAndTime) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp16(64, 32));
    RESULT r = Convert({"--stats", dir.File("a.bmp")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    const std::string strHead = dir.File("a.bmp") + " -> " + dir.File("a.vqt") + ": ";
    ASSERT_EQ(r.strOut.rfind(strHead, 0), 0u) << r.strOut;
    // The figure is read as text because it may be "inf"; 31 characters and the terminator fill
    // the buffer.
    char szPsnr[32] = "";
    unsigned long long nBytes = 0;
    long long nMs = -1;
    char chEnd = 0;
    // Four conversions prove the whole line matched: the last one, %c, is reached only after "ms"
    // and must pick up the newline.
    ASSERT_EQ(std::sscanf(r.strOut.c_str() + strHead.size(), "PSNR %31s dB, %llu bytes, %lld ms%c",
                          szPsnr, &nBytes, &nMs, &chEnd),
              4)
        << r.strOut;
    EXPECT_EQ(chEnd, '\n');
    EXPECT_GE(nMs, 0);
    EXPECT_EQ(nBytes, 2580u);  // 20 + 2048 + 512
    // The figure is the source against the texture, as written.
    CScriptedUi ui;  // answers "Open Bitmap As" with RGB 565, as the converter did
    CUiService* pOld = AfxSetUi(&ui);
    CPelmorDoc source;
    const BOOL bOpened = source.OnOpenDocument(dir.File("a.bmp").c_str());
    // Restored before the ASSERT: that macro returns from the test when it fails, which would
    // leave the global service pointing at a dead local.
    AfxSetUi(pOld);
    ASSERT_TRUE(bOpened);
    auto pTexture = OpenDocument(dir.File("a.vqt"));
    ASSERT_NE(pTexture, nullptr);
    char szExpected[32];
    // Rounded to two decimals like the printed figure, so the two can be compared as text.
    std::snprintf(szExpected, sizeof szExpected, "%.2f", PicturePsnr(source, *pTexture));
    EXPECT_STREQ(szPsnr, std::isinf(PicturePsnr(source, *pTexture)) ? "inf" : szExpected);

    r = Convert({"--stats", "-o", dir.File("b.bmp"), dir.File("a.vqt")});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    const std::string strHeadBmp = dir.File("a.vqt") + " -> " + dir.File("b.bmp") + ": ";
    ASSERT_EQ(r.strOut.rfind(strHeadBmp, 0), 0u) << r.strOut;
    EXPECT_EQ(std::sscanf(r.strOut.c_str() + strHeadBmp.size(), "%llu bytes, %lld ms%c", &nBytes,
                          &nMs, &chEnd),
              3)
        << r.strOut;
    // 54 bytes of headers and 64 * 32 * 3 = 6144 of pixels.
    EXPECT_EQ(nBytes, 6198u) << "no PSNR: a texture read from a file has no source picture";
}

TEST(Convert, PsnrIsTakenOverEightBitRgb) {
    // A black 2x2 source; the texture differs in one blue texel of 16 of 31,
    // which the 24-bit writer gives as 131.
    CPelmorDoc source, texture;
    source.m_nDocKind = DOC_BITMAP;
    source.m_nPixelFormat = PF_RGB888;
    source.m_dib.bmiHeader.biWidth = source.m_dib.bmiHeader.biHeight = 2;
    // A row of two 24-bit pixels takes 6 bytes, padded to 8; two rows make 16, all zero and so
    // black.
    source.m_pBits = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16));
    texture.m_nDocKind = DOC_TEXTURE;
    texture.m_header.width = texture.m_header.height = 2;
    // A 2 x 2 texture is a single block, so its map is one byte, pointing at codeword 0.
    texture.m_pIndexMap = new BYTE[1]{0};
    ASSERT_TRUE(texture.DecodeTexture());
    // Without any difference the mean squared error is 0 and the PSNR infinite, not a division to
    // guard against in the caller.
    EXPECT_TRUE(std::isinf(PicturePsnr(source, texture)));
    // The codebook changes after DecodeTexture and nothing decodes again, yet the figure must
    // follow: PicturePsnr has to work from the codebook, not from the bits decoded above.
    texture.m_codebook[0][0] = 0x10;  // the texel at the picture's first pixel
    // One channel of one pixel is off by 131, and the mean runs over 4 pixels * 3 channels = 12
    // values: 131 * 131 / 12 is about 1430, which gives about 16.6 dB.
    EXPECT_DOUBLE_EQ(PicturePsnr(source, texture),
                     10.0 * std::log10(255.0 * 255.0 * 12 / (131.0 * 131.0)));
}

TEST(Convert, EachInputOnceAndEachOutputOnce) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Bmp16(8, 8, 1));
    // Differs from a.bmp only in case, so this needs a file system that tells the two apart; both
    // names lead to the output a.vqt.
    WriteBytes(dir.File("a.BMP"), Bmp16(8, 8, 2));
    WriteBytes(dir.File("b.bmp"), Bmp16(8, 8, 3));

    // The same file twice, under two names: converted once, not an error.
    const std::string strSame = (dir.Path() / "." / "b.bmp").string();
    RESULT r = Convert({dir.File("b.bmp"), strSame});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    // One line of output for each conversion, so a single newline means the second name was
    // dropped.
    EXPECT_EQ(std::count(r.strOut.begin(), r.strOut.end(), '\n'), 1);

    // Two files, one output: the first is written, the second reported.
    r = Convert({"-j", "2", dir.File("a.bmp"), dir.File("a.BMP")});
    EXPECT_EQ(r.nStatus, 1);
    // The earlier input on the command line keeps the output even with two jobs; which worker
    // finishes first must not decide it.
    EXPECT_EQ(r.strErr, dir.File("a.BMP") + ": not converted: " + dir.File("a.vqt") +
                            " is already the output of " + dir.File("a.bmp") + "\n");
    EXPECT_EQ(r.strOut, dir.File("a.bmp") + " -> " + dir.File("a.vqt") + "\n");

    // No output may replace an input of the same run.
    const Bytes texture = ReadBytes(dir.File("a.vqt"));
    // Each file's output is the other's input, so both are refused, and the reports come in input
    // order.
    r = Convert({dir.File("a.bmp"), dir.File("a.vqt")});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr, dir.File("a.bmp") + ": not converted: the output " + dir.File("a.vqt") +
                            " is one of the input files\n" + dir.File("a.vqt") +
                            ": not converted: the output " + dir.File("a.bmp") +
                            " is one of the input files\n");
    EXPECT_EQ(ReadBytes(dir.File("a.vqt")), texture);
    r = Convert({"-t", "bmp", dir.File("b.bmp")});
    EXPECT_EQ(r.nStatus, 1) << "the decoded picture would replace its own source";
    // Bmp16 with the same seed rebuilds the original bytes, proving that the source was left
    // alone.
    EXPECT_EQ(ReadBytes(dir.File("b.bmp")), Bmp16(8, 8, 3));
}

TEST(Convert, OutputsAreToldApartAsTheirFolderComparesNames) {
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "folds");
    std::filesystem::create_directories(dir.Path() / "exact");
    std::filesystem::create_directory_symlink("folds", dir.Path() / "link");
    // A stand-in for a case-insensitive file system: the folder "folds".
    static std::string s_strFolding;
    // Static because the lambda below captures nothing; set anew on each run since the temporary
    // folder changes.
    s_strFolding = dir.File("folds");
    // Tells the folder by inode and device from the open descriptor, not by its path, so reaching
    // it through the symbolic link counts as the same folder.
    const auto folds = [](int fd) {
        struct stat st, folding;
        return ::fstat(fd, &st) == 0 && ::stat(s_strFolding.c_str(), &folding) == 0 &&
               st.st_ino == folding.st_ino && st.st_dev == folding.st_dev;
    };
    struct {
        // Names are folded beyond ASCII, but only in the folding folder. A byte that is not valid
        // UTF-8 has no case and must match exactly, while the letters around it still fold:
        // bad\xff equals BAD\xff but not bad\xfe.
        const char* pszFirst;
        const char* pszSecond;
        bool bOneFile;
    } const cases[] = {
        {"folds/X.vqt", "folds/x.vqt", true},
        {"exact/X.vqt", "exact/x.vqt", false},
        {"folds/\xc3\x89T\xc3\x89.VQT", "folds/\xc3\xa9t\xc3\xa9.vqt", true},  // ÉTÉ, été
        {"folds/\xce\xa3"
         "A.vqt",
         "folds/\xcf\x83"
         "a.vqt",
         true},  // ΣA, σa
        {"folds/bad\xff\xc3.vqt", "folds/BAD\xff\xc3.vqt", true},
        {"folds/bad\xff.vqt", "folds/bad\xfe.vqt", false},
        {"folds/a.vqt", "folds/b.vqt", false},
        {"link/A.vqt", "folds/a.vqt", true},
        {"exact/a.vqt", "folds/a.vqt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszFirst) + " " + c.pszSecond);
        // Fresh claims for every case, so that no earlier name can collide. Nothing is created in
        // the folders: a claim works on names alone.
        COutputClaims claims(folds);
        std::string strOther;
        EXPECT_TRUE(claims.Claim(dir.File(c.pszFirst), 0, "first.bmp", &strOther));
        EXPECT_TRUE(claims.Claim(dir.File(c.pszFirst), 0, "first.bmp", &strOther))
            << "a job tried again keeps its claim";
        // Job 1 now asks for the second name and must be refused exactly when the folder would
        // treat both as one file.
        EXPECT_EQ(claims.Claim(dir.File(c.pszSecond), 1, "second.bmp", &strOther), !c.bOneFile);
        if (c.bOneFile) {
            // A refusal names the input that holds the output, which is what the message "is
            // already the output of" needs.
            EXPECT_EQ(strOther, "first.bmp");
        }
    }
}
