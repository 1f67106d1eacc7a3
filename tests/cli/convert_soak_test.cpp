// A long run of the converter in one process: 500 pictures through two
// worker threads, twice, every one converted each time, and the process's
// memory after the second run where the first left it (within 10 %).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/convert.h"
#include "cli/options.h"
#include "document/globals.h"
#include "support/memory.h"
#include "support/testutil.h"

namespace {

constexpr int PICTURES = 500;
constexpr int LARGE_EVERY = 25;  // every 25th picture is 256 x 256, the rest 64 x 64

// A picture with some noise, so every codebook design has work to do.
Bytes Picture(int nSide, int nBits, unsigned nSeed) {
    Bytes pixels;
    for (int y = 0; y < nSide; ++y) {
        for (int x = 0; x < nSide; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            const unsigned n = nSeed >> 24;
            if (nBits == 16) {
                Put16(pixels, uint16_t((x * 31 / nSide) << 11 | ((y * 63 / nSide) ^ (n & 7)) << 5 |
                                       ((x + y + n) & 0x1F)));
            } else {
                pixels.push_back(uint8_t(x * 255 / nSide));
                pixels.push_back(uint8_t(y * 255 / nSide ^ (n & 15)));
                pixels.push_back(uint8_t(x * y + n));
            }
        }
    }
    return MakeBmp(nSide, nSide, uint16_t(nBits), pixels);
}

// pN.ext (built up with +=: GCC 12 warns falsely on "literal" + string).
std::string Name(const char* pszFolder, int i, const char* pszExtension) {
    std::string strName = pszFolder;
    strName += 'p';
    strName += std::to_string(i);
    strName += pszExtension;
    return strName;
}

struct RUN {
    int nStatus;
    std::string strErr;
};

// One pelmor-convert run over the inputs into outDir, with two jobs.
RUN Convert(const std::vector<std::string>& inputs, const std::string& strOutDir) {
    CONVERTOPTIONS options;
    options.inputs = inputs;
    options.strOutput = strOutDir;
    options.nJobs = 2;
    options.bQuiet = TRUE;
    std::ostringstream out, err;
    const int nStatus = RunConvert(options, out, err);
    return {nStatus, err.str()};
}

}  // namespace

TEST(ConvertSoak, FiveHundredPicturesInOneProcessGiveBackTheirMemory) {
    CTempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    std::vector<std::string> inputs;
    for (int i = 0; i < PICTURES; ++i) {
        const bool bLarge = i % LARGE_EVERY == 0;
        const std::string strName = dir.File(Name("", i, ".bmp"));
        WriteBytes(strName, Picture(bLarge ? 256 : 64, i % 2 ? 24 : 16, unsigned(i)));
        inputs.push_back(strName);
    }

    // The first run brings the heap arenas of the worker threads, their
    // stacks and the design's large working copies, which the C heap keeps for
    // reuse; what a second run of the same size holds on top of that is the leak.
    ASSERT_EQ(Convert(inputs, dir.File("out")).nStatus, 0);
    std::filesystem::remove_all(dir.File("out"));
    std::filesystem::create_directory(dir.File("out"));
    const MEMORYFIGURES before = MeasureMemory();

    const auto tStart = std::chrono::steady_clock::now();
    const RUN run = Convert(inputs, dir.File("out"));
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    const MEMORYFIGURES after = MeasureMemory();

    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.strErr, "");
    int nWritten = 0;
    for (int i = 0; i < PICTURES; ++i) {
        const bool bLarge = i % LARGE_EVERY == 0;
        const std::string strOut = dir.File(Name("out/", i, ".vqt"));
        const size_t nExpected = 20 + 2048 + (bLarge ? 128 * 128 : 32 * 32);
        if (std::filesystem::exists(strOut) && std::filesystem::file_size(strOut) == nExpected)
            ++nWritten;
    }
    EXPECT_EQ(nWritten, PICTURES);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")), {}), PICTURES)
        << "nothing but the textures";

    std::printf(
        "[ soak     ] %d pictures in %.1f s; resident %zu -> %zu KiB, heap in use %zu -> %zu KiB\n",
        PICTURES, dSeconds, before.nResident / 1024, after.nResident / 1024,
        before.nHeapInUse / 1024, after.nHeapInUse / 1024);
    if (!MemoryFiguresAreReal()) return;  // the leak check at exit speaks for this build
    EXPECT_TRUE(WithinPercent(before.nResident, after.nResident, 10, 0));
    EXPECT_TRUE(WithinPercent(before.nHeapInUse, after.nHeapInUse, 10, 64 * 1024));
}
