// The child windows: where new ones go, Cascade, frames of tiny pictures
// and the main title while a child is maximised.
#include <QMdiArea>
#include <QScrollBar>
#include <QStyleOptionTitleBar>
#include <cmath>

#include "platform/qt/view.h"
#include "shelltest.h"

namespace {

struct SIZE2 {
    int cx, cy;
};

class ShellWindowTest : public ShellTest {
protected:
    // The main window shown at the given size, so its client area is laid out.
    void StartAt(int cx, int cy) {
        Start();
        Main()->resize(cx, cy);
        Main()->show();
        Flush();
    }
    CMDIChildWnd* Open(SIZE2 size, const char* pszTitle = "Picture") {
        AddPictureDoc(PF_RGB565, size.cx, size.cy, DOC_BITMAP, pszTitle);
        return Main()->MDIGetActive();
    }
    static CScrollView* View(CMDIChildWnd* pFrame) {
        return static_cast<CScrollView*>(pFrame->GetActiveView());
    }
    QRect Client() const { return Main()->GetClientRect(); }
    bool AreaScrolls() const {
        return Main()->GetMdiArea()->horizontalScrollBar()->isVisible() ||
               Main()->GetMdiArea()->verticalScrollBar()->isVisible();
    }
    // The width of the title as painted: the columns of the title bar's
    // label that differ from the bar's own colour in their row.
    static int PaintedTitleWidth(CMDIChildWnd* pFrame) {
        const int nTop = pFrame->contentsMargins().top();
        const QImage bar = pFrame->grab(QRect(0, 0, pFrame->width(), nTop))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
        QStyleOptionTitleBar option;
        option.initFrom(pFrame);
        option.subControls = QStyle::SC_All;
        option.titleBarFlags = pFrame->windowFlags();
        option.rect = QRect(0, 0, pFrame->width(), nTop);
        // Away from the icon and the buttons, which the label's edges touch.
        // The grab counts device pixels.
        const QRect logical =
            pFrame->style()
                ->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, pFrame)
                .adjusted(6, 2, -6, -2);
        const qreal dRatio = bar.devicePixelRatio();
        const QRect label =
            QRect(QPoint(qRound(logical.left() * dRatio), qRound(logical.top() * dRatio)),
                  logical.size() * dRatio)
                .intersected(bar.rect());
        int nLeft = label.right(), nRight = label.left();
        for (int y = label.top(); y <= label.bottom(); ++y) {
            const QRgb background = bar.pixel(label.left(), y);
            for (int x = label.left(); x <= label.right(); ++x) {
                if (bar.pixel(x, y) != background) {
                    nLeft = std::min(nLeft, x);
                    nRight = std::max(nRight, x);
                }
            }
        }
        return nRight - nLeft + 1;
    }
    // A picture's size on the screen in logical pixels (the view shows one
    // picture pixel per device pixel).
    QSize Shown(SIZE2 size) const {
        const qreal dRatio = Main()->devicePixelRatio();
        return QSize(int(std::ceil(size.cx / dRatio)), int(std::ceil(size.cy / dRatio)));
    }
    bool LargerThanClient(SIZE2 size) const {
        return Shown(size).width() > Client().width() || Shown(size).height() > Client().height();
    }
};

}  // namespace

// Pictures opened one after another, in main windows smaller than the
// largest of them: every frame lies inside the client area, each a title
// bar below and right of the last, back at the top-left when the next would
// not fit or its picture is larger than the area; the area never scrolls.
TEST_F(ShellWindowTest, NewWindowsOpenInsideTheClientArea) {
    struct ROW {
        const char* pszName;
        SIZE2 main;
        std::vector<SIZE2> pictures;
    };
    const ROW rows[] = {
        {"one large picture", {600, 450}, {{1024, 1024}}},
        {"mixed sizes", {760, 560}, {{256, 128}, {512, 512}, {1024, 1024}, {128, 128}}},
        {"wide and tall", {700, 500}, {{1024, 32}, {32, 1024}, {64, 64}, {512, 256}}},
        {"many small ones", {520, 420}, std::vector<SIZE2>(14, SIZE2{128, 128})},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszName);
        StartAt(row.main.cx, row.main.cy);
        const int nStep = Main()->GetCascadeStep();
        ASSERT_GT(nStep, 0);
        CMDIChildWnd* pPrevious = nullptr;
        int nWrapped = 0;
        for (SIZE2 picture : row.pictures) {
            CMDIChildWnd* pFrame = Open(picture);
            const QRect frame = pFrame->geometry();
            EXPECT_TRUE(Client().contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            CScrollView* pView = View(pFrame);
            if (LargerThanClient(picture) || !pPrevious) {
                EXPECT_EQ(frame.topLeft(), QPoint(0, 0));
            } else if (frame.topLeft() == QPoint(0, 0)) {
                // Wrapped: it would have reached past the area one step on.
                ++nWrapped;
                EXPECT_FALSE(
                    Client().contains(frame.translated(pPrevious->pos() + QPoint(nStep, nStep))));
            } else {
                EXPECT_EQ(frame.topLeft(), pPrevious->pos() + QPoint(nStep, nStep));
            }
            // Sized to the picture as far as the area allows; whatever is
            // cut scrolls in the window itself.
            const QSize viewport = pView->viewport()->size();
            const QSize shown = Shown(picture);
            EXPECT_EQ(pView->horizontalScrollBar()->isVisible(), viewport.width() < shown.width());
            EXPECT_EQ(pView->verticalScrollBar()->isVisible(), viewport.height() < shown.height());
            EXPECT_LE(viewport.height(), shown.height());
            EXPECT_FALSE(AreaScrolls());
            pPrevious = pFrame;
        }
        if (row.pictures.size() > 10) {
            EXPECT_GT(nWrapped, 0);
        }
        m_pApp.reset();
        Flush();
    }
}

