// Bad inputs among good ones in a single pelmor-convert run, two files at a
// time: each bad input gets one line on the error stream with its name and
// leaves no output, the good ones around it are still converted, nothing
// partial is left in the folder, and the run says some failed. One input of
// each kind of damage is enough here: that every cut and every impossible
// header is refused with its message is the readers' own test.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/convert.h"
#include "cli/options.h"
#include "support/testutil.h"

namespace {

Bytes GoodBitmap() {
    Bytes pixels;
    for (int i = 0; i < 8 * 8; ++i) Put16(pixels, uint16_t(i * 1021));
    return MakeBmp(8, 8, 16, pixels);
}

Bytes Texture(uint32_t nWidth, uint32_t nHeight, size_t nMapBytes) {
    Bytes file = {'0', 't', 'q', 'v'};
    Put32(file, nHeight);
    Put32(file, nWidth);
    Put32(file, 0x8001);
    Put32(file, 0);
    for (int i = 0; i < 256 * 4; ++i) Put16(file, uint16_t(i * 53));
    for (size_t i = 0; i < nMapBytes; ++i) file.push_back(uint8_t(i * 5));
    return file;
}

struct CASE {
    std::string strName;
    Bytes bytes;
    std::string strMessage;  // what follows "NAME: "; empty for a good input
};

// The lines of err, grouped by the input they name.
std::map<std::string, std::vector<std::string>> LinesByInput(const std::string& strErr,
                                                             const std::vector<CASE>& cases,
                                                             const CTempDir& dir) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(strErr);
    for (std::string strLine; std::getline(in, strLine);) {
        std::string strOwner = "?";
        for (const CASE& c : cases) {
            const std::string strPrefix = dir.File(c.strName) + ": ";
            if (strLine.rfind(strPrefix, 0) == 0)
                strOwner = c.strName, strLine.erase(0, strPrefix.size());
        }
        lines[strOwner].push_back(strLine);
    }
    return lines;
}

}  // namespace

TEST(ConvertBadInput, EachBadFileReportedOnceAmongGoodFiles) {
    CTempDir dir;
    const Bytes bitmap = GoodBitmap();
    const Bytes texture = Texture(8, 8, 16);
    const auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    const std::vector<CASE> cases = {
        {"good-first.bmp", bitmap, ""},
        {"no-file-header.bmp", cut(bitmap, 9),
         "Could not read the file header of " + dir.File("no-file-header.bmp")},
        {"no-info-header.bmp", cut(bitmap, 30),
         "Could not read file information on " + dir.File("no-info-header.bmp")},
        {"short-pixels.bmp", cut(bitmap, bitmap.size() - 1),
         "Could not read the image information for " + dir.File("short-pixels.bmp")},
        {"good-middle.vqt", texture, ""},
        {"no-header.vqt", cut(texture, 10), "Unable to read the header from file"},
        {"short-codebook.vqt", cut(texture, 1000), "Unable to read code book from file"},
        {"short-map.vqt", cut(texture, texture.size() - 1), "Unable to read Index Map from file"},
        {"odd-width.vqt", Texture(7, 8, 16), "Unable to read Index Map from file"},
        {"too-wide.vqt", Texture(16384, 2, 8192),
         "The texture is 16384 x 2 pixels; textures with a side above 8192 cannot be opened"},
        {"good-last.bmp", bitmap, ""},
    };
    std::set<std::string> expectedNames;
    CONVERTOPTIONS options;
    for (const CASE& c : cases) {
        WriteBytes(dir.File(c.strName), c.bytes);
        options.inputs.push_back(dir.File(c.strName));
        expectedNames.insert(c.strName);
    }
    expectedNames.insert({"good-first.vqt", "good-middle.bmp", "good-last.vqt"});
    options.nJobs = 2;
    options.bQuiet = TRUE;
    std::ostringstream out, err;
    EXPECT_EQ(RunConvert(options, out, err), 1) << "some failed";

    const auto lines = LinesByInput(err.str(), cases, dir);
    EXPECT_EQ(lines.count("?"), 0u) << "a line that names no input: " << lines.at("?").front();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strName);
        const auto it = lines.find(c.strName);
        if (c.strMessage.empty()) {
            EXPECT_EQ(it, lines.end()) << it->second.front();
        } else {
            ASSERT_NE(it, lines.end());
            EXPECT_EQ(it->second, std::vector<std::string>{c.strMessage}) << "one message, once";
        }
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expectedNames) << "the three good outputs and nothing else";
    EXPECT_EQ(ReadBytes(dir.File("good-first.vqt")).size(), 20u + 2048u + 16u);
    EXPECT_EQ(ReadBytes(dir.File("good-middle.bmp")).size(), 54u + 8u * 8u * 3u);
}
