/*
 * Shows a document's picture scrolled and zoomed, at a chosen mip level, if wished tiled or beside
 * a second picture, and carries out the menu commands on it. Commands that change the size or the
 * layout go through Reshow, which applies the change, sets the new scroll range and keeps the same
 * point of the picture in place. OnDraw passes the current state to the drawers, and PixelAt maps
 * the pointer back to a pixel for the status bar. The zoom is an exponent of two: -1 is half size,
 * 2 is four times.
 */
#include "shell/pelmorview.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <new>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "resources/resource.h"
#include "shell/appdoc.h"
#include "shell/compare.h"
#include "shell/levelsdialog.h"
#include "shell/mainfrm.h"
#include "shell/panning.h"
#include "shell/pelmorapp.h"
#include "shell/printfit.h"
#include "shell/probe.h"
#include "shell/savedialog.h"

namespace {

// The gap between the halves side by side, in logical pixels.
constexpr int HALF_GAP = 6;

// The kind goes before the format: a texture is called that whatever its pixel format. A format
// without a case of its own reads as RGB 565.
const char* FormName(const CPelmorDoc& doc) {
    if (doc.GetDocKind() == DOC_TEXTURE) return "texture";
    switch (doc.m_nPixelFormat) {
        case PF_RGB1555:
            return "RGB 1555";
        case PF_RGB888:
            return "24-bit";
        default:
            return "RGB 565";
    }
}

// The cells of the transparency checkerboard: 8 pixels as the screen counts them.
int CheckerCell(qreal dRatio) {
    // At ratio 1.5 a cell is 12 device pixels; the lower bound keeps a tiny ratio from giving a
    // cell of 0.
    return std::max(1, qRound(8 * dRatio));
}

}  // namespace

