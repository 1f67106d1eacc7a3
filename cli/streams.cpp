/*
 * Lets standard input and output, which may be pipes, be used as files that have a path and can be
 * read from any position. Input is copied once into a memory file, which then serves both the look
 * at its first bytes and every later open. Output goes the other way: Create makes an empty memory
 * file, a save writes to its path, and CopyTo sends the bytes on. Each object owns its descriptor,
 * and the paths work only while it is open.
 */
#include "cli/streams.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <vector>

#include "cli/readmessage.h"
#include "files/readstatus.h"

namespace {

// 2 to the power 30 bytes; an input of exactly this size is still taken.
constexpr std::uint64_t MAX_INPUT = std::uint64_t(1) << 30;

// On Linux, opening this path opens the same memory file anew, with a position of its own.
std::string PathOf(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

// Compares device and inode, so links and other spellings of the name match too. A character
// device counts only when it is a terminal: with output sent to /dev/null, the path /dev/null
// gives false.
bool IsStandardOutputPath(const std::string& strPath) {
    struct stat out, st;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(strPath.c_str(), &st) != 0) return false;
    if (out.st_dev != st.st_dev || out.st_ino != st.st_ino) return false;
    return !S_ISCHR(out.st_mode) || ::isatty(STDOUT_FILENO);
}

CStandardInput::~CStandardInput() {
    if (m_fd >= 0) ::close(m_fd);
}

// Standard input can be read only once, so the first call's outcome is kept: later calls return
// the same success, or the same message again.
bool CStandardInput::Load(std::string* pstrError) {
    if (m_bLoaded) {
        if (m_fd < 0) *pstrError = m_strError;
        return m_fd >= 0;
    }
    m_bLoaded = true;
    if (::isatty(STDIN_FILENO)) {
        m_strError = "standard input is a terminal, not a picture";
        *pstrError = m_strError;
        return false;
    }
    m_fd = ::memfd_create("pelmor-standard-input", MFD_CLOEXEC);
    if (m_fd < 0) {
        m_strError = std::string("cannot hold standard input: ") + std::strerror(errno);
        *pstrError = m_strError;
        return false;
    }
    std::vector<char> buffer(std::size_t(1) << 16);
    std::uint64_t nTotal = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever made it: its writer
            // is only slow, so the bytes are waited for as any read waits.
            pollfd p = {STDIN_FILENO, POLLIN, 0};
            // Ready, hung up or interrupted, the read is tried again and finds out which. Any
            // other failure of poll falls through with n still negative, and its errno makes the
            // message.
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        // The total grows before the write, so a block that passes the limit is never stored. Only
        // the last branch reads on; the others end in the close below.
        if (n < 0) {
            m_strError = std::string("cannot read standard input: ") + std::strerror(errno);
        } else if ((nTotal += std::uint64_t(n)) > MAX_INPUT) {
            m_strError = "standard input holds more than 1 GiB";
        } else if (!WriteFile(m_fd, buffer.data(), DWORD(n), nullptr)) {
            m_strError = std::string("cannot hold standard input: ") + std::strerror(errno);
        } else {
            continue;
        }
        ::close(m_fd);
        // Marks the failure for later calls, and keeps the destructor from closing the descriptor
        // twice.
        m_fd = -1;
        *pstrError = m_strError;
        return false;
    }
    return true;
}

FILETYPE CStandardInput::Kind(std::string* pstrError) {
    if (!Load(pstrError)) return FILETYPE_NONE;
    BYTE head[FILEKIND_HEAD_BYTES] = {};
    // Reads from offset 0 whatever the descriptor's position, which the copying left at the end.
    // Only the bytes really read are judged, as an input may be shorter than the head.
    const ssize_t n = ::pread(m_fd, head, sizeof head, 0);
    const FILETYPE nType = FileTypeOfKind(FileKindOfBytes(head, n > 0 ? size_t(n) : 0));
    if (nType != FILETYPE_NONE) return nType;
    *pstrError =
        n <= 0 ? std::string("standard input is empty")
               : std::string("standard input shows no kind by its first bytes; ") + KINDS_READ;
    return FILETYPE_NONE;
}

// Each call gives a separate handle that starts at the first byte. The object does not keep it, so
// closing it is up to the caller.
HANDLE CStandardInput::Open(std::string* pstrError) {
    if (!Load(pstrError)) return INVALID_HANDLE_VALUE;
    const HANDLE h = OpenFileForRead(PathOf(m_fd).c_str());
    if (h == INVALID_HANDLE_VALUE)
        *pstrError = std::string("cannot read standard input: ") + GetOpenErrorText();
    return h;
}

CStandardOutput::~CStandardOutput() {
    if (m_fd >= 0) ::close(m_fd);
}

// Calling it again drops the earlier contents and starts from an empty file.
bool CStandardOutput::Create() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = ::memfd_create("pelmor-standard-output", MFD_CLOEXEC);
    return m_fd >= 0;
}

// Needs a Create that succeeded; the path names nothing once this object is gone.
std::string CStandardOutput::GetSavePath() const {
    return PathOf(m_fd);
}

// Copies from offset 0 to the end, wherever the descriptor stands. A failed stream shows only in
// the final result, so the count means bytes delivered only when that is true.
bool CStandardOutput::CopyTo(std::ostream& out, std::uint64_t* pnBytes) {
    *pnBytes = 0;
    std::vector<char> buffer(std::size_t(1) << 16);
    for (off_t nAt = 0;;) {
        const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), nAt);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out.write(buffer.data(), n);
        nAt += n;
        *pnBytes += std::uint64_t(n);
    }
    out.flush();
    return bool(out);
}
