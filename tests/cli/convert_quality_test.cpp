// pelmor-convert --quality best and max end to end: the texture each writes
// is one the reader opens, decodes to the PSNR --stats printed, beats the
// lower quality on the same picture, and is the same bytes on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cli/convert.h"
#include "cli/options.h"
#include "document/pelmordoc.h"
#include "support/pictures.h"
#include "support/testutil.h"

namespace {

// The picture as a 24-bit BMP file (rows bottom-up, as the buffer holds them).
void WritePicture(const std::string& path, const PICTURE& picture) {
    Bytes pixels;
    for (DWORD p : picture.pixels) {
        pixels.push_back(static_cast<BYTE>(p));
        pixels.push_back(static_cast<BYTE>(p >> 8));
        pixels.push_back(static_cast<BYTE>(p >> 16));
    }
    WriteBytes(path, MakeBmp(static_cast<int32_t>(picture.nWidth),
                             static_cast<int32_t>(picture.nHeight), 24, pixels));
}

// Runs the converter with --stats -m and returns the PSNR it printed.
double Convert(const std::string& strInput, const std::string& strOutput, const char* pszQuality) {
    const char* argv[] = {
        "pelmor-convert",  "--stats",       "-m", "-j", "1", "--quality", pszQuality, "-o",
        strOutput.c_str(), strInput.c_str()};
    CONVERTOPTIONS options;
    std::string strError;
    EXPECT_TRUE(ParseConvertOptions(static_cast<int>(std::size(argv)), argv, &options, &strError))
        << strError;
    std::ostringstream out, err;
    EXPECT_EQ(0, RunConvert(options, out, err)) << err.str();
    const std::string strLine = out.str();
    const size_t at = strLine.find("PSNR ");
    EXPECT_NE(std::string::npos, at) << strLine;
    return at == std::string::npos ? 0.0 : std::strtod(strLine.c_str() + at + 5, nullptr);
}

// PSNR of an opened texture's decoded picture against the source picture.
double OpenedPsnr(const std::string& strTexture, const PICTURE& picture) {
    CPelmorDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(strTexture.c_str()));
    EXPECT_EQ(doc.GetDocKind(), DOC_TEXTURE);
    if (!doc.GetBits()) return 0.0;
    return TexelsPsnr(reinterpret_cast<const WORD*>(doc.GetBits()), picture);
}

TEST(ConvertQuality, BestAndMaxWriteTexturesThatOpenAtTheReportedPsnr) {
    CTempDir dir;
    const PICTURE picture = MakePhotoLike(128, 128, 12);
    WritePicture(dir.File("photo.bmp"), picture);

    const double dDefault = Convert(dir.File("photo.bmp"), dir.File("default.vqt"), "default");
    const double dBest = Convert(dir.File("photo.bmp"), dir.File("best.vqt"), "best");
    const double dMax = Convert(dir.File("photo.bmp"), dir.File("max.vqt"), "max");
    Convert(dir.File("photo.bmp"), dir.File("best again.vqt"), "best");
    Convert(dir.File("photo.bmp"), dir.File("max again.vqt"), "max");

    EXPECT_NEAR(dDefault, OpenedPsnr(dir.File("default.vqt"), picture), 0.005);
    EXPECT_NEAR(dBest, OpenedPsnr(dir.File("best.vqt"), picture), 0.005);
    EXPECT_NEAR(dMax, OpenedPsnr(dir.File("max.vqt"), picture), 0.005);
    EXPECT_GT(dBest, dDefault);
    EXPECT_GT(dMax, dBest);
    // The same texture format: header, codebook, the level-0 map and the mip maps.
    const Bytes best = ReadBytes(dir.File("best.vqt"));
    const Bytes max = ReadBytes(dir.File("max.vqt"));
    EXPECT_EQ(best.size(), ReadBytes(dir.File("default.vqt")).size());
    EXPECT_EQ(max.size(), best.size());
    EXPECT_EQ(best, ReadBytes(dir.File("best again.vqt")));
    EXPECT_EQ(max, ReadBytes(dir.File("max again.vqt")));
}

// --level-weight and --exact-levels: the exact levels of an RGB 565
// picture show its own texels, JSON tells the options and the figures of
// every level, and levels that cannot all be exact are refused with no
// texture written.
TEST(ConvertQuality, ExactLevelsShowTheSourceAndTooManyAreRefused) {
    CTempDir dir;
    const std::vector<uint16_t> words = To565(MakePhoto(64, 64, 13));
    Bytes pixels;
    for (uint16_t w : words) Put16(pixels, w);
    WriteBytes(dir.File("photo.bmp"), MakeBmp(64, 64, 16, pixels));
    const std::string strInput = dir.File("photo.bmp");
    auto run = [&](std::vector<const char*> args, std::string* pstrOut, std::string* pstrErr) {
        args.insert(args.begin(), {"pelmor-convert", "--json", "-m", "-f", "565", "-j", "1"});
        args.push_back(strInput.c_str());
        CONVERTOPTIONS options;
        std::string strError;
        EXPECT_TRUE(ParseConvertOptions(int(args.size()), args.data(), &options, &strError))
            << strError;
        std::ostringstream out, err;
        const int nStatus = RunConvert(options, out, err);
        *pstrOut = out.str();
        *pstrErr = err.str();
        return nStatus;
    };
    std::string strOut, strErr;
    for (const char* pszQuality : {"default", "best", "max"}) {
        SCOPED_TRACE(pszQuality);
        const std::string strTexture = dir.File(std::string(pszQuality) + ".vqt");
        ASSERT_EQ(0, run({"--quality", pszQuality, "--exact-levels", "3", "--level-weight", "equal",
                          "-o", strTexture.c_str()},
                         &strOut, &strErr))
            << strErr;
        const nlohmann::json j = nlohmann::json::parse(strOut);
        EXPECT_EQ(j.at("level_weight"), "equal");
        EXPECT_EQ(j.at("exact_levels"), 3);
        ASSERT_EQ(j.at("levels"), 6);
        // Levels 64 x 64 to 2 x 2: the three smallest exact, level 0 not.
        for (int l = 0; l < 6; ++l)
            EXPECT_EQ(j.at("exact")[l].get<bool>(), l >= 3) << "level " << l;
        EXPECT_TRUE(j.at("psnr")[5].is_null());
    }
    // The 32 x 32 level and those below have more distinct blocks than codewords.
    const std::string strRefused = dir.File("refused.vqt");
    EXPECT_NE(0, run({"--exact-levels", "5", "-o", strRefused.c_str()}, &strOut, &strErr));
    EXPECT_NE(strErr.find("the 5 smallest mip levels cannot all be exact: their blocks need more "
                          "than the 255 codewords of a texture (the 4 smallest can be)"),
              std::string::npos)
        << strErr;
    EXPECT_FALSE(std::filesystem::exists(strRefused));
}

}  // namespace
