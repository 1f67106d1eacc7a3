#pragma once
// CPelmorApp: the application object. Starts with an empty main window and
// opens the files the command line names; opens files (several at once, also
// dropped on the window) and makes new texture documents for the compress
// commands, at the quality chosen in the Compress menu (kept in the
// profile); shows the Codebook panel. CAboutDlg: dialog 100.

#include <QPointer>

#include "platform/core/ui.h"
#include "platform/qt/winapp.h"
#include "shell/codebook.h"

class CPelmorApp : public CWinApp {
public:
    CPelmorApp();
    ~CPelmorApp() override;
    // FALSE when the main window cannot be made; the program then ends.
    BOOL InitInstance() override;

    // The framework's File New: a new document, its window and view; the
    // document's OnNewDocument decides (FALSE destroys them again).
    void NewDocument();
    void OnAppAbout();
    void OnFileOpen();
    // The Save dialog, for a texture closed with unsaved changes.
    BOOL DoPromptSaveName(CDocument* pDoc, CString& rstrPath) override;
    void OnQuality(UINT nID);
    void OnUpdateQuality(CCmdUI* pCmdUI);

    // The quality both compress commands design at: a VQ_QUALITY_* value.
    UINT GetQuality() const { return m_nQuality; }
    // How Mipmap Compress makes the levels below the picture (compress/resample.h),
    // also kept in the profile, and whether the filters wrap around the edges.
    void OnMipFilter(UINT nID);
    void OnUpdateMipFilter(CCmdUI* pCmdUI);
    void OnMipFilterWrap();
    void OnUpdateMipFilterWrap(CCmdUI* pCmdUI);
    int GetMipFilter() const { return m_nMipFilter; }
    BOOL GetMipFilterWrap() const { return m_bWrap; }

    // Every window shows transparent pixels over a checkerboard (off at first).
    void OnViewTransparency();
    void OnUpdateViewTransparency(CCmdUI* pCmdUI);
    BOOL GetShowTransparency() const { return m_bShowTransparency; }

    // The Codebook panel, shown and hidden (made on first use).
    void OnViewCodebook();
    void OnUpdateViewCodebook(CCmdUI* pCmdUI);
    CCodebookPanel* GetCodebookPanel() const { return m_pCodebook; }

private:
    UINT m_nQuality = 0;
    int m_nMipFilter = 0;
    BOOL m_bWrap = FALSE;
    BOOL m_bShowTransparency = FALSE;
    QPointer<CCodebookPanel> m_pCodebook;
};

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
