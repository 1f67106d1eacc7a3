// Zoom: every factor draws exact texels where the scroll position says,
// with the scroll bars measuring the zoomed picture; the point under the
// pointer (or the middle) stays put; the window follows the zoomed size;
// the factor shows in the status bar. ctest runs this on screens scaled by
// two and one and a half too.
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "platform/qt/view.h"
#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "shell/zoomdraw.h"
#include "shelltest.h"

namespace {

class ShellZoomTest : public ShellShownTest {
protected:
    ShellZoomTest() { m_mainSize = QSize(900, 700); }
};

TEST_F(ShellZoomTest, EveryFactorDrawsExactTexelsWithTheBarsToMatch) {
    const qreal dRatio = Main()->devicePixelRatio();
    auto logical = [dRatio](int nDevice) { return static_cast<int>(std::ceil(nDevice / dRatio)); };
    struct FORM {
        int nFormat, nKind, nWidth, nHeight;
    };
    // Small pictures show whole at most factors; the large one scrolls at all.
    for (FORM form : {FORM{PF_RGB565, DOC_TEXTURE, 36, 20}, FORM{PF_RGB888, DOC_BITMAP, 6, 4},
                      FORM{PF_RGB1555, DOC_BITMAP, 512, 256}}) {
        CPelmorDoc* pDoc = AddPictureDoc(form.nFormat, form.nWidth, form.nHeight, form.nKind);
        const QImage picture = ExpectedImage(*pDoc);
        CPelmorView* pView = View();
        for (int nZoom = ZOOM_SMALLEST; nZoom <= ZOOM_LARGEST; ++nZoom) {
            SCOPED_TRACE(testing::Message()
                         << form.nWidth << " x " << form.nHeight << " at 2^" << nZoom);
            pView->SetZoom(nZoom, QPointF(0, 0));
            // Part way along each bar, where there is one.
            pView->horizontalScrollBar()->setValue(pView->horizontalScrollBar()->maximum() / 2);
            pView->verticalScrollBar()->setValue(pView->verticalScrollBar()->maximum() / 2);
            Flush();
            ASSERT_EQ(pView->GetZoom(), nZoom);
            const QImage shot = Grab(pView);
            EXPECT_EQ(Mismatches(shot, Zoomed(picture, nZoom, pView->GetDeviceScrollPosition(),
                                              shot.size())),
                      0);
            // Whole device pixels: a part of a square at 1/4 still takes one.
            auto zoomed = [nZoom](int nSide) {
                return nZoom >= 0 ? nSide << nZoom : (nSide + (1 << -nZoom) - 1) >> -nZoom;
            };
            const int nTotalX = zoomed(form.nWidth), nTotalY = zoomed(form.nHeight);
            EXPECT_EQ(pView->GetTotalSize().cx, nTotalX);
            EXPECT_EQ(pView->GetTotalSize().cy, nTotalY);
            for (auto [pBar, nTotal, nView] :
                 {std::tuple{pView->horizontalScrollBar(), nTotalX, pView->viewport()->width()},
                  std::tuple{pView->verticalScrollBar(), nTotalY, pView->viewport()->height()}}) {
                EXPECT_EQ(pBar->maximum(), std::max(0, logical(nTotal) - nView));
                EXPECT_EQ(pBar->isVisible(), logical(nTotal) > nView);
            }
            EXPECT_EQ(Pane(ID_INDICATOR_VIEW), ZoomText(nZoom).c_str());
        }
    }
    EXPECT_EQ(ZoomText(ZOOM_SMALLEST).str(), "25%");
    EXPECT_EQ(ZoomText(ZOOM_LARGEST).str(), "3200%");
}

// Zoomed out, each device pixel is the rounded mean of the pixels it covers
// at 1:1, for the texture, its source and its difference alike: a dark
// grout line two pixels wide keeps its weight at 1/4 instead of vanishing.
TEST_F(ShellZoomTest, ZoomedOutPixelsAreTheMeansOfWhatTheyCover) {
    // Light tiles 8 pixels across, the grout in columns and rows 6 and 7.
    Bytes pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool bGrout = x % 8 >= 6 || y % 8 >= 6;
            const uint8_t v = bGrout ? 24 : uint8_t(180 + (x * 3 + y) % 40);
            pixels.insert(pixels.end(), {uint8_t(v - 10), v, uint8_t(v + 8)});
        }
    }
    WriteBytes(m_dir.File("grout.bmp"), MakeBmp(64, 64, 24, pixels));
    Open({m_dir.File("grout.bmp")});
    Command(ID_COMPRESS);
    CPelmorView* pView = View();
    for (UINT nShow : {0u, UINT(ID_VIEW_SOURCE), UINT(ID_VIEW_DIFFERENCE)}) {
        SCOPED_TRACE(nShow);
        if (nShow) Command(nShow);
        Command(ID_VIEW_ACTUAL_SIZE);
        const QImage full = Grab(pView).copy(0, 0, 64, 64);
        for (int nZoom : {-1, -2}) {
            pView->SetZoom(nZoom, QPointF(0, 0));
            Flush();
            const QImage shot = Grab(pView);
            EXPECT_EQ(Mismatches(shot, Zoomed(full, nZoom, QPoint(0, 0), shot.size())), 0)
                << "at 2^" << nZoom;
        }
        // The grout's column at 1/4 is as dark as its share of the box.
        if (nShow == 0) {
            const QImage shot = Grab(pView);
            long nSum = 0;
            for (int y = 0; y < 16; ++y) nSum += qGreen(shot.pixel(1, y));
            EXPECT_LT(nSum / 16, 150) << "the grout shows at 1/4";
        }
        if (nShow) Command(nShow);
    }
}

