#pragma once
// The commands as the resource tables give them: one QAction for each
// command number (its menu text, keys, toolbar image, status-bar prompt and
// tooltip), the popups of each menu resource, the recent-file entries of the
// File menus, and the refresh that asks a route whether each command is
// enabled and checked. Nothing here routes a command or knows a window
// kind: the frame that owns the actions hands in its route and runs what is
// triggered (frames.h). Also the strings and icons of the resources, as the
// windows use them.

#include <QIcon>
#include <functional>
#include <map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/qt/cmdtarget.h"

class QAction;
class QMenu;
class QWidget;
struct POPUPDEF;

// The text of string nID, empty when there is none.
CString AfxLoadString(UINT nID);
// Icon nID, the same object for every window that shows it, with every size
// it was drawn at (null when it was not drawn).
const QIcon& ResourceIcon(UINT nID);

class CCommandActions {
public:
    // The actions belong to pOwner, whose window their keys work in; a
    // triggered one runs execute with its number, and every popup calls
    // beforeShow before it opens.
    CCommandActions(QWidget* pOwner, std::function<void(UINT)> execute,
                    std::function<void()> beforeShow);

    // The tables the actions come from: the keys and menu texts of resource
    // nIDFrame, then the menu texts of nIDDocument (0: none).
    void SetResources(UINT nIDFrame, UINT nIDDocument);
    // The one action of command nID, made on first use, disabled until a
    // refresh says otherwise.
    QAction* GetAction(UINT nID);
    // Whether command nID has its action yet.
    bool HasAction(UINT nID) const { return m_actions.count(nID) != 0; }
    // The popups of menu resource nIDResource, made on first use. The File
    // menus' "Recent File" makes room for nRecentSlots entries; each popup
    // made is handed to decorate (which may add to it).
    const std::vector<QMenu*>& GetMenus(
        UINT nIDResource, int nRecentSlots,
        const std::function<void(const POPUPDEF&, QMenu*)>& decorate);
    // The recent-file entries: names (display names, most recent first) in
    // the first of nSlots entries, "Recent File" grayed while there is none.
    void ShowRecentFiles(const std::vector<CString>& names, int nSlots);
    // Asks route about every action and sets its enable state and check mark:
    // a command no target handles is disabled.
    void Refresh(const std::function<BOOL(UINT nID, CCmdUI* pCmdUI)>& route);

private:
    QWidget* m_pOwner;
    std::function<void(UINT)> m_execute;
    std::function<void()> m_beforeShow;
    UINT m_nIDFrame = 0, m_nIDDocument = 0;
    std::map<UINT, QAction*> m_actions;
    std::map<UINT, std::vector<QMenu*>> m_menus;
    std::vector<QAction*> m_recentPlaceholders;
};
