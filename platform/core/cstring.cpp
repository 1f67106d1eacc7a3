/*
 * Slices come back as new strings with their counts clamped to the length, while lowercasing and
 * formatting change the string itself.
 */
#include "platform/core/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

CString CString::Left(int nCount) const {
    nCount = std::clamp(nCount, 0, GetLength());
    return CString(m_str.substr(0, static_cast<size_t>(nCount)));
}

CString CString::Right(int nCount) const {
    nCount = std::clamp(nCount, 0, GetLength());
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(nCount)));
}

void CString::MakeLower() {
    // ASCII only, like the platform's file names; bytes above 127 are kept.
    for (char& c : m_str) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    // This pass only measures; it uses up the copy, since a va_list cannot be read twice.
    int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    // Built apart from m_str, so an argument may point into this very string. An encoding error
    // (negative n) gives an empty result.
    std::string out;
    if (n > 0) {
        // One extra byte for the terminator: "abc" needs 4, then is cut back to 3.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), pszFormat, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    m_str = std::move(out);
}
