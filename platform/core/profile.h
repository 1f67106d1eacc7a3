#pragma once
// The application's profile, a small INI file ("[Section]" then "Name=Value"
// lines, written literally: no escapes), and the recent-file list kept in it.
// A missing, unreadable or malformed profile reads as empty; lines that do
// not parse are skipped. Saving replaces the file only once it is whole.

#include <string>
#include <utility>
#include <vector>

#include "platform/core/afx.h"
#include "platform/core/cstring.h"

class CProfile {
public:
    // Reads the file; FALSE (and an empty profile) when it cannot be read.
    BOOL Load(const char* pszPath);
    // Writes every section to pszPath, making its folder if needed.
    BOOL Save(const char* pszPath) const;

    CString GetString(const char* pszSection, const char* pszEntry,
                      const char* pszDefault = "") const;
    int GetInt(const char* pszSection, const char* pszEntry, int nDefault) const;
    void WriteString(const char* pszSection, const char* pszEntry, const char* pszValue);
    void WriteInt(const char* pszSection, const char* pszEntry, int nValue);
    void DeleteSection(const char* pszSection);

private:
    struct SECTION {
        std::string strName;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    SECTION* FindSection(const char* pszSection);
    const SECTION* FindSection(const char* pszSection) const;
    std::vector<SECTION> m_sections;
};

// The most recently used files, newest first, at most nSize entries, stored
// as pszEntryFormat values ("File%d", numbered from 1) in one section.
class CRecentFileList {
public:
    CRecentFileList(const char* pszSection, const char* pszEntryFormat, int nSize,
                    int nMaxDisplayLength);

    void Add(const char* pszPathName);
    void Remove(int nIndex);
    int GetSize() const { return m_nSize; }
    int GetCount() const { return static_cast<int>(m_names.size()); }
    const CString& operator[](int nIndex) const { return m_names[nIndex]; }
    // The entry as the menu shows it: at most the display length, but
    // always with the whole file name.
    CString GetDisplayName(int nIndex) const;

    void ReadList(const CProfile& profile);
    void WriteList(CProfile& profile) const;

    // Shortens a path to nMax characters in its folders: "/first/.../name"
    // when that fits, else ".../name", else the file name; the file name is
    // always whole, so a name longer than nMax is shown longer.
    static CString AbbreviatePath(const char* pszPath, int nMax);

private:
    std::string m_strSection;
    std::string m_strEntryFormat;
    int m_nSize;
    int m_nMaxDisplayLength;
    std::vector<CString> m_names;
};