CPelmorView::CPelmorView() : m_pPanner(new CPanner(this)) {
    MapCommand(ID_COMPRESS, &CPelmorView::OnCompress);
    MapUpdate(ID_COMPRESS, &CPelmorView::OnUpdateCompress);
    MapCommand(ID_MIPMAP_COMPRESS, &CPelmorView::OnMipmapCompress);
    MapUpdate(ID_MIPMAP_COMPRESS, &CPelmorView::OnUpdateMipmapCompress);
    MapCommand(ID_MIPMAP_COMPRESS_LEVELS, &CPelmorView::OnMipmapCompressLevels);
    // Shares the update handler of plain Mipmap Compress, as both need a document that is not yet
    // a texture.
    MapUpdate(ID_MIPMAP_COMPRESS_LEVELS, &CPelmorView::OnUpdateMipmapCompress);
    MapCommand(ID_FILE_SAVE, &CPelmorView::OnFileSave);
    MapUpdate(ID_FILE_SAVE, &CPelmorView::OnUpdateFileSave);
    MapCommand(ID_FILE_SAVE_AS, &CPelmorView::OnFileSaveAs);
    MapUpdate(ID_FILE_SAVE_AS, &CPelmorView::OnUpdateFileSaveAs);
    MapCommand(ID_FILE_PRINT, &CView::OnFilePrint);
    MapCommand(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    MapCommand(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
    MapCommand(ID_VIEW_ZOOM_IN, &CPelmorView::OnViewZoomIn);
    MapUpdate(ID_VIEW_ZOOM_IN, &CPelmorView::OnUpdateViewZoomIn);
    MapCommand(ID_VIEW_ZOOM_OUT, &CPelmorView::OnViewZoomOut);
    MapUpdate(ID_VIEW_ZOOM_OUT, &CPelmorView::OnUpdateViewZoomOut);
    MapCommand(ID_VIEW_ACTUAL_SIZE, &CPelmorView::OnViewActualSize);
    MapUpdate(ID_VIEW_ACTUAL_SIZE, &CPelmorView::OnUpdateViewActualSize);
    MapCommand(ID_VIEW_FIT, &CPelmorView::OnViewFit);
    MapUpdate(ID_VIEW_FIT, &CPelmorView::OnUpdateViewFit);
    MapCommand(ID_VIEW_SOURCE, &CPelmorView::OnViewSource);
    MapUpdate(ID_VIEW_SOURCE, &CPelmorView::OnUpdateViewSource);
    MapCommand(ID_VIEW_DIFFERENCE, &CPelmorView::OnViewDifference);
    MapUpdate(ID_VIEW_DIFFERENCE, &CPelmorView::OnUpdateViewDifference);
    MapCommand(ID_VIEW_SIDE_BY_SIDE, &CPelmorView::OnViewSideBySide);
    MapUpdate(ID_VIEW_SIDE_BY_SIDE, &CPelmorView::OnUpdateViewSideBySide);
    MapCommand(ID_VIEW_OTHER_HALF, &CPelmorView::OnViewOtherHalf);
    MapUpdate(ID_VIEW_OTHER_HALF, &CPelmorView::OnUpdateViewOtherHalf);
    MapCommand(ID_VIEW_NEXT_LEVEL, &CPelmorView::OnViewNextLevel);
    MapUpdate(ID_VIEW_NEXT_LEVEL, &CPelmorView::OnUpdateViewNextLevel);
    MapCommand(ID_VIEW_PREV_LEVEL, &CPelmorView::OnViewPrevLevel);
    MapUpdate(ID_VIEW_PREV_LEVEL, &CPelmorView::OnUpdateViewPrevLevel);
    MapCommand(ID_VIEW_LEVELS_SCALED, &CPelmorView::OnViewLevelsScaled);
    MapUpdate(ID_VIEW_LEVELS_SCALED, &CPelmorView::OnUpdateViewLevelsScaled);
    MapCommand(ID_VIEW_TILED, &CPelmorView::OnViewTiled);
    MapUpdate(ID_VIEW_TILED, &CPelmorView::OnUpdateViewTiled);
    MapUpdate(ID_INDICATOR_PICTURE, &CPelmorView::OnUpdateIndicatorPicture);
    MapUpdate(ID_INDICATOR_VIEW, &CPelmorView::OnUpdateIndicatorView);
    MapUpdate(ID_INDICATOR_PROBE, &CPelmorView::OnUpdateIndicatorProbe);
    // Without tracking, Qt sends mouse moves only while a button is down, and the pixel readout
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
}

CPelmorView::~CPelmorView() = default;

CPelmorDoc* CPelmorView::GetDocument() const {
    // The cast is unchecked. It relies on the application's template, which pairs this view with
    // CAppDoc, so the view must not be attached to another kind of document.
    return static_cast<CPelmorDoc*>(CView::GetDocument());
}

BOOL CPelmorView::PreCreateWindow() {
    return CScrollView::PreCreateWindow();
}

void CPelmorView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    CPelmorDoc* pDoc = GetDocument();
    // Without a document the scroll area is empty.
    CSize sizeTotal{pDoc ? pDoc->GetWidth() : 0, pDoc ? pDoc->GetHeight() : 0};
    SetScrollSizes(MM_TEXT, sizeTotal, CSize{20, 20}, CSize{10, 10});
    ResizeParentToFit(TRUE);
}

// Takes one of three ways: a print, a direct copy of the unchanged picture, or the drawers for
// everything else.
void CPelmorView::OnDraw(CDC* pDC) {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    if (pDC->IsPrinting()) {
        // Every print is the document's own picture, whatever is shown.
        const int w = pDoc->GetWidth();
        const int h = pDoc->GetHeight();
        const QRect place = PrintPlace(pDC, w, h);
        // A header the drawing cannot take leaves the page as it was.
        StretchDIBits(pDC, place.x(), place.y(), place.width(), place.height(), 0, 0, w, h,
                      pDoc->GetBits(), pDoc->GetBitmapInfo(), DIB_RGB_COLORS, SRCCOPY);
        return;
    }
    ResizeParentToFit(TRUE);
    // Must come before the pictures are fetched, because the document shown in the right half may
    // have been closed since the last repaint.
    CheckOtherHalf();
    const SHOWNPICTURE shown = GetShownPicture();
    auto* pApp = static_cast<CPelmorApp*>(AfxGetApp());
    DRAWSTYLE style;
    style.nZoom = m_nZoom;
    style.nTiles = m_bTiled ? TILE_COUNT : 1;
    style.nCell = CheckerCell(devicePixelRatio());
    style.nMarked = m_nMarked;
    // The checkerboard needs both the application's switch and a picture with alpha, so opaque
    // pictures can still take the direct copy below.
    style.bTransparency = pApp && pApp->GetShowTransparency() && shown.nAlpha != ALPHA_NONE;
    const QRect rcView(GetDeviceScrollPosition(), GetDeviceViewSize());
    // The document's own picture at one device pixel a pixel goes to the
    // drawing as it stands.
    if (!m_bSideBySide && m_nZoom == 0 && !m_bTiled && m_nMarked < 0 &&
        shown.pBits == pDoc->GetBits() && !style.bTransparency) {
        const int w = pDoc->GetWidth();
        const int h = pDoc->GetHeight();
        StretchDIBits(pDC, 0, 0, w, h, 0, 0, w, h, pDoc->GetBits(), pDoc->GetBitmapInfo(),
                      DIB_RGB_COLORS, SRCCOPY);
        return;
    }
    try {
        m_drawer.Draw(pDC, shown, style, rcView);
        if (!m_bSideBySide) return;
        // The right half: the same part of its picture, one pane further on,
        // past a line between the two.
        QPainter* pPainter = pDC->m_pPainter;
        // The stride is the width of a pane plus the gap. With panes of 400 and a stride of 406,
        // the line between them is 6 wide and begins 400 past the left edge of the visible part.
        const int nStride = GetPaneStride();
        const int nGap = nStride - rcView.width();
        pPainter->fillRect(QRect(rcView.x() + rcView.width(), rcView.y(), nGap, rcView.height()),
                           palette().color(QPalette::Mid));
        // With the painter shifted by one stride, the same rcView serves both halves, which keeps
        // them scrolled alike.
        pPainter->translate(nStride, 0);
        const SHOWNPICTURE other = GetOtherPicture();
        const BOOL bOtherClear = pApp && pApp->GetShowTransparency() && other.nAlpha != ALPHA_NONE;
        DRAWSTYLE otherStyle = style;
        otherStyle.bTransparency = bOtherClear;
        // A codeword is this texture's: only its own pictures are marked.
        if (m_other.pDoc != pDoc) otherStyle.nMarked = -1;
        m_otherDrawer.Draw(pDC, other, otherStyle, rcView);
    } catch (const std::bad_alloc&) {
        // Without the memory to draw, the view stays as it was until the next repaint.
    }
}

BOOL CPelmorView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

void CPelmorView::OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CPelmorView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

CString CPelmorView::GetTitleNote() const {
    // Empty at actual size, so the title shows a zoom only when there is one.
    return m_nZoom == 0 ? CString() : ZoomText(m_nZoom);
}

void CPelmorView::CompressDocument(BOOL bMipmap, const CHAINOPTIONS* pGiven) {
    auto* pApp = static_cast<CPelmorApp*>(AfxGetApp());
    CHAINOPTIONS chain = pGiven ? *pGiven : CHAINOPTIONS();
    // The filter and wrap chosen in the menu replace those in pGiven, so only its other settings,
    // such as the given levels, carry over.
    chain.nFilter = pApp->GetMipFilter();
    chain.bWrap = pApp->GetMipFilterWrap() != FALSE;
    // Nothing names handOff again: it does its work by being alive while NewDocument runs, so it
    // must stay a named local declared before that call. The chain it points to is declared
    // earlier and so outlives it.
    CCompressHandOff handOff(GetDocument(), bMipmap, pApp->GetQuality(), FALSE, &chain);
    CWaitCursor wait;
    pApp->NewDocument();
}

void CPelmorView::OnCompress() {
    CompressDocument(FALSE);
}

void CPelmorView::OnUpdateCompress(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && GetDocument()->GetDocKind() != DOC_TEXTURE);
}

