// The texture file: sizes and byte layout of what is written, the flags
// word, agreement of writer and reader, and saves that cannot be made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "document/globals.h"
#include "files/imagefiles.h"
#include "platform/core/heap.h"
#include "filestest.h"

namespace {

// The file bytes of a level map: its rows, last memory row first.
Bytes FileRows(const BYTE* pMap, size_t nRowBytes, size_t nRows) {
    Bytes out;
    for (size_t r = nRows; r-- > 0;)
        out.insert(out.end(), pMap + r * nRowBytes, pMap + (r + 1) * nRowBytes);
    return out;
}

}  // namespace

class TextureFile : public FilesTest {};

TEST(TextureFileFlags, LevelFieldFollowsTheChain) {
    EXPECT_EQ(TextureFileFlags(FALSE, 0), 0x8001u);
    EXPECT_EQ(TextureFileFlags(FALSE, 8), 0x8001u);
    EXPECT_EQ(TextureFileFlags(TRUE, 1), 0x8000u);
    EXPECT_EQ(TextureFileFlags(TRUE, 2), 0x8001u);
    EXPECT_EQ(TextureFileFlags(TRUE, 8), 0x807Fu);
    EXPECT_EQ(TextureFileFlags(TRUE, 10), 0x81FFu);
    EXPECT_EQ(TextureFileFlags(TRUE, 13), 0x8FFFu);
    EXPECT_EQ(TextureFileFlags(TRUE, 17), 0x8FFFu) << "cut to 12 bits";
}

TEST_F(TextureFile, PlainTextureLayoutAndRoundTrip) {
    std::vector<std::array<WORD, 4>> codebook(256);
    for (UINT k = 0; k < 256; ++k) {
        for (UINT t = 0; t < 4; ++t) codebook[k][t] = static_cast<WORD>(k * 0x0101 + t * 0x4000);
    }
    codebook[5] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    auto pDoc = MakeTexture(256, 128, {}, codebook);
    pDoc->SetModifiedFlag(TRUE);
    const std::string a = m_dir.File("a.vqt"), b = m_dir.File("b.vqt");
    ASSERT_TRUE(Save(*pDoc, a, false));
    ASSERT_TRUE(Save(*pDoc, b, false));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(pDoc->IsModified()) << "a texture save clears the modified flag";

    const Bytes file = ReadBytes(a);
    ASSERT_EQ(file.size(), 10260u);
    EXPECT_EQ(ReadBytes(b), file) << "every save writes the same bytes";
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'0', 't', 'q', 'v'}));
    EXPECT_EQ(Get32(file, 4), 128u) << "height stands first";
    EXPECT_EQ(Get32(file, 8), 256u);
    EXPECT_EQ(Get32(file, 12), 0x8001u);
    EXPECT_EQ(Get32(file, 16), 0u);
    EXPECT_EQ(Bytes(file.begin() + 20 + 40, file.begin() + 20 + 48),
              (Bytes{0xBC, 0x9A, 0xF0, 0xDE, 0x34, 0x12, 0x78, 0x56}))
        << "entry 5 as t2 t3 t0 t1, low byte first";
    EXPECT_EQ(file[2068], pDoc->m_pIndexMap[63 * 128]) << "first index: the top-left block";
    EXPECT_EQ(Bytes(file.begin() + 2068, file.end()), FileRows(pDoc->m_pIndexMap, 128, 64));
    EXPECT_EQ(pDoc->m_codebook[5][0], 0x1234) << "the document keeps memory order";

    auto pBack = Open(a);
    ASSERT_TRUE(pBack);
    EXPECT_EQ(pBack->GetDocKind(), DOC_TEXTURE);
    EXPECT_EQ(pBack->GetWidth(), 256);
    EXPECT_EQ(pBack->GetHeight(), 128);
    EXPECT_EQ(0, std::memcmp(pBack->m_codebook, pDoc->m_codebook, sizeof pDoc->m_codebook));
    EXPECT_EQ(0, std::memcmp(pBack->m_pIndexMap, pDoc->m_pIndexMap, 128 * 64));
    EXPECT_EQ(0, std::memcmp(pBack->GetBits(), pDoc->GetBits(), 256 * 128 * 2));
    EXPECT_EQ(0, std::memcmp(&pBack->m_dib, &pDoc->m_dib, sizeof pDoc->m_dib));
    EXPECT_FALSE(pBack->m_bMipmapped);
    EXPECT_EQ(pBack->m_compressor.GetLevelCount(), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TextureFile, MipmappedTextureWritesEveryLevelAndReopensAsLevelZero) {
    auto pDoc = MakeTexture(256, 256);
    AddMipChain(*pDoc);
    ASSERT_EQ(pDoc->m_nLevels, 8);
    const std::string path = m_dir.File("m.vqt");
    ASSERT_TRUE(Save(*pDoc, path, false));
    const Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 23913u);
    EXPECT_EQ(Get32(file, 12), 0x807Fu);
    size_t at = 2068 + 16384;
    for (UINT k = 1; k < 8; ++k) {
        SCOPED_TRACE(k);
        const UINT side = 256 >> k;
        const Bytes map = MipLevelMap(256, 256, k);
        const Bytes rows = FileRows(map.data(), side / 2, side / 2);
        EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + rows.size()), rows);
        at += rows.size();
    }

    auto pBack = Open(path);
    ASSERT_TRUE(pBack);
    EXPECT_FALSE(pBack->m_bMipmapped);
    const std::string again = m_dir.File("again.vqt");
    ASSERT_TRUE(Save(*pBack, again, false));
    const Bytes resaved = ReadBytes(again);
    ASSERT_EQ(resaved.size(), 2068u + 16384u) << "ends after level 0";
    EXPECT_EQ(Get32(resaved, 12), 0x8001u);
    EXPECT_EQ(Bytes(resaved.begin() + 20, resaved.end()),
              Bytes(file.begin() + 20, file.begin() + 2068 + 16384));
}

