/*
 * Equips the main window: the constructor allocates the two bars, and OnCreate makes them real
 * child windows, fills them from the resources and docks the toolbar. The child frame adds nothing
 * to its base class.
 */
#include "shell/mainfrm.h"

#include "resources/resource.h"
#include "resources/resources.h"

// The bars are children of the window, which owns and deletes them.
CMainFrame::CMainFrame() : m_wndStatusBar(new CStatusBar), m_wndToolBar(new CToolBar) {}

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow() {
    return CMDIFrameWnd::PreCreateWindow();
}

int CMainFrame::OnCreate() {
    // The frame must exist before bars can be made inside it.
    if (CMDIFrameWnd::OnCreate() == -1) return -1;
    if (!m_wndToolBar->Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) ||
        !m_wndToolBar->LoadToolBar(IDR_MAINFRAME)) {
        return -1;
    }
    std::size_t nIndicators = 0;
    const UINT* pIndicators = GetStatusIndicators(&nIndicators);
    if (!m_wndStatusBar->Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
        !m_wndStatusBar->SetIndicators(pIndicators, static_cast<int>(nIndicators))) {
        return -1;
    }
    m_wndToolBar->SetBarStyle(m_wndToolBar->GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY |
                              CBRS_SIZE_DYNAMIC);
    // Docking has to be allowed on both sides, by the bar and by the frame, before the bar is
    // docked.
    m_wndToolBar->EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(m_wndToolBar);
    return 0;
}

CChildFrame::CChildFrame() = default;

CChildFrame::~CChildFrame() = default;

BOOL CChildFrame::PreCreateWindow() {
    return CMDIChildWnd::PreCreateWindow();
}
