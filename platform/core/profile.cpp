#include "platform/core/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/core/file.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Bytes a profile line may not hold: a file with one is binary, and a value
// with one would make the file unreadable as a profile next time.
bool IsControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\t') || b == 0x7F;
}

std::string Trim(std::string_view s) {
    size_t nFirst = 0, nEnd = s.size();
    while (nFirst < nEnd && IsBlank(s[nFirst])) ++nFirst;
    while (nEnd > nFirst && IsBlank(s[nEnd - 1])) --nEnd;
    return std::string(s.substr(nFirst, nEnd - nFirst));
}

// Section and entry names compare without regard to case, as INI files always have.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string EntryKey(const std::string& strSection, const std::string& strEntry) {
    return Lower(strSection) + '\n' + Lower(strEntry);
}

char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), IsControl);
}

const char* ErrorText(int nError) {
    const char* pszText = ::strerrordesc_np(nError);
    return pszText ? pszText : "unknown error";
}

}  // namespace

std::size_t CProfile::NOCASEHASH::operator()(std::string_view s) const {
    std::size_t nHash = 14695981039346656037ull;  // FNV-1a
    for (char c : s) nHash = (nHash ^ static_cast<unsigned char>(LowerChar(c))) * 1099511628211ull;
    return nHash;
}

bool CProfile::NOCASEEQUAL::operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerChar(x) == LowerChar(y);
           });
}

std::size_t CProfile::NAMEKEYHASH::operator()(const NAMEKEY& key) const {
    const std::size_t nSection = NOCASEHASH()(key.strSection);
    return nSection ^
           (NOCASEHASH()(key.strEntry) + 0x9E3779B97F4A7C15ull + (nSection << 6) + (nSection >> 2));
}

bool CProfile::NAMEKEYEQUAL::operator()(const NAMEKEY& a, const NAMEKEY& b) const {
    return NOCASEEQUAL()(a.strSection, b.strSection) && NOCASEEQUAL()(a.strEntry, b.strEntry);
}

BOOL CProfile::Load(const char* pszPath) {
    m_changes.clear();
    m_changeAt.clear();
    return Read(pszPath) && m_id.bExists;
}

bool CProfile::Read(const char* pszPath) {
    m_strText.clear();
    m_sectionEnds.clear();
    m_entries.clear();
    m_id = {};
    m_bForeign = false;
    m_strError.clear();
    const auto refuse = [this](std::string strWhy) {
        m_strText.clear();
        m_sectionEnds.clear();
        m_entries.clear();
        m_bForeign = true;
        m_strError = std::move(strWhy);
        return false;
    };

    m_id = IdOf(pszPath);
    if (!m_id.bExists) {
        if (errno == ENOENT) return true;  // none yet: an empty profile
        return refuse(ErrorText(errno));
    }
    if (std::size_t(m_id.nSize) > PROFILE_MAX_BYTES) {
        return refuse("larger than " + std::to_string(PROFILE_MAX_BYTES >> 20) +
                      " MiB, too large for settings");
    }
    HANDLE hFile = OpenFileForRead(pszPath);
    if (hFile == INVALID_HANDLE_VALUE) return refuse(GetOpenErrorText());
    const DWORD nSize = GetFileSize(hFile);
    if (nSize == INVALID_FILE_SIZE || nSize > PROFILE_MAX_BYTES) {
        CloseHandle(hFile);
        return refuse("too large for settings");
    }
    m_strText.resize(nSize);
    DWORD nRead = 0;
    const BOOL bRead = ReadFile(hFile, m_strText.data(), nSize, &nRead);
    CloseHandle(hFile);
    if (!bRead) return refuse("it could not be read whole");
    if (!Index()) return refuse(std::string(m_strError));
    return true;
}

