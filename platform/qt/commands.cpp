/*
 * Turns the resource tables into Qt actions, menus, texts and icons, building them on first
 * request and keeping them in maps. GetAction is the centre: menus, recent-file entries and the
 * owner all get the same QAction for a number, so one change of text or state shows wherever that
 * action stands. SetResources has to come before the first GetAction, because texts and keys are
 * read once, when an action is made. After that Refresh sets enabled and checked states from the
 * route it is given, and ShowRecentFiles renames and hides the recent-file entries.
 */
#include "platform/qt/commands.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QMenu>
#include <QWidget>
#include <initializer_list>
#include <string>

#include "resources/resources.h"

namespace {

// The keys the accelerator tables name by their virtual-key codes; letters
// and digits stand for themselves.
constexpr struct {
    unsigned nVirtualKey;
    int nKey;
} NAMED_KEYS[] = {
    {VK_BACK, Qt::Key_Backspace},
    {VK_PRIOR, Qt::Key_PageUp},
    {VK_NEXT, Qt::Key_PageDown},
    {VK_ADD, Qt::Key_Plus},
    // The keys of the main keyboard that carry = and - unshifted.
    {VK_OEM_PLUS, Qt::Key_Equal},
    {VK_OEM_MINUS, Qt::Key_Minus},
    {VK_INSERT, Qt::Key_Insert},
    {VK_DELETE, Qt::Key_Delete},
    {VK_F4, Qt::Key_F4},
    {VK_F6, Qt::Key_F6},
};

// Letters and digits are mapped by their distance from the start of their range: 'C' lies 2 past
// 'A', so with FCONTROL it becomes Qt::Key_A + 2 and Qt::CTRL, which is Ctrl+C. Other codes are
// looked up in NAMED_KEYS.
QKeySequence KeyFromAccel(const ACCELDEF& accel) {
    int nKey = 0;
    if (accel.nKey >= 'A' && accel.nKey <= 'Z') {
        nKey = Qt::Key_A + static_cast<int>(accel.nKey - 'A');
    } else if (accel.nKey >= '0' && accel.nKey <= '9') {
        nKey = Qt::Key_0 + static_cast<int>(accel.nKey - '0');
    } else {
        for (const auto& named : NAMED_KEYS) {
            if (named.nVirtualKey == accel.nKey) nKey = named.nKey;
        }
        // A code the table lacks gives an empty sequence, which no key press matches; a new
        // accelerator on such a key needs its row in NAMED_KEYS first.
        if (nKey == 0) return {};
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
                // Separators have a null text and are passed over. Grayed items are passed over
                // too, so a command grayed in the frame's menu can still take its text from the
                // document's menu.
                if (popup.pItems[i].nID == nID && popup.pItems[i].pszText &&
                    !(popup.pItems[i].nFlags & MF_GRAYED)) {
                    return popup.pItems[i].pszText;
                }
            }
        }
    }
    return nullptr;
}

}  // namespace

CString AfxLoadString(UINT nID) {
    const char* psz = FindStringResource(nID);
    return CString(psz ? psz : "");
}

