#pragma once
// CDocument: the base of every document. Keeps the path name, the title and
// the modified flag, and gives the default open, new and save behaviour that
// derived documents call first.

#include "platform/core/afx.h"
#include "platform/core/cstring.h"

class CDocument {
public:
    CDocument() = default;
    virtual ~CDocument() = default;
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    const CString& GetPathName() const { return m_strPathName; }
    // Stores the path, titles the document with the path's file name and,
    // with bAddToMRU, puts the path at the top of the recent-file list.
    virtual void SetPathName(const char* pszPathName, BOOL bAddToMRU = TRUE);
    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const char* pszTitle);

    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

    // Empties the document: DeleteContents, no path name, not modified. TRUE.
    virtual BOOL OnNewDocument();
    // Checks that the file can be opened for reading (showing the message of
    // CanOpenDocumentFile and giving FALSE when not), then DeleteContents and
    // clears the modified flag.
    virtual BOOL OnOpenDocument(const char* pszPathName);
    // The base writes nothing; derived documents do the writing.
    virtual BOOL OnSaveDocument(const char* pszPathName);
    virtual void DeleteContents() {}

    // The file-name part of a path, as windows show it.
    static CString GetFileTitle(const char* pszPathName);

    // The framework's check before a document reads its file: TRUE when
    // pszPathName can be opened for reading, else FALSE with the framework's
    // message in *pstrMessage ("Cannot open /x/y.bmp: No such file or directory").
    static BOOL CanOpenDocumentFile(const char* pszPathName, CString* pstrMessage);

private:
    CString m_strPathName;
    CString m_strTitle;
    BOOL m_bModified = FALSE;
};
