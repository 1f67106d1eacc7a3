// Mip levels in a texture's window: stepping through them at their own size
// or at level 0's, in a texture just made and in one opened from its file,
// the source and the difference at each level, and what the status bar says.
#include <QScrollBar>

#include "compress/reduce.h"
#include "platform/qt/view.h"
#include "shell/compare.h"
#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "shelltest.h"

namespace {

// A bottom-up DIB as a top-down image in the colours the view shows.
QImage TopDown(const void* pBits, const DIBHEADER* pDib) {
    return DibImage(pBits, pDib).mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

// Each pixel repeated fx times across and fy times down.
QImage Upscaled(const QImage& image, int fx, int fy) {
    QImage out(image.width() * fx, image.height() * fy, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, image.pixel(x / fx, y / fy));
    }
    return out;
}

class ShellLevelsTest : public ShellShownTest {
protected:
    ShellLevelsTest() { m_mainSize = QSize(900, 700); }
};

TEST_F(ShellLevelsTest, EveryLevelShowsAtItsOwnSizeOrLevelZeros) {
    // Narrower than the status bar's longest texts, which must not widen it.
    Main()->resize(600, 500);
    Flush();
    const int nMainWidth = Main()->width();
    m_script.m_fileAnswers.push_back({IDOK, {WritePhotoBitmap("photo.bmp", 64, 32)}, 1});
    Command(ID_FILE_OPEN);
    CPelmorDoc* pSource = ActiveDoc();
    // One level: nothing to step through.
    Command(ID_COMPRESS);
    EXPECT_FALSE(Enabled(ID_VIEW_NEXT_LEVEL));
    EXPECT_FALSE(Enabled(ID_VIEW_LEVELS_SCALED));
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "Texture, 100%");

    Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
    Command(ID_MIPMAP_COMPRESS);
    CPelmorDoc* pMade = ActiveDoc();
    ASSERT_EQ(pMade->GetLevelCount(), 6);
    m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("photo.vqt")}, 1});
    Command(ID_FILE_SAVE);
    // The same texture opened from its file shows the same levels.
    m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("photo.vqt")}, 1});
    Command(ID_FILE_OPEN);
    CPelmorDoc* pOpened = ActiveDoc();
    ASSERT_NE(pOpened, pMade);
    ASSERT_EQ(pOpened->GetLevelCount(), 6);

    for (CPelmorDoc* pDoc : {pMade, pOpened}) {
        SCOPED_TRACE(pDoc == pMade ? "made" : "opened");
        Main()->MDIActivate(Template()->GetFrames(pDoc)[0]);
        CPelmorView* pView = View();
        const std::string strKind = pDoc == pMade ? "Texture, " : "";
        EXPECT_FALSE(Enabled(ID_VIEW_PREV_LEVEL));
        EXPECT_EQ(Pane(ID_INDICATOR_VIEW), strKind + "level 0: 64 x 32, 100%");
        for (int k = 1; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "level " << k);
            Command(ID_VIEW_NEXT_LEVEL);
            ASSERT_EQ(pView->GetLevel(), k);
            CLevelPicture level;
            ASSERT_TRUE(pDoc->DecodeLevel(k, level));
            const QImage picture = TopDown(level.GetBits(), level.GetBitmapInfo());
            const int w = std::max(64 >> k, 2), h = std::max(32 >> k, 2);
            ASSERT_EQ(picture.size(), QSize(w, h));
            // At its own size: the window's scroll area is the level's.
            EXPECT_EQ(pView->GetTotalSize().cx, w);
            EXPECT_EQ(pView->GetTotalSize().cy, h);
            EXPECT_EQ(Mismatch(picture), 0);
            // At level 0's size: each pixel covers the pixels of level 0 it stands for.
            Command(ID_VIEW_LEVELS_SCALED);
            EXPECT_EQ(pView->GetTotalSize().cx, 64);
            EXPECT_EQ(pView->GetTotalSize().cy, 32);
            EXPECT_EQ(Mismatch(Upscaled(picture, 64 / w, 32 / h)), 0);
            CString strWant;
            strWant.Format("level %d: %d x %d scaled up, ", k, w, h);
            std::string strPane = Pane(ID_INDICATOR_VIEW);
            EXPECT_EQ(strPane.rfind(strKind + strWant.str(), 0), 0u) << strPane;
            EXPECT_EQ(strPane.substr(strPane.size() - 6), ", 100%");
            Command(ID_VIEW_LEVELS_SCALED);
        }
        EXPECT_FALSE(Enabled(ID_VIEW_NEXT_LEVEL));
        Command(ID_VIEW_PREV_LEVEL);
        EXPECT_EQ(pView->GetLevel(), 4);
        EXPECT_EQ(Pane(ID_INDICATOR_VIEW).rfind(strKind + "level 4: 4 x 2, ", 0), 0u);
    }

    // The source and the difference at a level: the source reduced as
    // Mipmap Compress reduced it.
    Main()->MDIActivate(Template()->GetFrames(pMade)[0]);
    std::vector<BYTE> reduced(size_t(64) * 32 * 4);
    UINT w = 64, h = 32;
    ReduceLevelTo(pSource->GetBits(), reduced.data(), w, h, PF_RGB888, &w, &h);
    ReduceLevelTo(reduced.data(), reduced.data(), w, h, PF_RGB888, &w, &h);
    while (View()->GetLevel() > 2) Command(ID_VIEW_PREV_LEVEL);
    ASSERT_EQ(View()->GetLevel(), 2);
    DIBHEADER dib = *pSource->GetBitmapInfo();
    dib.bmiHeader.biWidth = LONG(w);
    dib.bmiHeader.biHeight = LONG(h);
    Command(ID_VIEW_SOURCE);
    EXPECT_EQ(Mismatch(TopDown(reduced.data(), &dib)), 0);
    Command(ID_VIEW_DIFFERENCE);
    const PICTUREVIEW difference = View()->GetOrigin()->GetDifference(*pMade, 2);
    ASSERT_NE(difference.pBits, nullptr);
    EXPECT_EQ(difference.nWidth, 16);
    EXPECT_EQ(Mismatch(TopDown(difference.pBits, difference.pDib)), 0);
    Flush();
    EXPECT_EQ(Main()->width(), nMainWidth);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
