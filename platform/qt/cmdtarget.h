#pragma once
// Command routing: every window, view and the application is a CCmdTarget
// with a map from command numbers to handlers (run the command) and update
// handlers (say whether it is enabled and checked, through a CCmdUI).
// OnCmdMsg answers for one target; the main frame walks the route. CWnd is
// every window among the targets.

#include <functional>
#include <map>
#include <string>

#include "platform/core/afx.h"

// The state of one command as its update handler sets it.
class CCmdUI {
public:
    explicit CCmdUI(UINT nID) : m_nID(nID) {}
    void Enable(BOOL bOn = TRUE) { m_bEnabled = bOn; }
    // 0 unchecked, 1 checked.
    void SetCheck(int nCheck = 1) { m_nCheck = nCheck; }
    // A check mark shown as one choice among several (a radio mark).
    void SetRadio(BOOL bOn = TRUE) {
        m_nCheck = bOn ? 1 : 0;
        m_bRadio = TRUE;
    }

    UINT m_nID;
    BOOL m_bEnabled = TRUE;
    int m_nCheck = -1;  // -1: the handler said nothing about a check mark
    BOOL m_bRadio = FALSE;
    // The text of a status-bar pane, for the pane's update handler to set.
    void SetText(const char* pszText) {
        m_strText = pszText ? pszText : "";
        m_bTextSet = TRUE;
    }
    std::string m_strText;
    BOOL m_bTextSet = FALSE;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // pCmdUI null: runs nID's handler. Otherwise asks nID's update handler,
    // or enables the command when there is a handler but no update handler.
    // TRUE when this target has a handler for nID.
    virtual BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI);

protected:
    template <class T>
    void MapCommand(UINT nID, void (T::*pfn)()) {
        T* pThis = static_cast<T*>(this);
        m_commands[nID] = [pThis, pfn](UINT) { (pThis->*pfn)(); };
    }
    // A range of commands with one handler that takes the command number.
    template <class T>
    void MapCommandRange(UINT nFirst, UINT nLast, void (T::*pfn)(UINT)) {
        T* pThis = static_cast<T*>(this);
        for (UINT nID = nFirst; nID <= nLast; ++nID) {
            m_commands[nID] = [pThis, pfn](UINT n) { (pThis->*pfn)(n); };
        }
    }
    template <class T>
    void MapUpdate(UINT nID, void (T::*pfn)(CCmdUI*)) {
        T* pThis = static_cast<T*>(this);
        m_updates[nID] = [pThis, pfn](CCmdUI* p) { (pThis->*pfn)(p); };
    }

private:
    std::map<UINT, std::function<void(UINT)>> m_commands;
    std::map<UINT, std::function<void(CCmdUI*)>> m_updates;
};

// A window that takes part in command routing; dialogs name their owner by it.
class CWnd : public CCmdTarget {};