void CPelmorView::OnMipmapCompress() {
    CompressDocument(TRUE);
}

void CPelmorView::OnUpdateMipmapCompress(CCmdUI* pCmdUI) {
    OnUpdateCompress(pCmdUI);
}

void CPelmorView::OnMipmapCompressLevels() {
    CPelmorDoc* pDoc = GetDocument();
    // The update handler greys the command for textures, but the sides and the pixels are needed
    // here, so the document is checked again.
    if (!pDoc || pDoc->GetDocKind() == DOC_TEXTURE || !pDoc->GetBits()) return;
    LEVELFILES files;
    if (!AskLevelFiles(UINT(pDoc->GetWidth()), UINT(pDoc->GetHeight()), &files)) return;
    CHAINOPTIONS chain;
    // When no file was given, the chain stays at its defaults and the result is that of plain
    // Mipmap Compress.
    if (!ReadLevelFiles(files, *pDoc, &chain)) return;
    CompressDocument(TRUE, &chain);
}

void CPelmorView::OnFileSave() {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    CString strPath;
    // Save asks for the name each time, which is why Save As can simply call it. Cancelling leaves
    // the document unsaved.
    if (!DoSaveDialog(*pDoc, strPath)) return;
    pDoc->OnSaveDocument(strPath);
}

