/*
 * Opening a document first probes the file, then empties the document through the virtual
 * DeleteContents, and leaves the path name untouched. SetPathName stores the path and derives the
 * title from it. Each title change goes through SetTitle, which notifies the UI.
 */
#include "platform/core/document.h"

#include <cstring>

#include "platform/core/file.h"
#include "platform/core/ui.h"

CString CDocument::GetFileTitle(const char* pszPathName) {
    // "/x/y.bmp" gives "y.bmp"; a path ending in a slash gives an empty title.
    const char* pszSlash = std::strrchr(pszPathName, '/');
    return CString(pszSlash ? pszSlash + 1 : pszPathName);
}

void CDocument::SetPathName(const char* pszPathName, BOOL bAddToMRU) {
    m_strPathName = pszPathName;
    SetTitle(GetFileTitle(pszPathName));
    if (bAddToMRU) AfxGetUi().AddToRecentFileList(pszPathName);
}

void CDocument::SetTitle(const char* pszTitle) {
    m_strTitle = pszTitle;
    AfxGetUi().OnTitleChanged(this);
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    // The title is not reset here, only the path.
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::CanOpenDocumentFile(const char* pszPathName, CString* pstrMessage) {
    HANDLE hFile = OpenFileForRead(pszPathName);
    if (hFile == INVALID_HANDLE_VALUE) {
        pstrMessage->Format("Cannot open %s: %s", pszPathName, GetOpenErrorText());
        return FALSE;
    }
    CloseHandle(hFile);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* pszPathName) {
    CString strMessage;
    // Probed before anything is emptied, so a failed open keeps the current contents and modified
    // flag.
    if (!CanOpenDocumentFile(pszPathName, &strMessage)) {
        AfxMessageBox(strMessage);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const char* /*pszPathName*/) {
    return FALSE;
}
