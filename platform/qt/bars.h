#pragma once
// The control bars of a main frame: the toolbar (its buttons the frame's
// actions for the commands of a toolbar resource, their images from the
// resource's strip, drawn to scale for scaled screens) and the status bar
// (the message pane, the key indicators, and panes whose update handlers
// fill them). A bar stands in a frame that gives it what CBarSite says: it
// registers there, so the View menu shows and hides it, and takes its
// actions and its panes' texts from there. The bars' styles and window
// numbers are the framework's.

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>
#include <map>
#include <vector>

#include "platform/qt/cmdtarget.h"

class QAction;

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

// What a bar asks of the frame it stands in (the main frame gives it).
class CBarSite {
public:
    // Bar nID (a window number) is shown and hidden by the View menu.
    virtual void RegisterControlBar(UINT nID, QWidget* pBar) = 0;
    // The one action of command nID.
    virtual QAction* GetAction(UINT nID) = 0;
    // Walks the command route; TRUE when some target handles nID.
    virtual BOOL RouteCmdMsg(UINT nID, CCmdUI* pCmdUI) = 0;

protected:
    ~CBarSite() = default;
};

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
    void OnUpdateCmdUI(CBarSite* pTarget);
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