void CPelmorView::OnUpdateFileSave(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && GetDocument()->GetDocKind() == DOC_TEXTURE);
}

void CPelmorView::OnFileSaveAs() {
    OnFileSave();
}

void CPelmorView::OnUpdateFileSaveAs(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && GetDocument()->GetDocKind() == DOC_TEXTURE);
}

CTextureOrigin* CPelmorView::GetOrigin() const {
    return OriginOf(GetDocument());
}

HALF CPelmorView::GetOwnHalf() const {
    // Without an origin there is no source or difference to show, so m_nShow is passed over but
    // keeps its value.
    return MakeHalf(GetDocument(), GetOrigin() ? m_nShow : SHOW_TEXTURE);
}

SHOWNPICTURE CPelmorView::GetShownPicture() const {
    return m_ownPicture.Show(GetOwnHalf(), m_nLevel, m_bLevelsScaled);
}

SHOWNPICTURE CPelmorView::GetOtherPicture() const {
    if (!m_bSideBySide) return SHOWNPICTURE();
    return m_otherPicture.Show(m_other, m_nLevel, m_bLevelsScaled);
}

// Device pixels per pixel of level 0, in each direction. At zoom 1, level 2 of a picture 256 wide
// is 64 wide, which gives 2 * 64 / 256 = 0.5; with the levels scaled up it is 2, as for level 0.
// The lower bounds of 1 avoid dividing by zero for an empty picture.
QPointF CPelmorView::GetDeviceScale() const {
    CPelmorDoc* pDoc = GetDocument();
    const qreal dZoom = std::ldexp(1.0, m_nZoom);
    if (!pDoc || m_nLevel == 0 || m_bLevelsScaled) return QPointF(dZoom, dZoom);
    return QPointF(dZoom * pDoc->GetLevelWidth(m_nLevel) / std::max(1, pDoc->GetWidth()),
                   dZoom * pDoc->GetLevelHeight(m_nLevel) / std::max(1, pDoc->GetHeight()));
}

// Makes sure that m_other is still among the halves on offer. If it is not, the first one on offer
// takes its place, and with none left the view goes back to a single pane.
void CPelmorView::CheckOtherHalf() {
    if (!m_bSideBySide) return;
    const std::vector<HALF> halves = OtherHalves(GetDocument());
    for (const HALF& half : halves) {
        if (half == m_other) return;
    }
    // The document it showed has gone.
    m_otherDrawer.Forget();
    m_otherPicture.Forget();
    if (halves.empty()) {
        m_bSideBySide = FALSE;
        SetPanes(1, 0);
    } else {
        m_other = halves.front();
    }
}

// Applies a change to the view while one point of the picture stays where it is on the screen. It
// notes the level-0 point under the anchor, runs the change, sets the sizes and then scrolls that
// point back. Going from zoom 0 to 1 with scroll 100 and the anchor at 50, the point is 150, which
// now lies at 300, so the new scroll is 250. ptMove shifts the point first, in level-0 pixels.
template <typename Fn>
void CPelmorView::Reshow(Fn change, const QPointF* pAnchor, QPointF ptMove) {
    const qreal dRatio = devicePixelRatio();
    // The anchor in the pane it lies in, in device pixels.
    auto anchor = [this, pAnchor, dRatio] {
        // Worked out again after FitWindow, which may resize the viewport. Both panes show the
        // same part, so a point in the right one is moved to the left: with a stride of 406, x 500
        // becomes 94.
        QPointF pt = (pAnchor ? *pAnchor : QRectF(viewport()->rect()).center()) * dRatio;
        if (GetPanes() > 1 && pt.x() >= GetPaneStride()) pt.rx() -= GetPaneStride();
        // With two panes the middle of the viewport lies at the gap, so the middle of one pane is
        // used instead.
        if (!pAnchor && GetPanes() > 1) pt.setX(GetDeviceViewSize().width() / 2.0);
        return pt;
    };
    // The point of level 0 under the anchor, in level-0 pixels.
    const QPointF scaleBefore = GetDeviceScale();
    const QPointF ptDevice = QPointF(GetDeviceScrollPosition()) + anchor();
    const QPointF ptPicture =
        QPointF(ptDevice.x() / scaleBefore.x(), ptDevice.y() / scaleBefore.y()) + ptMove;
    // Everything above must measure the old state and everything below the new one, so callers
    // change their members inside the callback, not before the call.
    change();
    m_drawer.Forget();
    m_otherDrawer.Forget();
    CheckOtherHalf();
    const CSize total = ZoomedSize(GetShownPicture(), m_nZoom, m_bTiled ? TILE_COUNT : 1);
    SetScrollSizes(MM_TEXT, total, CSize{20, 20}, CSize{10, 10});
    SetPanes(m_bSideBySide ? 2 : 1, HALF_GAP);
    FitWindow();
    const QPointF scaleAfter = GetDeviceScale();
    const QPointF ptTo =
        QPointF(ptPicture.x() * scaleAfter.x(), ptPicture.y() * scaleAfter.y()) - anchor();
    // Comes after the new scroll sizes and the new window size, since both decide how far the view
    // can scroll. Adding 0.5 before floor rounds to the nearest pixel for negative values too.
    ScrollToDevicePosition(
        QPoint(int(std::floor(ptTo.x() + 0.5)), int(std::floor(ptTo.y() + 0.5))));
    viewport()->update();
    // Both titles can carry the zoom through GetTitleNote.
    if (CMDIChildWnd* pFrame = GetParentFrame()) pFrame->OnUpdateFrameTitle();
    if (CMDIFrameWnd* pMain = AfxGetMainWnd()) pMain->OnUpdateFrameTitle();
    // Sent last, so that listeners find the view in its final state.
    emit ShownChanged();
}

