/*
 * Builds texture documents and file bytes for the reader and writer tests, and keeps three global
 * save flags from leaking between tests. The fixture clears the flags before and after each test,
 * and Save sets one of them just for the length of its call. MakeTexture fills in header, codebook
 * and index map by hand and then decodes; AddMipChain takes its sizes from that header, so it
 * needs a finished document. MakeBmp16 and MakeVqt only return bytes, which a test writes to disk
 * before opening them.
 */
#include "filestest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "document/globals.h"

void ResetSaveState() {
    g_bDepthChosen = FALSE;
    g_bSave24Bit = FALSE;
    g_bSaveAsBitmap = FALSE;
}

void FilesTest::SetUp() {
    ScriptedUiTest::SetUp();
    ResetSaveState();
}

void FilesTest::TearDown() {
    ResetSaveState();
    ScriptedUiTest::TearDown();
}

std::unique_ptr<CPelmorDoc> FilesTest::Open(const std::string& path) {
    auto pDoc = std::make_unique<CPelmorDoc>();
    if (!pDoc->OnOpenDocument(path.c_str())) return nullptr;
    return pDoc;
}

BOOL FilesTest::Save(CPelmorDoc& doc, const std::string& path, bool bBitmap) {
    // OnSaveDocument is given only a path, so the choice of kind goes through this global. It ends
    // as FALSE whether or not the save worked.
    g_bSaveAsBitmap = bBitmap ? TRUE : FALSE;
    BOOL bOk = doc.OnSaveDocument(path.c_str());
    g_bSaveAsBitmap = FALSE;
    return bOk;
}

std::vector<std::string> FilesTest::FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.Path())) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no set order, so tests can compare the list only once it is sorted.
    std::sort(names.begin(), names.end());
    return names;
}

int OpenFdCount() {
    int n = 0;
    // The iterator's own descriptor is counted too, so compare two counts rather than rely on one.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

std::unique_ptr<CPelmorDoc> MakeTexture(UINT nWidth, UINT nHeight, const std::vector<BYTE>& map,
                                        const std::vector<std::array<WORD, 4>>& codebook) {
    auto pDoc = std::make_unique<CPelmorDoc>();
    CPelmorDoc& doc = *pDoc;
    doc.m_nDocKind = DOC_TEXTURE;
    std::memcpy(doc.m_header.magic, "0tqv", 4);
    doc.m_header.width = nWidth;
    doc.m_header.height = nHeight;
    // A short codebook is topped up: with one entry given, entry 1 still holds 4, 5, 6 and 7.
    for (UINT k = 0; k < 256; ++k) {
        for (UINT t = 0; t < 4; ++t) {
            doc.m_codebook[k][t] =
                k < codebook.size() ? codebook[k][t] : static_cast<WORD>(4 * k + t);
        }
    }
    const size_t nBlocks = size_t(nWidth / 2) * (nHeight / 2);
    doc.m_pIndexMap = new BYTE[nBlocks];
    for (size_t i = 0; i < nBlocks; ++i) {
        doc.m_pIndexMap[i] = i < map.size() ? map[i] : static_cast<BYTE>((i * 7 + 3) & 0xFF);
    }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(doc.DecodeTexture());
    doc.m_strTexturePath = "made.vqt";
    return pDoc;
}

Bytes MipLevelMap(UINT nWidth, UINT nHeight, UINT k) {
    // Sides stop at 2 so that a level keeps at least one block: 16 x 4 at k = 3 gives 2 x 2, not 2
    // x 0.
    const UINT w = std::max<UINT>(nWidth >> k, 2), h = std::max<UINT>(nHeight >> k, 2);
    Bytes map(size_t(w / 2) * (h / 2));
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<BYTE>((k * 31 + i) & 0xFF);
    return map;
}

void AddMipChain(CPelmorDoc& doc) {
    const UINT nWidth = doc.m_header.width, nHeight = doc.m_header.height;
    // Counts halvings of the longer side down to 2: 16 x 4 gives four levels, 16 x 4, 8 x 2, 4 x 2
    // and 2 x 2.
    int nLevels = 0;
    while ((1u << nLevels) < std::max(nWidth, nHeight)) ++nLevels;
    for (int k = 0; k < nLevels; ++k) {
        const UINT w = std::max<UINT>(nWidth >> k, 2), h = std::max<UINT>(nHeight >> k, 2);
        std::vector<WORD> pixels(size_t(w) * h);
        // The returned index must equal k, so start with a compressor that holds no levels. A
        // failure leaves only this function; the caller runs on.
        ASSERT_EQ(doc.m_compressor.AddLevel565(w, h, pixels.data()), k);
        const Bytes map = MipLevelMap(nWidth, nHeight, UINT(k));
        const CBlockSet* pLevel = doc.m_compressor.GetLevel(UINT(k));
        for (UINT i = 0; i < pLevel->m_nBlocks; ++i) pLevel->m_pBlocks[i].link = map[i];
    }
    doc.m_bMipmapped = TRUE;
    doc.m_nLevels = nLevels;
    doc.KeepCompressorLevels();
}

Bytes MakeBmp16(uint32_t compression, uint32_t headerSize, const std::vector<uint32_t>& masks,
                const std::vector<uint16_t>& words) {
    Bytes maskBytes, pixels;
    for (uint32_t m : masks) Put32(maskBytes, m);
    for (uint16_t w : words) Put16(pixels, w);
    // Sizes the masks to fill the longer header: 56 leaves 16 bytes, so three masks gain four zero
    // bytes, while 52 would drop a fourth mask.
    if (headerSize > 40) maskBytes.resize(headerSize - 40, 0);
    Bytes b = MakeBmp(2, 2, 16, pixels, maskBytes);
    // Only the low byte of each field is changed, so headerSize must stay below 256.
    b[14] = static_cast<uint8_t>(headerSize);
    b[30] = static_cast<uint8_t>(compression);
    return b;
}

Bytes MakeVqt(uint32_t width, uint32_t height, const Bytes& map, const char* magic) {
    Bytes b(magic, magic + 4);
    // Height comes before width in the file, the reverse of the parameter order.
    Put32(b, height);
    Put32(b, width);
    Put32(b, 0x8001);
    Put32(b, 0);
    for (uint32_t k = 0; k < 1024; ++k) Put16(b, static_cast<uint16_t>(k));
    b.insert(b.end(), map.begin(), map.end());
    return b;
}

int RunInChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and stdio flushing inherited from the parent. Test failures
    // recorded in the child are lost, so fn must report through its exit code, of which 8 bits
    // survive.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

uint32_t Get32(const Bytes& b, size_t at) {
    // at() throws on a short buffer instead of reading past its end.
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
