#pragma once
// CFileDialog: the Open and Save dialogs, shown through the thread's UI
// service (real Qt dialogs in the application, answers from a queue in
// tests). The filter string is the "name|pattern|name|pattern||" form; the
// chosen file type comes back one-based in m_ofn.nFilterIndex.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/afx.h"
#include "platform/core/cstring.h"
#include "platform/core/ui.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// A place in the dialog's list of chosen paths; 0 is past the end.
typedef std::size_t POSITION;

struct OPENFILENAME {
    DWORD Flags;
    int nFilterIndex;           // one-based
    std::string strTitle;       // the caption; empty for the platform's own
    std::string strInitialDir;  // where the dialog starts; empty for the platform's choice
};

class CFileDialog {
public:
    // The default extension and the owner are not kept: Pelmor never appends
    // an extension, and the service shows the dialog over the window on top.
    CFileDialog(BOOL bOpenFileDialog, const char* pszDefExt = nullptr,
                const char* pszFileName = nullptr, DWORD dwFlags = OFN_HIDEREADONLY,
                const char* pszFilter = nullptr, CWnd* pParentWnd = nullptr);

    // IDOK when the user confirmed a choice, IDCANCEL otherwise.
    INT_PTR DoModal();
    POSITION GetStartPosition() const { return m_paths.empty() ? 0 : 1; }
    CString GetNextPathName(POSITION& pos) const;
    CString GetPathName() const { return m_paths.empty() ? CString() : CString(m_paths.front()); }

    // "A|a|B|b||" as (name, pattern) pairs; a malformed tail is dropped.
    static std::vector<std::pair<std::string, std::string>> ParseFilter(const char* pszFilter);

    OPENFILENAME m_ofn;
    // Handed to the service as FILEDIALOGINFO's pfnConfirm and pfnRetype.
    std::function<BOOL(const std::string& strPath, int nFilterIndex)> m_pfnConfirm;
    std::function<std::string(const std::string& strPath)> m_pfnRetype;

private:
    BOOL m_bOpenFileDialog;
    std::string m_strFileName;
    std::string m_strFilter;
    std::vector<std::string> m_paths;
};
