#pragma once
// CString: a small value string with the operations the document code uses
// (Left, Right, MakeLower, Format). Backed by std::string; never throws on
// out-of-range counts (they are clamped).

#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* psz) : m_str(psz ? psz : "") {}
    CString(std::string s) : m_str(std::move(s)) {}
    CString(std::string_view s) : m_str(s) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }

    // The first nCount characters (all of them when nCount is larger, none when negative).
    CString Left(int nCount) const;
    // The last nCount characters.
    CString Right(int nCount) const;
    void MakeLower();
    // printf-style formatting; the result replaces the string.
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    operator const char*() const { return m_str.c_str(); }
    const char* c_str() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    CString& operator+=(const CString& s) { m_str += s.m_str; return *this; }
    CString& operator+=(const char* psz) { m_str += psz; return *this; }
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, const char* b) { return a += b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == b; }

private:
    std::string m_str;
};
