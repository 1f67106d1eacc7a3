/*
 * Starts the application, routes its menu commands and holds the settings all windows share. The
 * constructor ties command ids to handlers; InitInstance reads the saved settings, registers the
 * document template, makes the main window, handles the command line and then shows the window.
 * The quality and mip filter commands change a member and write it to the profile at once, and
 * their update handlers read the member to mark the menu. Views ask this object for the values
 * when they compress or draw.
 */
#include "shell/pelmorapp.h"

#include <QScreen>

#include "compress/resample.h"
#include "document/pelmordoc.h"
#include "platform/core/filedialog.h"
#include "resources/resource.h"
#include "shell/appdoc.h"
#include "shell/bitmappreview.h"
#include "shell/codebook.h"
#include "shell/lastfolder.h"
#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "shell/savedialog.h"
#include "vq/refine.h"

namespace {

// The quality choice in the profile, by the names pelmor-convert's --quality takes.
const char s_szCompressSection[] = "Compress";
const char s_szQualityEntry[] = "Quality";
// The mip filter by the names of --mip-filter, and --wrap as 1 or 0.
const char s_szMipFilterEntry[] = "MipFilter";
const char s_szWrapEntry[] = "Wrap";
// Ties a menu command to the quality it selects.
struct QUALITYCHOICE {
    UINT nID;
    UINT nQuality;
};
// A new quality needs a row here and an id between ID_QUALITY_DEFAULT and ID_QUALITY_MAX, as the
// constructor maps that range to OnQuality.
const QUALITYCHOICE s_qualities[] = {
    {ID_QUALITY_DEFAULT, VQ_QUALITY_DEFAULT},
    {ID_QUALITY_BEST, VQ_QUALITY_BEST},
    {ID_QUALITY_MAX, VQ_QUALITY_MAX},
};

}  // namespace

CPelmorApp::CPelmorApp() {
    MapCommand(ID_APP_ABOUT, &CPelmorApp::OnAppAbout);
    MapCommand(ID_FILE_OPEN, &CPelmorApp::OnFileOpen);
    MapCommand(ID_FILE_NEW, &CWinApp::OnFileNew);
    MapCommand(ID_FILE_PRINT_SETUP, &CWinApp::OnFilePrintSetup);
    MapCommandRange(ID_QUALITY_DEFAULT, ID_QUALITY_MAX, &CPelmorApp::OnQuality);
    for (const QUALITYCHOICE& choice : s_qualities) {
        MapUpdate(choice.nID, &CPelmorApp::OnUpdateQuality);
    }
    // The filter ids must be consecutive and in the order of the filter numbers, because
    // OnMipFilter gets the number by subtraction.
    MapCommandRange(ID_MIPFILTER_BOX, ID_MIPFILTER_KAISER, &CPelmorApp::OnMipFilter);
    for (UINT nID = ID_MIPFILTER_BOX; nID <= ID_MIPFILTER_KAISER; ++nID)
        MapUpdate(nID, &CPelmorApp::OnUpdateMipFilter);
    MapCommand(ID_MIPFILTER_WRAP, &CPelmorApp::OnMipFilterWrap);
    MapUpdate(ID_MIPFILTER_WRAP, &CPelmorApp::OnUpdateMipFilterWrap);
    MapCommand(ID_VIEW_TRANSPARENCY, &CPelmorApp::OnViewTransparency);
    MapUpdate(ID_VIEW_TRANSPARENCY, &CPelmorApp::OnUpdateViewTransparency);
    MapCommand(ID_VIEW_CODEBOOK, &CPelmorApp::OnViewCodebook);
    MapUpdate(ID_VIEW_CODEBOOK, &CPelmorApp::OnUpdateViewCodebook);
}

CPelmorApp::~CPelmorApp() = default;