// One pass over the text. Only the first section of a name and the first
// entry of a name in it count, as readers of INI files have always done.
bool CProfile::Index() {
    // The names of an earlier index point into a text that is gone.
    m_sectionEnds.clear();
    m_entries.clear();
    const std::string& t = m_strText;
    const size_t nFirstEnd = t.find('\n');
    m_strLineEnd =
        nFirstEnd != std::string::npos && nFirstEnd > 0 && t[nFirstEnd - 1] == '\r' ? "\r\n" : "\n";
    // About two lines for each name: room for them all at once.
    const size_t nLines = size_t(std::count(t.begin(), t.end(), '\n')) + 1;
    m_sectionEnds.reserve(nLines / 4);
    m_entries.reserve(nLines / 2);
    std::string_view strSection;
    size_t* pSectionEnd = nullptr;  // null outside a section that counts
    size_t nLine = 0;
    for (size_t nStart = 0; nStart < t.size(); ++nLine) {
        const size_t nBreak = t.find('\n', nStart);
        const size_t nEnd = nBreak == std::string::npos ? t.size() : nBreak + 1;
        size_t nContentEnd = nBreak == std::string::npos ? t.size() : nBreak;
        if (nContentEnd > nStart && t[nContentEnd - 1] == '\r') --nContentEnd;
        size_t s = nStart;
        if (nStart == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) s = 3;  // a UTF-8 mark
        if (std::any_of(t.begin() + std::ptrdiff_t(s), t.begin() + std::ptrdiff_t(nContentEnd),
                        IsControl)) {
            m_strError = "it holds binary data";
            return false;
        }
        size_t e = nContentEnd;
        while (s < e && IsBlank(t[s])) ++s;
        while (e > s && IsBlank(t[e - 1])) --e;
        const auto notIni = [&] {
            m_strError = "line " + std::to_string(nLine + 1) +
                         " is neither a section, an entry nor a comment";
            return false;
        };
        if (s == e || t[s] == ';' || t[s] == '#') {
            // blank or a comment
        } else if (t[s] == '[') {
            const size_t nClose = t.find(']', s);
            if (nClose == std::string::npos || nClose >= e) return notIni();
            strSection = TrimView(std::string_view(t).substr(s + 1, nClose - s - 1));
            const auto [it, bFirst] = m_sectionEnds.emplace(strSection, nEnd);
            pSectionEnd = bFirst ? &it->second : nullptr;
        } else {
            const size_t nEquals = t.find('=', s);
            if (nEquals == std::string::npos || nEquals >= e) return notIni();
            const std::string_view strName = TrimView(std::string_view(t).substr(s, nEquals - s));
            if (strName.empty()) return notIni();
            // Entries before the first section belong to none and are kept as they are.
            if (pSectionEnd) {
                size_t nValue = nEquals + 1;
                while (nValue < e && IsBlank(t[nValue])) ++nValue;
                m_entries.emplace(NAMEKEY{strSection, strName}, ENTRY{nStart, nValue, e, nEnd});
                *pSectionEnd = nEnd;
            }
        }
        nStart = nEnd;
    }
    return true;
}

BOOL CProfile::Save(const char* pszPath) {
    // Changed since it was read (another copy of the program, an editor):
    // what it holds now is what the changes are made to.
    if (!(IdOf(pszPath) == m_id) || m_bForeign) {
        if (!Read(pszPath)) return FALSE;
    }
    m_strError.clear();
    // The file as read stays open through the replace: what another program
    // appends to it meanwhile is found there afterwards.
    int fdRead = -1;
    for (int nTry = 0; m_id.bExists && fdRead < 0 && nTry < 3; ++nTry) {
        fdRead = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (fdRead >= 0 && (::fstat(fdRead, &st) != 0 || st.st_dev != m_id.nDev ||
                            st.st_ino != m_id.nIno || std::size_t(st.st_size) < m_strText.size())) {
            // Replaced since it was read: read it again.
            ::close(fdRead);
            fdRead = -1;
            if (!Read(pszPath)) return FALSE;
        }
    }
    const std::string strNew = Render();
    if (strNew == m_strText) {
        if (fdRead >= 0) ::close(fdRead);
        return TRUE;
    }

    if (!m_id.bExists) {
        std::error_code ec;
        const std::filesystem::path path(pszPath);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    }
    CSafeSaveFile file;
    if (!file.Create(pszPath) || !file.Write(strNew.data(), DWORD(strNew.size())) ||
        !file.Commit()) {
        if (fdRead >= 0) ::close(fdRead);
        m_strError = file.GetErrorText();
        return FALSE;
    }
    if (fdRead >= 0) {
        KeepLateLines(fdRead, m_strText.size(), pszPath);
        ::close(fdRead);
    }
    // The changes are in the file. Its identity now may already include
    // another program's lines: the next save reads it again.
    m_changes.clear();
    m_changeAt.clear();
    m_strText = strNew;
    m_id = {};
    Index();
    return TRUE;
}

