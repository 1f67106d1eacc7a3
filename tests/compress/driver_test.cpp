// The compression driver: the texture document made from a bitmap document,
// its level chain, its name, and what it leaves of the source.
#include <cstring>
#include <memory>
#include <vector>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/heap.h"
#include "support/documents.h"
#include "support/testutil.h"

namespace {

// A bitmap document as the reader leaves it, with a gradient so that no two
// neighbouring pixels agree.
std::unique_ptr<CPelmorDoc> MakeSource(int nWidth, int nHeight, int nFormat, const char* pszPath) {
    auto pDoc = std::make_unique<CPelmorDoc>();
    MakePictureDocument(*pDoc, nFormat, nWidth, nHeight);
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            const size_t i = size_t(y) * nWidth + x;
            if (nFormat == PF_RGB888) {
                // Rows follow each other without padding and a 24-bit pixel takes four bytes, so
                // pixel i starts at byte 4 * i. Red steps by 7 along a row, green by 5 from row to
                // row: x = 1, y = 2 gives 0x11070A03.
                const DWORD p =
                    0x11000000u | ((x * 7 & 0xFF) << 16) | ((y * 5 & 0xFF) << 8) | ((x + y) & 0xFF);
                std::memcpy(pDoc->m_pBits + 4 * i, &p, 4);
            } else {
                // Bit 15 is the opacity bit in RGB 1555, and setting it everywhere keeps every 2x2
                // block opaque. At x = 1, y = 1 the value is 0x800E in that format and 0x000E in
                // RGB 565.
                const WORD p = static_cast<WORD>((nFormat == PF_RGB1555 ? 0x8000 : 0) |
                                                 ((x * 3 + y * 11) & 0x7FFF));
                std::memcpy(pDoc->m_pBits + 2 * i, &p, 2);
            }
        }
    }
    // TRUE also enters the source's path in the recent files, so a test that makes a source starts
    // with that entry at the front of the list.
    pDoc->SetPathName(pszPath, TRUE);
    pDoc->SetModifiedFlag(FALSE);
    return pDoc;
}

// What the Compress and Mipmap Compress commands do around the new document.
std::unique_ptr<CPelmorDoc> Compress(CPelmorDoc* pSource, BOOL bMipmap, BOOL* pbResult) {
    auto pDoc = std::make_unique<CPelmorDoc>();
    // OnNewDocument takes no arguments, so the source and the mipmap choice reach it through this
    // object. It has to be built before the call and stay alive until the call returns.
    CCompressHandOff handOff(pSource, bMipmap);
    *pbResult = pDoc->OnNewDocument();
    // The document is handed back after a failure too, so that a test can look at what a refused
    // run left in it.
    return pDoc;
}

// For tests that need a finished texture. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value; a failed run is recorded and the test goes on
// with the document as it is.
std::unique_ptr<CPelmorDoc> CompressOk(CPelmorDoc* pSource, BOOL bMipmap) {
    BOOL bResult = FALSE;
    auto pDoc = Compress(pSource, bMipmap, &bResult);
    EXPECT_TRUE(bResult);
    return pDoc;
}

// The level-0 index map and the codebook are the compressor's, taken out whole.
void ExpectTakenFromCompressor(const CPelmorDoc& doc) {
    // One index byte for each 2x2 block: a 256 x 128 texture has 128 * 64 = 8192 of them.
    const size_t nBytes = size_t(doc.m_header.width / 2) * (doc.m_header.height / 2);
    std::vector<BYTE> indices(nBytes);
    doc.m_compressor.GetIndexMap(0, indices.data());
    EXPECT_EQ(std::memcmp(indices.data(), doc.m_pIndexMap, nBytes), 0);
    // 256 codewords of four RGB 565 texels, 2048 bytes. It is a true array, so sizeof below covers
    // the whole codebook.
    WORD codebook[256][4];
    doc.m_compressor.GetCodebook565(&codebook[0][0]);
    EXPECT_EQ(std::memcmp(codebook, doc.m_codebook, sizeof codebook), 0);
}

// The base fixture supplies m_ui, which records the messages shown and the recent files. gtest
// builds a new fixture for each test, but the loops inside a test share one.
class Driver : public ScriptedUiTest {};

}  // namespace

