// The status bar never cuts a figure: however narrow the main window, each
// pane's text fits inside it on as many lines as it needs, the panes lie
// inside the bar and apart, and each carries its whole text as its
// tooltip. ctest runs this on screens scaled by two and one and a half too.
#include <QMouseEvent>

#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "shelltest.h"

namespace {

class ShellStatusBarTest : public ShellShownTest {};

}  // namespace

TEST(StatusBarTextTest, LinesBreakAfterCommasColonsAndSemicolonsOnly) {
    QFont font;
    const QFontMetrics metrics(font);
    const QString strText = "x 13 y 40: source 200 120 80, texture 197 121 82; Max 1 2 3";
    EXPECT_EQ(CStatusBar::WrapPaneText(strText, metrics, 100000), QStringList{strText});
    EXPECT_EQ(
        CStatusBar::WrapPaneText(strText, metrics, 1),
        (QStringList{"x 13 y 40:", "source 200 120 80,", "texture 197 121 82;", "Max 1 2 3"}));
    const int nTwo = metrics.horizontalAdvance("x 13 y 40: source 200 120 80,");
    EXPECT_EQ(CStatusBar::WrapPaneText(strText, metrics, nTwo),
              (QStringList{"x 13 y 40: source 200 120 80,", "texture 197 121 82;", "Max 1 2 3"}));
}

TEST_F(ShellStatusBarTest, EveryFigureFitsAtAnyWidth) {
    Open({WritePhotoBitmap("a_picture_with_a_long_name.bmp", 256, 256)});
    Command(ID_QUALITY_MAX);
    Command(ID_MIPMAP_COMPRESS);
    Command(ID_VIEW_SIDE_BY_SIDE);
    Command(ID_VIEW_ZOOM_IN);
    CPelmorView* pView = View();
    auto* pBar = static_cast<CMainFrame*>(Main())->m_wndStatusBar;
    for (int nWidth : {1200, 800, 560, 400, 300}) {
        SCOPED_TRACE(nWidth);
        Main()->resize(nWidth, 600);
        Flush();
        // The pointer over the picture: the probe's text too.
        const QPointF pt(10, 10);
        QMouseEvent move(QEvent::MouseMove, pt, pView->viewport()->mapToGlobal(pt), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pView->viewport(), &move);
        Flush();
        ASSERT_FALSE(Pane(ID_INDICATOR_PROBE).empty());
        Flush();
        EXPECT_EQ(Main()->width(), nWidth) << "the bar must not widen the window";
        std::vector<QRect> placed;
        for (UINT nID : {ID_INDICATOR_PICTURE, ID_INDICATOR_VIEW, ID_INDICATOR_PROBE,
                         ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
            QLabel* pPane = pBar->GetIndicator(nID);
            ASSERT_NE(pPane, nullptr);
            ASSERT_TRUE(pPane->isVisible()) << nID;
            SCOPED_TRACE(pPane->text().toStdString());
            const QRect rect(pPane->mapTo(pBar, QPoint(0, 0)), pPane->size());
            EXPECT_TRUE(pBar->rect().contains(rect));
            for (const QRect& other : placed) EXPECT_FALSE(other.intersects(rect));
            placed.push_back(rect);
            const QRect text = CStatusBar::PaneTextRect(pPane);
            const QStringList lines =
                CStatusBar::WrapPaneText(pPane->text(), pPane->fontMetrics(), text.width());
            for (const QString& strLine : lines) {
                EXPECT_LE(pPane->fontMetrics().horizontalAdvance(strLine), text.width())
                    << strLine.toStdString();
            }
            EXPECT_LE(int(lines.size()) * pPane->fontMetrics().lineSpacing(), text.height());
            if (nID == ID_INDICATOR_PICTURE || nID == ID_INDICATOR_PROBE) {
                EXPECT_EQ(pPane->toolTip(), pPane->text());
            }
        }
    }
}