void CPelmorView::FitWindow() {
    CMDIChildWnd* pFrame = GetParentFrame();
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    // A maximised or minimised window keeps the size it has.
    if (!pFrame || !pMain || pFrame->isMaximized() || pFrame->isMinimized()) return;
    const QSize before = pFrame->size();
    ResizeParentToFit(FALSE);
    // Never past the main window's edges, nor smaller than it was for want of room.
    const QRect client = pMain->GetClientRect();
    // The right edge is inclusive, hence the + 1. In a client area 1000 wide, a frame at x 300 has
    // room for 700; if it was already 750 wide, it may keep 750.
    const QSize room = QSize(client.right() + 1 - pFrame->x(), client.bottom() + 1 - pFrame->y())
                           .expandedTo(before);
    if (pFrame->width() > room.width() || pFrame->height() > room.height()) {
        pFrame->resize(pFrame->size().boundedTo(room));
        ResizeParentToFit(TRUE);
    }
    // The view takes its new size, and shows or hides its bars, now rather
    // than at the next turn of the event loop: the scroll position set next
    // depends on them.
    if (QLayout* pLayout = pFrame->layout()) pLayout->activate();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// A value out of range goes to the nearest limit, and the current zoom again does nothing.
void CPelmorView::SetZoom(int nZoom, QPointF ptAnchor) {
    nZoom = std::clamp(nZoom, ZOOM_SMALLEST, ZOOM_LARGEST);
    if (nZoom == m_nZoom) return;
    Reshow([this, nZoom] { m_nZoom = nZoom; }, &ptAnchor);
}

void CPelmorView::wheelEvent(QWheelEvent* pEvent) {
    if (!(pEvent->modifiers() & Qt::ControlModifier)) {
        CScrollView::wheelEvent(pEvent);
        return;
    }
    pEvent->accept();
    // A notch is 120; fine-grained wheels and touchpads send parts of one.
    m_nWheel += pEvent->angleDelta().y();
    const int nSteps = m_nWheel / 120;
    if (nSteps == 0) return;
    m_nWheel -= nSteps * 120;
    const int nZoom = std::clamp(m_nZoom + nSteps, ZOOM_SMALLEST, ZOOM_LARGEST);
    // Steps past a limit are already taken off m_nWheel, so turning back responds at once.
    if (nZoom == m_nZoom) return;
    const QPointF ptAnchor = pEvent->position();
    Reshow([this, nZoom] { m_nZoom = nZoom; }, &ptAnchor);
    // The wheel is not a menu command, so the menu and status bar states are refreshed here.
    if (CMDIFrameWnd* pMain = AfxGetMainWnd()) pMain->UpdateCmdUI();
}

// Maps a point of the viewport to a pixel of the level shown, or gives FALSE outside the picture.
// At zoom 2 without a shift, device x 45 is pixel 11; in a tiled picture 8 wide that is column 3.
BOOL CPelmorView::PixelAt(QPointF ptView, QPoint* pPixel) const {
    const SHOWNPICTURE shown = GetShownPicture();
    const int nWidth = shown.GetWidth(), nHeight = shown.GetHeight();
    if (nWidth <= 0 || nHeight <= 0) return FALSE;
    QPointF pt = ptView * devicePixelRatio();
    if (GetPanes() > 1 && pt.x() >= GetPaneStride()) pt.rx() -= GetPaneStride();
    // A point on the line between the panes fails here too: it is past the left pane but short of
    // the stride, so it was not moved.
    if (pt.x() < 0 || pt.y() < 0 || pt.x() >= GetDeviceViewSize().width()) return FALSE;
    pt += QPointF(GetDeviceScrollPosition());
    const CSize total = ZoomedSize(shown, m_nZoom, m_bTiled ? TILE_COUNT : 1);
    if (pt.x() >= total.cx || pt.y() >= total.cy) return FALSE;
    // Device pixels to pixels of the level shown, wrapped round a tiled picture.
    const int x = int(std::floor(pt.x() / std::ldexp(1.0, m_nZoom + shown.nShiftX)));
    const int y = int(std::floor(pt.y() / std::ldexp(1.0, m_nZoom + shown.nShiftY)));
    *pPixel = QPoint(x % nWidth, y % nHeight);
    return TRUE;
}

void CPelmorView::UpdateProbe(QPointF ptView) {
    QPoint pixel;
    const BOOL bProbe = PixelAt(ptView, &pixel);
    // Most moves at a high zoom stay inside one pixel and need no new text.
    if (bProbe == m_bProbe && (!bProbe || pixel == m_ptProbe)) return;
    m_bProbe = bProbe;
    m_ptProbe = pixel;
    // Only the status bar: the menus and buttons have not changed.
    auto* pMain = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    // The status bar speaks for the active child window, so a view in another one stores its pixel
    // without refreshing the bar.
    if (pMain && pMain->MDIGetActive() == GetParentFrame()) {
        pMain->m_wndStatusBar->OnUpdateCmdUI(pMain);
    }
}

void CPelmorView::mouseMoveEvent(QMouseEvent* pEvent) {
    UpdateProbe(pEvent->position());
    CScrollView::mouseMoveEvent(pEvent);
}

bool CPelmorView::viewportEvent(QEvent* pEvent) {
    // Qt sends no move when the pointer leaves, so a point outside the view clears the readout.
    if (pEvent->type() == QEvent::Leave) UpdateProbe(QPointF(-1, -1));
    return CScrollView::viewportEvent(pEvent);
}

void CPelmorView::OnViewZoomIn() {
    // A null anchor keeps the middle of the view in place, where the wheel keeps the point under
    // the pointer.
    if (m_nZoom < ZOOM_LARGEST) Reshow([this] { ++m_nZoom; }, nullptr);
}

void CPelmorView::OnUpdateViewZoomIn(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && m_nZoom < ZOOM_LARGEST);
}