// New Window copies and windows made by commands go through the same placement.
TEST_F(ShellWindowTest, NewWindowCopiesCascadeToo) {
    StartAt(700, 520);
    CMDIChildWnd* pFirst = Open({200, 150});
    Command(ID_WINDOW_NEW);
    Command(ID_WINDOW_NEW);
    const int nStep = Main()->GetCascadeStep();
    auto frames = Main()->GetChildFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], pFirst);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]->pos(), QPoint(nStep, nStep) * static_cast<int>(i));
        // The picture's height; its width, or what the title needs.
        EXPECT_EQ(View(frames[i])->viewport()->height(), Shown({200, 150}).height());
        EXPECT_GE(View(frames[i])->viewport()->width(), Shown({200, 150}).width());
    }
    EXPECT_FALSE(AreaScrolls());
    // Once every window is closed the next one starts at the top-left again.
    for (CMDIChildWnd* pFrame : frames) pFrame->close();
    Flush();
    EXPECT_EQ(Open({64, 64})->pos(), QPoint(0, 0));
}

// Cascade: the same steps, each window its picture's size up to what the
// area leaves at its place, the active window on top and wholly in view.
TEST_F(ShellWindowTest, CascadeKeepsEachPicturesSize) {
    StartAt(1140, 900);
    const std::vector<SIZE2> pictures = {{256, 128}, {512, 512}, {1024, 1024}, {128, 128}};
    std::vector<CMDIChildWnd*> frames;
    for (SIZE2 picture : pictures) frames.push_back(Open(picture));
    // Scattered by hand, one maximised: Cascade restores and lines them up.
    frames[0]->move(300, 200);
    frames[1]->resize(100, 100);
    Main()->MDIActivate(frames[1]);
    frames[1]->showMaximized();
    Flush();
    Command(ID_WINDOW_CASCADE);
    const int nStep = Main()->GetCascadeStep();
    const auto stack = Main()->GetMdiArea()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stack.size(), 4);
    EXPECT_EQ(stack.back(), frames[1]);
    EXPECT_FALSE(frames[1]->isMaximized());
    for (int i = 0; i < stack.size(); ++i) {
        auto* pFrame = static_cast<CMDIChildWnd*>(stack[i]);
        const QPoint pos(nStep * i, nStep * i);
        EXPECT_EQ(pFrame->pos(), pos);
        EXPECT_TRUE(Client().contains(pFrame->geometry()));
        const std::size_t n = std::find(frames.begin(), frames.end(), pFrame) - frames.begin();
        const QSize picture = Shown(pictures[n]);
        CScrollView* pView = View(pFrame);
        if (picture.height() <= Client().height() - pos.y() - pFrame->contentsMargins().top()) {
            // Whole pictures, no scroll bars (a narrow one beside the background).
            EXPECT_EQ(pView->viewport()->height(), picture.height()) << n;
            EXPECT_GE(pView->viewport()->width(), picture.width()) << n;
            EXPECT_EQ(pFrame->size(), pFrame->GetIdealSize()) << n;
            EXPECT_FALSE(pView->horizontalScrollBar()->isVisible()) << n;
            EXPECT_FALSE(pView->verticalScrollBar()->isVisible()) << n;
        } else {
            // Down to the bottom of the area, the full width of the picture.
            EXPECT_EQ(pFrame->geometry().bottom(), Client().bottom()) << n;
            EXPECT_EQ(pView->viewport()->width(), picture.width()) << n;
            EXPECT_TRUE(pView->verticalScrollBar()->isVisible()) << n;
            EXPECT_FALSE(pView->horizontalScrollBar()->isVisible()) << n;
        }
    }
    EXPECT_FALSE(AreaScrolls());

    // More windows than steps fit: the steps start again at the top-left,
    // and no window is cut below what it got when it was new.
    for (int i = 0; i < 30; ++i) Open({128, 128});
    Command(ID_WINDOW_CASCADE);
    int nAtCorner = 0;
    for (CMDIChildWnd* pFrame : Main()->GetChildFrames()) {
        EXPECT_TRUE(Client().contains(pFrame->geometry()));
        if (pFrame->pos() == QPoint(0, 0)) ++nAtCorner;
        if (pFrame != frames[2]) {
            EXPECT_FALSE(View(pFrame)->horizontalScrollBar()->isVisible());
        }
    }
    EXPECT_GE(nAtCorner, 2);
    EXPECT_FALSE(AreaScrolls());
}

