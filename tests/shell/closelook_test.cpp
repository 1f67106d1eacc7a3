// Looking closely at a texture (and printing it): side by side with its source or another
// texture of the same picture (zoom, scroll and level locked), the pixel
// probe in the status bar at every zoom, panning by the middle button and
// by Space, Fit in Window, tiling, the pixel grid from 8x up, and titles
// that tell textures of one picture apart. Grabbed pixels and the status
// bar's texts, as a user sees them; ctest runs this on scaled screens too.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "shell/compare.h"
#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "shell/printfit.h"
#include "shelltest.h"

namespace {

void SendMouse(QWidget* pWidget, QEvent::Type nType, QPointF pt, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(nType, pt, pWidget->mapToGlobal(pt), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &event);
}

void SendKey(QWidget* pWidget, QEvent::Type nType, int nKey) {
    QKeyEvent event(nType, nKey, Qt::NoModifier, nKey == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(pWidget, &event);
}

class ShellCloseLookTest : public ShellShownTest {
protected:
    ShellCloseLookTest() { m_mainSize = QSize(1000, 760); }
    static QImage TopDown(const CPelmorDoc& doc) { return ExpectedImage(doc); }
    // The view's left half and right half as grabbed.
    std::pair<QImage, QImage> Halves() {
        CPelmorView* pView = View();
        const QImage shot = Grab(pView);
        const QSize pane = pView->GetDeviceViewSize();
        return {shot.copy(0, 0, pane.width(), pane.height()),
                shot.copy(pView->GetPaneStride(), 0, pane.width(), pane.height())};
    }
    // Pixels of a half that differ from the picture at the view's zoom and scroll.
    int HalfMismatch(const QImage& half, const QImage& picture) {
        CPelmorView* pView = View();
        return Mismatches(
            half, Zoomed(picture, pView->GetZoom(), pView->GetDeviceScrollPosition(), half.size()));
    }
    // The view point over the middle of pixel (x, y) of the picture shown.
    QPointF PointOver(int x, int y) {
        CPelmorView* pView = View();
        const double dSide = std::ldexp(1.0, pView->GetZoom());
        const QPointF device = QPointF((x + 0.5) * dSide, (y + 0.5) * dSide) -
                               QPointF(pView->GetDeviceScrollPosition());
        return device / pView->devicePixelRatio();
    }
};

// The probe's figures for pixel (x, y), top-down, of a 24-bit source and
// its texture's level 0, computed here from the documents' bytes.
std::string ExpectedProbe(const CPelmorDoc& source, const CPelmorDoc& texture, int x, int y) {
    const int w = texture.GetWidth(), h = texture.GetHeight();
    const size_t i = size_t(h - 1 - y) * size_t(w) + size_t(x);
    const RGB8 s = PixelRgb8<PF_RGB888>(source.GetBits(), i);
    const RGB8 t = PixelRgb8<PF_RGB565>(texture.GetBits(), i);
    const int nCodeword = texture.m_pIndexMap[size_t(h / 2 - 1 - y / 2) * size_t(w / 2) + x / 2];
    char sz[200];
    std::snprintf(sz, sizeof sz,
                  "x %d y %d: source %d %d %d, texture %d %d %d, error %+d %+d %+d, codeword %d", x,
                  y, s.r, s.g, s.b, t.r, t.g, t.b, t.r - s.r, t.g - s.g, t.b - s.b, nCodeword);
    return sz;
}

}  // namespace

// Side by side: the texture and its source, then its difference, then a
// texture of the same picture at another quality, each half exactly its
// picture at one zoom and scroll; the difference can fill the left half
// too; a half whose document closes falls back to the source.
TEST_F(ShellCloseLookTest, SideBySideShowsTwoHalvesLockedTogether) {
    // Narrower than two halves at 400%, on any screen.
    const qreal dRatio = Main()->devicePixelRatio();
    Main()->resize(qRound(1000 / dRatio), qRound(760 / dRatio));
    Flush();
    CPelmorDoc* pSource = Open({WritePhotoBitmap("stone.bmp", 128, 128)});
    Command(ID_QUALITY_MAX);
    Command(ID_COMPRESS);
    CPelmorDoc* pMax = ActiveDoc();
    Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
    Command(ID_QUALITY_DEFAULT);
    Command(ID_COMPRESS);
    CPelmorDoc* pDefault = ActiveDoc();
    EXPECT_FALSE(Enabled(ID_VIEW_OTHER_HALF) && !Enabled(ID_VIEW_SIDE_BY_SIDE));
    const QImage source = TopDown(*pSource), def = TopDown(*pDefault), max = TopDown(*pMax);

    CPelmorView* pView = View();
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_SIDE_BY_SIDE);
    ASSERT_TRUE(pView->IsSideBySide());
    EXPECT_TRUE(Main()->GetAction(ID_VIEW_SIDE_BY_SIDE)->isChecked());
    // Scrolled part way, where both halves still show picture.
    pView->horizontalScrollBar()->setValue(pView->horizontalScrollBar()->maximum() / 2);
    pView->verticalScrollBar()->setValue(pView->verticalScrollBar()->maximum() / 2);
    Flush();
    ASSERT_GT(pView->GetDeviceScrollPosition().x(), 0);
    auto [left, right] = Halves();
    EXPECT_EQ(HalfMismatch(left, def), 0);
    EXPECT_EQ(HalfMismatch(right, source), 0);
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "Texture beside Source, 400%");

    struct STEP {
        UINT nCommand;
        const QImage* pLeft;
        const QImage* pRight;  // null: the difference
        const char* pszView;
    };
    const STEP steps[] = {
        {ID_VIEW_OTHER_HALF, &def, nullptr, "Texture beside Difference x8, 400%"},
        {ID_VIEW_OTHER_HALF, &def, &max, "Texture beside stone.vqt (Max), 400%"},
        {ID_VIEW_OTHER_HALF, &def, &source, "Texture beside Source, 400%"},
        {ID_VIEW_SOURCE, &source, &source, "Source beside Source, 400%"},
        {ID_VIEW_SOURCE, &def, &source, "Texture beside Source, 400%"},
        {ID_VIEW_ZOOM_IN, &def, &source, "Texture beside Source, 800%"},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.pszView);
        const QPoint before = pView->GetDeviceScrollPosition();
        Command(step.nCommand);
        std::tie(left, right) = Halves();
        EXPECT_EQ(HalfMismatch(left, *step.pLeft), 0);
        if (step.pRight) {
            EXPECT_EQ(HalfMismatch(right, *step.pRight), 0);
        }
        if (step.nCommand != ID_VIEW_ZOOM_IN) {
            EXPECT_EQ(pView->GetDeviceScrollPosition(), before);
        }
        EXPECT_EQ(Pane(ID_INDICATOR_VIEW), step.pszView);
    }
    // The difference in the left half, the source in the right.
    Command(ID_VIEW_DIFFERENCE);
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "Difference x8 beside Source, 800%");
    Command(ID_VIEW_DIFFERENCE);
    // The Max texture shown on the right, then closed: the source comes back.
    Command(ID_VIEW_OTHER_HALF);
    Command(ID_VIEW_OTHER_HALF);
    ASSERT_EQ(pView->GetOtherHalf().pDoc, pMax);
    pMax->SetModifiedFlag(FALSE);
    Template()->CloseDocument(pMax);
    Flush();
    pView->viewport()->repaint();
    EXPECT_EQ(pView->GetOtherHalf().pDoc, pDefault);
    EXPECT_EQ(pView->GetOtherHalf().nShow, SHOW_SOURCE);
    std::tie(left, right) = Halves();
    EXPECT_EQ(HalfMismatch(right, source), 0);
    // Off again: one picture, the window as wide as it.
    Command(ID_VIEW_SIDE_BY_SIDE);
    EXPECT_FALSE(pView->IsSideBySide());
    EXPECT_EQ(pView->GetPanes(), 1);
    EXPECT_EQ(Mismatch(def), 0);
    EXPECT_TRUE(Messages().empty());
}

