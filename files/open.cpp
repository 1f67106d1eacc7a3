// Opening a document: the steps shared by both file kinds, then the branch.
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/ui.h"

namespace {

// Closes the file on every way out of the open.
class CReadHandle {
public:
    explicit CReadHandle(HANDLE hFile) : m_hFile(hFile) {}
    ~CReadHandle() {
        if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    }
    CReadHandle(const CReadHandle&) = delete;
    CReadHandle& operator=(const CReadHandle&) = delete;
    HANDLE Get() const { return m_hFile; }

private:
    HANDLE m_hFile;
};

}  // namespace

void ShowFileMessage(const char* pszFormat, const char* pszName) {
    CString strMessage;
    strMessage.Format(pszFormat, pszName);
    AfxMessageBox(strMessage);
}

BOOL CPelmorDoc::OnOpenDocument(const char* pszPathName) {
    if (!CDocument::OnOpenDocument(pszPathName)) return FALSE;

    // The name decides the kind; lower-cased, it names the file in messages.
    // The caller's own spelling opens it, since this file system tells case apart.
    CString strName = pszPathName;
    strName.MakeLower();
    const FILETYPE nType = FileTypeOfName(pszPathName);
    if (nType == FILETYPE_BMP) {
        m_nDocKind = DOC_BITMAP;
    } else if (nType == FILETYPE_VQT) {
        m_nDocKind = DOC_TEXTURE;
    }

    CReadHandle file(OpenFileForRead(pszPathName));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        ShowFileMessage("Error in opening %s", strName);
        return FALSE;
    }
    const DWORD dwFileSize = GetFileSize(file.Get());
    if (dwFileSize == INVALID_FILE_SIZE) {
        ShowFileMessage("Could not get the size of %s", strName);
        return FALSE;
    }

    if (m_nDocKind == DOC_BITMAP) return ReadBitmapFile(*this, file.Get(), dwFileSize, strName);
    if (m_nDocKind == DOC_TEXTURE) return ReadTextureFile(*this, file.Get(), dwFileSize);
    return FALSE;
}

BOOL OpenDocumentFromFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType, const char* pszName) {
    const DWORD dwFileSize = GetFileSize(hFile);
    if (dwFileSize == INVALID_FILE_SIZE) {
        ShowFileMessage("Could not get the size of %s", pszName);
        return FALSE;
    }
    if (nType == FILETYPE_BMP) {
        doc.m_nDocKind = DOC_BITMAP;
        return ReadBitmapFile(doc, hFile, dwFileSize, pszName);
    }
    if (nType == FILETYPE_VQT) {
        doc.m_nDocKind = DOC_TEXTURE;
        return ReadTextureFile(doc, hFile, dwFileSize);
    }
    return FALSE;
}