void CProfile::KeepLateLines(int fdReplaced, std::size_t nRead, const char* pszPath) {
    std::size_t nKnown = nRead;
    // What reached the replaced file since it was read, appended where it
    // was meant to go, as its writer would have: after whatever the file at
    // the path holds now.
    const auto takeLate = [&] {
        struct stat st;
        if (::fstat(fdReplaced, &st) != 0 || std::size_t(st.st_size) <= nKnown) return;
        std::string strLate(std::size_t(st.st_size) - nKnown, '\0');
        const ssize_t n = ::pread(fdReplaced, strLate.data(), strLate.size(), off_t(nKnown));
        if (n <= 0) return;
        nKnown += std::size_t(n);
        const int fdAppend = ::open(pszPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fdAppend < 0) return;
        (void)WriteFile(fdAppend, strLate.data(), DWORD(n), nullptr);
        ::close(fdAppend);
    };
    // A writer that opened the file before the replace may write a moment
    // later. The kernel grants a read lease only while nobody has the file
    // open for writing, and with its last name gone nobody can open it anew
    // (with a name left, opens in the lease's moments would wait on it). An
    // open that found the name just before the replace may still be on its
    // way, so the file must be found free three times, 2 ms apart (with
    // two, a heavily loaded machine still lost a line now and then); should
    // it come within a lease's moment, the kernel's signal for that is one
    // ignored by default, not SIGIO, which would end the process. Where
    // leases cannot be had (a hard link elsewhere, not the file's owner, a
    // file system without them), three quiet looks do.
    struct stat st;
    const bool bNameless = ::fstat(fdReplaced, &st) == 0 && st.st_nlink == 0 &&
                           ::fcntl(fdReplaced, F_SETSIG, SIGURG) == 0;
    const timespec pause = {0, 2 * 1000 * 1000};
    for (int nFree = 0, nLook = 0; nFree < 3 && nLook < 500; ++nLook) {
        if (nLook > 0) ::nanosleep(&pause, nullptr);
        takeLate();
        bool bFree = true;
        if (bNameless && ::fcntl(fdReplaced, F_SETLEASE, F_RDLCK) == 0) {
            (void)::fcntl(fdReplaced, F_SETLEASE, F_UNLCK);
        } else if (bNameless && errno == EAGAIN) {
            bFree = false;
        }
        nFree = bFree ? nFree + 1 : 0;
    }
    takeLate();
}