TEST_F(Driver, CompressMakesOneLevelTextureNamedAfterTheSource) {
    auto pSource = MakeSource(256, 128, PF_RGB565, "C:\\ART\\SKY.BMP");
    auto pTexture = CompressOk(pSource.get(), FALSE);

    EXPECT_EQ(pTexture->GetDocKind(), DOC_TEXTURE);
    EXPECT_EQ(std::memcmp(pTexture->m_header.magic, "0tqv", 4), 0);
    EXPECT_EQ(pTexture->m_header.height, 128u);
    EXPECT_EQ(pTexture->m_header.width, 256u);
    EXPECT_EQ(pTexture->GetWidth(), 256);
    EXPECT_EQ(pTexture->GetHeight(), 128);
    EXPECT_FALSE(pTexture->m_bMipmapped);
    // The length a full chain would have, although only one level is compressed here. The longer
    // side sets it: 256, 128, 64, 32, 16, 8, 4, 2 makes 8.
    EXPECT_EQ(pTexture->m_nLevels, 8);
    EXPECT_EQ(pTexture->m_nPixelFormat, PF_RGB565);
    ASSERT_EQ(pTexture->m_compressor.GetLevelCount(), 1u);
    EXPECT_EQ(pTexture->m_compressor.GetLevel(0)->m_nBlocks, 8192u);
    ExpectTakenFromCompressor(*pTexture);

    // The decoded picture, in the texture form, nothing of the source's header.
    ASSERT_NE(pTexture->GetBits(), nullptr);
    const BITMAPINFOHEADER& bih = pTexture->m_dib.bmiHeader;
    EXPECT_EQ(bih.biWidth, 256);
    EXPECT_EQ(bih.biHeight, 128);
    EXPECT_EQ(bih.biBitCount, 16);
    EXPECT_EQ(bih.biXPelsPerMeter, 0);
    EXPECT_EQ(pTexture->m_dib.masks[0], 0xF800u);

    EXPECT_EQ(pTexture->m_strTexturePath, "C:\\ART\\SKY.vqt");
    EXPECT_EQ(pTexture->GetTitle(), CDocument::GetFileTitle("C:\\ART\\SKY.vqt"));
    EXPECT_TRUE(pTexture->GetPathName().IsEmpty());
    EXPECT_TRUE(pTexture->IsModified());
    // Stops the test before front() is called on an empty list, which would be undefined.
    ASSERT_FALSE(m_ui.m_recentFiles.empty());
    EXPECT_EQ(m_ui.m_recentFiles.front(), "C:\\ART\\SKY.vqt");
    EXPECT_TRUE(m_ui.m_messages.empty()) << "the driver shows nothing on success";
}

