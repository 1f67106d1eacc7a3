#include "shell/pelmorview.h"

#include <QCoreApplication>
#include <QLayout>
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
#include "shell/pelmorapp.h"
#include "shell/savedialog.h"

namespace {

// The exponent of a power of two.
int Log2(int n) {
    int k = 0;
    while (n > 1) {
        n >>= 1;
        ++k;
    }
    return k;
}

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
    return std::max(1, qRound(8 * dRatio));
}

}  // namespace

CPelmorView::CPelmorView() {
    MapCommand(ID_COMPRESS, &CPelmorView::OnCompress);
    MapUpdate(ID_COMPRESS, &CPelmorView::OnUpdateCompress);
    MapCommand(ID_MIPMAP_COMPRESS, &CPelmorView::OnMipmapCompress);
    MapUpdate(ID_MIPMAP_COMPRESS, &CPelmorView::OnUpdateMipmapCompress);
    MapCommand(ID_MIPMAP_COMPRESS_LEVELS, &CPelmorView::OnMipmapCompressLevels);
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
    MapCommand(ID_VIEW_SOURCE, &CPelmorView::OnViewSource);
    MapUpdate(ID_VIEW_SOURCE, &CPelmorView::OnUpdateViewSource);
    MapCommand(ID_VIEW_DIFFERENCE, &CPelmorView::OnViewDifference);
    MapUpdate(ID_VIEW_DIFFERENCE, &CPelmorView::OnUpdateViewDifference);
    MapCommand(ID_VIEW_NEXT_LEVEL, &CPelmorView::OnViewNextLevel);
    MapUpdate(ID_VIEW_NEXT_LEVEL, &CPelmorView::OnUpdateViewNextLevel);
    MapCommand(ID_VIEW_PREV_LEVEL, &CPelmorView::OnViewPrevLevel);
    MapUpdate(ID_VIEW_PREV_LEVEL, &CPelmorView::OnUpdateViewPrevLevel);
    MapCommand(ID_VIEW_LEVELS_SCALED, &CPelmorView::OnViewLevelsScaled);
    MapUpdate(ID_VIEW_LEVELS_SCALED, &CPelmorView::OnUpdateViewLevelsScaled);
    MapUpdate(ID_INDICATOR_PICTURE, &CPelmorView::OnUpdateIndicatorPicture);
    MapUpdate(ID_INDICATOR_VIEW, &CPelmorView::OnUpdateIndicatorView);
}

CPelmorView::~CPelmorView() = default;

CPelmorDoc* CPelmorView::GetDocument() const {
    return static_cast<CPelmorDoc*>(CView::GetDocument());
}

BOOL CPelmorView::PreCreateWindow() {
    return CScrollView::PreCreateWindow();
}

void CPelmorView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    CPelmorDoc* pDoc = GetDocument();
    CSize sizeTotal{pDoc ? pDoc->GetWidth() : 0, pDoc ? pDoc->GetHeight() : 0};
    SetScrollSizes(MM_TEXT, sizeTotal, CSize{20, 20}, CSize{10, 10});
    ResizeParentToFit(TRUE);
}

void CPelmorView::OnDraw(CDC* pDC) {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    if (!pDC->IsPrinting()) ResizeParentToFit(TRUE);
    const SHOWNPICTURE shown = GetShownPicture();
    auto* pApp = static_cast<CPelmorApp*>(AfxGetApp());
    const BOOL bTransparency = pApp && pApp->GetShowTransparency() && shown.nAlpha != ALPHA_NONE;
    // The document's own picture at one device pixel a pixel goes to the
    // drawing as it stands, and so does every print, whatever is shown.
    if (pDC->IsPrinting() || (m_nZoom == 0 && shown.pBits == pDoc->GetBits() && !bTransparency)) {
        const int w = pDoc->GetWidth();
        const int h = pDoc->GetHeight();
        // A header the drawing cannot take leaves the window as it was; the
        // next repaint tries again.
        StretchDIBits(pDC, 0, 0, w, h, 0, 0, w, h, pDoc->GetBits(), pDoc->GetBitmapInfo(),
                      DIB_RGB_COLORS, SRCCOPY);
        return;
    }
    try {
        m_drawer.Draw(pDC, shown, m_nZoom, bTransparency,
                      QRect(GetDeviceScrollPosition(), GetDeviceViewSize()),
                      CheckerCell(devicePixelRatio()));
    } catch (const std::bad_alloc&) {
        // Without the memory to draw, the view stays as it was until the next repaint.
    }
}

