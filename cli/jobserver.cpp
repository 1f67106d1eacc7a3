#include "cli/jobserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string_view>

#include "vq/threads.h"

namespace {

bool ParseDescriptor(std::string_view s, int* pfd) {
    if (s.empty() || s.size() > 9) return false;
    int n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    *pfd = n;
    return true;
}

// Opens the pipe behind an inherited descriptor anew, so that reading
// without blocking changes nothing for make and the other jobs, which
// share the inherited one.
int ReopenForReading(int fd) {
    const std::string strPath = "/proc/self/fd/" + std::to_string(fd);
    return ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

CJobServer::CJobServer(const char* pszMakeFlags, const char* pszMakeLevel) {
    for (std::atomic<int>& token : m_tokens) token.store(NO_TOKEN);
    const std::string_view flags = pszMakeFlags ? pszMakeFlags : "";
    std::string_view auth;
    bool bJobs = false, bUnlimited = false;
    // Words: the first may hold one-letter flags without their dash.
    for (size_t i = 0; i < flags.size();) {
        const size_t nEnd = std::min(flags.find(' ', i), flags.size());
        const std::string_view word = flags.substr(i, nEnd - i);
        i = nEnd + 1;
        for (const std::string_view prefix : {"--jobserver-auth=", "--jobserver-fds="}) {
            if (word.substr(0, prefix.size()) == prefix) auth = word.substr(prefix.size());
        }
        if (word.substr(0, 2) == "-j") {
            bJobs = true;
            bUnlimited = word.size() == 2;
        }
    }
    if (auth.empty()) {
        // make -j1 runs one job at a time; make -j, as many as there are.
        if (pszMakeLevel && !(bJobs && bUnlimited)) m_nMode = ONE_SLOT;
        return;
    }
    m_nMode = ONE_SLOT;
    if (auth.substr(0, 5) == "fifo:") {
        const std::string strPath(auth.substr(5));
        m_fdRead = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fdRead < 0) return;
        m_fdWrite = ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        m_bOwnWrite = true;
        struct stat st;
        if (m_fdWrite < 0 || ::fstat(m_fdRead, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
        m_nMode = TOKENS;
        return;
    }
    const size_t nComma = auth.find(',');
    int fdRead = -1, fdWrite = -1;
    if (nComma == std::string_view::npos || !ParseDescriptor(auth.substr(0, nComma), &fdRead) ||
        !ParseDescriptor(auth.substr(nComma + 1), &fdWrite))
        return;
    // Both ends of one pipe, or make did not pass them to this rule.
    struct stat stRead, stWrite;
    if (::fstat(fdRead, &stRead) != 0 || ::fstat(fdWrite, &stWrite) != 0 ||
        !S_ISFIFO(stRead.st_mode) || stRead.st_ino != stWrite.st_ino ||
        stRead.st_dev != stWrite.st_dev || (::fcntl(fdWrite, F_GETFL) & O_ACCMODE) == O_RDONLY)
        return;
    m_fdRead = ReopenForReading(fdRead);
    if (m_fdRead < 0) return;
    m_fdWrite = fdWrite;
    // The converter starts no programs, but a descriptor of make's has no
    // business in anything else.
    (void)::fcntl(fdRead, F_SETFD, FD_CLOEXEC);
    (void)::fcntl(fdWrite, F_SETFD, FD_CLOEXEC);
    m_nMode = TOKENS;
}

CJobServer::~CJobServer() {
    GiveAllBeforeExit();
    if (m_fdRead >= 0) ::close(m_fdRead);
    if (m_bOwnWrite && m_fdWrite >= 0) ::close(m_fdWrite);
}

bool CJobServer::EnterPipe() {
    m_nInPipe.fetch_add(1);
    if (!m_bExiting.load()) return true;
    m_nInPipe.fetch_sub(1);
    return false;
}

bool CJobServer::Take(int nWaitMs, int fdCancel) {
    if (m_nMode != TOKENS) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    for (;;) {
        int nLeft = -1;
        if (nWaitMs >= 0) {
            nLeft = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count());
        }
        if (!EnterPipe()) {
            // The process is ending: no token comes any more.
            pollfd p = {fdCancel, POLLIN, 0};
            (void)::poll(&p, fdCancel >= 0 ? 1 : 0, nWaitMs >= 0 ? std::max(nLeft, 0) : -1);
            return false;
        }
        char ch = 0;
        const ssize_t n = ::read(m_fdRead, &ch, 1);
        if (n == 1) {
            for (std::atomic<int>& token : m_tokens) {
                int nFree = NO_TOKEN;
                if (token.compare_exchange_strong(nFree, static_cast<unsigned char>(ch))) {
                    LeavePipe();
                    return true;
                }
            }
            // Every slot full: this one goes straight back.
            WriteToken(ch);
        }
        LeavePipe();
        if (n == 1 || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (nWaitMs >= 0 && nLeft <= 0) return false;
        // Another job may take the token that wakes us: then wait on.
        pollfd p[2] = {{m_fdRead, POLLIN, 0}, {fdCancel, POLLIN, 0}};
        if (::poll(p, fdCancel >= 0 ? 2 : 1, nLeft) > 0 && fdCancel >= 0 && p[1].revents)
            return false;
    }
}

bool CJobServer::WriteToken(char ch) {
    // make's pipe has room for every token it made: a full one is briefly so.
    for (int nTry = 0; nTry < 100; ++nTry) {
        const ssize_t n = ::write(m_fdWrite, &ch, 1);
        if (n == 1) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {m_fdWrite, POLLOUT, 0};
            (void)::poll(&p, 1, 100);
        }
    }
    return false;
}

void CJobServer::Give() {
    if (!EnterPipe()) return;  // the exit gives it back
    for (std::atomic<int>& token : m_tokens) {
        const int nToken = token.exchange(NO_TOKEN);
        if (nToken != NO_TOKEN) {
            WriteToken(char(nToken));
            break;
        }
    }
    LeavePipe();
}

void CJobServer::GiveAllBeforeExit() {
    if (m_bExiting.exchange(true)) return;
    // A call in the pipe only reads or writes a byte without waiting, or
    // waits for room briefly: a second is plenty.
    for (int nWait = 0; m_nInPipe.load() > 0 && nWait < 1000; ++nWait) {
        const timespec step = {0, 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
    for (std::atomic<int>& token : m_tokens) {
        const int nToken = token.exchange(NO_TOKEN);
        if (nToken != NO_TOKEN) WriteToken(char(nToken));
    }
}

CHelperTokens::CHelperTokens(CJobServer* pJobServer, UINT nHelpers) : m_pJobServer(pJobServer) {
    CVQThreads::Shared().SetHelpersAllowed(0);
    if (nHelpers == 0) return;
    m_fdWake = ::eventfd(0, EFD_CLOEXEC);
    if (m_fdWake < 0) return;
    try {
        m_thread = std::thread([this, nHelpers] {
            while (m_nHeld < nHelpers && !m_bStop.load()) {
                if (!m_pJobServer->Take(-1, m_fdWake)) continue;
                CVQThreads::Shared().SetHelpersAllowed(++m_nHeld);
            }
        });
    } catch (const std::exception&) {
        // The file runs on its own slot alone.
    }
}

CHelperTokens::~CHelperTokens() {
    m_bStop.store(true);
    if (m_fdWake >= 0) {
        const std::uint64_t nOne = 1;
        (void)!::write(m_fdWake, &nOne, sizeof nOne);
    }
    if (m_thread.joinable()) m_thread.join();
    // No pass of the file runs any more: nothing works for these tokens.
    CVQThreads::Shared().SetHelpersAllowed(0);
    for (; m_nHeld > 0; --m_nHeld) m_pJobServer->Give();
    if (m_fdWake >= 0) ::close(m_fdWake);
}