TEST_F(Driver, TexturePathReplacesTheLastThreeCharacters) {
    // The last three characters give way to "vqt" whatever they are, with no search for a dot:
    // "SKYBMP" becomes "SKYvqt" and "wall.xbmp" becomes "wall.xvqt".
    struct {
        const char* pszSource;
        const char* pszTexture;
        const char* pszTitle;
    } const cases[] = {
        {"/art/SKY.BMP", "/art/SKY.vqt", "SKY.vqt"},
        {"C:\\ART\\SKYBMP", "C:\\ART\\SKYvqt", "C:\\ART\\SKYvqt"},
        {"/pics/wall.bmp", "/pics/wall.vqt", "wall.vqt"},
        {"/pics/wall.xbmp", "/pics/wall.xvqt", "wall.xvqt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszSource);
        auto pSource = MakeSource(4, 4, PF_RGB565, c.pszSource);
        auto pTexture = CompressOk(pSource.get(), FALSE);
        EXPECT_EQ(pTexture->m_strTexturePath, c.pszTexture);
        EXPECT_EQ(pTexture->GetTitle(), c.pszTitle);
        EXPECT_TRUE(pTexture->GetPathName().IsEmpty());
        // The source's own path went into the list first, so the texture's must have been put
        // ahead of it.
        EXPECT_EQ(m_ui.m_recentFiles.front(), c.pszTexture);
    }
}

// Each side halves until it is 2 and then stays there while the other goes on, so 4 x 16 gives 2 x
// 8, 2 x 4 and 2 x 2. A 2 x 2 source has a chain of one level even with mipmaps asked for.
TEST_F(Driver, MipmapCompressPushesTheWholeChainDownToTwoByTwo) {
    struct {
        int nWidth, nHeight, nFormat, nLevels;
        std::vector<std::pair<UINT, UINT>> sides;
    } const cases[] = {
        {256,
         256,
         PF_RGB888,
         8,
         {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}}},
        {1024,
         4,
         PF_RGB1555,
         10,
         {{1024, 4},
          {512, 2},
          {256, 2},
          {128, 2},
          {64, 2},
          {32, 2},
          {16, 2},
          {8, 2},
          {4, 2},
          {2, 2}}},
        {4, 16, PF_RGB565, 4, {{4, 16}, {2, 8}, {2, 4}, {2, 2}}},
        {2, 2, PF_RGB565, 1, {{2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight);
        auto pSource = MakeSource(c.nWidth, c.nHeight, c.nFormat, "/pics/chain.bmp");
        auto pTexture = CompressOk(pSource.get(), TRUE);
        EXPECT_TRUE(pTexture->m_bMipmapped);
        EXPECT_EQ(pTexture->m_nLevels, c.nLevels);
        EXPECT_EQ(pTexture->m_nPixelFormat, c.nFormat);
        // An ASSERT, since the loop below asks for each level by number and uses the pointer it
        // gets.
        ASSERT_EQ(pTexture->m_compressor.GetLevelCount(), c.sides.size());
        for (size_t k = 0; k < c.sides.size(); ++k) {
            const CBlockSet* pLevel = pTexture->m_compressor.GetLevel(static_cast<UINT>(k));
            EXPECT_EQ(pLevel->m_nWidth, c.sides[k].first) << "level " << k;
            EXPECT_EQ(pLevel->m_nHeight, c.sides[k].second) << "level " << k;
        }
        ExpectTakenFromCompressor(*pTexture);
    }
}

// The mipmapped run comes first so that a choice or a level left over from it would show in the
// plain one. m_nLevels is 6 in both cases; the compressor's level count tells them apart.
TEST_F(Driver, CompressAfterMipmapCompressMakesOneLevel) {
    auto pSource = MakeSource(64, 64, PF_RGB565, "/pics/a.bmp");
    auto pMipmapped = CompressOk(pSource.get(), TRUE);
    auto pPlain = CompressOk(pSource.get(), FALSE);
    EXPECT_EQ(pMipmapped->m_compressor.GetLevelCount(), 6u);
    EXPECT_EQ(pPlain->m_compressor.GetLevelCount(), 1u);
    EXPECT_FALSE(pPlain->m_bMipmapped);
    EXPECT_EQ(pPlain->m_nLevels, 6);
    EXPECT_EQ(pPlain->GetTitle(), pMipmapped->GetTitle()) << "two independent textures, one title";
}

TEST_F(Driver, SourceIsLeftAsItWas) {
    for (int nFormat : {PF_RGB1555, PF_RGB565, PF_RGB888}) {
        for (BOOL bMipmap : {FALSE, TRUE}) {
            SCOPED_TRACE(testing::Message() << "format " << nFormat << " mipmap " << bMipmap);
            auto pSource = MakeSource(32, 16, nFormat, "/pics/src.bmp");
            // Built by the same fixed formula and never handed to the driver, so it serves as the
            // reference copy.
            auto pPristine = MakeSource(32, 16, nFormat, "/pics/src.bmp");
            // MakeSource clears the flag; setting it here makes a driver that resets it show up.
            pSource->SetModifiedFlag(TRUE);
            auto pTexture = CompressOk(pSource.get(), bMipmap);
            EXPECT_EQ(pSource->GetDocKind(), DOC_BITMAP);
            EXPECT_TRUE(pSource->IsModified());
            EXPECT_EQ(pSource->GetPathName(), "/pics/src.bmp");
            EXPECT_EQ(std::memcmp(&pSource->m_dib, &pPristine->m_dib, sizeof(DIBHEADER)), 0);
            // The 2x2 box filter writes into the buffer it reads, so a chain reduced in the
            // source's own pixels would be caught here.
            EXPECT_EQ(std::memcmp(pSource->GetBits(), pPristine->GetBits(),
                                  pPristine->m_dib.bmiHeader.biSizeImage),
                      0);
        }
    }
}

TEST_F(Driver, SidesOfOnePixelAreRefusedWithAMessage) {
    for (auto [nWidth, nHeight] : {std::pair{1, 1}, {1, 1024}, {1024, 1}}) {
        SCOPED_TRACE(testing::Message() << nWidth << " x " << nHeight);
        // The fixture lives through the whole loop, and the messages of earlier sizes would
        // otherwise be counted again.
        m_ui.m_messages.clear();
        auto pSource = MakeSource(nWidth, nHeight, PF_RGB888, "/pics/dot.bmp");
        // Starts as TRUE so that the FALSE below can only come from the driver.
        BOOL bResult = TRUE;
        auto pTexture = Compress(pSource.get(), TRUE, &bResult);
        EXPECT_FALSE(bResult);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Bitmap /pics/dot.bmp is too small to "
                                                       "compress: both sides must be at least "
                                                       "2 pixels"});
        EXPECT_EQ(pTexture->m_compressor.GetLevelCount(), 0u);
        EXPECT_NE(pTexture->GetDocKind(), DOC_TEXTURE) << "nothing was made";
        // The front entry is still the one MakeSource put there.
        EXPECT_EQ(m_ui.m_recentFiles.front(), "/pics/dot.bmp") << "no texture path was entered";
    }
}

// Without a source the driver fails silently, unlike the refusal of a small bitmap. MakeSource is
// not called, so the recent files must be entirely empty.
TEST_F(Driver, NoSourceMakesNoDocument) {
    BOOL bResult = TRUE;
    auto pTexture = Compress(nullptr, FALSE, &bResult);
    EXPECT_FALSE(bResult);
    EXPECT_TRUE(m_ui.m_messages.empty());
    EXPECT_TRUE(m_ui.m_recentFiles.empty());
}
