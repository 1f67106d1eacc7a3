#include "platform/qt/view.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <cstring>

#include "platform/qt/winapp.h"

namespace {

template <class T>
T ReadField(const void* pbmi, std::size_t nOffset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(pbmi) + nOffset, sizeof value);
    return value;
}

}  // namespace

int StretchDIBits(CDC* pDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc,
                  int ySrc, int nSrcWidth, int nSrcHeight, const void* pBits, const void* pbmi,
                  UINT /*iUsage*/, DWORD /*dwRop*/) {
    if (!pDC || !pDC->m_pPainter || !pBits || !pbmi) return 0;
    // The header as laid out in memory: BITMAPINFOHEADER, then the three masks.
    const auto nWidth = ReadField<std::int32_t>(pbmi, 4);
    const auto nHeight = ReadField<std::int32_t>(pbmi, 8);
    const auto nBitCount = ReadField<std::uint16_t>(pbmi, 14);
    const auto nCompression = ReadField<std::uint32_t>(pbmi, 16);
    const auto nRedMask = ReadField<std::uint32_t>(pbmi, 40);
    const auto nGreenMask = ReadField<std::uint32_t>(pbmi, 44);
    const auto nBlueMask = ReadField<std::uint32_t>(pbmi, 48);
    if (nWidth <= 0 || nHeight == 0 || nHeight == INT32_MIN || nSrcWidth <= 0 || nSrcHeight <= 0) {
        return 0;
    }
    QImage::Format format = QImage::Format_Invalid;
    if (nBitCount == 16 && (nCompression == 0 ||
                            (nRedMask == 0x7C00 && nGreenMask == 0x03E0 && nBlueMask == 0x001F))) {
        format = QImage::Format_RGB555;  // ignores the top bit, as the screen always has
    } else if (nBitCount == 16 && nRedMask == 0xF800 && nGreenMask == 0x07E0 &&
               nBlueMask == 0x001F) {
        format = QImage::Format_RGB16;
    } else if (nBitCount == 32 &&
               (nCompression == 0 ||
                (nRedMask == 0xFF0000 && nGreenMask == 0xFF00 && nBlueMask == 0xFF))) {
        format = QImage::Format_RGB32;
    }
    if (format == QImage::Format_Invalid) return GDI_ERROR;
    const int nRows = nHeight < 0 ? -nHeight : nHeight;
    const qsizetype nStride = static_cast<qsizetype>(nWidth) * (nBitCount / 8);
    // Wrapped, not copied: the document's buffer is drawn as it stands.
    const QImage image(static_cast<const uchar*>(pBits), nWidth, nRows, nStride, format);

    QPainter* pPainter = pDC->m_pPainter;
    pPainter->save();
    pPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double sx = static_cast<double>(nDestWidth) / nSrcWidth;
    const double sy = static_cast<double>(nDestHeight) / nSrcHeight;
    QRectF source(xSrc, ySrc, nSrcWidth, nSrcHeight);
    if (nHeight > 0) {
        // Buffer row 0 is the bottom row: draw the rows upwards from the bottom edge.
        pPainter->translate(xDest, yDest + nDestHeight);
        pPainter->scale(sx, -sy);
    } else {
        pPainter->translate(xDest, yDest);
        pPainter->scale(sx, sy);
    }
    pPainter->drawImage(QRectF(0, 0, nSrcWidth, nSrcHeight), image, source);
    pPainter->restore();
    return nSrcHeight;
}

// --- CView ---

CView::CView() {
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

CView::~CView() {
    if (m_pDocument) {
        if (CMDIChildWnd* pFrame = GetParentFrame(); pFrame && pFrame->m_pTemplate) {
            pFrame->m_pTemplate->RemoveView(this);
        }
    }
}

CMDIChildWnd* CView::GetParentFrame() const {
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* pFrame = dynamic_cast<CMDIChildWnd*>(p)) return pFrame;
    }
    return nullptr;
}

void CView::OnInitialUpdate() {
    viewport()->update();
}

void CView::OnPrepareDC(CDC* /*pDC*/) {}