BOOL CPelmorApp::InitInstance() {
    Enable3dControlsStatic();
    LoadStdProfileSettings(4);
    // A name this version does not know leaves the default.
    QualityOfKeyword(GetProfileString(s_szCompressSection, s_szQualityEntry).str(), &m_nQuality);
    const int nFilter =
        MipFilterOfKeyword(GetProfileString(s_szCompressSection, s_szMipFilterEntry).str());
    // A negative result is no filter, so the member keeps its initial 0.
    if (nFilter >= 0) m_nMipFilter = nFilter;
    // A missing entry reads as 0, and any value but 1 counts as off.
    m_bWrap = GetProfileInt(s_szCompressSection, s_szWrapEntry, 0) == 1;

    // "Open Bitmap As" shows the picture read each way.
    m_ui.m_onTemplateDialog = [](CTemplateDialog& dialog, UINT nIDTemplate,
                                 const std::string& strSubject) {
        if (nIDTemplate == IDD_BITMAPTYPE && !strSubject.empty()) {
            AddBitmapPreview(dialog, strSubject);
        }
    };

    // Has to be registered before the command line is processed, since opening a file there needs
    // the template to make its document, frame and view.
    AddDocTemplate(new CMultiDocTemplate(
        IDR_TEXTURETYPE, [] { return static_cast<CDocument*>(new CAppDoc); },
        [] { return static_cast<CMDIChildWnd*>(new CChildFrame); },
        [] { return static_cast<CView*>(new CPelmorView); }));

    auto* pMainFrame = new CMainFrame;
    // The frame becomes the application's main window only after it has loaded; until then this
    // function must delete it on failure.
    if (!pMainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        delete pMainFrame;
        return FALSE;
    }
    m_pMainWnd = pMainFrame;

    // Files dropped on the window open as Open opens them.
    pMainFrame->DragAcceptFiles();

    // Files named on the command line (a file manager's "Open with", a
    // double-click on a texture) open as Open opens them, once the main
    // window is up. Without one Pelmor starts empty: no new document.
    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (cmdInfo.m_nShellCommand != CCommandLineInfo::FileOpen) {
        cmdInfo.m_nShellCommand = CCommandLineInfo::FileNothing;
    }
    if (!ProcessShellCommand(cmdInfo)) return FALSE;

    // A sensible share of the screen the window comes up on, in its middle.
    if (QScreen* pScreen = pMainFrame->screen()) {
        const QRect area = pScreen->availableGeometry();
        // Four fifths of each side: an available area of 1920 x 1080 gives a window of 1536 x 864.
        QRect place(QPoint(), area.size() * 4 / 5);
        place.moveCenter(area.center());
        pMainFrame->setGeometry(place);
    }
    // The geometry is set before this, so a window shown maximised has that size to return to.
    switch (m_nCmdShow) {
        case SW_HIDE:
            break;
        case SW_SHOWMINIMIZED:
            pMainFrame->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            pMainFrame->showMaximized();
            break;
        default:
            pMainFrame->show();
            break;
    }
    pMainFrame->update();
    return TRUE;
}

// The public way to OnFileNew, used by the view's CompressDocument while its hand-off object is
// alive.
void CPelmorApp::NewDocument() {
    OnFileNew();
}

void CPelmorApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

void CPelmorApp::OnFileOpen() {
    CFileDialog dialog(TRUE, "*.vqt", nullptr, OFN_ALLOWMULTISELECT,
                       "All pictures (*.bmp *.png *.jpg *.jpeg *.webp *.gif *.tga *.vqt)|"
                       "*.bmp;*.png;*.jpg;*.jpeg;*.webp;*.gif;*.tga;*.vqt|Bitmaps (*.bmp)|*.bmp|"
                       "PNG pictures (*.png)|*.png|JPEG pictures (*.jpg *.jpeg)|*.jpg;*.jpeg|"
                       "WebP pictures (*.webp)|*.webp|GIF pictures (*.gif)|*.gif|"
                       "TGA pictures (*.tga)|*.tga|VQ Texture Files (*.vqt)|*.vqt||",
                       m_pMainWnd);
    dialog.m_ofn.strInitialDir = GetLastFolder(g_szOpenFolder).str();
    if (dialog.DoModal() != IDOK) return;
    POSITION pos = dialog.GetStartPosition();
    // The folder is kept before any file is opened, so it is remembered even when the opening
    // fails.
    if (pos) KeepLastFolder(g_szOpenFolder, dialog.GetPathName());
    while (pos) {
        CString strPath = dialog.GetNextPathName(pos);
        // The result is not looked at: one file that cannot be opened does not stop the others.
        OpenDocumentFile(strPath);
    }
}