// Icon nID, one for every window that shows it: each new QIcon would bring
// its own scaled pixmaps into the pixmap cache, so a long session of opening
// and closing documents would keep growing it. Every size it was drawn at
// goes in, so a scaled screen picks a sharp one.
const QIcon& ResourceIcon(UINT nID) {
    // The map lives as long as the program and its entries are not removed, so the returned
    // reference stays valid while other icons are added.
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

CCommandActions::CCommandActions(QWidget* pOwner, std::function<void(UINT)> execute,
                                 std::function<void()> beforeShow)
    : m_pOwner(pOwner), m_execute(std::move(execute)), m_beforeShow(std::move(beforeShow)) {}

void CCommandActions::SetResources(UINT nIDFrame, UINT nIDDocument) {
    m_nIDFrame = nIDFrame;
    m_nIDDocument = nIDDocument;
}

QAction* CCommandActions::GetAction(UINT nID) {
    auto it = m_actions.find(nID);
    if (it != m_actions.end()) return it->second;
    auto* pAction = new QAction(m_pOwner);
    pAction->setObjectName(QString("cmd%1").arg(nID));
    CString strPrompt = AfxLoadString(nID);
    std::string strString = strPrompt.str();
    // A resource string holds the status prompt, a newline and then the tooltip: "Opens a
    // file\nOpen" gives the status text "Opens a file" and the tip "Open". Without a newline the
    // search returns npos, substr takes the whole string as the prompt, and the tip stays empty.
    std::size_t nNewline = strString.find('\n');
    std::string strStatus = strString.substr(0, nNewline);
    std::string strTip =
        nNewline == std::string::npos ? std::string() : strString.substr(nNewline + 1);
    const char* pszText = FindMenuText({m_nIDFrame, m_nIDDocument}, nID);
    // A command that stands in neither menu, such as one only on a toolbar, is named by its
    // tooltip.
    pAction->setText(pszText ? pszText : strTip.c_str());
    pAction->setStatusTip(QString::fromStdString(strStatus));
    if (!strTip.empty()) pAction->setToolTip(QString::fromStdString(strTip));
    QList<QKeySequence> keys;
    // A command may have several rows in the accelerator table; all of them become shortcuts of
    // the one action. The keys come from the frame's table alone, not from the document's
    // resource.
    std::size_t nAccels = 0;
    const ACCELDEF* pAccels = GetAcceleratorTable(m_nIDFrame, &nAccels);
    for (std::size_t i = 0; i < nAccels; ++i) {
        if (pAccels[i].nCmd == nID) keys.append(KeyFromAccel(pAccels[i]));
    }
    pAction->setShortcuts(keys);
    pAction->setShortcutContext(Qt::WindowShortcut);
    pAction->setEnabled(false);
    // The connection captures this, so the CCommandActions object has to stay at its address for
    // as long as its actions can be triggered. The owner as context ends the connection when the
    // owner goes.
    QObject::connect(pAction, &QAction::triggered, m_pOwner, [this, nID] { m_execute(nID); });
    // Adding the action to the owner lets its keys work even when no visible menu or toolbar holds
    // it.
    m_pOwner->addAction(pAction);
    m_actions[nID] = pAction;
    return pAction;
}

const std::vector<QMenu*>& CCommandActions::GetMenus(
    UINT nIDResource, int nRecentSlots,
    const std::function<void(const POPUPDEF&, QMenu*)>& decorate) {
    auto it = m_menus.find(nIDResource);
    if (it != m_menus.end()) return it->second;
    // Taking the reference first stores an empty list, so a missing resource is remembered as
    // having no popups. Later insertions into a std::map leave the reference valid.
    std::vector<QMenu*>& menus = m_menus[nIDResource];
    const MENUDEF* pMenu = FindMenuResource(nIDResource);
    if (!pMenu) return menus;
    for (std::size_t p = 0; p < pMenu->nPopups; ++p) {
        const POPUPDEF& popup = pMenu->pPopups[p];
        auto* pPopup = new QMenu(popup.pszText, m_pOwner);
        for (std::size_t i = 0; i < popup.nItems; ++i) {
            const MENUITEMDEF& item = popup.pItems[i];
            if (!item.pszText) {
                pPopup->addSeparator();
            } else if (item.nID == ID_FILE_MRU_FILE1) {
                // "Recent File" stands grayed until the list has entries, which replace it.
                QAction* pPlaceholder = pPopup->addAction(item.pszText);
                pPlaceholder->setEnabled(false);
                m_recentPlaceholders.push_back(pPlaceholder);
                // The entries are made once with the popup, so the slot count of the first call is
                // the one that holds for this menu. They follow the placeholder and take
                // consecutive numbers from ID_FILE_MRU_FILE1.
                for (int n = 0; n < nRecentSlots; ++n) {
                    pPopup->addAction(GetAction(ID_FILE_MRU_FILE1 + static_cast<UINT>(n)));
                }
            } else {
                QAction* pAction = GetAction(item.nID);
                if (item.nFlags & MF_GRAYED) pAction->setEnabled(false);
                pPopup->addAction(pAction);
            }
        }
        if (decorate) decorate(popup, pPopup);
        // The text and state of the actions are brought up to date just before the popup appears,
        // so a menu does not open with stale check marks.
        QObject::connect(pPopup, &QMenu::aboutToShow, m_pOwner, [this] { m_beforeShow(); });
        menus.push_back(pPopup);
    }
    return menus;
}

void CCommandActions::ShowRecentFiles(const std::vector<CString>& names, int nSlots) {
    const int nCount = static_cast<int>(names.size());
    for (QAction* pPlaceholder : m_recentPlaceholders) pPlaceholder->setVisible(nCount == 0);
    for (int i = 0; i < nSlots; ++i) {
        QAction* pAction = GetAction(ID_FILE_MRU_FILE1 + static_cast<UINT>(i));
        // With two names and four slots, entries 0 and 1 read "&1 ..." and "&2 ..." with the digit
        // as mnemonic, and entries 2 and 3 are hidden.
        if (i < nCount) pAction->setText(QString("&%1 %2").arg(i + 1).arg(names[i].c_str()));
        pAction->setVisible(i < nCount);
    }
}

void CCommandActions::Refresh(const std::function<BOOL(UINT nID, CCmdUI* pCmdUI)>& route) {
    for (auto& [nID, pAction] : m_actions) {
        CCmdUI state(nID);
        BOOL bHandled = route(nID, &state);
        // A new CCmdUI starts out enabled, so the route's answer must be tested as well, or a
        // command without a handler would look available.
        pAction->setEnabled(bHandled && state.m_bEnabled);
        // The value stays -1 when the handler set no check mark, and the action's check state is
        // then left alone.
        if (state.m_nCheck >= 0) {
            pAction->setCheckable(true);
            // Menus draw a radio mark only for an action of an exclusive
            // group; a group of its own keeps the handler the one that decides.
            if (state.m_bRadio && !pAction->actionGroup()) {
                auto* pGroup = new QActionGroup(pAction);
                pGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                pGroup->addAction(pAction);
            }
            // setChecked does not emit triggered, so refreshing a check mark does not run its
            // command.
            pAction->setChecked(state.m_nCheck != 0);
        }
    }
}
