/*
 * Gathers the caller's settings into one request for the UI service, then keeps the chosen paths
 * for GetNextPathName to walk; each DoModal discards the paths of the run before.
 */
#include "platform/core/filedialog.h"

// A null name or filter becomes an empty string, since std::string must not be built from null.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* /*pszDefExt*/, const char* pszFileName,
                         DWORD dwFlags, const char* pszFilter, CWnd* /*pParentWnd*/)
    : m_ofn{dwFlags, 1, {}, {}},
      m_bOpenFileDialog(bOpenFileDialog),
      m_strFileName(pszFileName ? pszFileName : ""),
      m_strFilter(pszFilter ? pszFilter : "") {}

// A part counts only once its closing bar is seen, so "A|a" yields no pair and "A|a|" yields one.
std::vector<std::pair<std::string, std::string>> CFileDialog::ParseFilter(const char* pszFilter) {
    std::vector<std::string> parts;
    std::string strPart;
    for (const char* p = pszFilter ? pszFilter : ""; *p; ++p) {
        if (*p == '|') {
            parts.push_back(strPart);
            strPart.clear();
        } else {
            strPart += *p;
        }
    }
    std::vector<std::pair<std::string, std::string>> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;  // the "||" that ends the list
        filters.emplace_back(parts[i], parts[i + 1]);
    }
    return filters;
}

INT_PTR CFileDialog::DoModal() {
    FILEDIALOGINFO info;
    info.bOpenFileDialog = m_bOpenFileDialog;
    info.strCaption = m_ofn.strTitle;
    info.filters = ParseFilter(m_strFilter.c_str());
    info.strInitialName = m_strFileName;
    info.strInitialDir = m_ofn.strInitialDir;
    info.dwFlags = m_ofn.Flags;
    info.pfnConfirm = m_pfnConfirm;
    info.pfnRetype = m_pfnRetype;
    m_paths.clear();
    // Worked on as a copy, so a cancelled dialog leaves the caller's filter index unchanged.
    int nFilterIndex = m_ofn.nFilterIndex;
    INT_PTR nResult = AfxGetUi().RunFileDialog(info, m_paths, nFilterIndex);
    if (nResult != IDOK) {
        m_paths.clear();
        return IDCANCEL;
    }
    m_ofn.nFilterIndex = nFilterIndex;
    return IDOK;
}

// Positions are one-based: with two paths, 1 gives the first and moves to 2, which gives the
// second and moves to 0.
CString CFileDialog::GetNextPathName(POSITION& pos) const {
    if (pos == 0 || pos > m_paths.size()) {
        pos = 0;
        return CString();
    }
    CString strPath(m_paths[pos - 1]);
    pos = pos < m_paths.size() ? pos + 1 : 0;
    return strPath;
}
