/*
 * Runs the main frame: it builds the client area, menus and actions, routes commands and keeps
 * titles and states in step with the active child. LoadFrame comes first and ends with a full
 * refresh. After that a triggered action goes through ExecuteCommand, which asks the route whether
 * the command is enabled, walks it again to run the handler, and refreshes the states. A change of
 * active child arrives at OnMDIActivate, which picks the menu, the title and the states anew. Bars
 * register in m_bars, where the View commands and the status refresh look them up by window
 * number.
 */
#include "platform/qt/frames.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <new>

#include "platform/core/document.h"
#include "platform/core/ui.h"
#include "platform/qt/placement.h"
#include "platform/qt/view.h"
#include "platform/qt/winapp.h"
#include "resources/resources.h"

namespace {

// The first frame constructed takes this place, and its destructor clears it, so AfxGetMainWnd
// returns null before and after that frame's life.
CMDIFrameWnd* g_pMainFrame = nullptr;

// The entries the File menus make room for: the size the application gave
// its recent-file list.
int RecentFileSlots() {
    CWinApp* pApp = AfxGetApp();
    CRecentFileList* pList = pApp ? pApp->GetRecentFileList() : nullptr;
    return pList ? pList->GetSize() : 0;
}

}  // namespace

CMDIFrameWnd* AfxGetMainWnd() {
    return g_pMainFrame;
}

CMDIFrameWnd::CMDIFrameWnd()
    : m_commands(
          this, [this](UINT nID) { ExecuteCommand(nID); },
          [this] {
              UpdateRecentFileMenu();
              UpdateCmdUI();
          }) {
    if (!g_pMainFrame) g_pMainFrame = this;
}

CMDIFrameWnd::~CMDIFrameWnd() {
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
    // The child windows go first, while this frame and the documents still
    // stand; nothing may call back into the half-destroyed frame.
    if (m_pMdiArea) {
        // Deleting children can change the active window, and the signal for that would otherwise
        // run OnMDIActivate in the middle of destruction.
        disconnect(m_pMdiArea, nullptr, this, nullptr);
        // GetChildFrames returns a list of its own, so the loop is not disturbed as the area loses
        // its windows.
        for (CMDIChildWnd* pChild : GetChildFrames()) delete pChild;
    }
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this) pApp->m_pMainWnd = nullptr;
}

BOOL CMDIFrameWnd::LoadFrame(UINT nIDResource, DWORD /*dwDefaultStyle*/) {
    m_nIDResource = nIDResource;
    CWinApp* pApp = AfxGetApp();
    CMultiDocTemplate* pTemplate = pApp ? pApp->GetDocTemplate() : nullptr;
    // This must precede the GetAction and GetMenus calls below, since an action reads its text and
    // keys from these resources once, when it is made.
    m_commands.SetResources(nIDResource, pTemplate ? pTemplate->GetResourceId() : 0);
    m_strTitle = AfxLoadString(nIDResource);
    setWindowTitle(m_strTitle.c_str());
    const QIcon& icon = ResourceIcon(nIDResource);
    if (!icon.isNull()) setWindowIcon(icon);

    // Every command any resource names gets its action now, so each key works
    // whichever menu is showing.
    std::size_t nAccels = 0;
    const ACCELDEF* pAccels = GetAcceleratorTable(nIDResource, &nAccels);
    for (std::size_t i = 0; i < nAccels; ++i) GetAction(pAccels[i].nCmd);
    GetMenus(nIDResource);
    if (pTemplate) GetMenus(pTemplate->GetResourceId());
    // Either step can stop the loading: PreCreateWindow by returning FALSE, OnCreate by returning
    // -1. The menu bar is filled only after both succeed, as the choice of menu asks the client
    // area for the active child.
    if (!PreCreateWindow()) return FALSE;
    if (OnCreate() == -1) return FALSE;
    OnUpdateFrameMenu();
    UpdateRecentFileMenu();
    UpdateCmdUI();
    return TRUE;
}

