// The toolbar: its buttons from a toolbar resource, docked where its style says.
#include "platform/qt/bars.h"

#include <QAction>
#include <QPainter>
#include <QSvgRenderer>

#include "resources/resources.h"

namespace {

QPixmap ToolbarStrip(const TOOLBARDEF& def) {
    QPixmap strip(QString(":/pelmor/") + def.pszBitmap);
    if (strip.isNull()) return strip;
    // The button face colour is the background of every image.
    strip.setMask(strip.createMaskFromColor(QColor(192, 192, 192)));
    return strip;
}

// Toolbar image nImage: the strip's own at one device pixel a pixel, and
// its SVG drawn to size for each scale a screen may have.
QIcon ToolbarIcon(const TOOLBARDEF& def, const QPixmap& strip, int nImage) {
    QIcon icon(strip.copy(nImage * def.cx, 0, def.cx, def.cy));
    if (!def.ppszScalable) return icon;
    QSvgRenderer svg(QString(":/pelmor/") + def.ppszScalable[nImage]);
    if (!svg.isValid()) return icon;
    for (qreal dScale : {1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0}) {
        QPixmap pixmap(QSize(qRound(def.cx * dScale), qRound(def.cy * dScale)));
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(dScale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

BOOL CToolBar::Create(QMainWindow* pParent, DWORD dwStyle, UINT nID) {
    m_dwStyle = dwStyle;
    setParent(pParent);
    setObjectName(QString("bar%1").arg(nID));
    setWindowTitle("Toolbar");
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (dwStyle & CBRS_ALIGN_BOTTOM) area = Qt::BottomToolBarArea;
    if (dwStyle & CBRS_ALIGN_LEFT) area = Qt::LeftToolBarArea;
    if (dwStyle & CBRS_ALIGN_RIGHT) area = Qt::RightToolBarArea;
    pParent->addToolBar(area, this);
    setMovable(false);
    setFloatable(false);
    setVisible((dwStyle & WS_VISIBLE) != 0);
    if (auto* pSite = dynamic_cast<CBarSite*>(pParent)) pSite->RegisterControlBar(nID, this);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
    const TOOLBARDEF* pDef = FindToolBarResource(nIDResource);
    auto* pSite = dynamic_cast<CBarSite*>(parentWidget());
    if (!pDef || !pSite) return FALSE;
    QPixmap strip = ToolbarStrip(*pDef);
    if (strip.isNull()) return FALSE;
    setIconSize(QSize(pDef->cx, pDef->cy));
    int nImage = 0;
    for (std::size_t i = 0; i < pDef->nItems; ++i) {
        if (pDef->pItems[i] == 0) {
            addSeparator();
            continue;
        }
        QAction* pAction = pSite->GetAction(pDef->pItems[i]);
        pAction->setIcon(ToolbarIcon(*pDef, strip, nImage));
        addAction(pAction);
        ++nImage;
    }
    return TRUE;
}

void CToolBar::SetBarStyle(DWORD dwStyle) {
    m_dwStyle = dwStyle;
    // Qt toolbars always show tooltips and status prompts; the size style
    // lets a floating bar take any shape, which Qt bars do by themselves.
}

void CToolBar::EnableDocking(DWORD dwDockStyle) {
    Qt::ToolBarAreas areas;
    if (dwDockStyle & CBRS_ALIGN_TOP) areas |= Qt::TopToolBarArea;
    if (dwDockStyle & CBRS_ALIGN_BOTTOM) areas |= Qt::BottomToolBarArea;
    if (dwDockStyle & CBRS_ALIGN_LEFT) areas |= Qt::LeftToolBarArea;
    if (dwDockStyle & CBRS_ALIGN_RIGHT) areas |= Qt::RightToolBarArea;
    setAllowedAreas(areas);
    setMovable(areas != Qt::ToolBarAreas());
    setFloatable(areas != Qt::ToolBarAreas());
}