// A transparent pixel counts the checkerboard under it in the mean.
TEST_F(ShellZoomTest, ZoomedOutTransparencyMixesTheCheckerboard) {
    CPelmorDoc* pDoc = AddPictureDoc(PF_RGB1555, 32, 32);  // even columns transparent
    Command(ID_VIEW_TRANSPARENCY);
    CPelmorView* pView = View();
    pView->SetZoom(-1, QPointF(0, 0));
    Flush();
    const QImage picture = ExpectedImage(*pDoc);
    const int nCell = std::max(1, qRound(8 * pView->devicePixelRatio()));
    const QImage shot = Grab(pView);
    int nWrong = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb c = ((x / nCell + y / nCell) & 1) ? 0xFFCCCCCC : 0xFFFFFFFF;
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb p = (2 * x + dx) % 2 ? picture.pixel(2 * x + dx, 2 * y + dy) : c;
                    r += qRed(p), g += qGreen(p), b += qBlue(p);
                }
            }
            if (shot.pixel(x, y) != qRgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4)) ++nWrong;
        }
    }
    EXPECT_EQ(nWrong, 0);
    Command(ID_VIEW_TRANSPARENCY);
}

TEST_F(ShellZoomTest, PointUnderThePointerOrTheMiddleStaysPut) {
    // A window much smaller than the picture, so that it scrolls at every step.
    const qreal dMainRatio = Main()->devicePixelRatio();
    Main()->resize(qRound(440 / dMainRatio), qRound(400 / dMainRatio));
    Flush();
    AddPictureDoc(PF_RGB565, 1024, 1024);
    CPelmorView* pView = View();
    // Away from the ends, where a point cannot be kept for want of picture.
    pView->verticalScrollBar()->setValue(pView->verticalScrollBar()->maximum() / 2);
    pView->horizontalScrollBar()->setValue(pView->horizontalScrollBar()->maximum() / 2);
    Flush();
    const qreal dRatio = pView->devicePixelRatio();
    // The picture's point (in its own pixels) at a point of the view.
    auto under = [pView, dRatio](QPointF pt) {
        const qreal dScale = std::ldexp(1.0, pView->GetZoom());
        return (QPointF(pView->GetDeviceScrollPosition()) + pt * dRatio) / dScale;
    };
    // The commands keep the middle of the view, which moves as the window
    // grows and shrinks with the picture.
    auto middle = [pView] { return QRectF(pView->viewport()->rect()).center(); };
    const QPointF ptPointer(70, 45);
    struct STEP {
        const char* pszHow;
        UINT nCommand;  // 0: Ctrl and the wheel at ptPointer
        int nNotches;
        int nZoomAfter;
    };
    const STEP steps[] = {
        {"Zoom In", ID_VIEW_ZOOM_IN, 0, 1},         {"wheel up", 0, 2, 3},
        {"Zoom Out", ID_VIEW_ZOOM_OUT, 0, 2},       {"wheel down", 0, -1, 1},
        {"Actual Size", ID_VIEW_ACTUAL_SIZE, 0, 0}, {"wheel past the end", 0, 9, ZOOM_LARGEST},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.pszHow);
        const QPointF before = under(step.nCommand ? middle() : ptPointer);
        if (step.nCommand) {
            Command(step.nCommand);
        } else {
            QWheelEvent wheel(ptPointer, pView->viewport()->mapToGlobal(ptPointer), QPoint(),
                              QPoint(0, 120 * step.nNotches), Qt::NoButton, Qt::ControlModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(pView->viewport(), &wheel);
            Flush();
        }
        ASSERT_EQ(pView->GetZoom(), step.nZoomAfter);
        // Within the rounding of one device pixel (and of a logical one on
        // a scaled screen), in the picture's pixels.
        const qreal dSlack = (1 + dRatio) / std::ldexp(1.0, std::min(0, step.nZoomAfter)) /
                             std::ldexp(1.0, std::max(0, step.nZoomAfter));
        const QPointF after = under(step.nCommand ? middle() : ptPointer);
        EXPECT_NEAR(after.x(), before.x(), std::max(dSlack, 1.0 / 32)) << "x";
        EXPECT_NEAR(after.y(), before.y(), std::max(dSlack, 1.0 / 32)) << "y";
    }
    // The wheel alone still scrolls.
    const int nValue = pView->verticalScrollBar()->value();
    QWheelEvent wheel(ptPointer, pView->viewport()->mapToGlobal(ptPointer), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pView->viewport(), &wheel);
    Flush();
    EXPECT_EQ(pView->GetZoom(), ZOOM_LARGEST);
    EXPECT_GT(pView->verticalScrollBar()->value(), nValue);
}