int CMDIFrameWnd::OnCreate() {
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setObjectName("mdiclient");
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdiArea);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] { OnMDIActivate(); });
    // The commands are mapped after the area exists, because handlers such as OnWindowTile use
    // m_pMdiArea without testing it.
    MapCommand(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew);
    MapCommand(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnWindowCascade);
    MapCommand(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnWindowTile);
    MapCommand(ID_WINDOW_ARRANGE, &CMDIFrameWnd::OnWindowArrange);
    // Both bar commands share one handler, which tells them apart by the number it receives; that
    // is why they are mapped as a range.
    MapCommandRange(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, &CMDIFrameWnd::OnBarCheck);
    MapUpdate(ID_VIEW_TOOLBAR, &CMDIFrameWnd::OnUpdateControlBarMenu);
    MapUpdate(ID_VIEW_STATUS_BAR, &CMDIFrameWnd::OnUpdateControlBarMenu);
    MapWindowCommands();
    return 0;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    if (!m_pMdiArea) return nullptr;
    // currentSubWindow stays set while another application has the focus.
    return dynamic_cast<CMDIChildWnd*>(m_pMdiArea->currentSubWindow());
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* pChild) {
    if (m_pMdiArea && pChild) m_pMdiArea->setActiveSubWindow(pChild);
    // Called directly as well, so menu, title and states are refreshed even when pChild was
    // already active and the area has no change to signal.
    OnMDIActivate();
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetChildFrames() const {
    std::vector<CMDIChildWnd*> frames;
    if (!m_pMdiArea) return frames;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (auto* pChild = dynamic_cast<CMDIChildWnd*>(pSub)) frames.push_back(pChild);
    }
    return frames;
}

QAction* CMDIFrameWnd::GetAction(UINT nID) {
    return m_commands.GetAction(nID);
}

const std::vector<QMenu*>& CMDIFrameWnd::GetMenus(UINT nIDResource) {
    return m_commands.GetMenus(nIDResource, RecentFileSlots(),
                               [this](const POPUPDEF& popup, QMenu* pPopup) {
                                   // The window list is appended once, when the popup is first
                                   // made, because GetMenus hands only newly built popups to this
                                   // function.
                                   if (IsWindowMenu(popup)) AppendWindowList(pPopup);
                               });
}

// The order is view, document (through its template), child frame, main frame, application, and
// the first TRUE ends the walk. A command mapped by both the view and the application therefore
// goes to the view while a child is active, and to the application when none is. Queries and runs
// take the same path, so the target that answers for a command's state comes first in line to run
// it.
BOOL CMDIFrameWnd::RouteCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    if (CMDIChildWnd* pChild = MDIGetActive()) {
        if (CView* pView = pChild->GetActiveView()) {
            if (pView->OnCmdMsg(nID, pCmdUI)) return TRUE;
            CDocument* pDoc = pView->GetDocument();
            if (pDoc && pChild->m_pTemplate &&
                pChild->m_pTemplate->OnDocCmdMsg(pDoc, nID, pCmdUI)) {
                return TRUE;
            }
        }
        if (pChild->OnCmdMsg(nID, pCmdUI)) return TRUE;
    }
    if (OnCmdMsg(nID, pCmdUI)) return TRUE;
    CWinApp* pApp = AfxGetApp();
    return pApp && pApp->OnCmdMsg(nID, pCmdUI);
}

void CMDIFrameWnd::ExecuteCommand(UINT nID) {
    // A handler may destroy this frame; the guard then turns null and the refresh at the end is
    // skipped.
    QPointer<CMDIFrameWnd> pGuard(this);
    // A key can arrive while the state shown is stale; ask again first.
    CCmdUI state(nID);
    if (RouteCmdMsg(nID, &state) && state.m_bEnabled) {
        try {
            // The null pCmdUI makes this second walk run the handler instead of asking for its
            // state.
            RouteCmdMsg(nID, nullptr);
        } catch (const std::bad_alloc&) {
            AfxMessageBox("Out of memory.", MB_OK | MB_ICONEXCLAMATION);
        }
    }
    if (pGuard) UpdateCmdUI();
}

