// Judging a texture: the status bar's figures (the PSNR the converter
// prints), the flip to the source and the difference view at the same zoom
// and scroll position, and transparency over a checkerboard.
#include "shell/compare.h"

#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "shelltest.h"

namespace {

// The PSNR figure pelmor-convert --stats prints ("PSNR 33.12 dB"), or all it printed.
std::string ConverterPsnr(std::vector<std::string> args) {
    // RunConverter's whole output is cut down to the part from "PSNR " up to the comma before the
    // byte count: "PSNR 33.12 dB, 2048 bytes, " gives "PSNR 33.12 dB".
    args.insert(args.begin(), "--stats");
    const std::string strOut = RunConverter(args);
    // The figures stand between ": " and ", N bytes".
    const size_t at = strOut.find("PSNR ");
    // The inner find lands on " bytes, " and rfind steps back from there to the comma before the
    // number, so commas later in the output don't matter.
    const size_t end = strOut.rfind(", ", strOut.find(" bytes, "));
    // When the figure can't be cut out, the full output goes back, so that the caller's failure
    // message shows what the converter said.
    return at == std::string::npos || end == std::string::npos || end < at
               ? strOut
               : strOut.substr(at, end - at);
}

// The two checkerboard greys at device pixel (x, y) of the zoomed picture.
QRgb Checker(int x, int y, int nCell) {
    // Cells alternate by the parity of column plus row. With nCell 8, (0, 0) is white, (8, 0) grey
    // and (8, 8) white again. As x and y count from the picture's corner, the pattern scrolls with
    // it.
    return ((x / nCell + y / nCell) & 1) ? 0xFFCCCCCC : 0xFFFFFFFF;
}

class ShellCompareTest : public ShellShownTest {
protected:
    ShellCompareTest() { m_mainSize = QSize(900, 700); }
    // Opens a file; a 16-bit bitmap is read as RGB 1555.
    CPelmorDoc* Open(const std::string& strPath, bool b16Bit = false) {
        // The answer has to be queued before the file is opened, since opening a 16-bit bitmap
        // asks for its format.
        if (b16Bit) m_script.m_dialogAnswers.push_back({IDOK, 0});
        // The base's name is spelled out because this Open hides it: a plain Open({strPath}) would
        // call itself without end.
        return ShellShownTest::Open({strPath});
    }
};

TEST_F(ShellCompareTest, StatusBarGivesTheFiguresTheConverterPrints) {
    EXPECT_EQ(Pane(ID_INDICATOR_PICTURE), "");
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "");
    struct FORM {
        int nFormat;
        const char* pszFigures;
    };
    // Plain bitmaps give their size and format in one pane and just the zoom in the other, with no
    // picture name such as "Texture" before it.
    for (FORM form : {FORM{PF_RGB565, "48 x 16, RGB 565"}, FORM{PF_RGB1555, "48 x 16, RGB 1555"},
                      FORM{PF_RGB888, "48 x 16, 24-bit"}}) {
        AddPictureDoc(form.nFormat, 48, 16);
        EXPECT_EQ(Pane(ID_INDICATOR_PICTURE), form.pszFigures);
        EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "100%");
    }

    struct ROW {
        const char* pszName;
        int nBits;
        UINT nQuality;
        const char* pszQuality;
        bool bMip;
        const char* pszFigures;  // before the PSNR
    };
    const ROW rows[] = {
        {"photo.bmp", 24, ID_QUALITY_DEFAULT, "default", false,
         "64 x 32, texture, 1 level, Default quality, "},
        {"photo.bmp", 24, ID_QUALITY_MAX, "max", true, "64 x 32, texture, 6 levels, Max quality, "},
        {"cutout.bmp", 16, ID_QUALITY_BEST, "best", true,
         "64 x 32, texture, 6 levels, Best quality, "},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszFigures);
        const std::string strSource = WritePhotoBitmap(row.pszName, 64, 32, row.nBits);
        Open(strSource, row.nBits == 16);
        Command(row.nQuality);
        Command(row.bMip ? ID_MIPMAP_COMPRESS : ID_COMPRESS);
        // The converter gets the same file, quality and mipmap choice as the commands above; a
        // difference in any of them could change the PSNR.
        std::vector<std::string> args = {
            "-f", "1555", "--quality", row.pszQuality, "-o", m_dir.File("out.vqt"), strSource};
        if (row.bMip) args.push_back("-m");
        const std::string strPsnr = ConverterPsnr(args);
        // rfind from position 0 tests whether the text starts with "PSNR ", which is untrue of the
        // full output ConverterPsnr returns when it finds no figure.
        ASSERT_EQ(strPsnr.rfind("PSNR ", 0), 0u) << strPsnr;
        EXPECT_EQ(Pane(ID_INDICATOR_PICTURE), row.pszFigures + strPsnr);
    }
    // A level above 0 shows with its own PSNR, against the source reduced as
    // Mipmap Compress reduced it.
    Command(ID_VIEW_NEXT_LEVEL);
    // The loop's last row left the 6-level cutout texture active, so the step above went from 64 x
    // 32 to level 1, 32 x 16.
    CTextureOrigin* pOrigin = View()->GetOrigin();
    ASSERT_NE(pOrigin, nullptr);
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "Texture, level 1: 32 x 16, " +
                                           FiguresText(pOrigin->GetFigures(*ActiveDoc(), 1)) +
                                           ", 100%");
    // The text expected above takes its figures from the origin itself, so this floor is what
    // holds the value to a plausible quality.
    EXPECT_GT(pOrigin->GetPsnr(*ActiveDoc(), 1), 20.0);
}

