// The Window menu's list of document windows, the list of all of them
// ("More Windows..."), and the keys that move between windows.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/frames.h"
#include "platform/qt/qtui.h"
#include "platform/qt/view.h"
#include "resources/resources.h"

namespace {

// Both ends of the ID range count, hence the + 1: IDs 100 to 108 would give nine entries.
constexpr int WINDOW_ENTRIES = ID_WINDOW_LAST - ID_WINDOW_FIRST + 1;

// The windows the numbered entries name: the first nine, the active one
// always among them (in the last place when it comes later).
std::vector<CMDIChildWnd*> NumberedWindows(std::vector<CMDIChildWnd*> windows,
                                           CMDIChildWnd* pActive) {
    // This early return also keeps begin() + WINDOW_ENTRIES below within the vector.
    if (static_cast<int>(windows.size()) <= WINDOW_ENTRIES) return windows;
    const bool bActiveListed = std::find(windows.begin(), windows.begin() + WINDOW_ENTRIES,
                                         pActive) != windows.begin() + WINDOW_ENTRIES;
    windows.resize(WINDOW_ENTRIES);
    // With twelve windows and the eleventh active, the result is windows 1 to 8 and then the
    // eleventh. The null test keeps an empty pointer out of the list when no window is active.
    if (pActive && !bActiveListed) windows.back() = pActive;
    return windows;
}

// Every window by its title, the active one chosen; double-click or OK goes
// to the one chosen.
class CWindowListDialog : public QDialog {
public:
    // Rows are added in the order of the vector, so a row number is also an index into the
    // caller's list. OnWindowMore relies on that, so sorting or filtering here would send it to
    // the wrong window.
    CWindowListDialog(const std::vector<CMDIChildWnd*>& windows, CMDIChildWnd* pActive,
                      QWidget* pParent)
        : QDialog(pParent) {
        setWindowTitle("Select Window");
        setObjectName("windowlist");
        m_pList = new QListWidget(this);
        m_pList->setObjectName("windows");
        for (CMDIChildWnd* pChild : windows) {
            m_pList->addItem(pChild->windowTitle());
            // The row just added is the last one, count() - 1.
            if (pChild == pActive) m_pList->setCurrentRow(m_pList->count() - 1);
        }
        auto* pButtons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_pList, &QListWidget::itemActivated, this, &QDialog::accept);
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addWidget(m_pList);
        pLayout->addWidget(pButtons);
        // Focus on the list lets the arrow keys move the choice as soon as the dialog opens.
        m_pList->setFocus();
    }
    // The result is -1 when no row is current, so the caller has to test it before indexing.
    int GetChoice() const { return m_pList->currentRow(); }

private:
    QListWidget* m_pList;
};

