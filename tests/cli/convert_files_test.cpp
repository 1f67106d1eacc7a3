// What pelmor-convert keeps of the files it reads and what it says of those
// it cannot read, as the real program: a texture converted to a texture is
// the same file, --info tells what a conversion reads of one, and a refused
// file is named for what it is.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// What one run left behind. nStatus is the exit code, or -1 when the command did not exit
// normally, so a crash cannot pass for a refusal with status 1.
struct RESULT {
    int nStatus;
    std::string strOut;
    std::string strErr;
};

// Runs the program with strArgs; stdout and stderr are caught in files of dir.
RESULT RunConverter(const CTempDir& dir, const std::string& strArgs) {
    const std::string strOut = dir.File("stdout.txt"), strErr = dir.File("stderr.txt");
    // The command goes through the shell. Only the paths added here are quoted: strArgs is passed
    // as it stands, so callers quote their own paths and may add a redirection such as "- <
    // wide.bmp". A path with a single quote in it would break the command.
    std::string strCommand = "'";
    strCommand += PELMOR_CONVERT_EXE;
    strCommand += "' " + strArgs + " >'" + strOut + "' 2>'" + strErr + "'";
    const int nRaw = std::system(strCommand.c_str());
    // Read right after the run, because the next run in the same folder overwrites both files.
    const Bytes out = ReadBytes(strOut), err = ReadBytes(strErr);
    return {WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

// A 24-bit picture with some noise, so that every quality has work to do.
Bytes Photo24(int nWidth, int nHeight) {
    Bytes pixels;
    // A fixed seed gives the same picture on each call, which lets tests compare whole output
    // files.
    unsigned nSeed = 7;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            // The first byte rises from left to right (column 32 of 64 gives 127), the second from
            // row to row with its low five bits disturbed by the top five of the seed, and the
            // third is x * y cut to 8 bits.
            pixels.push_back(static_cast<uint8_t>(x * 255 / nWidth));
            pixels.push_back(static_cast<uint8_t>((y * 255 / nHeight) ^ (nSeed >> 27)));
            pixels.push_back(static_cast<uint8_t>(x * y));
        }
    }
    return MakeBmp(nWidth, nHeight, 24, pixels);
}

}  // namespace

TEST(ConvertFiles, TextureToTextureIsTheSameFileAtEveryQuality) {
    CTempDir dir;
    struct CASE {
        int w, h;
        const char* pszOptions;
    };
    // Square and oblong pictures down to the smallest, 2 x 2, each quality with a mip chain, and
    // one texture without a chain.
    const CASE cases[] = {
        {64, 64, "-m --quality default"},
        {64, 64, "-m --quality best"},
        {64, 64, "-m --quality max"},
        {64, 64, "--quality max"},
        {2, 2, "-m"},
        {2, 32, "-m --quality best"},
        {32, 2, "-m"},
        {128, 8, "-m --quality max"},
    };
    for (const CASE& c : cases) {
        const std::string strCase =
            std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.pszOptions;
        SCOPED_TRACE(strCase);
        const std::string a = dir.File("a.bmp"), t = dir.File("t.vqt"), u = dir.File("u.vqt");
        WriteBytes(a, Photo24(c.w, c.h));
        // Asserted, because after a failure t.vqt would be missing or still be the one of the case
        // before.
        ASSERT_EQ(
            RunConverter(dir, std::string(c.pszOptions) + " -q -o '" + t + "' '" + a + "'").nStatus,
            0);
        // Neither -m nor a quality is given here: codebook, maps and levels have to come from the
        // texture itself. Decoding it and choosing codewords again could give other bytes.
        const RESULT again = RunConverter(dir, "-t vqt -q -o '" + u + "' '" + t + "'");
        EXPECT_EQ(again.nStatus, 0) << again.strErr;
        EXPECT_EQ(ReadBytes(u), ReadBytes(t));
    }
}

