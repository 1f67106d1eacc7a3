// The view: pixels on screen and on paper, shrink-to-fit, scrolling.
#include "platform/qt/view.h"

#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <cmath>

#include "platform/core/heap.h"
#include "shelltest.h"

namespace {

CScrollView* ActiveView(CMDIFrameWnd* pMain) {
    return static_cast<CScrollView*>(pMain->MDIGetActive()->GetActiveView());
}

// Counts the pixels of the w x h top-left corner that differ.
int Differences(const QImage& got, const QImage& want) {
    int nDiff = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            if (x >= got.width() || y >= got.height() ||
                (got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF)) {
                ++nDiff;
            }
        }
    }
    return nDiff;
}

struct FORM {
    const char* pszName;
    int nFormat;
    int nKind;
};
const FORM s_forms[] = {
    {"RGB 1555 bitmap", PF_RGB1555, DOC_BITMAP},
    {"RGB 565 bitmap", PF_RGB565, DOC_BITMAP},
    {"24-bit bitmap held as 32", PF_RGB888, DOC_BITMAP},
    {"texture", PF_RGB1555, DOC_TEXTURE},
};

}  // namespace

TEST_F(ShellTest, ScreenShowsTheDibAsItStands) {
    Start();
    Main()->show();
    for (const FORM& form : s_forms) {
        CPelmorDoc* pDoc = AddPictureDoc(form.nFormat, 64, 32, form.nKind);
        CScrollView* pView = ActiveView(Main());
        QImage shot = pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage want = ExpectedImage(*pDoc);
        // Rows the right way up: blue marks the bottom four rows of the buffer.
        EXPECT_GE(qBlue(shot.pixel(5, 31)), 248) << form.pszName;
        EXPECT_EQ(Differences(shot, want), 0) << form.pszName;
    }
}

TEST_F(ShellTest, NullBitsDrawNothing) {
    Start();
    Main()->show();
    CPelmorDoc* pDoc = AddPictureDoc(PF_RGB565, 16, 16);
    HeapFree(GetProcessHeap(), 0, pDoc->m_pBits);
    pDoc->m_pBits = nullptr;
    ActiveView(Main())->viewport()->repaint();
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellTest, WindowShrinksToThePictureButNeverGrows) {
    Start();
    Main()->show();
    Flush();
    // A small picture (wider than its title needs): the window shrinks at once.
    AddPictureDoc(PF_RGB565, 256, 128);
    CScrollView* pSmall = ActiveView(Main());
    EXPECT_EQ(pSmall->size(), QSize(256, 128));
    EXPECT_FALSE(pSmall->horizontalScrollBar()->isVisible());

    // Made larger by hand, it shrinks back at the next repaint.
    CMDIChildWnd* pFrame = Main()->MDIGetActive();
    pFrame->resize(pFrame->size() + QSize(100, 80));
    Flush();
    pSmall->viewport()->repaint();
    Flush();
    EXPECT_EQ(pSmall->size(), QSize(256, 128));

    // A large picture keeps the size the window was given, and scrolls.
    AddPictureDoc(PF_RGB565, 1024, 1024);
    CScrollView* pLarge = ActiveView(Main());
    QSize given = Main()->GetMdiArea()->viewport()->size() * 3 / 4;
    EXPECT_EQ(Main()->MDIGetActive()->size(), given);
    QScrollBar* pBar = pLarge->verticalScrollBar();
    EXPECT_TRUE(pBar->isVisible());
    EXPECT_EQ(pBar->singleStep(), 10);
    EXPECT_EQ(pBar->pageStep(), 20);
    EXPECT_EQ(pBar->maximum(), 1024 - pLarge->viewport()->height());
    pBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(pBar->value(), 10);
    pBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(pBar->value(), 30);
    EXPECT_EQ(pLarge->horizontalScrollBar()->singleStep(), 10);
    EXPECT_EQ(pLarge->horizontalScrollBar()->pageStep(), 20);

    // A picture wider than the window but short: only the width scrolls,
    // and the height shrinks to the picture plus the bar.
    AddPictureDoc(PF_RGB565, 1024, 32);
    CScrollView* pWide = ActiveView(Main());
    EXPECT_TRUE(pWide->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(pWide->verticalScrollBar()->isVisible());
    EXPECT_EQ(pWide->viewport()->height(), 32);
}

TEST_F(ShellTest, PrintPutsThePictureTopLeftPixelForPixel) {
    if (QStandardPaths::findExecutable("pdftocairo").isEmpty())
        GTEST_SKIP() << "pdftocairo is missing";
    Start();
    Main()->show();
    const int nDpi = 96;
    std::string strPdf = m_dir.File("page.pdf");
    QRect page;
    m_pApp->m_ui.m_onPrintDialog = [&](QPrinter* pPrinter) {
        pPrinter->setOutputFormat(QPrinter::PdfFormat);
        pPrinter->setOutputFileName(QString::fromStdString(strPdf));
        pPrinter->setResolution(nDpi);
        page = pPrinter->pageLayout().paintRectPixels(nDpi);
        return IDOK;
    };
    for (const FORM& form : s_forms) {
        CPelmorDoc* pDoc = AddPictureDoc(form.nFormat, 64, 32, form.nKind);
        // However the window is zoomed.
        Command(ID_VIEW_ZOOM_IN);
        std::remove(strPdf.c_str());
        Command(ID_FILE_PRINT);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(strPdf))) << form.pszName;
        // One page, rendered at the printer's resolution: the picture sits at
        // the printable area's corner, one dot per pixel.
        std::string strPng = m_dir.File("page");
        QProcess render;
        render.start("pdftocairo",
                     {"-r", QString::number(nDpi), "-png", "-singlefile", "-x",
                      QString::number(page.x()), "-y", QString::number(page.y()), "-W", "80", "-H",
                      "48", QString::fromStdString(strPdf), QString::fromStdString(strPng)});
        ASSERT_TRUE(render.waitForFinished(30000));
        QImage shot(QString::fromStdString(strPng + ".png"));
        ASSERT_FALSE(shot.isNull());
        shot = shot.convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(Differences(shot, ExpectedImage(*pDoc)), 0) << form.pszName;
        // Nothing beyond the picture: the paper stays white.
        EXPECT_EQ(shot.pixel(70, 10) & 0xFFFFFF, 0xFFFFFFu) << form.pszName;
        EXPECT_EQ(shot.pixel(10, 40) & 0xFFFFFF, 0xFFFFFFu) << form.pszName;
    }
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(strPdf)});
    info.waitForFinished(30000);
    EXPECT_TRUE(info.readAllStandardOutput().simplified().contains("Pages: 1 "));
}

