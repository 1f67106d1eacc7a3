#include "platform/qt/frames.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTitleBar>
#include <QSvgRenderer>
#include <algorithm>
#include <initializer_list>
#include <new>

#include "platform/core/document.h"
#include "platform/core/ui.h"
#include "platform/qt/view.h"
#include "platform/qt/winapp.h"
#include "resources/resources.h"

namespace {

CMDIFrameWnd* g_pMainFrame = nullptr;

QKeySequence KeyFromAccel(const ACCELDEF& accel) {
    int nKey = 0;
    if (accel.nKey >= 'A' && accel.nKey <= 'Z') {
        nKey = Qt::Key_A + static_cast<int>(accel.nKey - 'A');
    } else if (accel.nKey >= '0' && accel.nKey <= '9') {
        nKey = Qt::Key_0 + static_cast<int>(accel.nKey - '0');
    } else {
        switch (accel.nKey) {
            case VK_BACK:
                nKey = Qt::Key_Backspace;
                break;
            case VK_PRIOR:
                nKey = Qt::Key_PageUp;
                break;
            case VK_NEXT:
                nKey = Qt::Key_PageDown;
                break;
            case VK_ADD:
                nKey = Qt::Key_Plus;
                break;
            // The keys of the main keyboard that carry = and - unshifted.
            case VK_OEM_PLUS:
                nKey = Qt::Key_Equal;
                break;
            case VK_OEM_MINUS:
                nKey = Qt::Key_Minus;
                break;
            case VK_INSERT:
                nKey = Qt::Key_Insert;
                break;
            case VK_DELETE:
                nKey = Qt::Key_Delete;
                break;
            case VK_F4:
                nKey = Qt::Key_F4;
                break;
            case VK_F6:
                nKey = Qt::Key_F6;
                break;
            default:
                return {};
        }
    }
    int nModifiers = 0;
    if (accel.fVirt & FCONTROL) nModifiers |= Qt::CTRL;
    if (accel.fVirt & FSHIFT) nModifiers |= Qt::SHIFT;
    if (accel.fVirt & FALT) nModifiers |= Qt::ALT;
    return QKeySequence(nKey | nModifiers);
}

// The first text the menus give the command, in the order of the menu ids.
const char* FindMenuText(std::initializer_list<UINT> menuIds, UINT nID) {
    for (UINT nMenu : menuIds) {
        const MENUDEF* pMenu = FindMenuResource(nMenu);
        if (!pMenu) continue;
        for (std::size_t p = 0; p < pMenu->nPopups; ++p) {
            const POPUPDEF& popup = pMenu->pPopups[p];
            for (std::size_t i = 0; i < popup.nItems; ++i) {
                if (popup.pItems[i].nID == nID && popup.pItems[i].pszText &&
                    !(popup.pItems[i].nFlags & MF_GRAYED)) {
                    return popup.pItems[i].pszText;
                }
            }
        }
    }
    return nullptr;
}

QPixmap ToolbarStrip(const TOOLBARDEF& def) {
    QPixmap strip(QString(":/pelmor/") + def.pszBitmap);
    if (strip.isNull()) return strip;
    // The button face colour is the background of every image.
    strip.setMask(strip.createMaskFromColor(QColor(192, 192, 192)));
    return strip;
}

// The entries the File menus make room for: the size the application gave
// its recent-file list.
int RecentFileSlots() {
    CWinApp* pApp = AfxGetApp();
    CRecentFileList* pList = pApp ? pApp->GetRecentFileList() : nullptr;
    return pList ? pList->GetSize() : 0;
}

// Icon nID, one for every window that shows it: each new QIcon would bring
// its own scaled pixmaps into the pixmap cache, so a long session of opening
// and closing documents would keep growing it. Every size it was drawn at
// goes in, so a scaled screen picks a sharp one.
const QIcon& ResourceIcon(UINT nID) {
    static std::map<UINT, QIcon> s_icons;
    auto it = s_icons.find(nID);
    if (it == s_icons.end()) {
        QIcon icon(QString(":/pelmor/icon%1.png").arg(nID));
        const char* pszName = nID == IDR_MAINFRAME ? "pelmor" : "pelmor-doc";
        for (int nSize : {16, 22, 24, 32, 48, 64, 256}) {
            const QString strFile = QString(":/pelmor/icons/%1-%2.png").arg(pszName).arg(nSize);
            if (QFile::exists(strFile)) icon.addFile(strFile, QSize(nSize, nSize));
        }
        it = s_icons.emplace(nID, icon).first;
    }
    return it->second;
}

// Toolbar image nImage: the strip's own at one device pixel a pixel, and
// its SVG drawn to size for each scale a screen may have.
QIcon ToolbarIcon(const TOOLBARDEF& def, const QPixmap& strip, int nImage) {
    QIcon icon(strip.copy(nImage * def.cx, 0, def.cx, def.cy));
    if (!def.ppszScalable) return icon;
    QSvgRenderer svg(QString(":/pelmor/") + def.ppszScalable[nImage]);
    if (!svg.isValid()) return icon;
    for (qreal dScale : {1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0}) {
        QPixmap pixmap(QSize(qRound(def.cx * dScale), qRound(def.cy * dScale)));
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(dScale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

CMDIFrameWnd* AfxGetMainWnd() {
    return g_pMainFrame;
}

CString AfxLoadString(UINT nID) {
    const char* psz = FindStringResource(nID);
    return CString(psz ? psz : "");
}

// --- CToolBar ---

BOOL CToolBar::Create(QMainWindow* pParent, DWORD dwStyle, UINT nID) {
    m_dwStyle = dwStyle;
    setParent(pParent);
    setObjectName(QString("bar%1").arg(nID));
    setWindowTitle("Toolbar");
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (dwStyle & CBRS_ALIGN_BOTTOM) area = Qt::BottomToolBarArea;
    if (dwStyle & CBRS_ALIGN_LEFT) area = Qt::LeftToolBarArea;
    if (dwStyle & CBRS_ALIGN_RIGHT) area = Qt::RightToolBarArea;
    pParent->addToolBar(area, this);
    setMovable(false);
    setFloatable(false);
    setVisible((dwStyle & WS_VISIBLE) != 0);
    if (auto* pFrame = dynamic_cast<CMDIFrameWnd*>(pParent)) pFrame->RegisterControlBar(nID, this);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
    const TOOLBARDEF* pDef = FindToolBarResource(nIDResource);
    auto* pFrame = dynamic_cast<CMDIFrameWnd*>(parentWidget());
    if (!pDef || !pFrame) return FALSE;
    QPixmap strip = ToolbarStrip(*pDef);
    if (strip.isNull()) return FALSE;
    setIconSize(QSize(pDef->cx, pDef->cy));
    int nImage = 0;
    for (std::size_t i = 0; i < pDef->nItems; ++i) {
        if (pDef->pItems[i] == 0) {
            addSeparator();
            continue;
        }
        QAction* pAction = pFrame->GetAction(pDef->pItems[i]);
        pAction->setIcon(ToolbarIcon(*pDef, strip, nImage));
        addAction(pAction);
        ++nImage;
    }
    return TRUE;
}

void CToolBar::SetBarStyle(DWORD dwStyle) {
    m_dwStyle = dwStyle;
    // Qt toolbars always show tooltips and status prompts; the size style
    // lets a floating bar take any shape, which Qt bars do by themselves.
}

void CToolBar::EnableDocking(DWORD dwDockStyle) {
    Qt::ToolBarAreas areas;
    if (dwDockStyle & CBRS_ALIGN_TOP) areas |= Qt::TopToolBarArea;
    if (dwDockStyle & CBRS_ALIGN_BOTTOM) areas |= Qt::BottomToolBarArea;
    if (dwDockStyle & CBRS_ALIGN_LEFT) areas |= Qt::LeftToolBarArea;
    if (dwDockStyle & CBRS_ALIGN_RIGHT) areas |= Qt::RightToolBarArea;
    setAllowedAreas(areas);
    setMovable(areas != Qt::ToolBarAreas());
    setFloatable(areas != Qt::ToolBarAreas());
}

// --- CMDIFrameWnd ---

CMDIFrameWnd::CMDIFrameWnd() {
    if (!g_pMainFrame) g_pMainFrame = this;
}

CMDIFrameWnd::~CMDIFrameWnd() {
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
    // The child windows go first, while this frame and the documents still
    // stand; nothing may call back into the half-destroyed frame.
    if (m_pMdiArea) {
        disconnect(m_pMdiArea, nullptr, this, nullptr);
        for (CMDIChildWnd* pChild : GetChildFrames()) delete pChild;
    }
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this) pApp->m_pMainWnd = nullptr;
}

BOOL CMDIFrameWnd::LoadFrame(UINT nIDResource, DWORD /*dwDefaultStyle*/) {
    m_nIDResource = nIDResource;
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
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->GetDocTemplate()) {
        GetMenus(pApp->GetDocTemplate()->GetResourceId());
    }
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
    MapCommand(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew);
    MapCommand(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnWindowCascade);
    MapCommand(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnWindowTile);
    MapCommand(ID_WINDOW_ARRANGE, &CMDIFrameWnd::OnWindowArrange);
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
    auto it = m_actions.find(nID);
    if (it != m_actions.end()) return it->second;
    auto* pAction = new QAction(this);
    pAction->setObjectName(QString("cmd%1").arg(nID));
    CString strPrompt = AfxLoadString(nID);
    std::string strString = strPrompt.str();
    std::size_t nNewline = strString.find('\n');
    std::string strStatus = strString.substr(0, nNewline);
    std::string strTip =
        nNewline == std::string::npos ? std::string() : strString.substr(nNewline + 1);
    CWinApp* pApp = AfxGetApp();
    CMultiDocTemplate* pTemplate = pApp ? pApp->GetDocTemplate() : nullptr;
    const char* pszText =
        FindMenuText({m_nIDResource, pTemplate ? pTemplate->GetResourceId() : 0}, nID);
    pAction->setText(pszText ? pszText : strTip.c_str());
    pAction->setStatusTip(QString::fromStdString(strStatus));
    if (!strTip.empty()) pAction->setToolTip(QString::fromStdString(strTip));
    QList<QKeySequence> keys;
    std::size_t nAccels = 0;
    const ACCELDEF* pAccels = GetAcceleratorTable(m_nIDResource, &nAccels);
    for (std::size_t i = 0; i < nAccels; ++i) {
        if (pAccels[i].nCmd == nID) keys.append(KeyFromAccel(pAccels[i]));
    }
    pAction->setShortcuts(keys);
    pAction->setShortcutContext(Qt::WindowShortcut);
    pAction->setEnabled(false);
    connect(pAction, &QAction::triggered, this, [this, nID] { ExecuteCommand(nID); });
    addAction(pAction);
    m_actions[nID] = pAction;
    return pAction;
}

const std::vector<QMenu*>& CMDIFrameWnd::GetMenus(UINT nIDResource) {
    auto it = m_menus.find(nIDResource);
    if (it != m_menus.end()) return it->second;
    std::vector<QMenu*>& menus = m_menus[nIDResource];
    const MENUDEF* pMenu = FindMenuResource(nIDResource);
    if (!pMenu) return menus;
    for (std::size_t p = 0; p < pMenu->nPopups; ++p) {
        const POPUPDEF& popup = pMenu->pPopups[p];
        auto* pPopup = new QMenu(popup.pszText, this);
        for (std::size_t i = 0; i < popup.nItems; ++i) {
            const MENUITEMDEF& item = popup.pItems[i];
            if (!item.pszText) {
                pPopup->addSeparator();
            } else if (item.nID == ID_FILE_MRU_FILE1) {
                // "Recent File" stands grayed until the list has entries, which replace it.
                QAction* pPlaceholder = pPopup->addAction(item.pszText);
                pPlaceholder->setEnabled(false);
                m_recentPlaceholders.push_back(pPlaceholder);
                for (int n = 0; n < RecentFileSlots(); ++n) {
                    pPopup->addAction(GetAction(ID_FILE_MRU_FILE1 + static_cast<UINT>(n)));
                }
            } else {
                QAction* pAction = GetAction(item.nID);
                if (item.nFlags & MF_GRAYED) pAction->setEnabled(false);
                pPopup->addAction(pAction);
            }
        }
        if (IsWindowMenu(popup)) AppendWindowList(pPopup);
        connect(pPopup, &QMenu::aboutToShow, this, [this] {
            UpdateRecentFileMenu();
            UpdateCmdUI();
        });
        menus.push_back(pPopup);
    }
    return menus;
}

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
    QPointer<CMDIFrameWnd> pGuard(this);
    // A key can arrive while the state shown is stale; ask again first.
    CCmdUI state(nID);
    if (RouteCmdMsg(nID, &state) && state.m_bEnabled) {
        try {
            RouteCmdMsg(nID, nullptr);
        } catch (const std::bad_alloc&) {
            AfxMessageBox("Out of memory.", MB_OK | MB_ICONEXCLAMATION);
        }
    }
    if (pGuard) UpdateCmdUI();
}

void CMDIFrameWnd::UpdateCmdUI() {
    UpdateWindowMenu();
    for (auto& [nID, pAction] : m_actions) {
        CCmdUI state(nID);
        BOOL bHandled = RouteCmdMsg(nID, &state);
        pAction->setEnabled(bHandled && state.m_bEnabled);
        if (state.m_nCheck >= 0) {
            pAction->setCheckable(true);
            // Menus draw a radio mark only for an action of an exclusive
            // group; a group of its own keeps the handler the one that decides.
            if (state.m_bRadio && !pAction->actionGroup()) {
                auto* pGroup = new QActionGroup(pAction);
                pGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                pGroup->addAction(pAction);
            }
            pAction->setChecked(state.m_nCheck != 0);
        }
    }
    auto it = m_bars.find(AFX_IDW_STATUS_BAR);
    if (auto* pStatus = it == m_bars.end() ? nullptr : dynamic_cast<CStatusBar*>(it->second)) {
        pStatus->OnUpdateCmdUI(this);
    }
}

void CMDIFrameWnd::OnUpdateFrameMenu() {
    UINT nMenu = m_nIDResource;
    if (CMDIChildWnd* pChild = MDIGetActive(); pChild && pChild->m_pTemplate) {
        nMenu = pChild->m_pTemplate->GetResourceId();
    }
    if (nMenu == m_nCurrentMenu) return;
    m_nCurrentMenu = nMenu;
    QMenuBar* pBar = menuBar();
    pBar->clear();
    for (QMenu* pMenu : GetMenus(nMenu)) pBar->addMenu(pMenu);
}

QString CMDIFrameWnd::GetFrameTitle() const {
    QString strTitle = m_strTitle.c_str();
    CMDIChildWnd* pChild = MDIGetActive();
    if (!pChild || !pChild->GetActiveDocument()) return strTitle;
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
    int nCount = pList ? pList->GetCount() : 0;
    for (QAction* pPlaceholder : m_recentPlaceholders) pPlaceholder->setVisible(nCount == 0);
    for (int i = 0; i < RecentFileSlots(); ++i) {
        QAction* pAction = GetAction(ID_FILE_MRU_FILE1 + static_cast<UINT>(i));
        if (i < nCount) {
            pAction->setText(QString("&%1 %2").arg(i + 1).arg(pList->GetDisplayName(i).c_str()));
        }
        pAction->setVisible(i < nCount);
    }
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
    if (!pDoc || !pActive->m_pTemplate) return;
    CMDIChildWnd* pFrame = pActive->m_pTemplate->CreateNewFrame(pDoc);
    if (pFrame) pActive->m_pTemplate->InitialUpdateFrame(pFrame, pDoc);
}

QRect CMDIFrameWnd::GetClientRect() const {
    return m_pMdiArea ? m_pMdiArea->viewport()->rect() : QRect();
}

int CMDIFrameWnd::GetCascadeStep() const {
    for (CMDIChildWnd* pChild : GetChildFrames()) {
        if (pChild->contentsMargins().top() > 0) return pChild->contentsMargins().top();
    }
    return style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

void CMDIFrameWnd::PlaceNewChild(CMDIChildWnd* pChild) {
    const QRect client = GetClientRect();
    if (!pChild || client.isEmpty()) return;
    pChild->resize(pChild->size().boundedTo(client.size()));
    const QSize size = pChild->size();
    const QSize ideal = pChild->GetIdealSize();
    QPoint pos(0, 0);
    // The sequence starts again at the top-left once its last window is gone.
    if (m_pLastPlaced && m_pLastPlaced != pChild && !m_pLastPlaced->isHidden()) {
        const int nStep = GetCascadeStep();
        pos = m_pLastPlaced->pos() + QPoint(nStep, nStep);
    }
    const bool bFits = client.contains(QRect(pos, size));
    const bool bLarger = ideal.width() > client.width() || ideal.height() > client.height();
    if (!bFits || bLarger) pos = QPoint(0, 0);
    // An explicit position also keeps QMdiArea's own placer away.
    pChild->move(pos);
    m_pLastPlaced = pChild;
}

void CMDIFrameWnd::OnWindowCascade() {
    const QRect client = GetClientRect();
    if (client.isEmpty()) return;
    std::vector<CMDIChildWnd*> windows;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList(QMdiArea::StackingOrder)) {
        auto* pChild = dynamic_cast<CMDIChildWnd*>(pSub);
        if (!pChild || pChild->isHidden() || pChild->isMinimized()) continue;
        if (pChild->isMaximized()) pChild->showNormal();
        windows.push_back(pChild);
    }
    const int nStep = GetCascadeStep();
    QPoint pos(0, 0);
    CMDIChildWnd* pLast = nullptr;
    // Bottom of the stack first, so the windows keep their order and the
    // active one (on top) ends lowest and rightmost, wholly in view.
    for (CMDIChildWnd* pChild : windows) {
        const QSize ideal = pChild->GetIdealSize().boundedTo(client.size());
        // A window is never cut below what a new window of its picture would
        // get (three quarters of the area); past that the steps start again.
        const QSize floor = ideal.boundedTo(client.size() * 3 / 4);
        QSize room(client.width() - pos.x(), client.height() - pos.y());
        if (room.width() < floor.width() || room.height() < floor.height()) {
            pos = QPoint(0, 0);
            room = client.size();
        }
        // Given the room, the view takes what its picture needs, scroll bars included.
        pChild->setGeometry(QRect(pos, room));
        if (auto* pView = dynamic_cast<CScrollView*>(pChild->GetActiveView())) {
            pView->ResizeParentToFit(TRUE);
        } else {
            pChild->resize(ideal.boundedTo(room));
        }
        pLast = pChild;
        pos += QPoint(nStep, nStep);
    }
    if (pLast) m_pLastPlaced = pLast;
}

void CMDIFrameWnd::OnWindowTile() {
    m_pMdiArea->tileSubWindows();
}

void CMDIFrameWnd::OnWindowArrange() {
    // Minimised windows line up along the bottom of the client area.
    int x = 0;
    for (CMDIChildWnd* pChild : GetChildFrames()) {
        if (!pChild->isMinimized() || !pChild->isVisible()) continue;
        int y = m_pMdiArea->viewport()->height() - pChild->height();
        if (x > 0 && x + pChild->width() > m_pMdiArea->viewport()->width()) x = 0;
        pChild->move(x, y);
        x += pChild->width();
    }
}

void CMDIFrameWnd::OnBarCheck(UINT nID) {
    auto it = m_bars.find(nID == ID_VIEW_TOOLBAR ? AFX_IDW_TOOLBAR : AFX_IDW_STATUS_BAR);
    if (it != m_bars.end()) it->second->setVisible(!it->second->isVisible());
}

void CMDIFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
    auto it = m_bars.find(pCmdUI->m_nID == ID_VIEW_TOOLBAR ? AFX_IDW_TOOLBAR : AFX_IDW_STATUS_BAR);
    if (it == m_bars.end()) {
        pCmdUI->Enable(FALSE);
        return;
    }
    pCmdUI->SetCheck(it->second->isVisibleTo(this) ? 1 : 0);
}

