// The Codebook panel: the active texture's 256 codewords with the count of
// blocks on each at the level shown, the unused ones crossed out; a click
// marks a codeword's blocks in the window (the others dimmed) and a second
// click lets it go; the panel follows the active window and its level.
#include "shell/codebook.h"

#include <QLabel>
#include <QTest>

#include "shell/mainfrm.h"
#include "shell/pelmorapp.h"
#include "shell/pelmorview.h"
#include "shelltest.h"

namespace {

class ShellCodebookTest : public ShellShownTest {
protected:
    ShellCodebookTest() { m_mainSize = QSize(1100, 800); }
    CCodebookPanel* Panel() const { return m_pApp->GetCodebookPanel(); }
};

std::array<int, 256> CountLevel(const CPelmorDoc& doc, int nLevel) {
    std::array<int, 256> counts{};
    const BYTE* pMap = doc.GetLevelIndexMap(nLevel);
    const int nBlocks = doc.GetLevelWidth(nLevel) / 2 * (doc.GetLevelHeight(nLevel) / 2);
    for (int i = 0; i < nBlocks; ++i) ++counts[pMap[i]];
    return counts;
}

}  // namespace

TEST_F(ShellCodebookTest, CountsMarksAndFollowsTheWindow) {
    CPelmorDoc* pSource = Open({WritePhotoBitmap("photo.bmp", 64, 64)});
    EXPECT_FALSE(Main()->GetAction(ID_VIEW_CODEBOOK)->isChecked());
    Command(ID_VIEW_CODEBOOK);
    ASSERT_NE(Panel(), nullptr);
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_TRUE(Main()->GetAction(ID_VIEW_CODEBOOK)->isChecked());
    EXPECT_EQ(Panel()->GetHeading()->text().toStdString(),
              "photo.bmp is a bitmap: it has no codebook.");

    Command(ID_MIPMAP_COMPRESS);
    CPelmorDoc* pTexture = ActiveDoc();
    std::array<int, 256> all{};
    for (int nLevel = 0; nLevel < pTexture->GetLevelCount(); ++nLevel) {
        const auto level = CountLevel(*pTexture, nLevel);
        for (int n = 0; n < 256; ++n) all[n] += level[n];
    }
    EXPECT_EQ(Panel()->GetLevelCounts(), CountLevel(*pTexture, 0));
    EXPECT_EQ(Panel()->GetAllCounts(), all);
    const int nUsed = int(std::count_if(all.begin(), all.end(), [](int n) { return n > 0; }));
    EXPECT_EQ(Panel()->GetHeading()->text().toStdString(),
              "photo.vqt (Default), level 0: " + std::to_string(nUsed) + " of 256 codewords used.");

    // Every codeword's texels, and a cross over the unused ones.
    const QImage cells = Panel()->GetGrid()->grab().toImage();
    ASSERT_FALSE(cells.isNull());
    const qreal dCells = cells.devicePixelRatio();
    auto red = [&](int n) {
        int nRed = 0;
        const QRect swatch = Panel()->GetSwatchRect(n);
        for (int d = 2; d < swatch.width() - 2; ++d) {
            const QRgb c =
                cells.pixel(int((swatch.x() + d) * dCells), int((swatch.y() + d) * dCells));
            if (qRed(c) > 180 && qGreen(c) < 60 && qBlue(c) < 60) ++nRed;
        }
        return nRed;
    };
    const int nUnused = int(std::find(all.begin(), all.end(), 0) - all.begin());
    const int nUsedOne =
        int(std::find_if(all.begin(), all.end(), [](int n) { return n > 0; }) - all.begin());
    ASSERT_LT(nUnused, 256) << "a picture that leaves codewords unused";
    EXPECT_GT(red(nUnused), 3);
    EXPECT_EQ(red(nUsedOne), 0);

    // A click marks the codeword's blocks: they stay, the others are dimmed.
    CPelmorView* pView = View();
    const QImage before = Grab(pView);
    Panel()->Choose(nUsedOne);
    EXPECT_EQ(pView->GetMarkedCodeword(), nUsedOne);
    const QImage marked = Grab(pView);
    const BYTE* pMap = pTexture->GetLevelIndexMap(0);
    int nKept = 0, nDimmed = 0, nWrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool bOn = pMap[(31 - y / 2) * 32 + x / 2] == nUsedOne;
            const bool bSame = marked.pixel(x, y) == before.pixel(x, y);
            if (bOn && bSame) ++nKept;
            if (!bOn && !bSame) ++nDimmed;
            if (bOn != bSame) ++nWrong;
        }
    }
    EXPECT_GT(nKept, 0);
    EXPECT_GT(nDimmed, 0);
    EXPECT_EQ(nWrong, 0);
    Panel()->Choose(nUsedOne);
    EXPECT_EQ(pView->GetMarkedCodeword(), -1);
    EXPECT_EQ(Grab(pView), before);

    // The level shown: its own counts.
    Command(ID_VIEW_NEXT_LEVEL);
    EXPECT_EQ(Panel()->GetLevelCounts(), CountLevel(*pTexture, 1));
    // Another window: the panel follows it.
    Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
    Flush();
    EXPECT_EQ(Panel()->GetHeading()->text().toStdString(),
              "photo.bmp is a bitmap: it has no codebook.");
    Command(ID_VIEW_CODEBOOK);
    EXPECT_FALSE(Panel()->isVisible());
    EXPECT_FALSE(Main()->GetAction(ID_VIEW_CODEBOOK)->isChecked());
}
