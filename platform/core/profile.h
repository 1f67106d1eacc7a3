#pragma once
// The application's profile, an INI file ("[Section]" then "Name=Value"
// lines, written literally: no escapes; names compare without regard to
// case; the first of two sections or entries of one name counts) and the
// recent-file list kept in it.
//
// The file is the user's as much as the program's: saving changes only the
// entries written or deleted through this object and keeps every other byte
// (comments, blank lines, other sections, line ends) as it stood. A file
// that cannot be read as a profile (not a regular file, unreadable, binary,
// over PROFILE_MAX_BYTES, or with a line that is neither a section, an entry
// nor a comment) reads as empty and is never written. Nothing is written
// when nothing changed, and a write goes through CSafeSaveFile.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/afx.h"
#include "platform/core/cstring.h"

constexpr std::size_t PROFILE_MAX_BYTES = std::size_t(8) << 20;

class CProfile {
public:
    CProfile() = default;
    // The index points into the text it was made from.
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    // Reads the file. FALSE when it does not exist (the profile is empty and
    // Save() may create it) or is not a profile (GetError() says why).
    BOOL Load(const char* pszPath);
    // Applies the changes since Load() to the file at pszPath, read again
    // first if it changed meanwhile. Lines another program appends to the
    // file while it is being replaced are kept: they go at its end. TRUE
    // when the file holds the changes (which may need no write at all);
    // FALSE when it is not a profile or cannot be written, with the reason
    // in GetError().
    BOOL Save(const char* pszPath);
    // Why the last Load() or Save() failed; empty when the file was simply
    // missing or nothing failed.
    const std::string& GetError() const { return m_strError; }
    // The file is there but is not one this program may write.
    bool IsForeign() const { return m_bForeign; }

    CString GetString(const char* pszSection, const char* pszEntry,
                      const char* pszDefault = "") const;
    int GetInt(const char* pszSection, const char* pszEntry, int nDefault) const;
    // FALSE, and nothing changes, for names or values a line cannot hold
    // (a line end, a NUL; "]" in a section name, "=" in an entry name).
    BOOL WriteString(const char* pszSection, const char* pszEntry, const char* pszValue);
    BOOL WriteInt(const char* pszSection, const char* pszEntry, int nValue);
    void DeleteEntry(const char* pszSection, const char* pszEntry);

private:
    struct FILEID {
        bool bExists = false;
        unsigned long long nDev = 0, nIno = 0;
        long long nSize = 0, nMtimeSec = 0, nMtimeNsec = 0, nCtimeSec = 0, nCtimeNsec = 0;
        // A file that is replaced or edited gets another identity or times.
        bool operator==(const FILEID&) const = default;
    };
    struct ENTRY {  // byte offsets in m_strText
        std::size_t nLineStart, nValueStart, nValueEnd, nLineEnd;
    };
    struct CHANGE {
        std::string strSection, strEntry;
        std::optional<std::string> value;  // none: delete the entry
    };
    // Reads the file into the text and index; false when it is not a profile.
    bool Read(const char* pszPath);
    bool Index();
    std::string Render() const;
    // Bytes written to the file this object just replaced (open as
    // fdReplaced, of which nRead bytes were read) after they were read: they
    // are appended to the file now at pszPath.
    static void KeepLateLines(int fdReplaced, std::size_t nRead, const char* pszPath);
    static FILEID IdOf(const char* pszPath);

    // Names compare without regard to case; the index's names are views
    // into m_strText, so reading a large file allocates no name.
    struct NOCASEHASH {
        std::size_t operator()(std::string_view s) const;
    };
    struct NOCASEEQUAL {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    struct NAMEKEY {
        std::string_view strSection, strEntry;
    };
    struct NAMEKEYHASH {
        std::size_t operator()(const NAMEKEY& key) const;
    };
    struct NAMEKEYEQUAL {
        bool operator()(const NAMEKEY& a, const NAMEKEY& b) const;
    };

    std::string m_strText;  // the file as read
    FILEID m_id;            // which file, as read
    std::string m_strLineEnd = "\n";
    // Section name: where a new entry of that section goes.
    std::unordered_map<std::string_view, std::size_t, NOCASEHASH, NOCASEEQUAL> m_sectionEnds;
    // Section and entry name: where its line and value lie.
    std::unordered_map<NAMEKEY, ENTRY, NAMEKEYHASH, NAMEKEYEQUAL> m_entries;
    std::vector<CHANGE> m_changes;  // in the order first made
    std::unordered_map<std::string, std::size_t> m_changeAt;
    bool m_bForeign = false;
    std::string m_strError;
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