TEST_F(TextureFile, LongThinChainKeepsTwoTexelRows) {
    auto pDoc = MakeTexture(1024, 4);
    AddMipChain(*pDoc);
    ASSERT_EQ(pDoc->m_nLevels, 10);
    const std::string path = m_dir.File("thin.vqt");
    ASSERT_TRUE(Save(*pDoc, path, false));
    const Bytes file = ReadBytes(path);
    EXPECT_EQ(Get32(file, 12), 0x81FFu);
    // Level 0: 2 rows of 512; level 1: one row of 256; then 128 ... 1.
    ASSERT_EQ(file.size(), 2068u + 1024u + 256u + 255u);
    size_t at = 2068 + 1024;
    for (UINT k = 1, n = 256; k < 10; ++k, n /= 2) {
        EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + n), MipLevelMap(1024, 4, k)) << k;
        at += n;
    }
}

TEST_F(TextureFile, ForeignMagicOpensAndIsWrittenBack) {
    const Bytes in = MakeVqt(4, 4, {1, 2, 3, 4}, "ABCD");
    const std::string path = m_dir.File("f.vqt");
    WriteBytes(path, in);
    auto pDoc = Open(path);
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(0, std::memcmp(pDoc->m_header.magic, "ABCD", 4));
    // File row 0 is the top row, memory row 1.
    EXPECT_EQ(Bytes(pDoc->m_pIndexMap, pDoc->m_pIndexMap + 4), (Bytes{3, 4, 1, 2}));
    EXPECT_EQ(pDoc->m_codebook[0][0], 2) << "file texels 0 1 2 3 are memory 2 3 0 1";
    const std::string out = m_dir.File("f2.vqt");
    ASSERT_TRUE(Save(*pDoc, out, false));
    EXPECT_EQ(ReadBytes(out), in);
}

TEST_F(TextureFile, SaveThatCannotCreateChangesNothing) {
    auto pDoc = MakeTexture(4, 4);
    pDoc->SetModifiedFlag(TRUE);
    WORD codebook[256][4];
    std::memcpy(codebook, pDoc->m_codebook, sizeof codebook);
    std::filesystem::create_directory(m_dir.File("folder.vqt"));
    for (const std::string& path : {m_dir.File("no/such/folder/x.vqt"), m_dir.File("folder.vqt")}) {
        SCOPED_TRACE(path);
        m_ui.m_messages.clear();
        EXPECT_FALSE(Save(*pDoc, path, false));
        EXPECT_FALSE(Save(*pDoc, path, true));
        EXPECT_EQ(Messages(), (std::vector<std::string>(2, "Error while trying to create file")));
        EXPECT_TRUE(m_ui.m_dialogsShown.empty()) << "nothing is asked";
        EXPECT_TRUE(pDoc->IsModified());
        EXPECT_EQ(0, std::memcmp(codebook, pDoc->m_codebook, sizeof codebook));
    }
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"folder.vqt"}));
    EXPECT_FALSE(g_bDepthChosen);
}

TEST_F(TextureFile, TextureWithoutItsPictureSavesAsATextureOnly) {
    // The converter makes no picture for a texture it only saves as a texture
    // file; a failed picture allocation leaves the same state.
    auto pDoc = MakeTexture(8, 4);
    ASSERT_TRUE(Save(*pDoc, m_dir.File("with.vqt"), false));
    HeapFree(GetProcessHeap(), 0, pDoc->m_pBits);
    pDoc->m_pBits = nullptr;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("without.vqt"), false));
    EXPECT_EQ(ReadBytes(m_dir.File("without.vqt")), ReadBytes(m_dir.File("with.vqt")));
    g_bDepthChosen = TRUE;
    EXPECT_FALSE(Save(*pDoc, m_dir.File("picture.bmp"), true));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error while trying to create file"});
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("picture.bmp")));
}

TEST_F(TextureFile, ReadOnlyFolderRefusesTheSave) {
    auto pDoc = MakeTexture(4, 4);
    const std::string folder = m_dir.File("ro");
    std::filesystem::create_directory(folder);
    WriteBytes(folder + "/old.vqt", Bytes{1, 2, 3});
    ::chmod(folder.c_str(), 0555);
    ::chmod(m_dir.Path().c_str(), 0755);
    const int rc = RunInChild([&] {
        // Root writes anywhere; the save runs as an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
        m_ui.m_messages.clear();
        if (pDoc->OnSaveDocument((folder + "/old.vqt").c_str())) return 1;
        return Messages() == std::vector<std::string>{"Error while trying to create file"} ? 0 : 2;
    });
    if (rc == 77) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(folder + "/old.vqt"), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}