TEST_F(ShellCompareTest, SourceAndDifferenceShowAtTheSameZoomAndScroll) {
    CPelmorDoc* pSource = Open(WritePhotoBitmap("photo.bmp", 128, 128));
    const QImage source = ExpectedImage(*pSource);
    // Only a texture made in this run has a source.
    EXPECT_FALSE(Enabled(ID_VIEW_SOURCE));
    // The bitmap is still the active window here; the same commands work once the texture made
    // from it is active.
    EXPECT_FALSE(Enabled(ID_VIEW_DIFFERENCE));
    Command(ID_COMPRESS);
    CPelmorDoc* pTexture = ActiveDoc();
    const QImage texture = ExpectedImage(*pTexture);
    // |texture - source| times 8, from the pixels as the PSNR takes them.
    QImage difference(128, 128, QImage::Format_RGB32);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // The documents store rows bottom-up while QImage counts from the top: y 0 reads row
            // 127, which starts at index 16256.
            const size_t i = size_t(127 - y) * 128 + size_t(x);
            const RGB8 a = PixelRgb8<PF_RGB888>(pSource->GetBits(), i);
            const RGB8 b = PixelRgb8<PF_RGB565>(pTexture->GetBits(), i);
            // Amplified errors stop at 255: a difference of 31 gives 248, and 32 or more is full
            // brightness.
            auto amplified = [](int u, int v) { return std::min(255, std::abs(u - v) * 8); };
            difference.setPixel(
                x, y, qRgb(amplified(a.r, b.r), amplified(a.g, b.g), amplified(a.b, b.b)));
        }
    }

    CPelmorView* pView = View();
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_ZOOM_IN);
    pView->horizontalScrollBar()->setValue(pView->horizontalScrollBar()->maximum() / 3);
    pView->verticalScrollBar()->setValue(pView->verticalScrollBar()->maximum() / 2);
    Flush();
    const QPoint at = pView->GetDeviceScrollPosition();
    // At (0, 0) a command that reset the scroll position would go unnoticed, so the steps below
    // need another starting point.
    ASSERT_NE(at, QPoint(0, 0));
    ASSERT_EQ(Mismatch(texture), 0);
    // Texture and source must differ in the part shown, or a flip that did nothing would pass.
    EXPECT_GT(Mismatch(source), 0);

    struct STEP {
        UINT nCommand;
        const QImage* pWant;
        int nShow;
        const char* pszView;
    };
    // Each step starts from the state the one before left. They cover each view switched on and
    // off and both direct changes between source and difference, and end on the texture, where the
    // second round begins.
    const STEP steps[] = {
        {ID_VIEW_SOURCE, &source, SHOW_SOURCE, "Source, 800%"},
        {ID_VIEW_SOURCE, &texture, SHOW_TEXTURE, "Texture, 800%"},
        {ID_VIEW_DIFFERENCE, &difference, SHOW_DIFFERENCE, "Difference x8, 800%"},
        {ID_VIEW_SOURCE, &source, SHOW_SOURCE, "Source, 800%"},
        {ID_VIEW_DIFFERENCE, &difference, SHOW_DIFFERENCE, "Difference x8, 800%"},
        {ID_VIEW_DIFFERENCE, &texture, SHOW_TEXTURE, "Texture, 800%"},
    };
    for (int nRound = 0; nRound < 2; ++nRound) {
        if (nRound == 1) {
            // The source's window closed: the texture keeps what it was made from.
            Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
            // pSource isn't used after this close; the images the steps compare with were built
            // before the rounds.
            Command(ID_FILE_CLOSE);
            ASSERT_EQ(ActiveDoc(), pTexture);
        }
        for (const STEP& step : steps) {
            SCOPED_TRACE(step.pszView);
            Command(step.nCommand);
            EXPECT_EQ(pView->GetShow(), step.nShow);
            // This is compared with the position taken before the first step, not the previous
            // one, so small drifts would add up and show.
            EXPECT_EQ(pView->GetDeviceScrollPosition(), at);
            EXPECT_EQ(Mismatch(*step.pWant), 0);
            EXPECT_EQ(Pane(ID_INDICATOR_VIEW), step.pszView);
            EXPECT_EQ(Main()->GetAction(ID_VIEW_SOURCE)->isChecked(), step.nShow == SHOW_SOURCE);
            EXPECT_EQ(Main()->GetAction(ID_VIEW_DIFFERENCE)->isChecked(),
                      step.nShow == SHOW_DIFFERENCE);
        }
    }

    // Saved and opened again, a texture has no source to show.
    m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("photo.vqt")}, 1});
    Command(ID_FILE_SAVE);
    Command(ID_FILE_CLOSE);
    Open(m_dir.File("photo.vqt"));
    ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_TEXTURE);
    EXPECT_FALSE(Enabled(ID_VIEW_SOURCE));
    EXPECT_FALSE(Enabled(ID_VIEW_DIFFERENCE));
    // With no source, the text ends at the level count: neither quality nor PSNR follows.
    EXPECT_EQ(Pane(ID_INDICATOR_PICTURE), "128 x 128, texture, 1 level");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ShellCompareTest, TransparencyShowsACheckerboardUnderClearPixelsAndBlockZero) {
    CPelmorDoc* pCutout = Open(WritePhotoBitmap("cutout.bmp", 64, 64, 16), true);
    ASSERT_EQ(pCutout->m_nPixelFormat, PF_RGB1555);
    Command(ID_MIPMAP_COMPRESS);
    CPelmorDoc* pTexture = ActiveDoc();
    ASSERT_EQ(pTexture->GetDocKind(), DOC_TEXTURE);
    // A cell is 8 logical pixels whatever the zoom, counted in device pixels: 12 at a ratio of
    // 1.5.
    const int nCell = qRound(8 * Main()->devicePixelRatio());

    // Which pixels are clear, top-down: the bitmap's own bit, the texture's codeword 0.
    auto bitClear = [pCutout](int x, int y) {
        // Two bytes a pixel, rows bottom-up: (0, 0) starts at byte 2 * 63 * 64 = 8064.
        const BYTE* p = pCutout->GetBits() + 2 * (size_t(63 - y) * 64 + size_t(x));
        // The second byte is the high one, and its top bit is the alpha bit of RGB 1555; a pixel
        // is clear when it is 0.
        return !(p[1] & 0x80);
    };
    auto blockZero = [pTexture](int x, int y) {
        // The map holds one codeword for each 2x2 block, 32 to a row, bottom-up too: y 0 and 1
        // both fall in row 31, which starts at entry 992.
        return pTexture->m_pIndexMap[size_t(63 - y) / 2 * 32 + size_t(x) / 2] == 0;
    };
    // The picture with the checkerboard where clear, at zoom nZoom from device pixel at.
    auto checkered = [nCell](const QImage& picture, auto clear, int nZoom, QPoint at, QSize size) {
        QImage want = Zoomed(picture, nZoom, at, size);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int X = at.x() + x, Y = at.y() + y;
                // Shifting turns a zoomed position back into a picture pixel: at zoom 2, X 5 is
                // pixel 1.
                const int px = nZoom >= 0 ? X >> nZoom : X << -nZoom;
                const int py = nZoom >= 0 ? Y >> nZoom : Y << -nZoom;
                // A grabbed view can reach past the picture; the range check comes first so that
                // clear is never asked about a pixel outside it.
                if (px < 64 && py < 64 && clear(px, py)) want.setPixel(x, y, Checker(X, Y, nCell));
            }
        }
        return want;
    };
    int nClear = 0, nZero = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            nClear += bitClear(x, y);
            nZero += blockZero(x, y);
        }
    }
    // Without clear pixels and zero blocks no checkerboard would be expected, and the comparisons
    // would prove nothing.
    ASSERT_GT(nClear, 0);
    ASSERT_GT(nZero, 0);

    // Off at first; then both windows, at two zooms, and the texture's source.
    EXPECT_FALSE(Main()->GetAction(ID_VIEW_TRANSPARENCY)->isChecked());
    EXPECT_EQ(Mismatch(ExpectedImage(*pTexture)), 0);
    // Sent once, with the texture active; the bitmap's window is expected to follow without a
    // command of its own.
    Command(ID_VIEW_TRANSPARENCY);
    EXPECT_TRUE(Main()->GetAction(ID_VIEW_TRANSPARENCY)->isChecked());
    struct ROW {
        CPelmorDoc* pDoc;
        bool bBlocks;
        int nZoom;
        bool bSource;
    };
    // The texture's third row shows its source, so clear pixels come from the bitmap's alpha bit
    // there and not from codeword 0.
    for (ROW row : {ROW{pTexture, true, 0, false}, ROW{pTexture, true, 1, false},
                    ROW{pTexture, false, 1, true}, ROW{pCutout, false, 0, false},
                    ROW{pCutout, false, 2, false}}) {
        SCOPED_TRACE(testing::Message() << (row.bBlocks ? "texture" : "bitmap") << " at 2^"
                                        << row.nZoom << (row.bSource ? ", its source" : ""));
        Main()->MDIActivate(Template()->GetFrames(row.pDoc)[0]);
        CPelmorView* pView = View();
        pView->SetZoom(row.nZoom, QPointF());
        // The command toggles, so it is sent only when the view isn't yet showing what the row
        // wants.
        if (row.bSource != (pView->GetShow() == SHOW_SOURCE)) Command(ID_VIEW_SOURCE);
        Flush();
        const QImage shot = Grab(pView);
        const QImage picture = ExpectedImage(row.bSource ? *pCutout : *row.pDoc);
        // The two tests for clear are lambdas of different types, so the choice is made between
        // whole calls.
        const QImage want = row.bBlocks ? checkered(picture, blockZero, row.nZoom,
                                                    pView->GetDeviceScrollPosition(), shot.size())
                                        : checkered(picture, bitClear, row.nZoom,
                                                    pView->GetDeviceScrollPosition(), shot.size());
        EXPECT_EQ(Mismatches(shot, want), 0);
    }
    // And off again: the pixels as they stand.
    Command(ID_VIEW_TRANSPARENCY);
    // The last row left the bitmap active at 2^2; it goes back to 100% before the plain
    // comparison.
    View()->SetZoom(0, QPointF());
    Flush();
    EXPECT_EQ(Mismatch(ExpectedImage(*pCutout)), 0);
}

}  // namespace
