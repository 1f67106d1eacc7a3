#pragma once
// The MDI main frame: its menus, keys and bars built from the resource
// tables (commands.h, bars.h), the command route and the enabling refresh,
// the client area with its child frames (childframe.h) and where they go
// (placement.h), and the Window commands.
// The route of a command: active view, its document, the child frame, the
// main frame, the application; a command no target handles is disabled.

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/qt/bars.h"
#include "platform/qt/childframe.h"
#include "platform/qt/cmdtarget.h"
#include "platform/qt/commands.h"

class CDocument;
class CView;
class CMultiDocTemplate;
class QMenu;
struct POPUPDEF;

class CMDIFrameWnd : public QMainWindow, public CWnd, public CBarSite {
    Q_OBJECT
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Title, menu, accelerators and icon of resource nIDResource; then OnCreate.
    // FALSE when OnCreate fails.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE);
    virtual BOOL PreCreateWindow() { return TRUE; }
    // Makes the MDI client area and shows the idle message; -1 on failure.
    virtual int OnCreate();

    QMdiArea* GetMdiArea() const { return m_pMdiArea; }
    CMDIChildWnd* MDIGetActive() const;
    void MDIActivate(CMDIChildWnd* pChild);
    std::vector<CMDIChildWnd*> GetChildFrames() const;

    // The one action of command nID (made from the resource tables on first use).
    QAction* GetAction(UINT nID) override;
    // The resource number of the menu on the bar now (the frame's or a template's).
    UINT GetCurrentMenuId() const { return m_nCurrentMenu; }
    const std::vector<QMenu*>& GetMenus(UINT nIDResource);

    // Walks the route; TRUE when some target handles nID.
    BOOL RouteCmdMsg(UINT nID, CCmdUI* pCmdUI) override;
    // Runs nID if the route enables it, then refreshes the command states.
    void ExecuteCommand(UINT nID);
    // Asks the route about every command and sets enable and check marks.
    void UpdateCmdUI();
    // The active document's template menu while a document window is active,
    // the frame's own otherwise.
    void OnUpdateFrameMenu();
    // "Pelmor - doc" while a document window is active, "Pelmor - [window]"
    // while it is maximised (its name once), "Pelmor" otherwise.
    QString GetFrameTitle() const;
    void OnUpdateFrameTitle();
    // Rebuilds the recent-file entries of the File menus.
    void UpdateRecentFileMenu();
    // Registers bar nID so the View menu can show and hide it.
    void RegisterControlBar(UINT nID, QWidget* pBar) override { m_bars[nID] = pBar; }
    // A QMainWindow docks bars at every side already.
    void EnableDocking(DWORD /*dwDockStyle*/) {}
    void DockControlBar(QToolBar* pBar);

    // The MDI client area, in its own coordinates (placement.h, as the
    // two below).
    QRect GetClientRect() const;
    // One cascade step: a child's title-bar height, so each title stays in view.
    int GetCascadeStep() const;
    // Puts a new child window a cascade step below and to the right of the
    // last new one, or at the top-left when it would not fit there or its
    // picture is larger than the area; never larger than the area.
    void PlaceNewChild(CMDIChildWnd* pChild);

    // Files dropped anywhere on the window (the client area, a document
    // window, the bars) open as Open opens them; other drops are refused.
    // In dropfiles.cpp.
    void DragAcceptFiles(BOOL bAccept = TRUE);

    // The Window menu's list: the first nine document windows in the order
    // they were made, numbered, the active one checked, then "More
    // Windows..." for a list of all of them; and the keys that go to the
    // next or previous window and close the active one (through its
    // question about unsaved changes). In windowmenu.cpp.
    std::vector<CMDIChildWnd*> GetWindowList() const;
    void UpdateWindowMenu();
    void OnWindowActivate(UINT nID);
    void OnUpdateWindowActivate(CCmdUI* pCmdUI);
    void OnWindowMore();
    void OnUpdateWindowMore(CCmdUI* pCmdUI);
    void OnWindowNext();
    void OnWindowPrev();
    void OnWindowClose();
    void OnUpdateWindowCycle(CCmdUI* pCmdUI);

    void OnWindowNew();
    void OnWindowCascade();
    void OnWindowTile();
    void OnWindowArrange();
    void OnBarCheck(UINT nID);
    void OnUpdateControlBarMenu(CCmdUI* pCmdUI);

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void OnMDIActivate();
    void MapWindowCommands();
    static bool IsWindowMenu(const POPUPDEF& popup);
    void AppendWindowList(QMenu* pPopup);
    QPointer<QMdiSubWindow> m_pLastPlaced;
    QObject* m_pDropTarget = nullptr;
    QMdiArea* m_pMdiArea = nullptr;
    UINT m_nIDResource = 0;
    UINT m_nCurrentMenu = 0;
    CString m_strTitle;
    CCommandActions m_commands;
    std::map<UINT, QWidget*> m_bars;
};

// The application's main frame (null before it exists).
CMDIFrameWnd* AfxGetMainWnd();