BOOL CPelmorView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

void CPelmorView::OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CPelmorView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CPelmorView::CompressDocument(BOOL bMipmap, const CHAINOPTIONS* pGiven) {
    auto* pApp = static_cast<CPelmorApp*>(AfxGetApp());
    CHAINOPTIONS chain = pGiven ? *pGiven : CHAINOPTIONS();
    chain.nFilter = pApp->GetMipFilter();
    chain.bWrap = pApp->GetMipFilterWrap() != FALSE;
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
    if (!pDoc || pDoc->GetDocKind() == DOC_TEXTURE || !pDoc->GetBits()) return;
    LEVELFILES files;
    if (!AskLevelFiles(UINT(pDoc->GetWidth()), UINT(pDoc->GetHeight()), &files)) return;
    CHAINOPTIONS chain;
    if (!ReadLevelFiles(files, *pDoc, &chain)) return;
    CompressDocument(TRUE, &chain);
}

void CPelmorView::OnFileSave() {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    CString strPath;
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
    auto* pDoc = dynamic_cast<CAppDoc*>(GetDocument());
    return pDoc ? pDoc->GetOrigin() : nullptr;
}

SHOWNPICTURE CPelmorView::GetShownPicture() const {
    SHOWNPICTURE shown;
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return shown;
    CTextureOrigin* pOrigin = GetOrigin();
    PICTUREVIEW image;
    if (pOrigin && m_nShow == SHOW_SOURCE) {
        image = pOrigin->GetSourceLevel(*pDoc, m_nLevel);
        if (image.pBits && image.nFormat == PF_RGB1555) shown.nAlpha = ALPHA_BIT15;
    } else if (pOrigin && m_nShow == SHOW_DIFFERENCE) {
        image = pOrigin->GetDifference(*pDoc, m_nLevel);
    }
    if (image.pBits) {
        shown.pBits = image.pBits;
        shown.pDib = image.pDib;
    } else if (m_nShow != SHOW_TEXTURE) {
        return shown;  // nothing to show: no room for it
    } else if (m_nLevel > 0) {
        shown.pBits = m_level.GetBits();
        shown.pDib = m_level.GetBitmapInfo();
    } else {
        shown.pBits = pDoc->GetBits();
        shown.pDib = pDoc->GetBitmapInfo();
    }
    if (m_nShow == SHOW_TEXTURE && pDoc->m_nPixelFormat == PF_RGB1555) {
        if (pDoc->GetDocKind() == DOC_TEXTURE) {
            shown.nAlpha = ALPHA_BLOCK0;
            shown.pIndexMap = pDoc->GetLevelIndexMap(m_nLevel);
        } else {
            shown.nAlpha = ALPHA_BIT15;
        }
    }
    if (m_bLevelsScaled && m_nLevel > 0) {
        shown.nShiftX = Log2(pDoc->GetWidth() / std::max(1, pDoc->GetLevelWidth(m_nLevel)));
        shown.nShiftY = Log2(pDoc->GetHeight() / std::max(1, pDoc->GetLevelHeight(m_nLevel)));
    }
    return shown;
}

QPointF CPelmorView::GetDeviceScale() const {
    CPelmorDoc* pDoc = GetDocument();
    const qreal dZoom = std::ldexp(1.0, m_nZoom);
    if (!pDoc || m_nLevel == 0 || m_bLevelsScaled) return QPointF(dZoom, dZoom);
    return QPointF(dZoom * pDoc->GetLevelWidth(m_nLevel) / std::max(1, pDoc->GetWidth()),
                   dZoom * pDoc->GetLevelHeight(m_nLevel) / std::max(1, pDoc->GetHeight()));
}

