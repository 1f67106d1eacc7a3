#pragma once
// Work in a forked child, for tests that need a real fault: limits set with
// setrlimit, closed descriptors, signals, a process that ends at once.

#include <functional>
#include <string>

struct CHILDRESULT {
    int nStatus;          // the child's exit code, -1 when a signal ended it
    std::string strSaid;  // what it wrote to the pipe
};

// Runs fn in a forked child, which reports through its exit code and the
// text it leaves in its argument.
CHILDRESULT RunInChild(const std::function<int(std::string&)>& fn);