void CView::paintEvent(QPaintEvent* /*pEvent*/) {
    QPainter painter(viewport());
    CDC dc(&painter, FALSE);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

BOOL CView::DoPreparePrinting(CPrintInfo* pInfo) {
    CWinApp* pApp = AfxGetApp();
    if (!pApp) return FALSE;
    pInfo->m_pPrinter = pApp->GetPrinter();
    // Preview needs no printer in Qt, so it goes straight to the page.
    if (pInfo->m_bPreview || pInfo->m_bDirect) return TRUE;
    return pApp->m_ui.DoPrintDialog(pInfo->m_pPrinter) == IDOK;
}

void CView::PrintPage(QPrinter* pPrinter, CPrintInfo* pInfo) {
    QPainter painter;
    if (!painter.begin(pPrinter)) return;
    // Without this the picture would reach a PDF as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    CDC dc(&painter, TRUE);
    OnBeginPrinting(&dc, pInfo);
    OnPrepareDC(&dc);
    OnDraw(&dc);
    OnEndPrinting(&dc, pInfo);
    painter.end();
}

void CView::OnFilePrint() {
    CPrintInfo info;
    if (!OnPreparePrinting(&info)) return;
    PrintPage(info.m_pPrinter, &info);
}

void CView::OnFilePrintDirect() {
    CPrintInfo info;
    info.m_bDirect = TRUE;
    if (!OnPreparePrinting(&info)) return;
    PrintPage(info.m_pPrinter, &info);
}

void CView::OnFilePrintPreview() {
    CPrintInfo info;
    info.m_bPreview = TRUE;
    if (!OnPreparePrinting(&info)) return;
    QPrintPreviewDialog dialog(info.m_pPrinter, window());
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this, &info](QPrinter* pPrinter) { PrintPage(pPrinter, &info); });
    dialog.exec();
}

// --- CScrollView ---

void CScrollView::SetScrollSizes(int /*nMapMode*/, CSize sizeTotal, CSize sizePage,
                                 CSize sizeLine) {
    m_totalDev = sizeTotal;
    m_pageDev = sizePage;
    m_lineDev = sizeLine;
    UpdateBars();
    viewport()->update();
}

void CScrollView::UpdateBars() {
    const QSize viewportSize = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_totalDev.cx - viewportSize.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_totalDev.cy - viewportSize.height()));
    horizontalScrollBar()->setPageStep(m_pageDev.cx);
    verticalScrollBar()->setPageStep(m_pageDev.cy);
    horizontalScrollBar()->setSingleStep(m_lineDev.cx);
    verticalScrollBar()->setSingleStep(m_lineDev.cy);
}

void CScrollView::resizeEvent(QResizeEvent* pEvent) {
    CView::resizeEvent(pEvent);
    UpdateBars();
}

void CScrollView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    viewport()->update();
}

void CScrollView::OnPrepareDC(CDC* pDC) {
    if (!pDC->IsPrinting()) {
        pDC->m_pPainter->translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    }
}

void CScrollView::ResizeParentToFit(BOOL bShrinkOnly) {
    CMDIChildWnd* pFrame = GetParentFrame();
    if (!pFrame || pFrame->isMaximized() || pFrame->isMinimized() || !pFrame->isVisible()) return;
    const QSize viewSize = size();
    const int nFrame = 2 * frameWidth();
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The room the picture has when no scroll bar is shown.
    int cx = viewSize.width() - nFrame;
    int cy = viewSize.height() - nFrame;
    if (bShrinkOnly) {
        cx = std::min(cx, m_totalDev.cx);
        cy = std::min(cy, m_totalDev.cy);
    } else {
        cx = m_totalDev.cx;
        cy = m_totalDev.cy;
    }
    const bool bVertical = cy < m_totalDev.cy;
    const bool bHorizontal = cx < m_totalDev.cx;
    QSize wanted(cx + nFrame + (bVertical ? nBar : 0), cy + nFrame + (bHorizontal ? nBar : 0));
    if (bShrinkOnly) wanted = wanted.boundedTo(viewSize);
    if (wanted == viewSize) return;
    pFrame->resize(pFrame->size() - viewSize + wanted);
}
