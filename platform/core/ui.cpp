/*
 * Routes a thread's messages and dialogs to the service set for it, or to a scripted one. A modal
 * dialog is a round trip: DoDataExchange fills a vector of records, the service edits it, and
 * after IDOK a second DoDataExchange reads it back.
 */
#include "platform/core/ui.h"

#include <algorithm>

namespace {

CScriptedUi& DefaultUi() {
    thread_local CScriptedUi s_ui;
    return s_ui;
}

// Not owned: a caller must set another service before destroying this one.
thread_local CUiService* t_pUi = nullptr;

}  // namespace

CUiService& AfxGetUi() {
    return t_pUi ? *t_pUi : DefaultUi();
}

CUiService* AfxSetUi(CUiService* pUi) {
    CUiService* pOld = t_pUi;
    t_pUi = pUi;
    return pOld;
}

int AfxMessageBox(const char* pszText, UINT nType) {
    return AfxGetUi().MessageBox(pszText, nType);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    auto& radios = *pDX->m_pRadios;
    auto it = std::find_if(radios.begin(), radios.end(),
                           [nIDC](const RADIOGROUP& g) { return g.nFirstId == nIDC; });
    if (pDX->m_bSaveAndValidate) {
        // An id with no record leaves value as it was.
        if (it != radios.end()) value = it->nValue;
    } else if (it == radios.end()) {
        radios.push_back({nIDC, value});
    } else {
        it->nValue = value;
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    DDX_Radio(pDX, nIDC, index);
}

void DDX_Text(CDataExchange* pDX, int nIDC, const std::string& text) {
    if (!pDX->m_bSaveAndValidate) pDX->m_pRadios->push_back({nIDC, -1, text});
}

INT_PTR CDialog::DoModal() {
    std::vector<RADIOGROUP> radios;
    CDataExchange load(&radios, FALSE);
    DoDataExchange(&load);
    INT_PTR nResult = AfxGetUi().RunDialog(m_nIDTemplate, radios);
    // On any other result the dialog's members keep their values.
    if (nResult == IDOK) {
        CDataExchange save(&radios, TRUE);
        DoDataExchange(&save);
    }
    return nResult;
}

int CScriptedUi::MessageBox(const char* pszText, UINT nType) {
    m_messages.push_back({pszText, nType});
    // Runs before the queue is checked, so the callback can still queue the answer to this very
    // message.
    if (m_onMessage) m_onMessage(pszText);
    if (!m_messageAnswers.empty()) {
        int nAnswer = m_messageAnswers.front();
        m_messageAnswers.pop_front();
        return nAnswer;
    }
    // The mask drops icon and other flags, so MB_YESNO with an icon still answers IDYES.
    UINT nButtons = nType & MB_TYPEMASK;
    return (nButtons == MB_YESNO || nButtons == MB_YESNOCANCEL) ? IDYES : IDOK;
}

INT_PTR CScriptedUi::RunDialog(UINT nIDTemplate, std::vector<RADIOGROUP>& radios) {
    m_dialogsShown.push_back(nIDTemplate);
    if (m_dialogAnswers.empty()) return IDOK;
    DIALOGANSWER answer = m_dialogAnswers.front();
    m_dialogAnswers.pop_front();
    // Only the record exchanged first receives the answer.
    if (answer.nRadio >= 0 && !radios.empty()) radios.front().nValue = answer.nRadio;
    return answer.nResult;
}

INT_PTR CScriptedUi::RunFileDialog(const FILEDIALOGINFO& info, std::vector<std::string>& paths,
                                   int& nFilterIndex) {
    m_fileDialogsShown.push_back(info);
    while (!m_fileAnswers.empty()) {
        FILEANSWER answer = m_fileAnswers.front();
        m_fileAnswers.pop_front();
        if (answer.nResult != IDOK) return answer.nResult;
        if (info.pfnConfirm && !answer.paths.empty() &&
            !info.pfnConfirm(answer.paths.front(), answer.nFilterIndex)) {
            // The refused answer is already off the queue; if it was the last, the loop ends in
            // IDCANCEL with paths untouched.
            continue;
        }
        paths = answer.paths;
        nFilterIndex = answer.nFilterIndex;
        return IDOK;
    }
    return IDCANCEL;
}

void CScriptedUi::BeginWaitCursor() {
    ++m_nWaitDepth;
    // Counts every wait begun and never falls, unlike the depth.
    ++m_nWaitCursors;
}

void CScriptedUi::EndWaitCursor() {
    --m_nWaitDepth;
}

void CScriptedUi::AddToRecentFileList(const char* pszPath) {
    // Copied first because pszPath may point into m_recentFiles, which the erase changes.
    std::string strPath = pszPath;
    // Prevents duplicates: adding c to a, b, c gives c, a, b.
    std::erase(m_recentFiles, strPath);
    m_recentFiles.insert(m_recentFiles.begin(), strPath);
    if (m_recentFiles.size() > 4) m_recentFiles.resize(4);
}
