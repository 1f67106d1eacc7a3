/*
 * Forks a child to run a callback, collects its text through a pipe and its exit code through
 * waitpid, and lets such a child mount a tmpfs in a mount namespace of its own.
 */
#include "support/child.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

CHILDRESULT RunInChild(const std::function<int(std::string&)>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0) return {-1, "fork failed"};
    if (pid == 0) {
        ::close(fds[0]);
        std::string strSaid;
        const int nCode = fn(strSaid);
        const char* p = strSaid.data();
        for (size_t nLeft = strSaid.size(); nLeft > 0;) {
            const ssize_t n = ::write(fds[1], p, nLeft);
            if (n <= 0) break;
            p += n;
            nLeft -= size_t(n);
        }
        // _exit: no test-framework or leak-check teardown runs twice.
        ::_exit(nCode);
    }
    ::close(fds[1]);
    std::string strSaid;
    char buffer[4096];
    // Reading comes before waitpid: a child with more text than the pipe holds would block in
    // write and never exit. The loop ends once every write end is closed, hence the close above.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        strSaid.append(buffer, size_t(n));
    ::close(fds[0]);
    int nRaw = 0;
    ::waitpid(pid, &nRaw, 0);
    // Only the low 8 bits of fn's result arrive, so 256 reads as 0.
    return {WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1, strSaid};
}

bool MountPrivateTmpfs(const std::string& strFolder, const char* pszOptions, bool bReadOnly) {
    // A mount namespace of the child's own, with nothing shared back.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", strFolder.c_str(), "tmpfs", bReadOnly ? MS_RDONLY : 0, pszOptions) == 0;
}