TEST_F(ShellZoomTest, WindowFollowsTheZoomedPicture) {
    const qreal dRatio = Main()->devicePixelRatio();
    auto logical = [dRatio](int nDevice) { return static_cast<int>(std::ceil(nDevice / dRatio)); };
    AddPictureDoc(PF_RGB565, 512, 256);
    CPelmorView* pView = View();
    ASSERT_EQ(pView->viewport()->size(), QSize(logical(512), logical(256)));
    // Smaller: the window shrinks to the picture, at every repaint too.
    Command(ID_VIEW_ZOOM_OUT);
    EXPECT_EQ(pView->viewport()->height(), logical(128));
    CMDIChildWnd* pFrame = Main()->MDIGetActive();
    pFrame->resize(pFrame->size() + QSize(40, 40));
    pView->viewport()->repaint();
    Flush();
    EXPECT_EQ(pView->viewport()->height(), logical(128));
    // Larger: it grows with the picture again, as far as the main window has room.
    Command(ID_VIEW_ACTUAL_SIZE);
    EXPECT_EQ(pView->viewport()->size(), QSize(logical(512), logical(256)));
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_ZOOM_IN);
    const QRect client = Main()->GetClientRect();
    EXPECT_LE(pFrame->geometry().right(), client.right());
    EXPECT_LE(pFrame->geometry().bottom(), client.bottom());
    EXPECT_GT(pFrame->width(), client.width() - pFrame->x() - 40);
    EXPECT_TRUE(pView->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Enabled(ID_VIEW_ACTUAL_SIZE));
}

}  // namespace
