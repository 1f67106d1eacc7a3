/*
 * The page size and the fit choice are looked up first, then handed to plain arithmetic; with no
 * painter the page is empty and one dot per pixel results.
 */
#include "shell/printfit.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

#include "platform/qt/winapp.h"

QRect PrintPlaceOnPage(QSize page, int nWidth, int nHeight, BOOL bFitToPage) {
    if (!bFitToPage || nWidth <= 0 || nHeight <= 0 || page.isEmpty()) {
        return QRect(0, 0, nWidth, nHeight);
    }
    // Whole division: 100 x 50 on 1000 x 800 gives min(10, 16) = 10 dots, and 0 means too large.
    const int nDots = std::min(page.width() / nWidth, page.height() / nHeight);
    QSize size(nWidth * nDots, nHeight * nDots);
    if (nDots < 1) size = QSize(nWidth, nHeight).scaled(page, Qt::KeepAspectRatio);
    return QRect(QPoint((page.width() - size.width()) / 2, (page.height() - size.height()) / 2),
                 size);
}

QRect PrintPlace(CDC* pDC, int nWidth, int nHeight) {
    QPaintDevice* pDevice = pDC && pDC->m_pPainter ? pDC->m_pPainter->device() : nullptr;
    CWinApp* pApp = AfxGetApp();
    const QSize page = pDevice ? QSize(pDevice->width(), pDevice->height()) : QSize();
    return PrintPlaceOnPage(page, nWidth, nHeight, pApp && pApp->m_bFitToPage);
}