void CPelmorView::OnViewZoomOut() {
    if (m_nZoom > ZOOM_SMALLEST) Reshow([this] { --m_nZoom; }, nullptr);
}

void CPelmorView::OnUpdateViewZoomOut(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && m_nZoom > ZOOM_SMALLEST);
}

void CPelmorView::OnViewActualSize() {
    if (m_nZoom != 0) Reshow([this] { m_nZoom = 0; }, nullptr);
}

void CPelmorView::OnUpdateViewActualSize(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && m_nZoom != 0);
}

void CPelmorView::OnViewFit() {
    CMDIChildWnd* pFrame = GetParentFrame();
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    if (!pFrame || !pMain) return;
    // The room the view has: the maximised window's, or what the window may
    // grow to inside the main window, whichever side the picture needs.
    QSize room = viewport()->size();
    if (!pFrame->isMaximized()) {
        const QRect client = pMain->GetClientRect();
        const QSize frameRoom =
            QSize(client.right() + 1 - pFrame->x(), client.bottom() + 1 - pFrame->y())
                .expandedTo(pFrame->size());
        // What is left of the frame inside its margins, less the border of the view on both sides.
        room = room.expandedTo(frameRoom.shrunkBy(pFrame->contentsMargins()) -
                               QSize(2 * frameWidth(), 2 * frameWidth()));
    }
    const qreal dRatio = devicePixelRatio();
    QSize device(int(room.width() * dRatio), int(room.height() * dRatio));
    // Two panes share the width: at ratio 1, 1006 pixels less the gap of 6 leave 500 for each.
    if (m_bSideBySide) device.setWidth((device.width() - qRound(HALF_GAP * dRatio)) / 2);
    // Measured at zoom 0, as FittingZoom needs the unzoomed size.
    const CSize picture = ZoomedSize(GetShownPicture(), 0, m_bTiled ? TILE_COUNT : 1);
    const int nZoom = FittingZoom(QSize(picture.cx, picture.cy), device);
    // The same zoom too: the window grows to show it all.
    Reshow([this, nZoom] { m_nZoom = nZoom; }, nullptr);
    ScrollToDevicePosition(QPoint(0, 0));
}