// Side by side the levels go together: both halves show the level chosen.
TEST_F(ShellCloseLookTest, SideBySideLevelsGoTogether) {
    CPelmorDoc* pSource = Open({WritePhotoBitmap("chain.bmp", 64, 64)});
    Command(ID_MIPMAP_COMPRESS);
    CPelmorDoc* pFirst = ActiveDoc();
    Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
    Command(ID_QUALITY_BEST);
    Command(ID_MIPMAP_COMPRESS);
    Command(ID_VIEW_SIDE_BY_SIDE);
    Command(ID_VIEW_OTHER_HALF);
    Command(ID_VIEW_OTHER_HALF);
    ASSERT_EQ(View()->GetOtherHalf().pDoc, pFirst);
    Command(ID_VIEW_NEXT_LEVEL);
    Command(ID_VIEW_NEXT_LEVEL);
    CLevelPicture mine, theirs;
    ASSERT_TRUE(ActiveDoc()->DecodeLevel(2, mine));
    ASSERT_TRUE(pFirst->DecodeLevel(2, theirs));
    auto image = [](const CLevelPicture& level) {
        return DibImage(level.GetBits(), level.GetBitmapInfo())
            .mirrored(false, true)
            .convertToFormat(QImage::Format_RGB32);
    };
    auto [left, right] = Halves();
    EXPECT_EQ(View()->GetTotalSize().cx, 16);
    EXPECT_EQ(HalfMismatch(left, image(mine)), 0);
    EXPECT_EQ(HalfMismatch(right, image(theirs)), 0);
}

