#include "platform/core/file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int OPEN_NOT_REGULAR = -1;  // a reason of our own, beside errno's
thread_local int t_nOpenError = 0;

}  // namespace

HANDLE OpenFileForRead(const char* pszPath) {
    // Looked at before it is opened, and opened without waiting: opening a
    // FIFO for reading would block until a writer comes, and opening a
    // device can have effects of its own.
    struct stat st;
    if (::stat(pszPath, &st) != 0) {
        t_nOpenError = errno;
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISREG(st.st_mode)) {
        t_nOpenError = S_ISDIR(st.st_mode) ? EISDIR : OPEN_NOT_REGULAR;
        return INVALID_HANDLE_VALUE;
    }
    const int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        t_nOpenError = errno;
        return INVALID_HANDLE_VALUE;
    }
    // The name may have been swapped for something else since the look.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        t_nOpenError = OPEN_NOT_REGULAR;
        return INVALID_HANDLE_VALUE;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    t_nOpenError = 0;
    return fd;
}

const char* GetOpenErrorText() {
    if (t_nOpenError == OPEN_NOT_REGULAR) return "not a regular file";
    return std::strerror(t_nOpenError);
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

BOOL SeekFile(HANDLE hFile, DWORD dwOffset) {
    return ::lseek(hFile, off_t(dwOffset), SEEK_SET) == off_t(dwOffset);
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

// Every save with a temporary file on disk, so that a signal can remove
// them all. A plain mutex: it must still work while the process exits.
pthread_mutex_t g_saveLock = PTHREAD_MUTEX_INITIALIZER;
CSafeSaveFile* g_pFirstSave = nullptr;

class CSaveLock {
public:
    CSaveLock() { pthread_mutex_lock(&g_saveLock); }
    ~CSaveLock() { pthread_mutex_unlock(&g_saveLock); }
    CSaveLock(const CSaveLock&) = delete;
    CSaveLock& operator=(const CSaveLock&) = delete;
};

enum SAVETARGET {
    TARGET_NEW,      // nothing there yet
    TARGET_REGULAR,  // a regular file, replaced by rename
    TARGET_DIRECT,   // a character device or FIFO, written in place
    TARGET_REFUSED,
};

std::string FolderOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// Follows symbolic links to what a save should write: *pstrPath becomes
// the end of the chain (which need not exist), *pSt describes it.
SAVETARGET ResolveTarget(std::string* pstrPath, struct stat* pSt) {
    const std::string strGiven = *pstrPath;
    for (int nHops = 0; nHops < 40; ++nHops) {
        if (::lstat(pstrPath->c_str(), pSt) != 0) {
            if (errno != ENOENT) return TARGET_REFUSED;
            // A link only the kernel can follow (/dev/stdout to a pipe, by
            // way of /proc/self/fd): what it leads to is open already, so it
            // is written in place, as any program writes /dev/stdout.
            if (nHops > 0 && ::stat(strGiven.c_str(), pSt) == 0 &&
                (S_ISREG(pSt->st_mode) || S_ISCHR(pSt->st_mode) || S_ISFIFO(pSt->st_mode) ||
                 S_ISSOCK(pSt->st_mode))) {
                *pstrPath = strGiven;
                return TARGET_DIRECT;
            }
            return TARGET_NEW;
        }
        if (S_ISREG(pSt->st_mode)) return TARGET_REGULAR;
        if (S_ISCHR(pSt->st_mode) || S_ISFIFO(pSt->st_mode)) return TARGET_DIRECT;
        if (!S_ISLNK(pSt->st_mode)) return TARGET_REFUSED;
        std::string strLink(size_t(pSt->st_size > 0 ? pSt->st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(pstrPath->c_str(), strLink.data(), strLink.size());
        if (n <= 0 || size_t(n) >= strLink.size()) return TARGET_REFUSED;
        strLink.resize(size_t(n));
        *pstrPath = strLink[0] == '/' ? strLink : FolderOf(*pstrPath) + "/" + strLink;
    }
    return TARGET_REFUSED;  // a loop of links
}

// "name.pelmor-XXXXXX" beside the target, the name shortened (never inside
// a UTF-8 character) so that the whole fits the folder's name limit.
std::string TempPathFor(const std::string& strTarget) {
    constexpr char szSuffix[] = ".pelmor-XXXXXX";
    constexpr size_t nSuffix = sizeof szSuffix - 1;
    const size_t nSlash = strTarget.rfind('/');
    const size_t nNameAt = nSlash == std::string::npos ? 0 : nSlash + 1;
    long nNameMax = ::pathconf(FolderOf(strTarget).c_str(), _PC_NAME_MAX);
    if (nNameMax <= 0) nNameMax = NAME_MAX;
    size_t nKeep = strTarget.size() - nNameAt;
    if (nKeep + nSuffix > size_t(nNameMax)) {
        nKeep = size_t(nNameMax) > nSuffix + 1 ? size_t(nNameMax) - nSuffix : 1;
        while (nKeep > 1 && (BYTE(strTarget[nNameAt + nKeep]) & 0xC0) == 0x80) --nKeep;
    }
    return strTarget.substr(0, nNameAt + nKeep) + szSuffix;
}

// A FIFO opens for writing only once a reader has it open: wait for one a
// few seconds, never for ever.
int OpenDirect(const std::string& strPath, bool bFifo) {
    constexpr int nTries = 250;  // 5 s in steps of 20 ms
    for (int nTry = 0;; ++nTry) {
        const int fd =
            ::open(strPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (!bFifo || (errno != ENXIO && errno != EINTR) || nTry == nTries) return -1;
        const timespec step = {0, 20 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
}

}  // namespace

CSafeSaveFile::CSafeSaveFile() = default;

CSafeSaveFile::~CSafeSaveFile() {
    Abandon();
}

BOOL CSafeSaveFile::Create(const char* pszTargetPath) {
    Abandon();
    std::string strTarget = pszTargetPath;
    struct stat st;
    const SAVETARGET nTarget = ResolveTarget(&strTarget, &st);
    if (nTarget == TARGET_REFUSED) return FALSE;
    if (nTarget == TARGET_DIRECT) {
        m_hFile = OpenDirect(strTarget, S_ISFIFO(st.st_mode));
        return m_hFile != INVALID_HANDLE_VALUE;
    }

    std::string strTemp = TempPathFor(strTarget);
    {
        CSaveLock lock;
        m_hFile = ::mkostemp(strTemp.data(), O_CLOEXEC);
        if (m_hFile < 0) {
            m_hFile = INVALID_HANDLE_VALUE;
            return FALSE;
        }
        m_strTempPath = std::move(strTemp);
        m_strTargetPath = std::move(strTarget);
        m_pNextSave = g_pFirstSave;
        if (g_pFirstSave) g_pFirstSave->m_pPrevSave = this;
        g_pFirstSave = this;
    }
    // mkstemp makes the file private (0600) and ours. A new file gets the
    // mode files normally get; a replaced one keeps its owner, group and mode
    // (the owner only where we may give it away, as root may).
    mode_t mode = 0666 & ~ProcessUmask();
    if (nTarget == TARGET_REGULAR) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            (void)::fchown(m_hFile, st.st_uid, st.st_gid);
        }
        mode = st.st_mode & 07777;
    }
    (void)::fchmod(m_hFile, mode);
    return TRUE;
}

BOOL CSafeSaveFile::Write(const void* pBuffer, DWORD nBytes) {
    if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
    return WriteFile(m_hFile, pBuffer, nBytes, nullptr);
}

BOOL CSafeSaveFile::Commit() {
    if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
    if (m_strTempPath.empty()) {
        // Written in place: a device or FIFO has nothing to flush or rename.
        const BOOL bClosed = ::close(m_hFile) == 0;
        m_hFile = INVALID_HANDLE_VALUE;
        return bClosed;
    }
    BOOL bOk = ::fsync(m_hFile) == 0 || errno == EINVAL;
    bOk = (::close(m_hFile) == 0) && bOk;
    m_hFile = INVALID_HANDLE_VALUE;
    if (bOk) {
        CSaveLock lock;
        bOk = ::rename(m_strTempPath.c_str(), m_strTargetPath.c_str()) == 0;
        // The temporary name is the target's now: nothing to remove.
        if (bOk) Unlist();
    }
    if (!bOk) Abandon();
    return bOk;
}

void CSafeSaveFile::Abandon() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        ::close(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    if (m_strTempPath.empty()) return;
    CSaveLock lock;
    ::unlink(m_strTempPath.c_str());
    Unlist();
}

void CSafeSaveFile::Unlist() {
    if (m_pPrevSave) m_pPrevSave->m_pNextSave = m_pNextSave;
    if (m_pNextSave) m_pNextSave->m_pPrevSave = m_pPrevSave;
    if (g_pFirstSave == this) g_pFirstSave = m_pNextSave;
    m_pPrevSave = m_pNextSave = nullptr;
    m_strTempPath.clear();
    m_strTargetPath.clear();
}

void AbandonSavesAndExit(int nStatus) {
    // The lock is never given back: no save starts or finishes after this.
    pthread_mutex_lock(&g_saveLock);
    for (CSafeSaveFile* p = g_pFirstSave; p; p = p->m_pNextSave) ::unlink(p->m_strTempPath.c_str());
    ::_exit(nStatus);
}
