/*
 * Answers for one target from its two maps: a query prefers the update handler and otherwise
 * enables a mapped command, while a run looks at the command handlers alone.
 */
#include "platform/qt/cmdtarget.h"

BOOL CCmdTarget::OnCmdMsg(UINT nID, CCmdUI* pCmdUI) {
    auto itCommand = m_commands.find(nID);
    if (pCmdUI) {
        auto itUpdate = m_updates.find(nID);
        if (itUpdate != m_updates.end()) {
            itUpdate->second(pCmdUI);
            return TRUE;
        }
        if (itCommand == m_commands.end()) return FALSE;
        pCmdUI->Enable(TRUE);
        return TRUE;
    }
    if (itCommand == m_commands.end()) return FALSE;
    // Copied: the handler may destroy this target.
    auto handler = itCommand->second;
    handler(nID);
    return TRUE;
}
