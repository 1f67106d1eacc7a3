#include "platform/core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

HANDLE OpenFileForRead(const char* pszPath) {
    int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

BOOL ReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pnRead) {
    DWORD nDone = 0;
    BOOL bOk = TRUE;
    auto* p = static_cast<char*>(pBuffer);
    while (nDone < nBytes) {
        ssize_t n = ::read(hFile, p + nDone, nBytes - nDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            bOk = FALSE;
            break;
        }
        if (n == 0) break;
        nDone += static_cast<DWORD>(n);
    }
    if (pnRead) *pnRead = nDone;
    return bOk && nDone == nBytes;
}

BOOL WriteFile(HANDLE hFile, const void* pBuffer, DWORD nBytes, DWORD* pnWritten) {
    DWORD nDone = 0;
    BOOL bOk = TRUE;
    const auto* p = static_cast<const char*>(pBuffer);
    while (nDone < nBytes) {
        ssize_t n = ::write(hFile, p + nDone, nBytes - nDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            bOk = FALSE;
            break;
        }
        if (n == 0) {
            bOk = FALSE;
            break;
        }
        nDone += static_cast<DWORD>(n);
    }
    if (pnWritten) *pnWritten = nDone;
    return bOk && nDone == nBytes;
}

DWORD GetFileSize(HANDLE hFile) {
    struct stat st;
    if (::fstat(hFile, &st) != 0 || st.st_size < 0 || st.st_size >= 0xFFFFFFFFLL) {
        return INVALID_FILE_SIZE;
    }
    return static_cast<DWORD>(st.st_size);
}

BOOL CloseHandle(HANDLE hFile) {
    return hFile >= 0 && ::close(hFile) == 0;
}

BOOL DeleteFileA(const char* pszPath) {
    return ::unlink(pszPath) == 0;
}

namespace {

// umask can only be read by setting it. Done once: two threads doing it at
// once (the converter's workers) could leave the process with a mask of 0.
mode_t ProcessUmask() {
    static const mode_t s_mask = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }();
    return s_mask;
}

}  // namespace

CSafeSaveFile::~CSafeSaveFile() {
    Abandon();
}

BOOL CSafeSaveFile::Create(const char* pszTargetPath) {
    Abandon();
    // A folder at the target cannot be replaced by a file.
    struct stat st;
    if (::stat(pszTargetPath, &st) == 0 && S_ISDIR(st.st_mode)) return FALSE;

    size_t nLen = std::strlen(pszTargetPath);
    const char* pszSuffix = ".pelmor-XXXXXX";
    m_pszTempPath = static_cast<char*>(std::malloc(nLen + std::strlen(pszSuffix) + 1));
    m_pszTargetPath = static_cast<char*>(std::malloc(nLen + 1));
    if (!m_pszTempPath || !m_pszTargetPath) {
        Abandon();
        return FALSE;
    }
    std::memcpy(m_pszTargetPath, pszTargetPath, nLen + 1);
    std::memcpy(m_pszTempPath, pszTargetPath, nLen);
    std::memcpy(m_pszTempPath + nLen, pszSuffix, std::strlen(pszSuffix) + 1);
    m_hFile = ::mkostemp(m_pszTempPath, O_CLOEXEC);
    if (m_hFile < 0) {
        m_hFile = INVALID_HANDLE_VALUE;
        std::free(m_pszTempPath);  // nothing was created under this name
        m_pszTempPath = nullptr;
        Abandon();
        return FALSE;
    }
    // mkstemp makes the file private (0600); give it the mode a new file normally gets.
    mode_t mode = 0666 & ~ProcessUmask();
    if (::stat(pszTargetPath, &st) == 0) mode = st.st_mode & 07777;
    (void)::fchmod(m_hFile, mode);
    return TRUE;
}

BOOL CSafeSaveFile::Write(const void* pBuffer, DWORD nBytes) {
    if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
    return WriteFile(m_hFile, pBuffer, nBytes, nullptr);
}

BOOL CSafeSaveFile::Commit() {
    if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
    BOOL bOk = ::fsync(m_hFile) == 0 || errno == EINVAL;
    bOk = (::close(m_hFile) == 0) && bOk;
    m_hFile = INVALID_HANDLE_VALUE;
    if (bOk && ::rename(m_pszTempPath, m_pszTargetPath) == 0) {
        std::free(m_pszTempPath);
        std::free(m_pszTargetPath);
        m_pszTempPath = m_pszTargetPath = nullptr;
        return TRUE;
    }
    Abandon();
    return FALSE;
}

void CSafeSaveFile::Abandon() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        ::close(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    if (m_pszTempPath) ::unlink(m_pszTempPath);
    std::free(m_pszTempPath);
    std::free(m_pszTargetPath);
    m_pszTempPath = m_pszTargetPath = nullptr;
}