TEST(ConvertFiles, InfoTellsTheLevelsAConversionReads) {
    // A mipmapped texture as made, the same with the flags of a texture
    // without a chain (its seven maps still in the file), and the first cut
    // by its last byte: --info gives the levels the conversion reads and the
    // bytes it leaves, and the conversion writes the others back.
    CTempDir dir;
    const std::string a = dir.File("a.bmp"), made = dir.File("made.vqt");
    WriteBytes(a, Photo24(128, 128));
    ASSERT_EQ(RunConverter(dir, "-q -m -o '" + made + "' '" + a + "'").nStatus, 0);
    const Bytes file = ReadBytes(made);
    // 20 bytes of header, 2048 of codebook and one byte for each 2x2 block of the seven levels:
    // 4096 + 1024 + 256 + 64 + 16 + 4 + 1 = 5461, together 7529.
    ASSERT_EQ(file.size(), 7529u);
    // Byte 12 is the low byte of the little-endian flags, after the four-byte signature, the
    // height and the width. Setting it to 0x01 turns flags 0x803f into 0x8001 and leaves the maps
    // alone.
    ASSERT_EQ(file[12], 0x3F);
    Bytes flat = file;
    flat[12] = 0x01;
    WriteBytes(dir.File("flat.vqt"), flat);
    // The last level's map is a single byte, so this cut removes exactly that level; the whole
    // chain then goes unread, not just its end.
    WriteBytes(dir.File("cut.vqt"), Bytes(file.begin(), file.end() - 1));
    // nRead is the size of the texture written back: 7529 with the chain, 20 + 2048 + 4096 = 6164
    // with level 0 alone. The remainder is the 1365 bytes, or 1364 after the cut, that the lines
    // speak of. The # stands for the codeword count, filled in below.
    struct CASE {
        const char* pszName;
        int nLevels;
        size_t nRead;
        std::string strLine;
    } const cases[] = {
        {"made.vqt", 7, 7529, "flags 0x0000803f, 7 levels (mip chain), # 7529 bytes"},
        {"flat.vqt", 1, 6164,
         "flags 0x00008001, 1 level, # 7529 bytes, of which 1365 after the maps the flags name "
         "(levels 1 to 6 of a mip chain, not read)"},
        {"cut.vqt", 1, 6164,
         "flags 0x0000803f, 1 level, # 7528 bytes, of which 1364 after level 0 (the mip chain of "
         "7 levels the flags name is cut short, so it is not read)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string in = dir.File(c.pszName), out = dir.File("out.vqt");
        const RESULT info = RunConverter(dir, "--info --json '" + in + "'");
        ASSERT_EQ(info.nStatus, 0) << info.strErr;
        const nlohmann::json j = nlohmann::json::parse(info.strOut);
        const RESULT conversion = RunConverter(dir, "--json -t vqt -o '" + out + "' '" + in + "'");
        ASSERT_EQ(conversion.nStatus, 0) << conversion.strErr;
        const nlohmann::json converted = nlohmann::json::parse(conversion.strOut);
        EXPECT_EQ(j.at("levels"), c.nLevels);
        // Compared with each other as well as with the table, so that --info cannot promise other
        // levels than a conversion reads.
        EXPECT_EQ(converted.at("levels"), j.at("levels"));
        const Bytes written = ReadBytes(out);
        EXPECT_EQ(written.size(), c.nRead);
        EXPECT_EQ(j.at("bytes").get<size_t>() - j.at("extra_bytes").get<size_t>(), written.size());
        // The header is left out because the flags of flat.vqt differ from those of made.vqt.
        // Codebook and maps must be the very bytes of the first file, which all three inputs share
        // up to nRead.
        EXPECT_EQ(Bytes(written.begin() + 20, written.end()),
                  Bytes(file.begin() + 20, file.begin() + long(written.size())));

        // The codewords counted are those of the maps read.
        std::vector<bool> seen(256);
        // The maps start at 20 + 2048 = 2068. Stopping at nRead leaves out codewords that occur
        // only in levels not read.
        for (size_t i = 2068; i < c.nRead; ++i) seen[file[i]] = true;
        std::string strLine = c.strLine;
        // The count depends on which codewords the conversion chose, so it is worked out from the
        // file instead of being written into the table.
        strLine.replace(
            strLine.find('#'), 1,
            std::to_string(std::count(seen.begin(), seen.end(), true)) + " of 256 codewords used,");
        EXPECT_EQ(RunConverter(dir, "--info '" + in + "'").strOut,
                  in + ": 128 x 128, " + strLine + "\n");
    }
}

TEST(ConvertFiles, RefusedFilesAreToldBySizeAndByWhatTheyAre) {
    CTempDir dir;
    const auto bmp24 = [](int w, int h) { return MakeBmp(w, h, 24, Bytes(size_t(w) * 3 * h, 9)); };
    // Only the start of a TIFF and no picture: the kind has to be told from the first bytes.
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Bytes jpegInside = bmp24(4, 4);
    // Offset 30 is the low byte of the compression field, 16 bytes into the info header that
    // follows the 14-byte file header; 4 there means JPEG.
    jpegInside[30] = 4;
    const char* const RULE =
        " pixels; sides must be powers of two from 1 to 1024 (--resize makes them so)";
    const std::string KINDS =
        "pelmor-convert reads BMP, PNG, JPEG, WebP, GIF and TGA pictures and VQ textures";
    // huge.bmp carries no pixels at all, so its size has to be refused from the header, before
    // missing pixels are noticed. The other bitmaps have full rows: 3 pixels of 16 bits take 6
    // bytes, padded to 8, times 5 rows makes the 40 of odd.bmp.
    struct CASE {
        const char* pszName;
        Bytes bytes;
        std::string strMessage;
    } const cases[] = {
        {"wide.bmp", bmp24(300, 200), std::string("300 x 200") + RULE},
        {"huge.bmp", MakeBmp(2048, 2048, 24, {}), std::string("2048 x 2048") + RULE},
        {"odd.bmp", MakeBmp(3, 5, 16, Bytes(40)), std::string("3 x 5") + RULE},
        {"flipped.bmp", MakeBmp(4, -4, 24, Bytes(48)),
         "4 x 4 pixels, stored top-down; only bitmaps stored bottom-up can be read"},
        // Bytes of a kind it does not read are named for what they are.
        {"tiff.bmp", tiff, "the file is a TIFF picture, not a bitmap as its name says; " + KINDS},
        {"tiff.png", tiff,
         "the file is a TIFF picture, not a PNG picture as its name says; " + KINDS},
        {"notes.txt",
         {'h', 'e', 'l', 'l', 'o'},
         "neither its name nor its first bytes show its kind; " + KINDS},
        // A bitmap that is one keeps the application's words.
        {"jpeg-inside.bmp", jpegInside,
         "Bitmap " + dir.File("jpeg-inside.bmp") +
             " is compressed (JPEG); only uncompressed and RLE bitmaps can be opened"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strPath = dir.File(c.pszName);
        WriteBytes(strPath, c.bytes);
        const RESULT r = RunConverter(dir, "-q '" + strPath + "' -o '" + dir.File("out") + "'");
        EXPECT_EQ(r.nStatus, 1);
        // The whole error stream is compared, so a second message or a stray warning fails as
        // well.
        EXPECT_EQ(r.strErr, strPath + ": " + c.strMessage + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
    }
}

TEST(ConvertFiles, MisnamedFilesAreReadAsWhatTheirBytesShow) {
    CTempDir dir;
    const Bytes bitmap = Photo24(16, 16);
    WriteBytes(dir.File("a.bmp"), bitmap);
    ASSERT_EQ(RunConverter(dir, "-q '" + dir.File("a.bmp") + "'").nStatus, 0);
    // The reference: the same bytes converted under their right name. Without -o the output takes
    // the input's name with the extension vqt.
    const Bytes texture = ReadBytes(dir.File("a.vqt"));
    // Named for another kind, for none, or for one whose ending is four letters.
    for (const char* pszName : {"b.png", "c.jpg", "d.txt", "e.webp", "f.tga"}) {
        SCOPED_TRACE(pszName);
        const std::string strPath = dir.File(pszName);
        WriteBytes(strPath, bitmap);
        const RESULT r = RunConverter(dir, "-q '" + strPath + "'");
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        // Each name has a stem of one letter, different from the others, so no output can be
        // mistaken for that of an earlier case.
        const std::string strStem = std::string(pszName).substr(0, 1);
        EXPECT_EQ(ReadBytes(dir.File(strStem + ".vqt")), texture);
    }
    // A texture under a picture's name is decoded.
    WriteBytes(dir.File("t.png"), texture);
    const RESULT r =
        RunConverter(dir, "-q -o '" + dir.File("t.bmp") + "' '" + dir.File("t.png") + "'");
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    // A 24-bit bitmap: 54 bytes of headers and 16 rows of 48 bytes, which need no padding.
    EXPECT_EQ(ReadBytes(dir.File("t.bmp")).size(), 54u + 16 * 16 * 3);
}

TEST(ConvertFiles, PngOfTheWrongSizeIsToldItsSize) {
    // The PNG is made by an outside program, so the test is skipped where that is not installed.
    if (::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    CTempDir dir;
    const std::string strPath = dir.File("wide.png");
    ASSERT_EQ(std::system(("/usr/bin/convert -size 300x200 xc:red '" + strPath + "'").c_str()), 0);
    const RESULT r = RunConverter(dir, "-q '" + strPath + "'");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr,
              strPath +
                  ": 300 x 200 pixels; sides must be powers of two from 1 to 1024 (--resize makes "
                  "them so)\n");
}

TEST(ConvertFiles, ResizeFitsAnySidesAndSaysFromWhat) {
    CTempDir dir;
    WriteBytes(dir.File("wide.bmp"), Photo24(300, 200));
    WriteBytes(dir.File("square.bmp"), Photo24(64, 64));
    // For 300 x 200, nearest gives 256 x 256, since 200 is 56 from 256 but 72 from 128; up gives
    // 512 x 256 and down 256 x 128. Where the size stays the same, "source" must follow the height
    // directly, which shows that no resized_from was written.
    struct CASE {
        const char* pszArgs;
        const char* pszWant;  // in the JSON line
    } const cases[] = {
        {"--resize nearest wide.bmp", "\"width\":256,\"height\":256,\"resized_from\":[300,200]"},
        {"--resize up -m wide.bmp", "\"width\":512,\"height\":256,\"resized_from\":[300,200]"},
        {"--resize down wide.bmp", "\"width\":256,\"height\":128,\"resized_from\":[300,200]"},
        {"--resize 32x1024 wide.bmp", "\"width\":32,\"height\":1024,\"resized_from\":[300,200]"},
        {"--resize 32x16 square.bmp", "\"width\":32,\"height\":16,\"resized_from\":[64,64]"},
        {"--resize nearest square.bmp", "\"width\":64,\"height\":64,\"source\""},
        {"--resize down - < wide.bmp", "\"width\":256,\"height\":128,\"resized_from\":[300,200]"},
    };
    // The cases name their files without a folder, so the run has to start in dir. The current
    // folder belongs to the whole process and is put back after the loop; the loop uses EXPECT
    // only, as a failing ASSERT would return before that.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszArgs);
        const RESULT r = RunConverter(dir, std::string("--json -o out.vqt ") + c.pszArgs);
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_NE(r.strOut.find(c.pszWant), std::string::npos) << r.strOut;
    }
    std::filesystem::current_path(before);
    // A texture's sides under a rule that keeps them: the same file as without it.
    ASSERT_EQ(
        RunConverter(dir, "-q -o '" + dir.File("a.vqt") + "' '" + dir.File("square.bmp") + "'")
            .nStatus,
        0);
    // Sides of 64 are already powers of two, so rounding up must leave the picture untouched, not
    // resample it.
    ASSERT_EQ(RunConverter(dir, "-q --resize up -o '" + dir.File("b.vqt") + "' '" +
                                    dir.File("square.bmp") + "'")
                  .nStatus,
              0);
    EXPECT_EQ(ReadBytes(dir.File("a.vqt")), ReadBytes(dir.File("b.vqt")));
    // Past what a resize takes: refused, with the limits.
    WriteBytes(dir.File("long.bmp"), MakeBmp(20000, 2, 24, Bytes(20000 * 2 * 3)));
    // 20000 x 2 is only 40000 pixels, far below the limit on the total, so it is the limit of
    // 16384 on a side that refuses this one.
    const RESULT r = RunConverter(dir, "--resize down '" + dir.File("long.bmp") + "'");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr, dir.File("long.bmp") +
                            ": 20000 x 2 pixels, too large to resize: at most 16384 pixels a "
                            "side and 33554432 in all\n");
}