BOOL CPelmorApp::DoPromptSaveName(CDocument* pDoc, CString& rstrPath) {
    // The question about unsaved changes saves as Save does: same dialog,
    // same choice of kind.
    if (auto* pPelmorDoc = dynamic_cast<CPelmorDoc*>(pDoc))
        return DoSaveDialog(*pPelmorDoc, rstrPath);
    return CWinApp::DoPromptSaveName(pDoc, rstrPath);
}

void CPelmorApp::OnQuality(UINT nID) {
    // An id in the mapped range but without a row in the table changes nothing.
    for (const QUALITYCHOICE& choice : s_qualities) {
        if (choice.nID != nID) continue;
        m_nQuality = choice.nQuality;
        WriteProfileString(s_szCompressSection, s_szQualityEntry, QualityKeyword(choice.nQuality));
    }
}

void CPelmorApp::OnUpdateQuality(CCmdUI* pCmdUI) {
    for (const QUALITYCHOICE& choice : s_qualities) {
        if (choice.nID == pCmdUI->m_nID) pCmdUI->SetRadio(choice.nQuality == m_nQuality);
    }
}

void CPelmorApp::OnMipFilter(UINT nID) {
    // The command two past ID_MIPFILTER_BOX gives filter 2; OnUpdateMipFilter adds the base again
    // to find the item to mark.
    m_nMipFilter = int(nID - ID_MIPFILTER_BOX);
    WriteProfileString(s_szCompressSection, s_szMipFilterEntry, MipFilterKeyword(m_nMipFilter));
}

void CPelmorApp::OnUpdateMipFilter(CCmdUI* pCmdUI) {
    pCmdUI->SetRadio(pCmdUI->m_nID == UINT(ID_MIPFILTER_BOX + m_nMipFilter));
}

void CPelmorApp::OnMipFilterWrap() {
    m_bWrap = !m_bWrap;
    WriteProfileInt(s_szCompressSection, s_szWrapEntry, m_bWrap ? 1 : 0);
}

void CPelmorApp::OnUpdateMipFilterWrap(CCmdUI* pCmdUI) {
    pCmdUI->SetCheck(m_bWrap ? 1 : 0);
}

void CPelmorApp::OnViewTransparency() {
    m_bShowTransparency = !m_bShowTransparency;
    // The views read the flag in OnDraw, so a repaint of each is enough; sizes and scroll
    // positions do not change. Unlike the compress settings, the flag is not written to the
    // profile.
    for (CDocument* pDoc : GetDocTemplate()->GetDocuments()) {
        for (CView* pView : GetDocTemplate()->GetViews(pDoc)) pView->viewport()->update();
    }
}

void CPelmorApp::OnUpdateViewTransparency(CCmdUI* pCmdUI) {
    pCmdUI->SetCheck(m_bShowTransparency ? 1 : 0);
}

void CPelmorApp::OnViewCodebook() {
    if (!m_pMainWnd) return;
    // The QPointer turns null when the panel is deleted, so a new panel is made then as well as on
    // first use.
    if (!m_pCodebook) {
        m_pCodebook = new CCodebookPanel(m_pMainWnd);
        // Returns before the toggle below, which would hide the new panel again.
        m_pCodebook->show();
        return;
    }
    m_pCodebook->setVisible(!m_pCodebook->isVisible());
    if (m_pCodebook->isVisible()) m_pCodebook->Follow();
}

void CPelmorApp::OnUpdateViewCodebook(CCmdUI* pCmdUI) {
    // isVisibleTo tells whether the panel itself is switched on, even while the main window is
    // hidden.
    pCmdUI->SetCheck(m_pCodebook && m_pCodebook->isVisibleTo(m_pMainWnd) ? 1 : 0);
}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

// The dialog has no fields whose values would have to be moved.
void CAboutDlg::DoDataExchange(CDataExchange* /*pDX*/) {}