// The probe names the pixel under the pointer and its figures, the same at
// every zoom; beside another texture it adds that one's; it goes when the
// pointer leaves.
TEST_F(ShellCloseLookTest, ProbeGivesThePixelUnderThePointer) {
    CPelmorDoc* pSource = Open({WritePhotoBitmap("photo.bmp", 64, 64)});
    Command(ID_COMPRESS);
    CPelmorDoc* pTexture = ActiveDoc();
    CPelmorView* pView = View();
    QWidget* pViewport = pView->viewport();
    EXPECT_EQ(Pane(ID_INDICATOR_PROBE), "");
    const QPoint pixels[] = {{0, 0}, {13, 40}, {63, 63}, {37, 2}};
    for (int nZoom : {-2, -1, 0, 3, 5}) {
        pView->SetZoom(nZoom, QPointF(0, 0));
        Flush();
        for (QPoint pixel : pixels) {
            // At 32x only a part of the picture is in view.
            if (nZoom == 5 && pixel.x() > 8) continue;
            SCOPED_TRACE(testing::Message()
                         << "2^" << nZoom << " at " << pixel.x() << ", " << pixel.y());
            SendMouse(pViewport, QEvent::MouseMove, PointOver(pixel.x(), pixel.y()), Qt::NoButton,
                      Qt::NoButton);
            EXPECT_EQ(Pane(ID_INDICATOR_PROBE),
                      ExpectedProbe(*pSource, *pTexture, pixel.x(), pixel.y()));
        }
    }
    // Off the picture and out of the window: nothing.
    pView->SetZoom(0, QPointF(0, 0));
    Flush();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pViewport, &leave);
    EXPECT_EQ(Pane(ID_INDICATOR_PROBE), "");

    // A bitmap gives its colour; beside a texture, the texture's figures follow.
    Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
    Command(ID_VIEW_SIDE_BY_SIDE);
    ASSERT_TRUE(View()->IsSideBySide());
    SendMouse(View()->viewport(), QEvent::MouseMove, PointOver(13, 40), Qt::NoButton, Qt::NoButton);
    const std::string strTexture = ExpectedProbe(*pSource, *pTexture, 13, 40);
    const std::string strSource = strTexture.substr(strTexture.find("source ") + 7);
    EXPECT_EQ(Pane(ID_INDICATOR_PROBE), "x 13 y 40: " + strSource.substr(0, strSource.find(',')) +
                                            "; Default" +
                                            strTexture.substr(strTexture.find(", texture") + 9));
    // Over the right half: the same pixel.
    const QPointF ptRight =
        PointOver(13, 40) + QPointF(View()->GetPaneStride() / View()->devicePixelRatio(), 0);
    SendMouse(View()->viewport(), QEvent::MouseMove, ptRight, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Pane(ID_INDICATOR_PROBE).substr(0, 11), "x 13 y 40: ");
}

