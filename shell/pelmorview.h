#pragma once
// CPelmorView: shows a document's picture one screen pixel per picture
// pixel, top-left anchored, scrolling by 10 (line) and 20 (page) pixels;
// prints it one printer dot per pixel (or fitted to the page, when Print
// Setup says so). Carries the commands of the active document: Compress
// and Mipmap Compress for bitmaps, Save and Save As for textures. Each
// window also has its own way of showing the picture: a zoom (shrinking
// and growing the window with it; Fit in Window picks the largest that
// shows it whole), a texture's source or its difference from it, a mip
// level at its own size or at level 0's, tiled 3 x 3, side by side with
// another half of the same picture (zoom, scroll and level shared), the
// blocks of one codeword marked; it pans by dragging with the middle
// button or with Space held. The status bar gives the picture's figures,
// how it is shown and the pixel under the pointer; the title the zoom.
// Printing always prints the document's picture. The Codebook panel
// follows it as a CCodebookSubject.

#include <QPointer>

#include "document/pelmordoc.h"
#include "platform/qt/view.h"
#include "shell/codebook.h"
#include "shell/sidebyside.h"
#include "shell/zoomdraw.h"

class CPanner;
struct CHAINOPTIONS;

class CPelmorView : public CScrollView, public CCodebookSubject {
    Q_OBJECT
public:
    CPelmorView();
    ~CPelmorView() override;
    CPelmorDoc* GetDocument() const override;

    BOOL PreCreateWindow() override;
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    CString GetTitleNote() const override;

    void OnCompress();
    void OnUpdateCompress(CCmdUI* pCmdUI);
    void OnMipmapCompress();
    void OnUpdateMipmapCompress(CCmdUI* pCmdUI);
    void OnMipmapCompressLevels();
    void OnFileSave();
    void OnUpdateFileSave(CCmdUI* pCmdUI);
    void OnFileSaveAs();
    void OnUpdateFileSaveAs(CCmdUI* pCmdUI);

    void OnViewZoomIn();
    void OnUpdateViewZoomIn(CCmdUI* pCmdUI);
    void OnViewZoomOut();
    void OnUpdateViewZoomOut(CCmdUI* pCmdUI);
    void OnViewActualSize();
    void OnUpdateViewActualSize(CCmdUI* pCmdUI);
    void OnViewFit();
    void OnUpdateViewFit(CCmdUI* pCmdUI);
    void OnViewSource();
    void OnUpdateViewSource(CCmdUI* pCmdUI);
    void OnViewDifference();
    void OnUpdateViewDifference(CCmdUI* pCmdUI);
    void OnViewSideBySide();
    void OnUpdateViewSideBySide(CCmdUI* pCmdUI);
    void OnViewOtherHalf();
    void OnUpdateViewOtherHalf(CCmdUI* pCmdUI);
    void OnViewNextLevel();
    void OnUpdateViewNextLevel(CCmdUI* pCmdUI);
    void OnViewPrevLevel();
    void OnUpdateViewPrevLevel(CCmdUI* pCmdUI);
    void OnViewLevelsScaled();
    void OnUpdateViewLevelsScaled(CCmdUI* pCmdUI);
    void OnViewTiled();
    void OnUpdateViewTiled(CCmdUI* pCmdUI);
    void OnUpdateIndicatorPicture(CCmdUI* pCmdUI);
    void OnUpdateIndicatorView(CCmdUI* pCmdUI);
    void OnUpdateIndicatorProbe(CCmdUI* pCmdUI);

    // The zoom as a power of two, ZOOM_SMALLEST to ZOOM_LARGEST.
    int GetZoom() const { return m_nZoom; }
    int GetShow() const { return m_nShow; }
    int GetLevel() const override { return m_nLevel; }
    BOOL IsSideBySide() const { return m_bSideBySide; }
    BOOL IsTiled() const { return m_bTiled; }
    // The right half while side by side.
    const HALF& GetOtherHalf() const { return m_other; }
    // Zooms to nZoom (kept within the limits), keeping the point of the
    // picture under ptAnchor (view coordinates) where it is.
    void SetZoom(int nZoom, QPointF ptAnchor);
    // The source and quality of the texture, when it was made in this run.
    CTextureOrigin* GetOrigin() const;
    // The codeword whose blocks stand out, -1 for none (any other value
    // marks nothing that is not on it).
    int GetMarkedCodeword() const override { return m_nMarked; }
    void SetMarkedCodeword(int nCodeword) override;
    QMetaObject::Connection OnShownChanged(QObject* pContext,
                                           std::function<void()> onChange) override {
        return connect(this, &CPelmorView::ShownChanged, pContext, std::move(onChange));
    }
    // The pixel of the shown level under ptView (view coordinates), top-down;
    // FALSE off the picture (or between the halves).
    BOOL PixelAt(QPointF ptView, QPoint* pPixel) const;

signals:
    // What the window shows changed: document, level, mark.
    void ShownChanged();

protected:
    // Ctrl and the wheel zoom about the pointer; the wheel alone scrolls.
    void wheelEvent(QWheelEvent* pEvent) override;
    // The pixel under the pointer goes to the status bar.
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    bool viewportEvent(QEvent* pEvent) override;

private:
    // The compress commands: this document into a new texture, under the
    // wait cursor; a chain's levels made with the application's mip filter
    // and pGiven's hand-made levels.
    void CompressDocument(BOOL bMipmap, const CHAINOPTIONS* pGiven = nullptr);
    // The halves: this window's own, and the one beside it.
    HALF GetOwnHalf() const;
    SHOWNPICTURE GetShownPicture() const;
    SHOWNPICTURE GetOtherPicture() const;
    // Device pixels of the shown picture per pixel of level 0, each way.
    QPointF GetDeviceScale() const;
    // Makes a change to what is shown, then sizes the scroll area and the
    // window to it, keeping the picture's point at ptAnchor (view
    // coordinates; the middle of the view when null) where it was, moved
    // by ptMove pixels of level 0 (a tiled picture shows the middle tile's).
    template <typename Fn>
    void Reshow(Fn change, const QPointF* pAnchor, QPointF ptMove = QPointF());
    // Shows the chosen level (decoded when it is not level 0).
    void SetLevel(int nLevel);
    // The window follows the picture's size: smaller to fit it, larger up
    // to the room the main window has below and right of it.
    void FitWindow();
    // The right half, still one of those there are (the first otherwise);
    // side by side ends when there are none.
    void CheckOtherHalf();
    void UpdateProbe(QPointF ptView);

    int m_nZoom = 0;
    int m_nShow = SHOW_TEXTURE;
    int m_nLevel = 0;
    BOOL m_bLevelsScaled = FALSE;
    BOOL m_bTiled = FALSE;
    BOOL m_bSideBySide = FALSE;
    HALF m_other;
    int m_nMarked = -1;
    int m_nWheel = 0;  // wheel turns not yet a whole step
    BOOL m_bProbe = FALSE;
    QPoint m_ptProbe;  // the pixel under the pointer, while m_bProbe
    // Levels decoded for the halves (mutable: showing decodes on demand).
    mutable CHalfPicture m_ownPicture;
    mutable CHalfPicture m_otherPicture;
    CPictureDrawer m_drawer;
    CPictureDrawer m_otherDrawer;
    CPanner* m_pPanner;
};