CProfile::FILEID CProfile::IdOf(const char* pszPath) {
    struct stat st;
    if (::stat(pszPath, &st) != 0) return {};
    return {true,
            st.st_dev,
            st.st_ino,
            st.st_size,
            st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
}

std::string CProfile::Render() const {
    struct SPLICE {
        size_t nFrom, nTo;
        std::string strText;
    };
    std::vector<SPLICE> splices;
    std::vector<std::pair<std::string, std::string>> newSections;  // name, entry lines
    for (const CHANGE& change : m_changes) {
        const auto it = m_entries.find(NAMEKEY{change.strSection, change.strEntry});
        if (it != m_entries.end()) {
            const ENTRY& entry = it->second;
            if (change.value) {
                splices.push_back({entry.nValueStart, entry.nValueEnd, *change.value});
            } else {
                splices.push_back({entry.nLineStart, entry.nLineEnd, {}});
            }
            continue;
        }
        if (!change.value) continue;
        std::string strLine = change.strEntry + "=" + *change.value + m_strLineEnd;
        const auto itSection = m_sectionEnds.find(change.strSection);
        if (itSection != m_sectionEnds.end()) {
            splices.push_back({itSection->second, itSection->second, std::move(strLine)});
            continue;
        }
        auto itNew = std::find_if(newSections.begin(), newSections.end(), [&](const auto& s) {
            return Lower(s.first) == Lower(change.strSection);
        });
        if (itNew == newSections.end()) {
            newSections.emplace_back(change.strSection, std::string());
            itNew = newSections.end() - 1;
        }
        itNew->second += strLine;
    }
    // New entries at one place keep the order they were written in.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const SPLICE& a, const SPLICE& b) { return a.nFrom < b.nFrom; });

    std::string strOut;
    strOut.reserve(m_strText.size() + 256);
    size_t nAt = 0;
    for (const SPLICE& splice : splices) {
        strOut.append(m_strText, nAt, splice.nFrom - nAt);
        // A last line without its line end gets one before anything follows it.
        if (splice.nFrom == splice.nTo && !strOut.empty() && strOut.back() != '\n') {
            strOut += m_strLineEnd;
        }
        strOut += splice.strText;
        nAt = splice.nTo;
    }
    strOut.append(m_strText, nAt);
    for (const auto& [strName, strLines] : newSections) {
        if (!strOut.empty()) {
            if (strOut.back() != '\n') strOut += m_strLineEnd;
            strOut += m_strLineEnd;
        }
        strOut += "[" + strName + "]" + m_strLineEnd + strLines;
    }
    return strOut;
}

CString CProfile::GetString(const char* pszSection, const char* pszEntry,
                            const char* pszDefault) const {
    const std::string strSection = Trim(pszSection), strEntry = Trim(pszEntry);
    if (const auto it = m_changeAt.find(EntryKey(strSection, strEntry)); it != m_changeAt.end()) {
        const CHANGE& change = m_changes[it->second];
        return CString(change.value ? *change.value : std::string(pszDefault));
    }
    if (const auto it = m_entries.find(NAMEKEY{strSection, strEntry}); it != m_entries.end()) {
        const ENTRY& entry = it->second;
        return CString(m_strText.substr(entry.nValueStart, entry.nValueEnd - entry.nValueStart));
    }
    return CString(pszDefault);
}

int CProfile::GetInt(const char* pszSection, const char* pszEntry, int nDefault) const {
    CString strValue = GetString(pszSection, pszEntry, "");
    if (strValue.IsEmpty()) return nDefault;
    char* pszEnd = nullptr;
    errno = 0;
    long nValue = std::strtol(strValue, &pszEnd, 10);
    if (pszEnd == strValue.c_str() || errno == ERANGE || nValue < -2147483647L ||
        nValue > 2147483647L)
        return nDefault;
    return static_cast<int>(nValue);
}

BOOL CProfile::WriteString(const char* pszSection, const char* pszEntry, const char* pszValue) {
    const std::string strSection = Trim(pszSection), strEntry = Trim(pszEntry);
    // Read back, a value loses the blanks at its ends; it is kept as it will read.
    std::string strValue = Trim(pszValue);
    if (HasControl(strSection) || strSection.find(']') != std::string::npos || strEntry.empty() ||
        HasControl(strEntry) || strEntry.find('=') != std::string::npos || strEntry[0] == '[' ||
        strEntry[0] == ';' || strEntry[0] == '#' || HasControl(strValue)) {
        return FALSE;
    }
    const std::string strKey = EntryKey(strSection, strEntry);
    if (const auto it = m_changeAt.find(strKey); it != m_changeAt.end()) {
        m_changes[it->second].value = std::move(strValue);
    } else {
        m_changeAt.emplace(strKey, m_changes.size());
        m_changes.push_back({strSection, strEntry, std::move(strValue)});
    }
    return TRUE;
}

BOOL CProfile::WriteInt(const char* pszSection, const char* pszEntry, int nValue) {
    return WriteString(pszSection, pszEntry, std::to_string(nValue).c_str());
}

void CProfile::DeleteEntry(const char* pszSection, const char* pszEntry) {
    const std::string strSection = Trim(pszSection), strEntry = Trim(pszEntry);
    const std::string strKey = EntryKey(strSection, strEntry);
    if (const auto it = m_changeAt.find(strKey); it != m_changeAt.end()) {
        m_changes[it->second].value.reset();
    } else {
        m_changeAt.emplace(strKey, m_changes.size());
        m_changes.push_back({strSection, strEntry, std::nullopt});
    }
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
    // Entries are numbered without gaps; a name no profile line can hold
    // (a line end in it) is left out. The section's other lines stay.
    const auto entryName = [this](int nNumber) {
        char szEntry[32];
        std::snprintf(szEntry, sizeof szEntry, m_strEntryFormat.c_str(), nNumber);
        return std::string(szEntry);
    };
    int nStored = 0;
    for (int i = 0; i < GetCount() && nStored < m_nSize; ++i) {
        if (profile.WriteString(m_strSection.c_str(), entryName(nStored + 1).c_str(), m_names[i]))
            ++nStored;
    }
    for (int n = nStored + 1; n <= m_nSize; ++n) {
        profile.DeleteEntry(m_strSection.c_str(), entryName(n).c_str());
    }
}