// Dragging with the middle button, or with the left one while Space is
// held, moves the picture with the pointer at any zoom; the left button
// alone does not.
TEST_F(ShellCloseLookTest, PanningFollowsThePointer) {
    // Small enough for a 1024 x 1024 picture at 1/2 to scroll on any screen.
    const qreal dRatio = Main()->devicePixelRatio();
    Main()->resize(qRound(400 / dRatio), qRound(360 / dRatio));
    Flush();
    AddPictureDoc(PF_RGB565, 1024, 1024);
    CPelmorView* pView = View();
    QWidget* pViewport = pView->viewport();
    for (int nZoom : {-1, 0, 3}) {
        SCOPED_TRACE(nZoom);
        pView->SetZoom(nZoom, QPointF(0, 0));
        pView->ScrollToDevicePosition(QPoint(0, 0));
        Flush();
        struct WAY {
            const char* pszHow;
            Qt::MouseButton button;
            bool bSpace;
            bool bPans;
        };
        for (WAY way : {WAY{"middle", Qt::MiddleButton, false, true},
                        WAY{"Space", Qt::LeftButton, true, true},
                        WAY{"left alone", Qt::LeftButton, false, false}}) {
            SCOPED_TRACE(way.pszHow);
            const QPoint before = pView->GetDeviceScrollPosition();
            if (way.bSpace) SendKey(pView, QEvent::KeyPress, Qt::Key_Space);
            if (way.bSpace) {
                EXPECT_EQ(pViewport->cursor().shape(), Qt::OpenHandCursor);
            }
            SendMouse(pViewport, QEvent::MouseButtonPress, QPointF(150, 150), way.button,
                      way.button);
            SendMouse(pViewport, QEvent::MouseMove, QPointF(140, 140), Qt::NoButton, way.button);
            SendMouse(pViewport, QEvent::MouseMove, QPointF(130, 125), Qt::NoButton, way.button);
            if (way.bPans) {
                EXPECT_EQ(pViewport->cursor().shape(), Qt::ClosedHandCursor);
            }
            SendMouse(pViewport, QEvent::MouseButtonRelease, QPointF(130, 125), way.button,
                      Qt::NoButton);
            if (way.bSpace) SendKey(pView, QEvent::KeyRelease, Qt::Key_Space);
            Flush();
            const QPoint moved = pView->GetDeviceScrollPosition() - before;
            if (way.bPans) {
                EXPECT_NEAR(moved.x(), 20 * dRatio, dRatio);
                EXPECT_NEAR(moved.y(), 25 * dRatio, dRatio);
            } else {
                EXPECT_EQ(moved, QPoint(0, 0));
            }
            EXPECT_EQ(pViewport->cursor().shape(), Qt::ArrowCursor);
        }
    }
}

