// Bad inputs among good ones in a single pelmor-convert run: every cut of a
// valid bitmap and texture file, texture headers with impossible sides. Each
// bad input gets one clear line on the error stream with its name, and no
// output; the good inputs around them are still converted; nothing partial
// is left in the folder. (Missing files, folders, empty files, other names,
// a missing output folder and repeated inputs are the converter's own tests.)
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/convert.h"
#include "cli/options.h"
#include "support/probe.h"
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

TEST(ConvertBadInput, EveryCutAndImpossibleHeaderAmongGoodFiles) {
    if (ReadersMissing()) GTEST_SKIP() << "the readers are not in this build yet";
    CTempDir dir;
    const Bytes bitmap = GoodBitmap();
    const Bytes texture = Texture(8, 8, 16);
    std::vector<CASE> cases;
    cases.push_back({"good-first.bmp", bitmap, ""});
    for (size_t n = 0; n < bitmap.size(); ++n) {
        const std::string strName = "bcut" + std::to_string(n) + ".bmp";
        const std::string strLower = dir.File(strName);
        cases.push_back({strName, Bytes(bitmap.begin(), bitmap.begin() + long(n)),
                         n < 14   ? "Could not read the file header of " + strLower
                         : n < 54 ? "Could not read file information on " + strLower
                                  : "Could not read the image information for " + strLower});
    }
    cases.push_back({"good-middle.vqt", texture, ""});
    for (size_t n = 0; n < texture.size(); ++n) {
        cases.push_back({"tcut" + std::to_string(n) + ".vqt",
                         Bytes(texture.begin(), texture.begin() + long(n)),
                         n < 20     ? "Unable to read the header from file"
                         : n < 2068 ? "Unable to read code book from file"
                                    : "Unable to read Index Map from file"});
    }
    // Sides no texture of this program has; none may make the reader reserve
    // more than the file holds or read outside its map.
    const struct {
        const char* pszName;
        uint32_t nWidth, nHeight;
    } sides[] = {{"huge", 65536, 65536}, {"widest", 0xFFFFFFFEu, 2}, {"tallest", 2, 0xFFFFFFFEu},
                 {"odd-width", 7, 8},    {"odd-height", 8, 7},       {"one", 1, 1},
                 {"zero", 0, 0},         {"zero-width", 0, 8}};
    for (const auto& s : sides) {
        cases.push_back({std::string(s.pszName) + ".vqt", Texture(s.nWidth, s.nHeight, 16),
                         "Unable to read Index Map from file"});
    }
    cases.push_back({"good-last.bmp", bitmap, ""});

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
    std::printf("[ inputs   ] %zu inputs, %zu of them bad\n", cases.size(), cases.size() - 3);
}