void CMDIFrameWnd::closeEvent(QCloseEvent* pEvent) {
    CWinApp* pApp = AfxGetApp();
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

// --- CMDIChildWnd ---

CMDIChildWnd::CMDIChildWnd() {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Maximising or restoring the active window changes the main title.
    connect(this, &QMdiSubWindow::windowStateChanged, this, [] {
        if (CMDIFrameWnd* pMain = AfxGetMainWnd()) pMain->OnUpdateFrameTitle();
    });
    // The close keys belong to the main window's accelerators on every
    // platform; the system menu keeps showing them, as a text.
    if (QMenu* pMenu = systemMenu()) {
        const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
        for (QAction* pAction : pMenu->actions()) {
            if (closeKeys.isEmpty() || pAction->shortcuts() != closeKeys) continue;
            pAction->setShortcuts({});
            pAction->setText(pAction->text() + "\tCtrl+F4");
        }
    }
}

CMDIChildWnd::~CMDIChildWnd() {
    DetachView();
}

BOOL CMDIChildWnd::LoadFrame(UINT nIDResource) {
    const QIcon& icon = ResourceIcon(nIDResource);
    if (!icon.isNull()) setWindowIcon(icon);
    return PreCreateWindow();
}

CDocument* CMDIChildWnd::GetActiveDocument() const {
    return m_pView ? m_pView->GetDocument() : nullptr;
}

void CMDIChildWnd::SetView(CView* pView) {
    m_pView = pView;
    setWidget(pView);
}

void CMDIChildWnd::DetachView() {
    if (!m_pView) return;
    CView* pView = m_pView;
    if (m_pTemplate && pView->GetDocument()) m_pTemplate->RemoveView(pView);
    pView->m_pDocument = nullptr;
}

void CMDIChildWnd::DestroyWindow() {
    if (m_bDestroying) return;
    m_bDestroying = TRUE;
    DetachView();
    // The window active before this one comes back, not whichever window
    // the area would pick.
    QMdiArea* pArea = mdiArea();
    QPointer<QMdiSubWindow> pPrevious;
    if (pArea && pArea->currentSubWindow() == this) {
        const QList<QMdiSubWindow*> history =
            pArea->subWindowList(QMdiArea::ActivationHistoryOrder);
        for (qsizetype i = history.size() - 1; i >= 0 && !pPrevious; --i) {
            if (history[i] != this && !history[i]->isHidden()) pPrevious = history[i];
        }
    }
    hide();
    if (pArea) pArea->removeSubWindow(this);
    if (pArea && pPrevious) pArea->setActiveSubWindow(pPrevious);
    deleteLater();
    if (CMDIFrameWnd* pMain = AfxGetMainWnd()) {
        pMain->OnUpdateFrameMenu();
        pMain->OnUpdateFrameTitle();
        pMain->UpdateCmdUI();
    }
}

void CMDIChildWnd::OnUpdateFrameTitle() {
    CDocument* pDoc = GetActiveDocument();
    if (!pDoc) return;
    QString strTitle = pDoc->GetTitle().c_str();
    if (m_nWindow > 0) strTitle += QString(":%1").arg(m_nWindow);
    if (m_pView && !m_pView->GetTitleNote().IsEmpty())
        strTitle += " - " + QString(m_pView->GetTitleNote().c_str());
    setWindowTitle(strTitle);
}

int CMDIChildWnd::GetMinTrackWidth() const {
    // What the style leaves for the title label in a wide title bar tells
    // how much the icon, the buttons and the borders take.
    QStyleOptionTitleBar option;
    option.initFrom(this);
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = windowFlags();
    option.icon = windowIcon();
    option.text = windowTitle();
    const int nProbe = 1000;
    const int nBorder = style()->styleHint(QStyle::SH_TitleBar_NoBorder, &option, this) ? 0 : 4;
    option.rect = QRect(nBorder, nBorder, nProbe - 2 * nBorder,
                        style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, this));
    const QRect label =
        style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, this);
    const int nDecoration = nProbe - label.width();
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);  // the wider of the two, whichever a style draws
    const QFontMetrics metrics(font);
    // Styles cut the title again to keep a margin of their own inside the
    // label (Fusion's is 14 pixels); a long title may still be cut, but only
    // past a readable length.
    const int nMargin = std::max(16, 2 * metrics.averageCharWidth());
    const int nText = std::min(metrics.horizontalAdvance(windowTitle()) + nMargin,
                               metrics.averageCharWidth() * 32);
    int nWidth = std::max(nDecoration + nText, minimumSizeHint().width());
    if (QMdiArea* pArea = mdiArea(); pArea && !pArea->viewport()->rect().isEmpty()) {
        nWidth = std::min(nWidth, pArea->viewport()->width());
    }
    return nWidth;
}

QSize CMDIChildWnd::GetIdealSize() const {
    const QSize content = m_pView ? m_pView->GetContentSize() : QSize();
    if (!content.isValid()) return size();
    const QMargins margins = contentsMargins();
    QSize ideal = content.grownBy(margins);
    ideal.setWidth(std::max(ideal.width(), GetMinTrackWidth()));
    return ideal;
}

void CMDIChildWnd::closeEvent(QCloseEvent* pEvent) {
    pEvent->ignore();
    if (m_bDestroying) return;
    CDocument* pDoc = GetActiveDocument();
    // Only the document's last window asks about unsaved changes.
    if (pDoc && m_pTemplate && m_pTemplate->GetFrames(pDoc).size() == 1 &&
        !m_pTemplate->SaveModified(pDoc)) {
        return;
    }
    DestroyWindow();
}
