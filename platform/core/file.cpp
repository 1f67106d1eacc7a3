#include "platform/core/file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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
            errno = EIO;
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
    TARGET_REGULAR,  // a regular file, replaced whole
    TARGET_DIRECT,   // a character device or FIFO, written in place
    TARGET_REFUSED,
};

// Why a target is refused, when the system has no words for it.
struct REFUSAL {
    int nError = 0;
    const char* pszWhy = nullptr;
};

std::atomic<bool> g_bUnnamedAllowed{true};

std::string FolderOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// In a world-writable sticky folder anyone may plant a link where another
// user will write; the kernel follows such a link only for its owner or the
// folder's owner, and so does a save, whatever the kernel is set to do.
bool MayFollowLink(const std::string& strLink, const struct stat& stLink, REFUSAL* pWhy) {
    struct stat stFolder;
    if (::stat(FolderOf(strLink).c_str(), &stFolder) != 0) {
        pWhy->nError = errno;
        return false;
    }
    constexpr mode_t SHARED = S_ISVTX | S_IWOTH;
    if ((stFolder.st_mode & SHARED) != SHARED || stLink.st_uid == ::geteuid() ||
        stLink.st_uid == stFolder.st_uid) {
        return true;
    }
    pWhy->nError = EACCES;
    pWhy->pszWhy = "a link that another user owns in a shared folder is not followed";
    return false;
}