// Fit in Window picks the largest zoom that shows the whole picture, as
// large as the window may grow in the main window, and the title tells it.
TEST_F(ShellCloseLookTest, FitInWindowShowsTheWholePictureAsLargeAsItGoes) {
    const qreal dRatio = Main()->devicePixelRatio();
    struct ROW {
        int nSide;
        bool bSideBySide;
    };
    for (ROW row : {ROW{64, false}, ROW{1024, false}, ROW{32, true}}) {
        SCOPED_TRACE(row.nSide);
        Open({WritePhotoBitmap("fit" + std::to_string(row.nSide) + ".bmp", row.nSide, row.nSide)});
        if (row.bSideBySide) {
            Command(ID_COMPRESS);
            Command(ID_VIEW_SIDE_BY_SIDE);
        }
        Command(ID_VIEW_FIT);
        CPelmorView* pView = View();
        const int nZoom = pView->GetZoom();
        // The room the window has from where it stands, inside its borders.
        CMDIChildWnd* pFrame = Main()->MDIGetActive();
        const QRect client = Main()->GetClientRect();
        const QSize room =
            QSize(client.right() + 1 - pFrame->x(), client.bottom() + 1 - pFrame->y())
                .shrunkBy(pFrame->contentsMargins());
        // Whole: no scroll bars; twice as large would not fit.
        EXPECT_FALSE(pView->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(pView->verticalScrollBar()->isVisible());
        const double dHalves = row.bSideBySide ? 2 : 1;
        const double dNext = std::ldexp(double(row.nSide), nZoom + 1) / dRatio;
        EXPECT_TRUE(nZoom == ZOOM_LARGEST || dNext * dHalves > room.width() ||
                    dNext > room.height())
            << nZoom;
        if (row.nSide == 1024) {
            EXPECT_LE(nZoom, 0);
        }
        // The title tells the zoom, unless it is 100%.
        const std::string strTitle = Main()->MDIGetActive()->windowTitle().toStdString();
        const std::size_t nNote = strTitle.find(" - ");
        EXPECT_EQ(nNote == std::string::npos ? "100%" : strTitle.substr(nNote + 3),
                  ZoomText(nZoom).c_str());
        Command(ID_VIEW_ACTUAL_SIZE);
        EXPECT_EQ(Main()->MDIGetActive()->windowTitle().toStdString().find(" - "),
                  std::string::npos);
        for (CPelmorDoc* pDoc : Docs()) pDoc->SetModifiedFlag(FALSE);
        for (CPelmorDoc* pDoc : Docs()) Template()->CloseDocument(pDoc);
        Flush();
    }
}

// Show Tiled repeats the picture 3 x 3 times, for the texture, its source
// and its difference alike, and at every zoom.
TEST_F(ShellCloseLookTest, TiledRepeatsThePictureThreeTimesEachWay) {
    CPelmorDoc* pSource = Open({WritePhotoBitmap("tile.bmp", 32, 16)});
    Command(ID_COMPRESS);
    CPelmorDoc* pTexture = ActiveDoc();
    auto tiled = [](const QImage& picture) {
        QImage out(picture.width() * 3, picture.height() * 3, QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                out.setPixel(x, y, picture.pixel(x % picture.width(), y % picture.height()));
            }
        }
        return out;
    };
    const QImage texture = tiled(TopDown(*pTexture)), source = tiled(TopDown(*pSource));
    CPelmorView* pView = View();
    Command(ID_VIEW_TILED);
    EXPECT_TRUE(pView->IsTiled());
    EXPECT_EQ(pView->GetTotalSize().cx, 96);
    EXPECT_EQ(pView->GetTotalSize().cy, 48);
    for (int nZoom : {-2, -1, 0, 1, 3}) {
        SCOPED_TRACE(nZoom);
        pView->SetZoom(nZoom, QPointF(0, 0));
        Flush();
        EXPECT_EQ(Mismatch(texture), 0);
        Command(ID_VIEW_SOURCE);
        EXPECT_EQ(Mismatch(source), 0);
        Command(ID_VIEW_SOURCE);
    }
    Command(ID_VIEW_DIFFERENCE);
    // The difference repeats as the picture does.
    pView->SetZoom(0, QPointF(0, 0));
    Flush();
    const QImage shot = Grab(pView);
    EXPECT_EQ(shot.copy(0, 0, 32, 16), shot.copy(32, 16, 32, 16));
    EXPECT_EQ(shot.copy(0, 0, 32, 16), shot.copy(64, 32, 32, 16));
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "Difference x8, tiled, 100%");
    Command(ID_VIEW_TILED);
    EXPECT_EQ(pView->GetTotalSize().cx, 32);
}

// From 8x up a grid runs between the pixels, stronger between the 2x2
// blocks; below that the pixels stand alone.
TEST_F(ShellCloseLookTest, PixelGridFromEightTimesUp) {
    AddPictureDoc(PF_RGB565, 16, 16);
    CPelmorView* pView = View();
    // How far the grabbed colour at device (x, y) is from its pixel's own.
    auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    const QImage picture = ExpectedImage(*ActiveDoc());
    for (int nZoom : {2, 3, 4}) {
        SCOPED_TRACE(nZoom);
        pView->SetZoom(nZoom, QPointF(0, 0));
        Flush();
        const QImage shot = Grab(pView);
        const int nSide = 1 << nZoom;
        // Pixel (1, 1) is inside a block, pixel (2, 1) starts one.
        const QRgb inner = picture.pixel(1, 1), blockStart = picture.pixel(2, 1);
        const int nMid = nSide / 2;
        EXPECT_EQ(shot.pixel(nSide + nMid, nSide + nMid), inner | 0xFF000000);
        const int nPixelLine = distance(shot.pixel(nSide, nSide + nMid), inner);
        const int nBlockLine = distance(shot.pixel(2 * nSide, nSide + nMid), blockStart);
        if (nZoom < 3) {
            EXPECT_EQ(nPixelLine, 0);
            EXPECT_EQ(nBlockLine, 0);
        } else {
            EXPECT_GT(nPixelLine, 0);
            EXPECT_GT(nBlockLine, nPixelLine / 2);
        }
    }
}

