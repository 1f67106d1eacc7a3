#include "shell/pelmorview.h"

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "resources/resource.h"
#include "shell/pelmorapp.h"
#include "shell/savedialog.h"

CPelmorView::CPelmorView() {
    MapCommand(ID_COMPRESS, &CPelmorView::OnCompress);
    MapUpdate(ID_COMPRESS, &CPelmorView::OnUpdateCompress);
    MapCommand(ID_MIPMAP_COMPRESS, &CPelmorView::OnMipmapCompress);
    MapUpdate(ID_MIPMAP_COMPRESS, &CPelmorView::OnUpdateMipmapCompress);
    MapCommand(ID_FILE_SAVE, &CPelmorView::OnFileSave);
    MapUpdate(ID_FILE_SAVE, &CPelmorView::OnUpdateFileSave);
    MapCommand(ID_FILE_SAVE_AS, &CPelmorView::OnFileSaveAs);
    MapUpdate(ID_FILE_SAVE_AS, &CPelmorView::OnUpdateFileSaveAs);
    MapCommand(ID_FILE_PRINT, &CView::OnFilePrint);
    MapCommand(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    MapCommand(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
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
    const int w = pDoc->GetWidth();
    const int h = pDoc->GetHeight();
    // A header the drawing cannot take leaves the window as it was; the
    // next repaint tries again.
    StretchDIBits(pDC, 0, 0, w, h, 0, 0, w, h, pDoc->GetBits(), pDoc->GetBitmapInfo(),
                  DIB_RGB_COLORS, SRCCOPY);
}

BOOL CPelmorView::OnPreparePrinting(CPrintInfo* pInfo) {
    return DoPreparePrinting(pInfo);
}

void CPelmorView::OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CPelmorView::OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}

void CPelmorView::CompressDocument(BOOL bMipmap) {
    auto* pApp = static_cast<CPelmorApp*>(AfxGetApp());
    CCompressHandOff handOff(GetDocument(), bMipmap, pApp->GetQuality());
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
