#pragma once
// CPelmorView: shows a document's picture one screen pixel per picture
// pixel, top-left anchored, scrolling by 10 (line) and 20 (page) pixels;
// prints it one printer dot per pixel. Carries the commands of the active
// document: Compress and Mipmap Compress for bitmaps, Save and Save As for
// textures.

#include "platform/qt/view.h"

class CPelmorDoc;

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
    void OnFileSave();
    void OnUpdateFileSave(CCmdUI* pCmdUI);
    void OnFileSaveAs();
    void OnUpdateFileSaveAs(CCmdUI* pCmdUI);

private:
    // The compress commands: this document into a new texture, under the wait cursor.
    void CompressDocument(BOOL bMipmap);
};
