#pragma once
// CPelmorView: shows a document's picture one screen pixel per picture
// pixel, top-left anchored, scrolling by 10 (line) and 20 (page) pixels;
// prints it one printer dot per pixel. Carries the commands of the active
// document: Compress and Mipmap Compress for bitmaps, Save and Save As for
// textures. Each window also has its own way of showing the picture: a
// zoom (shrinking and growing the window with it), a texture's source or
// its difference from it, a mip level at its own size or at level 0's; the
// status bar gives the picture's figures and how it is shown. Printing
// always prints the document's picture, one dot per pixel.

#include "document/pelmordoc.h"
#include "platform/qt/view.h"
#include "shell/zoomdraw.h"

class CTextureOrigin;
struct CHAINOPTIONS;

// What a texture's window shows.
enum VIEWSHOW {
    SHOW_TEXTURE,
    SHOW_SOURCE,      // the picture the texture was made from
    SHOW_DIFFERENCE,  // |texture - source|, amplified
};

class CPelmorView : public CScrollView {
    Q_OBJECT
public:
    CPelmorView();
    ~CPelmorView() override;
    CPelmorDoc* GetDocument() const;

    BOOL PreCreateWindow() override;
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
    void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;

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
    void OnViewSource();
    void OnUpdateViewSource(CCmdUI* pCmdUI);
    void OnViewDifference();
    void OnUpdateViewDifference(CCmdUI* pCmdUI);
    void OnViewNextLevel();
    void OnUpdateViewNextLevel(CCmdUI* pCmdUI);
    void OnViewPrevLevel();
    void OnUpdateViewPrevLevel(CCmdUI* pCmdUI);
    void OnViewLevelsScaled();
    void OnUpdateViewLevelsScaled(CCmdUI* pCmdUI);
    void OnUpdateIndicatorPicture(CCmdUI* pCmdUI);
    void OnUpdateIndicatorView(CCmdUI* pCmdUI);

    // The zoom as a power of two, ZOOM_SMALLEST to ZOOM_LARGEST.
    int GetZoom() const { return m_nZoom; }
    int GetShow() const { return m_nShow; }
    int GetLevel() const { return m_nLevel; }
    // Zooms to nZoom (kept within the limits), keeping the point of the
    // picture under ptAnchor (view coordinates) where it is.
    void SetZoom(int nZoom, QPointF ptAnchor);
    // The source and quality of the texture, when it was made in this run.
    CTextureOrigin* GetOrigin() const;

protected:
    // Ctrl and the wheel zoom about the pointer; the wheel alone scrolls.
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    // The compress commands: this document into a new texture, under the
    // wait cursor; a chain's levels made with the application's mip filter
    // and pGiven's hand-made levels.
    void CompressDocument(BOOL bMipmap, const CHAINOPTIONS* pGiven = nullptr);
    // The picture shown now, at the level and in the form chosen.
    SHOWNPICTURE GetShownPicture() const;
    // Device pixels of the shown picture per pixel of level 0, each way.
    QPointF GetDeviceScale() const;
    // Makes a change to what is shown, then sizes the scroll area and the
    // window to it, keeping the picture's point at ptAnchor (view
    // coordinates; the middle of the view when null) where it was.
    template <typename Fn>
    void Reshow(Fn change, const QPointF* pAnchor);
    // Shows the chosen level (decoded when it is not level 0).
    void SetLevel(int nLevel);
    // The window follows the picture's size: smaller to fit it, larger up
    // to the room the main window has below and right of it.
    void FitWindow();

    int m_nZoom = 0;
    int m_nShow = SHOW_TEXTURE;
    int m_nLevel = 0;
    BOOL m_bLevelsScaled = FALSE;
    int m_nWheel = 0;       // wheel turns not yet a whole step
    CLevelPicture m_level;  // m_nLevel decoded, above level 0
    CPictureDrawer m_drawer;
};