// Textures of one picture are told apart by their titles; the files they
// are saved to keep the picture's name.
TEST_F(ShellCloseLookTest, TitlesTellTexturesOfOnePictureApart) {
    CPelmorDoc* pSource = Open({WriteBitmap("stone512_565.bmp", 32, 32, 16)});
    struct ROW {
        UINT nQuality;
        const char* pszTitle;
    };
    const ROW rows[] = {{ID_QUALITY_MAX, "stone512_565.vqt (Max)"},
                        {ID_QUALITY_DEFAULT, "stone512_565.vqt (Default)"},
                        {ID_QUALITY_MAX, "stone512_565.vqt (Max 2)"}};
    for (const ROW& row : rows) {
        Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
        Command(row.nQuality);
        Command(ID_COMPRESS);
        EXPECT_EQ(ActiveDoc()->GetTitle().str(), row.pszTitle);
        EXPECT_EQ(Main()->windowTitle().toStdString(), std::string("Pelmor - ") + row.pszTitle);
        EXPECT_EQ(ActiveDoc()->m_strTexturePath.str(), m_dir.File("stone512_565.vqt"));
    }
    // The Save dialog offers the picture's name.
    Command(ID_FILE_SAVE);
    EXPECT_EQ(m_script.m_fileDialogsShown.back().strInitialName, m_dir.File("stone512_565.vqt"));
}

// A fitted print fills the page as far as whole dots a pixel allow, keeps
// the picture's proportions and stands in the middle; one dot a pixel at
// the top-left stays the default.
TEST(PrintPlaceTest, FitToPageTakesWholeDotsAndCentres) {
    struct ROW {
        QSize page;
        int w, h;
        BOOL bFit;
        QRect want;
    };
    const ROW rows[] = {
        {{4800, 6600}, 512, 512, FALSE, {0, 0, 512, 512}},
        {{4800, 6600}, 512, 512, TRUE, {(4800 - 4608) / 2, (6600 - 4608) / 2, 4608, 4608}},
        {{1000, 800}, 64, 32, TRUE, {20, 160, 960, 480}},
        {{1000, 800}, 2, 1024, TRUE, {499, 0, 1, 800}},  // shrunk: it is taller than the page
    };
    for (const ROW& row : rows) {
        EXPECT_EQ(PrintPlaceOnPage(row.page, row.w, row.h, row.bFit), row.want)
            << row.w << " x " << row.h << (row.bFit ? " fitted" : "");
    }
}

// The view prints the document's picture in that place, whatever it shows.
TEST_F(ShellCloseLookTest, PrintsFitTheDocumentsPictureToThePage) {
    CPelmorDoc* pDoc = AddPictureDoc(PF_RGB565, 16, 8);
    Command(ID_VIEW_ZOOM_IN);
    const QImage picture = ExpectedImage(*pDoc);
    for (BOOL bFit : {FALSE, TRUE}) {
        m_pApp->m_bFitToPage = bFit;
        QImage page(200, 160, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        CDC dc(&painter, TRUE);
        View()->OnDraw(&dc);
        painter.end();
        const QRect place = PrintPlaceOnPage(page.size(), 16, 8, bFit);
        EXPECT_EQ(place, bFit ? QRect(4, 32, 192, 96) : QRect(0, 0, 16, 8));
        int nWrong = 0;
        for (int y = 0; y < place.height(); ++y) {
            for (int x = 0; x < place.width(); ++x) {
                const QRgb want = picture.pixel(x * 16 / place.width(), y * 8 / place.height());
                if (page.pixel(place.x() + x, place.y() + y) != want) ++nWrong;
            }
        }
        EXPECT_EQ(nWrong, 0) << (bFit ? "fitted" : "one dot a pixel");
        EXPECT_EQ(page.pixel(place.right() + 1, place.y()), qRgb(255, 255, 255));
    }
}
