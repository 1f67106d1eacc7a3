#include "platform/core/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/file.h"

namespace {

std::string Trim(const std::string& s) {
    const char* pszSpace = " \t\r\n";
    std::size_t nFirst = s.find_first_not_of(pszSpace);
    if (nFirst == std::string::npos) return {};
    std::size_t nLast = s.find_last_not_of(pszSpace);
    return s.substr(nFirst, nLast - nFirst + 1);
}

// Section and entry names compare without regard to case, as INI files always have.
bool SameName(const std::string& a, const char* b) {
    std::size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size()) return false;
        char ca = a[n], cb = b[n];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return n == a.size();
}

}  // namespace

BOOL CProfile::Load(const char* pszPath) {
    m_sections.clear();
    HANDLE hFile = OpenFileForRead(pszPath);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    // A profile is a few hundred bytes; anything past 1 MiB is not ours.
    constexpr DWORD nMaxSize = 1 << 20;
    DWORD nSize = GetFileSize(hFile);
    if (nSize == INVALID_FILE_SIZE || nSize > nMaxSize) {
        CloseHandle(hFile);
        return FALSE;
    }
    std::string strText(nSize, '\0');
    DWORD nRead = 0;
    BOOL bRead = ReadFile(hFile, strText.data(), nSize, &nRead);
    CloseHandle(hFile);
    if (!bRead) return FALSE;

    std::istringstream in(strText);
    std::string strLine;
    SECTION* pSection = nullptr;
    while (std::getline(in, strLine)) {
        if (strLine.find('\0') != std::string::npos) continue;
        std::string s = Trim(strLine);
        if (s.empty() || s[0] == ';' || s[0] == '#') continue;
        if (s[0] == '[') {
            std::size_t nClose = s.find(']');
            if (nClose == std::string::npos) {
                pSection = nullptr;
                continue;
            }
            std::string strName = Trim(s.substr(1, nClose - 1));
            pSection = FindSection(strName.c_str());
            if (!pSection) {
                m_sections.push_back({strName, {}});
                pSection = &m_sections.back();
            }
            continue;
        }
        std::size_t nEq = s.find('=');
        if (!pSection || nEq == std::string::npos || nEq == 0) continue;
        WriteString(pSection->strName.c_str(), Trim(s.substr(0, nEq)).c_str(),
                    Trim(s.substr(nEq + 1)).c_str());
        pSection = FindSection(pSection->strName.c_str());
    }
    return TRUE;
}

BOOL CProfile::Save(const char* pszPath) const {
    std::error_code ec;
    std::filesystem::path path(pszPath);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::string strText;
    for (const SECTION& section : m_sections) {
        if (section.entries.empty()) continue;
        if (!strText.empty()) strText += '\n';
        strText += "[" + section.strName + "]\n";
        for (const auto& [strName, strValue] : section.entries) {
            strText += strName + "=" + strValue + "\n";
        }
    }
    CSafeSaveFile file;
    if (!file.Create(pszPath)) return FALSE;
    if (!file.Write(strText.data(), static_cast<DWORD>(strText.size()))) return FALSE;
    return file.Commit();
}

CProfile::SECTION* CProfile::FindSection(const char* pszSection) {
    for (SECTION& section : m_sections) {
        if (SameName(section.strName, pszSection)) return &section;
    }
    return nullptr;
}

const CProfile::SECTION* CProfile::FindSection(const char* pszSection) const {
    return const_cast<CProfile*>(this)->FindSection(pszSection);
}

CString CProfile::GetString(const char* pszSection, const char* pszEntry,
                            const char* pszDefault) const {
    if (const SECTION* pSection = FindSection(pszSection)) {
        for (const auto& [strName, strValue] : pSection->entries) {
            if (SameName(strName, pszEntry)) return CString(strValue);
        }
    }
    return CString(pszDefault);
}