// Follows symbolic links to what a save should write: *pstrPath becomes
// the end of the chain (which need not exist), *pSt describes it.
SAVETARGET ResolveTarget(std::string* pstrPath, struct stat* pSt, REFUSAL* pWhy) {
    const std::string strGiven = *pstrPath;
    for (int nHops = 0; nHops < 40; ++nHops) {
        if (::lstat(pstrPath->c_str(), pSt) != 0) {
            if (errno != ENOENT) {
                pWhy->nError = errno;
                return TARGET_REFUSED;
            }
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
        if (S_ISDIR(pSt->st_mode)) {
            pWhy->nError = EISDIR;
            return TARGET_REFUSED;
        }
        if (!S_ISLNK(pSt->st_mode)) {
            pWhy->pszWhy = "not a file, character device or FIFO";
            return TARGET_REFUSED;
        }
        if (!MayFollowLink(*pstrPath, *pSt, pWhy)) return TARGET_REFUSED;
        std::string strLink(size_t(pSt->st_size > 0 ? pSt->st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(pstrPath->c_str(), strLink.data(), strLink.size());
        if (n <= 0 || size_t(n) >= strLink.size()) {
            pWhy->nError = n < 0 ? errno : EIO;  // empty, or grew while read
            return TARGET_REFUSED;
        }
        strLink.resize(size_t(n));
        *pstrPath = strLink[0] == '/' ? strLink : FolderOf(*pstrPath) + "/" + strLink;
    }
    pWhy->nError = ELOOP;
    return TARGET_REFUSED;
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

// TempPathFor with its X's made random, for a name linkat must not find taken.
std::string RandomTempPathFor(const std::string& strTarget) {
    static constexpr char szLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string strTemp = TempPathFor(strTarget);
    BYTE random[6] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        // No entropy to be had: the clock still makes a clash unlikely, and
        // a clash only costs another try.
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        for (BYTE& b : random) b = BYTE(now.tv_nsec >> (&b - random) * 5);
    }
    for (size_t i = 0; i < sizeof random; ++i) {
        strTemp[strTemp.size() - sizeof random + i] = szLetters[random[i] % (sizeof szLetters - 1)];
    }
    return strTemp;
}

std::string ProcFdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the unnamed file open as fd the name strName (which must be free).
// By its /proc link any process may; without /proc only a privileged one.
int LinkUnnamed(int fd, const std::string& strName) {
    if (::linkat(AT_FDCWD, ProcFdPath(fd).c_str(), AT_FDCWD, strName.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
        return 0;
    }
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", AT_FDCWD, strName.c_str(), AT_EMPTY_PATH);
}

// An unnamed file that could not be linked on Commit() would lose the save:
// use one only where a link will be possible.
bool CanLinkUnnamed(int fd) {
    struct stat st;
    return ::stat(ProcFdPath(fd).c_str(), &st) == 0 || ::geteuid() == 0;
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

std::string GetSaveTarget(const char* pszPath) {
    std::string strTarget = pszPath;
    struct stat st;
    REFUSAL why;
    if (ResolveTarget(&strTarget, &st, &why) == TARGET_REFUSED) return pszPath;
    return strTarget;
}

void AllowUnnamedSaveFiles(bool bAllow) {
    g_bUnnamedAllowed = bAllow;
}

CSafeSaveFile::CSafeSaveFile() = default;

CSafeSaveFile::~CSafeSaveFile() {
    Abandon();
}

BOOL CSafeSaveFile::Fail(int nError) {
    m_nError = nError;
    // strerror's buffer is shared between threads, and the converter saves on several.
    const char* pszText = ::strerrordesc_np(nError);
    m_strError = pszText ? pszText : "error " + std::to_string(nError);
    return FALSE;
}

BOOL CSafeSaveFile::Fail(const char* pszWhy) {
    m_strError = pszWhy;
    return FALSE;
}

BOOL CSafeSaveFile::Create(const char* pszTargetPath) {
    Abandon();
    m_nError = 0;
    m_strError.clear();
    m_strGivenPath = pszTargetPath;
    std::string strTarget = pszTargetPath;
    struct stat st;
    REFUSAL why;
    const SAVETARGET nTarget = ResolveTarget(&strTarget, &st, &why);
    if (nTarget == TARGET_REFUSED) {
        if (!why.pszWhy) return Fail(why.nError);
        m_nError = why.nError;
        return Fail(why.pszWhy);
    }
    if (nTarget == TARGET_DIRECT) {
        const bool bFifo = S_ISFIFO(st.st_mode);
        const int fd = OpenDirect(strTarget, bFifo);
        if (fd < 0) {
            if (!bFifo || errno != ENXIO) return Fail(errno);
            m_nError = ENXIO;
            return Fail("no program reads from the FIFO");
        }
        m_hFile = fd;
        m_nMode = SAVE_DIRECT;
        return TRUE;
    }

    // Preferably a file without a name: a save killed before Commit() then
    // leaves nothing behind. Some file systems cannot make one.
    if (g_bUnnamedAllowed) {
        const int fd = ::open(FolderOf(strTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0 && CanLinkUnnamed(fd)) {
            m_hFile = fd;
            m_nMode = SAVE_UNNAMED;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (m_nMode == SAVE_IDLE) {
        std::string strTemp = TempPathFor(strTarget);
        CSaveLock lock;
        const int fd = ::mkostemp(strTemp.data(), O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        m_hFile = fd;
        m_nMode = SAVE_NAMED;
        m_strTempPath = std::move(strTemp);
        List();
    }
    m_strTargetPath = std::move(strTarget);
    m_bTargetIsNew = nTarget == TARGET_NEW;
    // The new file is private (0600) and ours. A new target gets the mode
    // files normally get; a replaced one keeps its owner, group and mode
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
    if (m_hFile == INVALID_HANDLE_VALUE) return m_strError.empty() ? Fail(EBADF) : FALSE;
    return WriteFile(m_hFile, pBuffer, nBytes, nullptr) ? TRUE : Fail(errno);
}

BOOL CSafeSaveFile::Commit() {
    if (m_nMode == SAVE_IDLE) return m_strError.empty() ? Fail(EBADF) : FALSE;
    if (m_nMode == SAVE_DIRECT) {
        // Written in place: a device or FIFO has nothing to flush or rename.
        const int nClosed = ::close(m_hFile);
        const int nError = errno;
        m_hFile = INVALID_HANDLE_VALUE;
        m_nMode = SAVE_IDLE;
        return nClosed == 0 ? TRUE : Fail(nError);
    }
    if (::fsync(m_hFile) != 0 && errno != EINVAL) {
        const int nError = errno;
        Abandon();
        return Fail(nError);
    }
    if (m_nMode == SAVE_UNNAMED) return CommitUnnamed();

    const int nClosed = ::close(m_hFile);
    int nError = errno;
    m_hFile = INVALID_HANDLE_VALUE;
    if (nClosed == 0) {
        CSaveLock lock;
        if (::rename(m_strTempPath.c_str(), m_strTargetPath.c_str()) == 0) {
            // The temporary name is the target's now: nothing to remove.
            Unlist();
            m_nMode = SAVE_IDLE;
            return TRUE;
        }
        nError = errno;
    }
    Abandon();
    return Fail(nError);
}

BOOL CSafeSaveFile::CommitUnnamed() {
    int nError = 0;
    {
        // Held until the file is in its place, so that an exit for a signal,
        // which takes this lock first, never finds a temporary name to leave.
        CSaveLock lock;
        bool bLinked = false;
        // Nothing at the target: the file takes its name at once.
        if (m_bTargetIsNew) {
            bLinked = LinkUnnamed(m_hFile, m_strTargetPath) == 0;
            if (!bLinked && errno != EEXIST) nError = errno;
        }
        // Something is there (or has come meanwhile): link the file under a
        // free temporary name and rename that over the target.
        for (int nTry = 0; !bLinked && nError == 0; ++nTry) {
            std::string strTemp = RandomTempPathFor(m_strTargetPath);
            if (LinkUnnamed(m_hFile, strTemp) == 0) {
                if (::rename(strTemp.c_str(), m_strTargetPath.c_str()) != 0) {
                    nError = errno;
                    ::unlink(strTemp.c_str());
                }
                bLinked = true;
            } else if (errno != EEXIST || nTry == 100) {
                nError = errno;
            }
        }
    }
    // The data were flushed; a failure to close now loses nothing.
    ::close(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_nMode = SAVE_IDLE;
    m_strTargetPath.clear();
    return nError == 0 ? TRUE : Fail(nError);
}

void CSafeSaveFile::Abandon() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        ::close(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_nMode = SAVE_IDLE;
    m_strTargetPath.clear();
    if (m_strTempPath.empty()) return;
    CSaveLock lock;
    ::unlink(m_strTempPath.c_str());
    Unlist();
}

void CSafeSaveFile::List() {
    m_pNextSave = g_pFirstSave;
    if (g_pFirstSave) g_pFirstSave->m_pPrevSave = this;
    g_pFirstSave = this;
}

void CSafeSaveFile::Unlist() {
    if (m_pPrevSave) m_pPrevSave->m_pNextSave = m_pNextSave;
    if (m_pNextSave) m_pNextSave->m_pPrevSave = m_pPrevSave;
    if (g_pFirstSave == this) g_pFirstSave = m_pNextSave;
    m_pPrevSave = m_pNextSave = nullptr;
    m_strTempPath.clear();
}

void AbandonSavesAndExit(int nStatus) {
    // The lock is never given back: no save starts or finishes after this.
    // Unnamed files need nothing: they vanish with the process.
    pthread_mutex_lock(&g_saveLock);
    for (CSafeSaveFile* p = g_pFirstSave; p; p = p->m_pNextSave) ::unlink(p->m_strTempPath.c_str());
    ::_exit(nStatus);
}