void CPelmorView::OnUpdateViewFit(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() != nullptr);
}

void CPelmorView::OnViewSource() {
    // The source has the texture's sides, so zoom and scroll stay as they are.
    Reshow([this] { m_nShow = m_nShow == SHOW_SOURCE ? SHOW_TEXTURE : SHOW_SOURCE; }, nullptr);
}

void CPelmorView::OnUpdateViewSource(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetOrigin() != nullptr);
    pCmdUI->SetCheck(m_nShow == SHOW_SOURCE ? 1 : 0);
}

void CPelmorView::OnViewDifference() {
    // Source and difference share one member, so choosing one replaces the other, and choosing it
    // again returns to the texture.
    Reshow([this] { m_nShow = m_nShow == SHOW_DIFFERENCE ? SHOW_TEXTURE : SHOW_DIFFERENCE; },
           nullptr);
}

void CPelmorView::OnUpdateViewDifference(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetOrigin() != nullptr);
    pCmdUI->SetCheck(m_nShow == SHOW_DIFFERENCE ? 1 : 0);
}

void CPelmorView::OnViewSideBySide() {
    const std::vector<HALF> halves = OtherHalves(GetDocument());
    // Switching off must work even when no other half is left; only switching on needs one.
    if (!m_bSideBySide && halves.empty()) return;
    Reshow(
        [this, &halves] {
            m_bSideBySide = !m_bSideBySide;
            if (m_bSideBySide) {
                m_other = halves.front();
            } else {
                // Lets go of the second picture, which is no longer shown.
                m_otherPicture.Forget();
            }
        },
        nullptr);
}

void CPelmorView::OnUpdateViewSideBySide(CCmdUI* pCmdUI) {
    pCmdUI->Enable(m_bSideBySide || !OtherHalves(GetDocument()).empty());
    pCmdUI->SetCheck(m_bSideBySide ? 1 : 0);
}

void CPelmorView::OnViewOtherHalf() {
    const std::vector<HALF> halves = OtherHalves(GetDocument());
    if (halves.empty()) return;
    std::size_t nNext = 0;
    // Finds the half after the one shown, in a ring: with three halves and the last one shown, the
    // next is 0. When not yet side by side the loop does not run and the first half is taken.
    for (std::size_t i = 0; m_bSideBySide && i < halves.size(); ++i) {
        if (halves[i] == m_other) nNext = (i + 1) % halves.size();
    }
    Reshow(
        [this, &halves, nNext] {
            m_bSideBySide = TRUE;
            m_other = halves[nNext];
            m_otherPicture.Forget();
        },
        nullptr);
}

void CPelmorView::OnUpdateViewOtherHalf(CCmdUI* pCmdUI) {
    // One half is enough to start the comparison, but moving on from the one shown takes a second.
    pCmdUI->Enable(OtherHalves(GetDocument()).size() > (m_bSideBySide ? 1u : 0u));
}

void CPelmorView::SetLevel(int nLevel) {
    CPelmorDoc* pDoc = GetDocument();
    // The range is checked here, so Next and Previous can pass a level one past either end.
    if (!pDoc || nLevel < 0 || nLevel >= pDoc->GetLevelCount() || nLevel == m_nLevel) return;
    Reshow([this, nLevel] { m_nLevel = nLevel; }, nullptr);
}

void CPelmorView::OnViewNextLevel() {
    SetLevel(m_nLevel + 1);
}

void CPelmorView::OnUpdateViewNextLevel(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && m_nLevel + 1 < GetDocument()->GetLevelCount());
}

void CPelmorView::OnViewPrevLevel() {
    SetLevel(m_nLevel - 1);
}

void CPelmorView::OnUpdateViewPrevLevel(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && m_nLevel > 0);
}

void CPelmorView::OnViewLevelsScaled() {
    Reshow([this] { m_bLevelsScaled = !m_bLevelsScaled; }, nullptr);
}

