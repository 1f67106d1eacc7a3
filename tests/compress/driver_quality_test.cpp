// The quality choice as the compression driver sees it: g_nQuality picks the
// design, the new texture document shows the refined result, and the choice
// does not leak into the default path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/heap.h"
#include "support/pictures.h"
#include "support/documents.h"
#include "vq/refine.h"

namespace {

// A 24-bit bitmap document as the reader leaves it.
std::unique_ptr<CPelmorDoc> MakeSource(const PICTURE& picture) {
    auto pDoc = std::make_unique<CPelmorDoc>();
    MakePictureDocument(*pDoc, PF_RGB888, int(picture.nWidth), int(picture.nHeight));
    std::memcpy(pDoc->m_pBits, picture.pixels.data(), pDoc->m_dib.bmiHeader.biSizeImage);
    pDoc->SetPathName("/tmp/photo.bmp", TRUE);
    return pDoc;
}

std::unique_ptr<CPelmorDoc> Compress(CPelmorDoc* pSource, UINT nQuality) {
    auto pDoc = std::make_unique<CPelmorDoc>();
    CCompressHandOff handOff(pSource, TRUE, nQuality);
    EXPECT_TRUE(pDoc->OnNewDocument());
    return pDoc;
}

// PSNR of the document's decoded RGB565 picture against the source, widened
// as the 24-bit bitmap writer widens it.
double DecodedPsnr(const CPelmorDoc& doc, const PICTURE& picture) {
    return TexelsPsnr(reinterpret_cast<const WORD*>(doc.GetBits()), picture);
}

TEST(DriverQuality, BestShowsTheRefinedTextureAndDefaultStaysTheDesign) {
    const PICTURE picture = MakePhotoLike(128, 128, 8);
    auto pSource = MakeSource(picture);
    auto pDefault = Compress(pSource.get(), VQ_QUALITY_DEFAULT);
    auto pBest = Compress(pSource.get(), VQ_QUALITY_BEST);
    auto pDefaultAgain = Compress(pSource.get(), VQ_QUALITY_DEFAULT);

    // The document shows what its compressor holds, on every level.
    EXPECT_NEAR(DecodedPsnr(*pBest, picture), Level0Psnr(pBest->m_compressor, picture), 1e-9);
    EXPECT_GT(DecodedPsnr(*pBest, picture), DecodedPsnr(*pDefault, picture));
    for (UINT l = 0; l < pBest->m_compressor.GetLevelCount(); ++l) {
        const CBlockSet* pSet = pBest->m_compressor.GetLevel(l);
        for (UINT i = 0; i < pSet->m_nBlocks; ++i) ASSERT_NE(0u, pSet->m_pBlocks[i].link);
    }

    // A best run in between leaves the default result as it was.
    EXPECT_EQ(0, std::memcmp(pDefault->m_codebook, pDefaultAgain->m_codebook,
                             sizeof pDefault->m_codebook));
    EXPECT_EQ(0, std::memcmp(pDefault->m_pIndexMap, pDefaultAgain->m_pIndexMap, 64 * 64));
    EXPECT_EQ(0, std::memcmp(pDefault->GetBits(), pDefaultAgain->GetBits(), 128 * 128 * 2));
}

}  // namespace