void CMDIFrameWnd::UpdateCmdUI() {
    UpdateWindowMenu();
    m_commands.Refresh([this](UINT nID, CCmdUI* pCmdUI) { return RouteCmdMsg(nID, pCmdUI); });
    auto it = m_bars.find(AFX_IDW_STATUS_BAR);
    // The map holds plain widgets, so the cast picks out a real CStatusBar; with no status bar
    // registered, the pane update is left out.
    if (auto* pStatus = it == m_bars.end() ? nullptr : dynamic_cast<CStatusBar*>(it->second)) {
        pStatus->OnUpdateCmdUI(this);
    }
}

void CMDIFrameWnd::OnUpdateFrameMenu() {
    UINT nMenu = m_nIDResource;
    if (CMDIChildWnd* pChild = MDIGetActive(); pChild && pChild->m_pTemplate) {
        nMenu = pChild->m_pTemplate->GetResourceId();
    }
    // Switching between children of the same template leaves the menu bar untouched instead of
    // rebuilding it.
    if (nMenu == m_nCurrentMenu) return;
    m_nCurrentMenu = nMenu;
    QMenuBar* pBar = menuBar();
    // Clearing takes the popups off the bar without deleting them. They belong to the frame and
    // stay in the cache of m_commands, so returning to an earlier menu shows the same objects.
    pBar->clear();
    for (QMenu* pMenu : GetMenus(nMenu)) pBar->addMenu(pMenu);
}

QString CMDIFrameWnd::GetFrameTitle() const {
    QString strTitle = m_strTitle.c_str();
    CMDIChildWnd* pChild = MDIGetActive();
    if (!pChild || !pChild->GetActiveDocument()) return strTitle;
    // A maximised child contributes its own window title in brackets, window number and note
    // included; otherwise the document's title alone is used. For the second window of a.txt that
    // gives "App - [a.txt:2]" when maximised and "App - a.txt" when not.
    if (pChild->isMaximized()) return strTitle + " - [" + pChild->windowTitle() + "]";
    return strTitle + " - " + QString(pChild->GetActiveDocument()->GetTitle().c_str());
}

void CMDIFrameWnd::OnUpdateFrameTitle() {
    setWindowTitle(GetFrameTitle());
}

void CMDIFrameWnd::changeEvent(QEvent* pEvent) {
    QMainWindow::changeEvent(pEvent);
    // A maximised QMdiSubWindow writes "<title> - [<child>]" over the main
    // window's title, and puts the old title back when it is restored; the
    // title is kept to our rule whatever it wrote (setting an equal title
    // sends no further event, so this ends).
    if (pEvent->type() == QEvent::WindowTitleChange && m_nIDResource != 0) {
        QString strWanted = GetFrameTitle();
        if (windowTitle() != strWanted) setWindowTitle(strWanted);
    }
}

void CMDIFrameWnd::UpdateRecentFileMenu() {
    CWinApp* pApp = AfxGetApp();
    CRecentFileList* pList = pApp ? pApp->GetRecentFileList() : nullptr;
    std::vector<CString> names;
    // Without a list the loop does not run, and the empty names bring back the grayed placeholder.
    for (int i = 0; pList && i < pList->GetCount(); ++i) names.push_back(pList->GetDisplayName(i));
    m_commands.ShowRecentFiles(names, RecentFileSlots());
}

void CMDIFrameWnd::DockControlBar(QToolBar* pBar) {
    addToolBar(Qt::TopToolBarArea, pBar);
}

void CMDIFrameWnd::OnMDIActivate() {
    OnUpdateFrameMenu();
    OnUpdateFrameTitle();
    UpdateCmdUI();
}