void CPelmorView::OnUpdateViewLevelsScaled(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() && GetDocument()->GetLevelCount() > 1);
    pCmdUI->SetCheck(m_bLevelsScaled ? 1 : 0);
}

void CPelmorView::OnViewTiled() {
    // The point in view stays in view: in the middle tile once tiled.
    const SHOWNPICTURE shown = GetShownPicture();
    const QPointF scale = GetDeviceScale();
    // The size of one tile in level-0 pixels, the unit Reshow takes its shift in. A picture 256
    // wide at level 0 and zoom 1 covers 512 device pixels, and at scale 2 that is 256 again.
    const QPointF ptTile(shown.GetWidth() * std::ldexp(1.0, m_nZoom + shown.nShiftX) / scale.x(),
                         shown.GetHeight() * std::ldexp(1.0, m_nZoom + shown.nShiftY) / scale.y());
    // The sign is chosen before the callback flips m_bTiled: forward by one tile when tiling
    // begins, back by one when it ends.
    Reshow([this] { m_bTiled = !m_bTiled; }, nullptr, m_bTiled ? -ptTile : ptTile);
}

void CPelmorView::OnUpdateViewTiled(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetDocument() != nullptr);
    pCmdUI->SetCheck(m_bTiled ? 1 : 0);
}

void CPelmorView::SetMarkedCodeword(int nCodeword) {
    // A mark changes no size, so a repaint does without Reshow. An equal value returns before the
    // signal, so a listener that sets the same codeword again causes no endless round.
    if (nCodeword == m_nMarked) return;
    m_nMarked = nCodeword;
    viewport()->update();
    emit ShownChanged();
}

// Builds a text such as "256 x 128, texture, 1 level"; a document with an origin adds the quality
// and the figures of level 0, unless their text is empty.
void CPelmorView::OnUpdateIndicatorPicture(CCmdUI* pCmdUI) {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    CString strText;
    strText.Format("%d x %d, %s", pDoc->GetWidth(), pDoc->GetHeight(), FormName(*pDoc));
    if (pDoc->GetDocKind() == DOC_TEXTURE) {
        const int nLevels = pDoc->GetLevelCount();
        CString strLevels;
        strLevels.Format(", %d %s", nLevels, nLevels == 1 ? "level" : "levels");
        strText += strLevels;
    }
    if (CTextureOrigin* pOrigin = GetOrigin()) {
        strText += CString(", ") + QualityName(pOrigin->GetQuality()) + " quality";
        const CString strPsnr = FiguresText(pOrigin->GetFigures(*pDoc, 0)).c_str();
        if (!strPsnr.IsEmpty()) strText += CString(", ") + strPsnr;
    }
    pCmdUI->SetText(strText);
}

// Each part ends in a comma and a space because the zoom always closes the text.
void CPelmorView::OnUpdateIndicatorView(CCmdUI* pCmdUI) {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    CString strText;
    CTextureOrigin* pOrigin = GetOrigin();
    if (m_bSideBySide) {
        strText = HalfName(GetOwnHalf(), pDoc) + " beside " + HalfName(m_other, pDoc) + ", ";
    } else if (pOrigin) {
        strText = HalfName(GetOwnHalf(), pDoc) + ", ";
    }
    if (m_bTiled) strText += "tiled, ";
    if (pDoc->GetLevelCount() > 1) {
        CString strLevel;
        strLevel.Format("level %d: %d x %d%s, ", m_nLevel, pDoc->GetLevelWidth(m_nLevel),
                        pDoc->GetLevelHeight(m_nLevel),
                        m_nLevel > 0 && m_bLevelsScaled ? " scaled up" : "");
        strText += strLevel;
        // The figures of level 0 already stand in the picture's own field.
        if (pOrigin && m_nLevel > 0) {
            const CString strPsnr = FiguresText(pOrigin->GetFigures(*pDoc, m_nLevel)).c_str();
            if (!strPsnr.IsEmpty()) strText += strPsnr + ", ";
        }
    }
    strText += ZoomText(m_nZoom);
    pCmdUI->SetText(strText);
}

void CPelmorView::OnUpdateIndicatorProbe(CCmdUI* pCmdUI) {
    if (!m_bProbe || !GetDocument()) return;
    // The stored pixel counts in pixels of the level shown, so one position serves both halves.
    pCmdUI->SetText(ProbeText(GetOwnHalf(), m_bSideBySide ? &m_other : nullptr, m_nLevel,
                              m_ptProbe.x(), m_ptProbe.y(), m_ownPicture, m_otherPicture));
}
