#pragma once
// Work in a forked child, for tests that need a real fault: limits set with
// setrlimit, closed descriptors, signals, a process that ends at once, a
// file system of its own that is full or read-only.

#include <functional>
#include <string>

struct CHILDRESULT {
    int nStatus;          // the child's exit code, -1 when a signal ended it
    std::string strSaid;  // what it wrote to the pipe
};

// Runs fn in a forked child, which reports through its exit code and the
// text it leaves in its argument.
CHILDRESULT RunInChild(const std::function<int(std::string&)>& fn);

// In a forked child only: a tmpfs mounted over strFolder (options as for
// mount -o, "size=16k"), read-only with bReadOnly, seen by this child alone
// and gone when it ends. false where the process may not mount.
bool MountPrivateTmpfs(const std::string& strFolder, const char* pszOptions, bool bReadOnly);