// Brings pChild forward, restored if it was minimised, with the keyboard.
void GoTo(CMDIFrameWnd* pFrame, CMDIChildWnd* pChild) {
    // Restoring comes before activation, so the window is at its normal size when its view takes
    // the focus.
    if (pChild->isMinimized()) pChild->showNormal();
    pFrame->MDIActivate(pChild);
    if (CView* pView = pChild->GetActiveView()) pView->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void CMDIFrameWnd::MapWindowCommands() {
    // One handler serves the whole range and works out the entry from the ID it is passed; the
    // update handler has to be mapped ID by ID.
    MapCommandRange(ID_WINDOW_FIRST, ID_WINDOW_LAST, &CMDIFrameWnd::OnWindowActivate);
    for (UINT nID = ID_WINDOW_FIRST; nID <= ID_WINDOW_LAST; ++nID) {
        MapUpdate(nID, &CMDIFrameWnd::OnUpdateWindowActivate);
    }
    MapCommand(ID_WINDOW_MORE, &CMDIFrameWnd::OnWindowMore);
    MapUpdate(ID_WINDOW_MORE, &CMDIFrameWnd::OnUpdateWindowMore);
    MapCommand(ID_WINDOW_NEXT, &CMDIFrameWnd::OnWindowNext);
    MapCommand(ID_WINDOW_PREV, &CMDIFrameWnd::OnWindowPrev);
    MapCommand(ID_WINDOW_CLOSE, &CMDIFrameWnd::OnWindowClose);
    for (UINT nID : {ID_WINDOW_NEXT, ID_WINDOW_PREV, ID_WINDOW_CLOSE}) {
        MapUpdate(nID, &CMDIFrameWnd::OnUpdateWindowCycle);
    }
}

// The menu is recognised by the command it holds, not by its title, so a renamed or translated
// menu still matches. A popup with no items gives false.
bool CMDIFrameWnd::IsWindowMenu(const POPUPDEF& popup) {
    for (std::size_t i = 0; i < popup.nItems; ++i) {
        if (popup.pItems[i].nID == ID_WINDOW_NEW) return true;
    }
    return false;
}

// The actions go in hidden and the numbered ones without a title; UpdateWindowMenu later sets
// their text and shows as many as there are windows.
void CMDIFrameWnd::AppendWindowList(QMenu* pPopup) {
    pPopup->addSeparator();
    for (UINT nID = ID_WINDOW_FIRST; nID <= ID_WINDOW_LAST; ++nID) {
        QAction* pAction = GetAction(nID);
        pAction->setVisible(false);
        pPopup->addAction(pAction);
    }
    QAction* pMore = GetAction(ID_WINDOW_MORE);
    pMore->setText("&More Windows...");
    pMore->setVisible(false);
    pPopup->addAction(pMore);
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetWindowList() const {
    std::vector<CMDIChildWnd*> windows;
    for (CMDIChildWnd* pChild : GetChildFrames()) {
        // A window being closed is hidden first.
        if (!pChild->isHidden()) windows.push_back(pChild);
    }
    return windows;
}

void CMDIFrameWnd::UpdateWindowMenu() {
    // Without an action for the first entry there is no window list to fill in.
    if (!m_commands.HasAction(ID_WINDOW_FIRST)) return;
    const std::vector<CMDIChildWnd*> all = GetWindowList();
    const std::vector<CMDIChildWnd*> windows = NumberedWindows(all, MDIGetActive());
    for (int i = 0; i < WINDOW_ENTRIES; ++i) {
        QAction* pAction = GetAction(ID_WINDOW_FIRST + static_cast<UINT>(i));
        const bool bListed = i < static_cast<int>(windows.size());
        if (bListed) {
            QString strTitle = windows[i]->windowTitle();
            // The number gets the mnemonic and ampersands in the title are doubled so that they
            // show as themselves: a third window titled R&D reads "&3 R&&D". The title is
            // substituted last, so a %1 inside it stays as it is.
            pAction->setText(QString("&%1 %2").arg(i + 1).arg(strTitle.replace("&", "&&")));
        }
        // Only the active window's entry is checkable, so the others show no
        // empty box beside them.
        const bool bActive = bListed && windows[i] == MDIGetActive();
        pAction->setCheckable(bActive);
        pAction->setChecked(bActive);
        pAction->setVisible(bListed);
    }
    // The uncapped list is tested here, because the numbered one is cut to WINDOW_ENTRIES and
    // could not exceed it.
    GetAction(ID_WINDOW_MORE)->setVisible(static_cast<int>(all.size()) > WINDOW_ENTRIES);
}

void CMDIFrameWnd::OnWindowActivate(UINT nID) {
    // The list is built by the same rule as in UpdateWindowMenu, so entry 3 means the window shown
    // as 3. Change the rule in NumberedWindows, not in one of its callers.
    const std::vector<CMDIChildWnd*> windows = NumberedWindows(GetWindowList(), MDIGetActive());
    // The subtraction is unsigned: an ID below the range would wrap to a huge index and be turned
    // away by the size test.
    const std::size_t nIndex = nID - ID_WINDOW_FIRST;
    if (nIndex >= windows.size()) return;
    GoTo(this, windows[nIndex]);
}

void CMDIFrameWnd::OnUpdateWindowActivate(CCmdUI* pCmdUI) {
    // The check mark is UpdateWindowMenu's.
    pCmdUI->Enable(pCmdUI->m_nID - ID_WINDOW_FIRST < GetWindowList().size());
}

void CMDIFrameWnd::OnWindowMore() {
    // This copy is what the dialog shows, so the chosen row indexes it and not the later list.
    const std::vector<CMDIChildWnd*> windows = GetWindowList();
    CWindowListDialog dialog(windows, MDIGetActive(), this);
    if (ExecModal(dialog) != QDialog::Accepted) return;
    const int nChoice = dialog.GetChoice();
    // The list may have changed while the dialog was up; look again.
    const std::vector<CMDIChildWnd*> now = GetWindowList();
    if (nChoice < 0 || nChoice >= static_cast<int>(windows.size())) return;
    CMDIChildWnd* pChosen = windows[nChoice];
    // The pointer is compared, not followed, until it is found among the present windows; one
    // destroyed meanwhile is simply not found.
    if (std::find(now.begin(), now.end(), pChosen) != now.end()) GoTo(this, pChosen);
}

void CMDIFrameWnd::OnUpdateWindowMore(CCmdUI* pCmdUI) {
    // The condition matches the one by which UpdateWindowMenu shows the entry; keep the two in
    // step.
    pCmdUI->Enable(static_cast<int>(GetWindowList().size()) > WINDOW_ENTRIES);
}

void CMDIFrameWnd::OnWindowNext() {
    if (m_pMdiArea) m_pMdiArea->activateNextSubWindow();
}

void CMDIFrameWnd::OnWindowPrev() {
    if (m_pMdiArea) m_pMdiArea->activatePreviousSubWindow();
}

void CMDIFrameWnd::OnWindowClose() {
    // close() asks the window, which may refuse by ignoring its close event, so the window can
    // still be there afterwards.
    if (CMDIChildWnd* pChild = MDIGetActive()) pChild->close();
}

void CMDIFrameWnd::OnUpdateWindowCycle(CCmdUI* pCmdUI) {
    // Next, previous and close share this test, as each is enabled only while a window is active.
    pCmdUI->Enable(MDIGetActive() != nullptr);
}