void CMDIFrameWnd::OnWindowNew() {
    CMDIChildWnd* pActive = MDIGetActive();
    CDocument* pDoc = pActive ? pActive->GetActiveDocument() : nullptr;
    // A document is found only through an active child, so pActive is set whenever the second test
    // reads it.
    if (!pDoc || !pActive->m_pTemplate) return;
    CMDIChildWnd* pFrame = pActive->m_pTemplate->CreateNewFrame(pDoc);
    if (pFrame) pActive->m_pTemplate->InitialUpdateFrame(pFrame, pDoc);
}

QRect CMDIFrameWnd::GetClientRect() const {
    return ClientArea(m_pMdiArea);
}

int CMDIFrameWnd::GetCascadeStep() const {
    return CascadeStep(m_pMdiArea);
}

void CMDIFrameWnd::PlaceNewChild(CMDIChildWnd* pChild) {
    // The ideal size comes from the view's content, so the child needs its view by now; without
    // one GetIdealSize returns the child's current size.
    if (pChild) PlaceNewWindow(m_pMdiArea, pChild, pChild->GetIdealSize(), m_pLastPlaced);
}

void CMDIFrameWnd::OnWindowCascade() {
    const auto ideal = [](QMdiSubWindow* pWindow) {
        auto* pChild = dynamic_cast<CMDIChildWnd*>(pWindow);
        return pChild ? pChild->GetIdealSize() : pWindow->size();
    };
    // Given the room, the view takes what its picture needs, scroll bars included.
    const auto fit = [this, ideal](QMdiSubWindow* pWindow, const QRect& room) {
        // The whole room is given first, because ResizeParentToFit starts from the size the window
        // has at that moment.
        pWindow->setGeometry(room);
        auto* pChild = dynamic_cast<CMDIChildWnd*>(pWindow);
        if (auto* pView = pChild ? dynamic_cast<CScrollView*>(pChild->GetActiveView()) : nullptr) {
            pView->ResizeParentToFit(TRUE);
        } else {
            // Other windows take their ideal size, cut to both limits: an ideal of 900x700 in a
            // client area of 800x600 with a room of 760x560 becomes 760x560.
            pWindow->resize(
                ideal(pWindow).boundedTo(GetClientRect().size()).boundedTo(room.size()));
        }
    };
    CascadeWindows(m_pMdiArea, ideal, fit, m_pLastPlaced);
}

void CMDIFrameWnd::OnWindowTile() {
    m_pMdiArea->tileSubWindows();
}

void CMDIFrameWnd::OnWindowArrange() {
    ArrangeIconicWindows(m_pMdiArea);
}

void CMDIFrameWnd::OnBarCheck(UINT nID) {
    auto it = m_bars.find(nID == ID_VIEW_TOOLBAR ? AFX_IDW_TOOLBAR : AFX_IDW_STATUS_BAR);
    if (it != m_bars.end()) it->second->setVisible(!it->second->isVisible());
}

void CMDIFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
    auto it = m_bars.find(pCmdUI->m_nID == ID_VIEW_TOOLBAR ? AFX_IDW_TOOLBAR : AFX_IDW_STATUS_BAR);
    // A bar that was not registered has nothing to show or hide, so its menu entry is disabled.
    if (it == m_bars.end()) {
        pCmdUI->Enable(FALSE);
        return;
    }
    // isVisibleTo ignores whether the frame itself is on screen, so the mark is already right
    // during LoadFrame, before the frame is shown.
    pCmdUI->SetCheck(it->second->isVisibleTo(this) ? 1 : 0);
}

void CMDIFrameWnd::closeEvent(QCloseEvent* pEvent) {
    CWinApp* pApp = AfxGetApp();
    // Unsaved changes are settled before anything is closed; a refusal keeps the frame and its
    // documents open.
    if (pApp && !pApp->SaveAllModified()) {
        pEvent->ignore();
        return;
    }
    if (pApp) {
        pApp->CloseAllDocuments();
        pApp->SaveStdProfileSettings();
    }
    pEvent->accept();
}