// Windows of tiny pictures stay wide enough for the icon, the whole title
// and the buttons; the view beside the picture shows the window background.
TEST_F(ShellWindowTest, TinyPicturesKeepAUsableFrame) {
    StartAt(900, 700);
    struct ROW {
        SIZE2 picture;
        const char* pszTitle;
    };
    const ROW rows[] = {
        {{1, 1}, "dot.bmp"},
        {{2, 2}, "a.bmp"},
        {{64, 64}, "meta_64.bmp"},
        {{128, 128}, "metal_plate_128.bmp"},
        {{128, 128}, "metal_grate_128.bmp"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszTitle);
        CMDIChildWnd* pFrame = Open(row.picture, row.pszTitle);
        CScrollView* pView = View(pFrame);
        EXPECT_EQ(pFrame->windowTitle().toStdString(), row.pszTitle);
        // The style's own layout of the title bar at the frame's width.
        QStyleOptionTitleBar option;
        option.initFrom(pFrame);
        option.subControls = QStyle::SC_All;
        option.titleBarFlags = pFrame->windowFlags();
        option.rect = QRect(0, 0, pFrame->width(), pFrame->contentsMargins().top());
        auto rect = [&](QStyle::SubControl control) {
            return pFrame->style()->subControlRect(QStyle::CC_TitleBar, &option, control, pFrame);
        };
        const QRect label = rect(QStyle::SC_TitleBarLabel);
        EXPECT_GT(label.width(), 0);
        // The icon and the three buttons, each in the bar and apart.
        std::vector<QRect> buttons;
        for (QStyle::SubControl control :
             {QStyle::SC_TitleBarSysMenu, QStyle::SC_TitleBarMinButton,
              QStyle::SC_TitleBarMaxButton, QStyle::SC_TitleBarCloseButton}) {
            const QRect button = rect(control);
            EXPECT_FALSE(button.isEmpty()) << control;
            EXPECT_TRUE(option.rect.contains(button)) << control;
            for (const QRect& other : buttons) EXPECT_FALSE(button.intersects(other)) << control;
            buttons.push_back(button);
        }
        EXPECT_GE(pFrame->width(), pFrame->minimumSizeHint().width());
        // The height still follows the picture, and the width does where it can.
        EXPECT_EQ(pView->viewport()->height(), Shown(row.picture).height());
        EXPECT_GE(pView->viewport()->width(), Shown(row.picture).width());
        EXPECT_FALSE(pView->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(pView->verticalScrollBar()->isVisible());
        QImage shot = pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage want = ExpectedImage(*static_cast<CPelmorDoc*>(pFrame->GetActiveDocument()));
        EXPECT_EQ(shot.pixel(0, 0), want.pixel(0, 0));
        if (shot.width() > row.picture.cx + 1) {
            EXPECT_EQ(QColor(shot.pixel(row.picture.cx + 1, 0)),
                      pView->viewport()->palette().color(QPalette::Window));
        }
        // The whole title is painted: it takes as much room as in a much wider frame.
        const int nPainted = PaintedTitleWidth(pFrame);
        const QSize frameSize = pFrame->size();
        pFrame->resize(frameSize + QSize(300, 0));
        EXPECT_NEAR(nPainted, PaintedTitleWidth(pFrame), 1);
        pFrame->resize(frameSize);
        // A repaint does not squeeze it back to the picture's width.
        const QSize size = pFrame->size();
        pView->viewport()->repaint();
        Flush();
        EXPECT_EQ(pFrame->size(), size);
    }
}

// The main title names the active document once: "Pelmor - name" while it
// is a window of its own, "Pelmor - [window]" while maximised.
TEST_F(ShellWindowTest, MaximisedChildNamesItsDocumentOnce) {
    StartAt(800, 600);
    CMDIChildWnd* pFrame = Open({64, 64}, "X.bmp");
    EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor - X.bmp");
    pFrame->showMaximized();
    Flush();
    EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor - [X.bmp]");
    // A second document opened while maximised, then a second window.
    Open({32, 32}, "Y.bmp");
    Flush();
    const bool bMaximised = Main()->MDIGetActive()->isMaximized();
    EXPECT_EQ(Main()->windowTitle().toStdString(),
              bMaximised ? "Pelmor - [Y.bmp]" : "Pelmor - Y.bmp");
    Command(ID_WINDOW_NEW);
    Main()->MDIGetActive()->showMaximized();
    Flush();
    EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor - [Y.bmp:2]");
    Main()->MDIGetActive()->showNormal();
    Flush();
    EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor - Y.bmp");
    for (CMDIChildWnd* pChild : Main()->GetChildFrames()) pChild->close();
    Flush();
    EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor");
}
