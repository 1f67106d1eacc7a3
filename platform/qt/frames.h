#pragma once
// The MDI windows: the main frame (menus, accelerators, toolbar and status
// bar built from the resource tables, one QAction per command, the command
// route and the enabling refresh) and the child frame that holds one view.
// The route of a command: active view, its document, the child frame, the
// main frame, the application; a command no target handles is disabled.

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/qt/cmdtarget.h"

class CDocument;
class CView;
class CMDIChildWnd;
class CMDIFrameWnd;
class CMultiDocTemplate;
class QMenu;
struct POPUPDEF;

// Bar styles and window numbers.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;

// A window that takes part in command routing; dialogs name their owner by it.
class CWnd : public CCmdTarget {};

class CToolBar : public QToolBar {
    Q_OBJECT
public:
    CToolBar() = default;
    // Docks the bar in pParent at the side dwStyle names; nID is its window number.
    BOOL Create(QMainWindow* pParent, DWORD dwStyle, UINT nID);
    // Buttons and images of toolbar resource nIDResource; FALSE when it is missing.
    BOOL LoadToolBar(UINT nIDResource);
    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD dwStyle);
    void EnableDocking(DWORD dwDockStyle);

private:
    DWORD m_dwStyle = 0;
};

// The status bar's panes never cut a figure: while the bar is too narrow
// for them in one row they take more rows, and a pane wider than the whole
// bar breaks its text after a comma, a colon or a semicolon. Every text pane
// also has its whole text as its tooltip. The message pane gives way first.
class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    CStatusBar() = default;
    BOOL Create(QMainWindow* pParent, DWORD dwStyle, UINT nID);
    // Pane 0 (ID_SEPARATOR) is the message pane; the key indicators show
    // their string; any other pane shows what its update handler sets (and
    // is hidden while no handler answers, or until it first sets a text;
    // after that a handler that sets none leaves the pane blank, as wide).
    BOOL SetIndicators(const UINT* pIDArray, int nIDCount);
    // Asks the route of pTarget for the text of every pane its handlers fill.
    void OnUpdateCmdUI(CMDIFrameWnd* pTarget);
    QLabel* GetMessagePane() const { return m_pMessage; }
    QLabel* GetIndicator(UINT nID) const;
    // The lines strText takes in a pane nWidth pixels wide (inside its
    // frame): whole pieces of it, each ending at ", ", ": " or "; ", as many
    // on a line as fit. A piece wider than the pane has a line to itself.
    static QStringList WrapPaneText(const QString& strText, const QFontMetrics& metrics,
                                    int nWidth);
    // Where a pane draws its lines, in its own coordinates.
    static QRect PaneTextRect(const QLabel* pPane);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void UpdateIndicators();
    QLabel* m_pMessage = nullptr;
    QWidget* m_pPanes = nullptr;  // every pane but the message, in rows as they fit
    std::map<UINT, QLabel*> m_indicators;
    std::vector<std::pair<UINT, QLabel*>> m_textPanes;
    BOOL m_bCaps = FALSE, m_bNum = FALSE, m_bScroll = FALSE;
};

class CMDIFrameWnd : public QMainWindow, public CWnd {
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
    QAction* GetAction(UINT nID);
    // The resource number of the menu on the bar now (the frame's or a template's).
    UINT GetCurrentMenuId() const { return m_nCurrentMenu; }
    const std::vector<QMenu*>& GetMenus(UINT nIDResource);

    // Walks the route; TRUE when some target handles nID.
    BOOL RouteCmdMsg(UINT nID, CCmdUI* pCmdUI);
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
    void RegisterControlBar(UINT nID, QWidget* pBar) { m_bars[nID] = pBar; }
    // A QMainWindow docks bars at every side already.
    void EnableDocking(DWORD /*dwDockStyle*/) {}
    void DockControlBar(QToolBar* pBar);

    // The MDI client area, in its own coordinates.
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
    QPointer<CMDIChildWnd> m_pLastPlaced;
    QObject* m_pDropTarget = nullptr;
    QMdiArea* m_pMdiArea = nullptr;
    UINT m_nIDResource = 0;
    UINT m_nCurrentMenu = 0;
    CString m_strTitle;
    std::map<UINT, QAction*> m_actions;
    std::map<UINT, std::vector<QMenu*>> m_menus;
    std::vector<QAction*> m_recentPlaceholders;
    std::map<UINT, QWidget*> m_bars;
};

class CMDIChildWnd : public QMdiSubWindow, public CWnd {
    Q_OBJECT
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;
    // The icon of resource nIDResource, then PreCreateWindow.
    BOOL LoadFrame(UINT nIDResource);
    virtual BOOL PreCreateWindow() { return TRUE; }

    CView* GetActiveView() const { return m_pView; }
    CDocument* GetActiveDocument() const;
    void SetView(CView* pView);
    // Closes the window without asking anything; the document goes with its last window.
    void DestroyWindow();
    // The document's title, with ":n" when the document has several windows
    // and " - " and the view's note when it has one.
    void OnUpdateFrameTitle();
    // The narrowest frame that still shows the icon, the whole title (up to
    // a limit) and the buttons, but never wider than the client area.
    int GetMinTrackWidth() const;
    // The frame size that shows all of the view's content without scroll
    // bars (at least the minimum width); the current size when the view
    // has no fixed content size.
    QSize GetIdealSize() const;
    CMultiDocTemplate* m_pTemplate = nullptr;
    int m_nWindow = 0;  // 1, 2, ... among the document's windows; 0 when alone

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void DetachView();
    CView* m_pView = nullptr;
    BOOL m_bDestroying = FALSE;
};

// The application's main frame (null before it exists).
CMDIFrameWnd* AfxGetMainWnd();
// The text of string nID, empty when there is none.
CString AfxLoadString(UINT nID);
