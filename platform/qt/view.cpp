#include "platform/qt/view.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qt/qtui.h"
#include "platform/qt/winapp.h"

QImage DibImage(const void* pBits, const DIBHEADER* pbmi) {
    if (!pBits || !pbmi) return QImage();
    const LONG nWidth = pbmi->bmiHeader.biWidth;
    const LONG nHeight = pbmi->bmiHeader.biHeight;
    const WORD nBitCount = pbmi->bmiHeader.biBitCount;
    const DWORD nCompression = pbmi->bmiHeader.biCompression;
    const DWORD nRedMask = pbmi->masks[0];
    const DWORD nGreenMask = pbmi->masks[1];
    const DWORD nBlueMask = pbmi->masks[2];
    if (nWidth <= 0 || nHeight == 0 || nHeight == INT32_MIN) return QImage();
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
    if (format == QImage::Format_Invalid) return QImage();
    const int nRows = nHeight < 0 ? -nHeight : nHeight;
    const qsizetype nStride = static_cast<qsizetype>(nWidth) * (nBitCount / 8);
    return QImage(static_cast<const uchar*>(pBits), nWidth, nRows, nStride, format);
}

int StretchDIBits(CDC* pDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc,
                  int ySrc, int nSrcWidth, int nSrcHeight, const void* pBits, const DIBHEADER* pbmi,
                  UINT /*iUsage*/, DWORD /*dwRop*/) {
    if (!pDC || !pDC->m_pPainter || !pBits || !pbmi) return 0;
    const LONG nWidth = pbmi->bmiHeader.biWidth;
    const LONG nHeight = pbmi->bmiHeader.biHeight;
    if (nWidth <= 0 || nHeight == 0 || nHeight == INT32_MIN || nSrcWidth <= 0 || nSrcHeight <= 0) {
        return 0;
    }
    // Wrapped, not copied: the document's buffer is drawn as it stands.
    const QImage image = DibImage(pBits, pbmi);
    if (image.isNull()) return GDI_ERROR;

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
    ExecModal(dialog);
}

// --- CScrollView ---

namespace {

// Device pixels to the toolkit's logical pixels, rounded up so nothing is cut.
int ToLogical(int nDevice, qreal dRatio) {
    return static_cast<int>(std::ceil(nDevice / dRatio - 1e-9));
}

}  // namespace

void CScrollView::SetScrollSizes(int /*nMapMode*/, CSize sizeTotal, CSize sizePage,
                                 CSize sizeLine) {
    m_totalDev = sizeTotal;
    m_pageDev = sizePage;
    m_lineDev = sizeLine;
    UpdateBars();
    viewport()->update();
}

QSize CScrollView::GetContentSize() const {
    const qreal dRatio = devicePixelRatio();
    const int nWidth = m_totalDev.cx * m_nPanes + GapWidth() * (m_nPanes - 1);
    return QSize(ToLogical(nWidth, dRatio), ToLogical(m_totalDev.cy, dRatio));
}

void CScrollView::SetPanes(int nPanes, int nGap) {
    m_nPanes = std::clamp(nPanes, 1, 2);
    m_nGap = std::max(0, nGap);
    UpdateBars();
    viewport()->update();
}

int CScrollView::GapWidth() const {
    return qRound(m_nGap * devicePixelRatio());
}

int CScrollView::PaneWidth(int nViewWidth) const {
    const int nDevice = static_cast<int>(std::ceil(nViewWidth * devicePixelRatio() - 1e-9));
    return std::max(0, (nDevice - GapWidth() * (m_nPanes - 1)) / m_nPanes);
}

int CScrollView::GetPaneStride() const {
    return PaneWidth(viewport()->width()) + GapWidth();
}