TEST_F(ShellTest, CancelledPrintDialogPrintsNothing) {
    Start();
    AddPictureDoc(PF_RGB565, 16, 16);
    std::string strPdf = m_dir.File("never.pdf");
    int nAsked = 0;
    m_pApp->m_ui.m_onPrintDialog = [&](QPrinter* pPrinter) {
        ++nAsked;
        pPrinter->setOutputFormat(QPrinter::PdfFormat);
        pPrinter->setOutputFileName(QString::fromStdString(strPdf));
        return IDCANCEL;
    };
    Command(ID_FILE_PRINT);
    EXPECT_EQ(nAsked, 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(strPdf)));
    EXPECT_TRUE(m_script.m_messages.empty());
}

// One picture pixel is one device pixel whatever the screen's scale: the
// window and the scroll bars count logical pixels, the picture is drawn at
// the device pixel ratio. ctest runs this again under QT_SCALE_FACTOR=2
// and 1.5.
TEST_F(ShellTest, OnePicturePixelPerDevicePixel) {
    Start();
    Main()->resize(900, 700);
    Main()->show();
    Flush();
    const qreal dRatio = Main()->devicePixelRatio();
    if (qEnvironmentVariableIsSet("PELMOR_EXPECT_RATIO")) {
        ASSERT_EQ(dRatio, qEnvironmentVariable("PELMOR_EXPECT_RATIO").toDouble());
    }
    auto logical = [dRatio](int nDevice) { return static_cast<int>(std::ceil(nDevice / dRatio)); };
    for (const FORM& form : s_forms) {
        CPelmorDoc* pDoc = AddPictureDoc(form.nFormat, 512, 256, form.nKind);
        CScrollView* pView = ActiveView(Main());
        EXPECT_EQ(pView->viewport()->size(), QSize(logical(512), logical(256))) << form.pszName;
        QImage shot = pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.size(), QSize(logical(512), logical(256)) * dRatio) << form.pszName;
        EXPECT_EQ(Differences(shot, ExpectedImage(*pDoc)), 0) << form.pszName;
    }

    // Scrolled: ranges in logical pixels, the picture still pixel for pixel.
    CPelmorDoc* pLarge = AddPictureDoc(PF_RGB565, 1024, 1024);
    CScrollView* pView = ActiveView(Main());
    QScrollBar* pBar = pView->verticalScrollBar();
    ASSERT_TRUE(pBar->isVisible());
    EXPECT_EQ(pBar->maximum(), logical(1024) - pView->viewport()->height());
    const QImage picture = ExpectedImage(*pLarge);
    auto grab = [pView] {
        return pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Part way down: the picture moved by whole device pixels.
    pBar->setValue(7);
    Flush();
    QImage shot = grab();
    EXPECT_EQ(Differences(shot, picture.copy(0, qRound(7 * dRatio), shot.width(), shot.height())),
              0);
    // At the end: the last row of the picture is the last row of the view.
    pBar->setValue(pBar->maximum());
    Flush();
    shot = grab();
    EXPECT_EQ(Differences(shot, picture.copy(0, 1024 - shot.height(), shot.width(), shot.height())),
              0);
}