int CProfile::GetInt(const char* pszSection, const char* pszEntry, int nDefault) const {
    CString strValue = GetString(pszSection, pszEntry, "");
    if (strValue.IsEmpty()) return nDefault;
    char* pszEnd = nullptr;
    long nValue = std::strtol(strValue, &pszEnd, 10);
    if (pszEnd == strValue.c_str() || nValue < -2147483647L || nValue > 2147483647L)
        return nDefault;
    return static_cast<int>(nValue);
}

void CProfile::WriteString(const char* pszSection, const char* pszEntry, const char* pszValue) {
    SECTION* pSection = FindSection(pszSection);
    if (!pSection) {
        m_sections.push_back({pszSection, {}});
        pSection = &m_sections.back();
    }
    for (auto& [strName, strValue] : pSection->entries) {
        if (SameName(strName, pszEntry)) {
            strValue = pszValue;
            return;
        }
    }
    pSection->entries.emplace_back(pszEntry, pszValue);
}

void CProfile::WriteInt(const char* pszSection, const char* pszEntry, int nValue) {
    WriteString(pszSection, pszEntry, std::to_string(nValue).c_str());
}

void CProfile::DeleteSection(const char* pszSection) {
    std::erase_if(m_sections,
                  [pszSection](const SECTION& s) { return SameName(s.strName, pszSection); });
}

CRecentFileList::CRecentFileList(const char* pszSection, const char* pszEntryFormat, int nSize,
                                 int nMaxDisplayLength)
    : m_strSection(pszSection),
      m_strEntryFormat(pszEntryFormat),
      m_nSize(nSize),
      m_nMaxDisplayLength(nMaxDisplayLength) {}

void CRecentFileList::Add(const char* pszPathName) {
    CString strPath(pszPathName);
    if (strPath.IsEmpty()) return;
    std::erase(m_names, strPath);
    m_names.insert(m_names.begin(), strPath);
    if (GetCount() > m_nSize) m_names.resize(static_cast<std::size_t>(m_nSize));
}

void CRecentFileList::Remove(int nIndex) {
    if (nIndex >= 0 && nIndex < GetCount()) m_names.erase(m_names.begin() + nIndex);
}

CString CRecentFileList::GetDisplayName(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount()) return CString();
    return AbbreviatePath(m_names[nIndex], m_nMaxDisplayLength);
}

CString CRecentFileList::AbbreviatePath(const char* pszPath, int nMax) {
    std::string strPath(pszPath);
    if (static_cast<int>(strPath.size()) <= nMax) return CString(strPath);
    std::size_t nSlash = strPath.rfind('/');
    std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (nSlash != std::string::npos) {
        // Keep the first folder so paths from different trees stay apart.
        std::size_t nFirst = strPath.find('/', strPath[0] == '/' ? 1 : 0);
        if (nFirst != std::string::npos && nFirst < nSlash) {
            std::string strShort = strPath.substr(0, nFirst + 1) + ".../" + strName;
            if (static_cast<int>(strShort.size()) <= nMax) return CString(strShort);
        }
        std::string strShort = ".../" + strName;
        if (static_cast<int>(strShort.size()) <= nMax) return CString(strShort);
    }
    // The file name itself is never cut, even when it alone is longer than
    // nMax: two long names that start alike must stay apart.
    return CString(strName);
}

void CRecentFileList::ReadList(const CProfile& profile) {
    m_names.clear();
    for (int i = 0; i < m_nSize; ++i) {
        char szEntry[32];
        std::snprintf(szEntry, sizeof szEntry, m_strEntryFormat.c_str(), i + 1);
        CString strPath = profile.GetString(m_strSection.c_str(), szEntry, "");
        if (!strPath.IsEmpty() &&
            std::find(m_names.begin(), m_names.end(), strPath) == m_names.end()) {
            m_names.push_back(strPath);
        }
    }
}

void CRecentFileList::WriteList(CProfile& profile) const {
    profile.DeleteSection(m_strSection.c_str());
    for (int i = 0; i < GetCount(); ++i) {
        char szEntry[32];
        std::snprintf(szEntry, sizeof szEntry, m_strEntryFormat.c_str(), i + 1);
        profile.WriteString(m_strSection.c_str(), szEntry, m_names[i]);
    }
}