void CScrollView::UpdateBars() {
    const QSize total = GetContentSize();
    const qreal dRatio = devicePixelRatio();
    // Bars shown while the view was smaller must not keep themselves: a
    // picture that fits once they are gone gets none.
    QSize viewportSize = viewport()->size();
    const QSize largest = maximumViewportSize();
    if (total.width() <= largest.width() && total.height() <= largest.height()) {
        viewportSize = largest;
    }
    // The steps are device pixels, as the rest of the view's units.
    auto step = [dRatio](int nDevice) { return std::max(1, qRound(nDevice / dRatio)); };
    // Side by side, one pane's worth of the total is in view.
    const int nRangeX = m_nPanes == 1
                            ? total.width() - viewportSize.width()
                            : ToLogical(m_totalDev.cx - PaneWidth(viewportSize.width()), dRatio);
    horizontalScrollBar()->setRange(0, std::max(0, nRangeX));
    verticalScrollBar()->setRange(0, std::max(0, total.height() - viewportSize.height()));
    horizontalScrollBar()->setPageStep(step(m_pageDev.cx));
    verticalScrollBar()->setPageStep(step(m_pageDev.cy));
    horizontalScrollBar()->setSingleStep(step(m_lineDev.cx));
    verticalScrollBar()->setSingleStep(step(m_lineDev.cy));
}

void CScrollView::resizeEvent(QResizeEvent* pEvent) {
    CView::resizeEvent(pEvent);
    UpdateBars();
}

void CScrollView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    viewport()->update();
}

void CScrollView::OnPrepareDC(CDC* pDC) {
    if (pDC->IsPrinting()) return;
    QPainter* pPainter = pDC->m_pPainter;
    const qreal dRatio = pPainter->device() ? pPainter->device()->devicePixelRatio() : 1.0;
    pPainter->scale(1 / dRatio, 1 / dRatio);
    const QPoint offset = GetDeviceScrollPosition();
    pPainter->translate(-offset.x(), -offset.y());
}

QPoint CScrollView::GetDeviceScrollPosition() const {
    const qreal dRatio = devicePixelRatio();
    // Whole device pixels, so picture pixels stay on device pixels at any
    // position; at the end of a bar the picture's last pixels meet the
    // view's edge, whatever rounding the ratio brought.
    auto offset = [dRatio](const QScrollBar* pBar, int nTotal, int nViewDevice) {
        const int nLast = std::max(0, nTotal - nViewDevice);
        return std::min(qRound(pBar->value() * dRatio), nLast);
    };
    const int nViewX =
        m_nPanes == 1 ? qRound(viewport()->width() * dRatio) : PaneWidth(viewport()->width());
    return QPoint(
        offset(horizontalScrollBar(), m_totalDev.cx, nViewX),
        offset(verticalScrollBar(), m_totalDev.cy, qRound(viewport()->height() * dRatio)));
}

void CScrollView::ScrollToDevicePosition(QPoint pt) {
    const qreal dRatio = devicePixelRatio();
    horizontalScrollBar()->setValue(qRound(pt.x() / dRatio));
    verticalScrollBar()->setValue(qRound(pt.y() / dRatio));
}

QSize CScrollView::GetDeviceViewSize() const {
    const qreal dRatio = devicePixelRatio();
    return QSize(PaneWidth(viewport()->width()),
                 static_cast<int>(std::ceil(viewport()->height() * dRatio - 1e-9)));
}

void CScrollView::ResizeParentToFit(BOOL bShrinkOnly) {
    CMDIChildWnd* pFrame = GetParentFrame();
    if (!pFrame || pFrame->isMaximized() || pFrame->isMinimized()) return;
    // The frame's margins are its title bar and borders, known before the
    // frame is first shown; what is inside them is the view's.
    const QMargins margins = pFrame->contentsMargins();
    const QSize frameSize = pFrame->size();
    const QSize viewSize = frameSize.shrunkBy(margins);
    const QSize total = GetContentSize();
    const int nFrame = 2 * frameWidth();
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The room the picture has when no scroll bar is shown.
    int cx = viewSize.width() - nFrame;
    int cy = viewSize.height() - nFrame;
    if (bShrinkOnly) {
        cx = std::min(cx, total.width());
        cy = std::min(cy, total.height());
    } else {
        cx = total.width();
        cy = total.height();
    }
    const bool bVertical = cy < total.height();
    const bool bHorizontal = cx < total.width();
    QSize wanted =
        QSize(cx + nFrame + (bVertical ? nBar : 0), cy + nFrame + (bHorizontal ? nBar : 0))
            .grownBy(margins);
    // A tiny picture keeps a frame wide enough for its icon, title and
    // buttons; the view beside the picture shows the window background.
    wanted.setWidth(std::max(wanted.width(), pFrame->GetMinTrackWidth()));
    if (bShrinkOnly) wanted = wanted.boundedTo(frameSize);
    if (wanted == frameSize) return;
    pFrame->resize(wanted);
}
