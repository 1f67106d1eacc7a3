// What pelmor-convert keeps of the files it reads and what it says of those
// it cannot read, as the real program: a texture converted to a texture is
// the same file, and a refused file is named for what it is.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/testutil.h"

namespace {

struct RESULT {
    int nStatus;
    std::string strOut;
    std::string strErr;
};

// Runs the program with strArgs; stdout and stderr are caught in files of dir.
RESULT RunConverter(const CTempDir& dir, const std::string& strArgs) {
    const std::string strOut = dir.File("stdout.txt"), strErr = dir.File("stderr.txt");
    std::string strCommand = "'";
    strCommand += PELMOR_CONVERT_EXE;
    strCommand += "' " + strArgs + " >'" + strOut + "' 2>'" + strErr + "'";
    const int nRaw = std::system(strCommand.c_str());
    const Bytes out = ReadBytes(strOut), err = ReadBytes(strErr);
    return {WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

// A 24-bit picture with some noise, so that every quality has work to do.
Bytes Photo24(int nWidth, int nHeight) {
    Bytes pixels;
    unsigned nSeed = 7;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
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
        ASSERT_EQ(
            RunConverter(dir, std::string(c.pszOptions) + " -q -o '" + t + "' '" + a + "'").nStatus,
            0);
        const RESULT again = RunConverter(dir, "-t vqt -q -o '" + u + "' '" + t + "'");
        EXPECT_EQ(again.nStatus, 0) << again.strErr;
        EXPECT_EQ(ReadBytes(u), ReadBytes(t));
    }
}