template <typename Fn>
void CPelmorView::Reshow(Fn change, const QPointF* pAnchor) {
    const qreal dRatio = devicePixelRatio();
    auto anchor = [this, pAnchor, dRatio] {
        const QPointF pt = pAnchor ? *pAnchor : QRectF(viewport()->rect()).center();
        return pt * dRatio;
    };
    // The point of level 0 under the anchor, in level-0 pixels.
    const QPointF scaleBefore = GetDeviceScale();
    const QPointF ptDevice = QPointF(GetDeviceScrollPosition()) + anchor();
    const QPointF ptPicture(ptDevice.x() / scaleBefore.x(), ptDevice.y() / scaleBefore.y());
    change();
    m_drawer.Forget();
    const CSize total = ZoomedSize(GetShownPicture(), m_nZoom);
    SetScrollSizes(MM_TEXT, total, CSize{20, 20}, CSize{10, 10});
    FitWindow();
    const QPointF scaleAfter = GetDeviceScale();
    const QPointF ptTo =
        QPointF(ptPicture.x() * scaleAfter.x(), ptPicture.y() * scaleAfter.y()) - anchor();
    ScrollToDevicePosition(
        QPoint(int(std::floor(ptTo.x() + 0.5)), int(std::floor(ptTo.y() + 0.5))));
    viewport()->update();
}

void CPelmorView::FitWindow() {
    CMDIChildWnd* pFrame = GetParentFrame();
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    if (!pFrame || !pMain || pFrame->isMaximized() || pFrame->isMinimized()) return;
    const QSize before = pFrame->size();
    ResizeParentToFit(FALSE);
    // Never past the main window's edges, nor smaller than it was for want of room.
    const QRect client = pMain->GetClientRect();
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
    if (nZoom == m_nZoom) return;
    const QPointF ptAnchor = pEvent->position();
    Reshow([this, nZoom] { m_nZoom = nZoom; }, &ptAnchor);
    if (CMDIFrameWnd* pMain = AfxGetMainWnd()) pMain->UpdateCmdUI();
}

void CPelmorView::OnViewZoomIn() {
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

void CPelmorView::OnViewSource() {
    // The source has the texture's sides, so zoom and scroll stay as they are.
    Reshow([this] { m_nShow = m_nShow == SHOW_SOURCE ? SHOW_TEXTURE : SHOW_SOURCE; }, nullptr);
}

void CPelmorView::OnUpdateViewSource(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetOrigin() != nullptr);
    pCmdUI->SetCheck(m_nShow == SHOW_SOURCE ? 1 : 0);
}

void CPelmorView::OnViewDifference() {
    Reshow([this] { m_nShow = m_nShow == SHOW_DIFFERENCE ? SHOW_TEXTURE : SHOW_DIFFERENCE; },
           nullptr);
}

void CPelmorView::OnUpdateViewDifference(CCmdUI* pCmdUI) {
    pCmdUI->Enable(GetOrigin() != nullptr);
    pCmdUI->SetCheck(m_nShow == SHOW_DIFFERENCE ? 1 : 0);
}

void CPelmorView::SetLevel(int nLevel) {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc || nLevel < 0 || nLevel >= pDoc->GetLevelCount() || nLevel == m_nLevel) return;
    Reshow(
        [this, pDoc, nLevel] {
            m_nLevel = nLevel;
            // A level that cannot be decoded shows nothing; the window stays.
            if (nLevel > 0) pDoc->DecodeLevel(nLevel, m_level);
        },
        nullptr);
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

void CPelmorView::OnUpdateIndicatorView(CCmdUI* pCmdUI) {
    CPelmorDoc* pDoc = GetDocument();
    if (!pDoc) return;
    CString strText;
    CTextureOrigin* pOrigin = GetOrigin();
    if (pOrigin) {
        switch (m_nShow) {
            case SHOW_SOURCE:
                strText = "Source, ";
                break;
            case SHOW_DIFFERENCE:
                strText.Format("Difference x%d, ", DIFFERENCE_GAIN);
                break;
            default:
                strText = "Texture, ";
                break;
        }
    }
    if (pDoc->GetLevelCount() > 1) {
        CString strLevel;
        strLevel.Format("level %d: %d x %d%s, ", m_nLevel, pDoc->GetLevelWidth(m_nLevel),
                        pDoc->GetLevelHeight(m_nLevel),
                        m_nLevel > 0 && m_bLevelsScaled ? " scaled up" : "");
        strText += strLevel;
        if (pOrigin && m_nLevel > 0) {
            const CString strPsnr = FiguresText(pOrigin->GetFigures(*pDoc, m_nLevel)).c_str();
            if (!strPsnr.IsEmpty()) strText += strPsnr + ", ";
        }
    }
    strText += ZoomText(m_nZoom);
    pCmdUI->SetText(strText);
}
