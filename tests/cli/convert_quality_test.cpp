// pelmor-convert --quality best and max end to end: the texture each writes
// is one the reader opens, decodes to the PSNR --stats printed, beats the
// lower quality on the same picture, and is the same bytes on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

}  // namespace
