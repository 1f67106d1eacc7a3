#include "platform/qt/placement.h"

#include <QScrollBar>
#include <QStyle>
#include <vector>

QRect ClientArea(const QMdiArea* pArea) {
    return pArea ? pArea->viewport()->rect() : QRect();
}

int CascadeStep(const QMdiArea* pArea) {
    if (pArea) {
        for (QMdiSubWindow* pWindow : pArea->subWindowList(QMdiArea::CreationOrder)) {
            if (pWindow->contentsMargins().top() > 0) return pWindow->contentsMargins().top();
        }
    }
    QStyle* pStyle = pArea ? pArea->style() : nullptr;
    return pStyle ? pStyle->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
}

void PlaceNewWindow(QMdiArea* pArea, QMdiSubWindow* pNew, QSize ideal,
                    QPointer<QMdiSubWindow>& pLast) {
    const QRect client = ClientArea(pArea);
    if (!pNew || client.isEmpty()) return;
    pNew->resize(pNew->size().boundedTo(client.size()));
    const QSize size = pNew->size();
    QPoint pos(0, 0);
    // The sequence starts again at the top-left once its last window is gone.
    if (pLast && pLast != pNew && !pLast->isHidden()) {
        const int nStep = CascadeStep(pArea);
        pos = pLast->pos() + QPoint(nStep, nStep);
    }
    const bool bFits = client.contains(QRect(pos, size));
    const bool bLarger = ideal.width() > client.width() || ideal.height() > client.height();
    if (!bFits || bLarger) pos = QPoint(0, 0);
    // An explicit position also keeps QMdiArea's own placer away.
    pNew->move(pos);
    pLast = pNew;
}

void CascadeWindows(QMdiArea* pArea, const std::function<QSize(QMdiSubWindow*)>& ideal,
                    const std::function<void(QMdiSubWindow*, const QRect& room)>& fit,
                    QPointer<QMdiSubWindow>& pLast) {
    const QRect client = ClientArea(pArea);
    if (client.isEmpty()) return;
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* pWindow : pArea->subWindowList(QMdiArea::StackingOrder)) {
        if (pWindow->isHidden() || pWindow->isMinimized()) continue;
        if (pWindow->isMaximized()) pWindow->showNormal();
        windows.push_back(pWindow);
    }
    const int nStep = CascadeStep(pArea);
    QPoint pos(0, 0);
    QMdiSubWindow* pPlaced = nullptr;
    // Bottom of the stack first, so the windows keep their order and the
    // active one (on top) ends lowest and rightmost, wholly in view.
    for (QMdiSubWindow* pWindow : windows) {
        const QSize size = ideal(pWindow).boundedTo(client.size());
        // A window is never cut below what a new window of its picture would
        // get (three quarters of the area); past that the steps start again.
        const QSize floor = size.boundedTo(client.size() * 3 / 4);
        QSize room(client.width() - pos.x(), client.height() - pos.y());
        if (room.width() < floor.width() || room.height() < floor.height()) {
            pos = QPoint(0, 0);
            room = client.size();
        }
        fit(pWindow, QRect(pos, room));
        pPlaced = pWindow;
        pos += QPoint(nStep, nStep);
    }
    if (pPlaced) pLast = pPlaced;
}

void ArrangeIconicWindows(QMdiArea* pArea) {
    int x = 0;
    for (QMdiSubWindow* pWindow : pArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!pWindow->isMinimized() || !pWindow->isVisible()) continue;
        const int y = pArea->viewport()->height() - pWindow->height();
        if (x > 0 && x + pWindow->width() > pArea->viewport()->width()) x = 0;
        pWindow->move(x, y);
        x += pWindow->width();
    }
}
