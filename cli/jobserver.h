#pragma once
// The client side of GNU make's jobserver. A program make starts holds one
// job slot of its own; every further thread it runs at once first takes a
// token from the jobserver and gives it back when done, so a build run with
// make -jN never has more than N threads busy in all.
//
// MAKEFLAGS names the jobserver as --jobserver-auth=fifo:PATH (make 4.4 on)
// or --jobserver-auth=R,W (inherited descriptors; --jobserver-fds=R,W
// before make 4.2). A program make started that finds no jobserver it can
// use has its own slot only: make -j1, or a rule make did not hand the
// descriptors to (make passes them to rules marked with + alone, yet names
// them in MAKEFLAGS for all). make -j without a number sets no limit.

#include <atomic>
#include <string>
#include <thread>

#include "platform/core/afx.h"

class CJobServer {
public:
    enum MODE {
        NO_MAKE,   // no limit from a build
        ONE_SLOT,  // started by make, without a jobserver to ask
        TOKENS,    // a jobserver to take tokens from
    };

    // From the values of MAKEFLAGS and MAKELEVEL (null when unset). Call
    // before the program opens any file: inherited descriptors are only
    // make's until then.
    CJobServer(const char* pszMakeFlags, const char* pszMakeLevel);
    ~CJobServer();  // gives back every token still held
    CJobServer(const CJobServer&) = delete;
    CJobServer& operator=(const CJobServer&) = delete;

    MODE GetMode() const { return m_nMode; }
    // A token if one comes free within nWaitMs (0: only if free now; -1: no
    // limit), or before fdCancel (when not -1) becomes readable. Any thread.
    bool Take(int nWaitMs, int fdCancel = -1);
    // Gives back one token taken. Any thread.
    void Give();
    // Gives back every token held, for a process about to end at once: no
    // token is taken or given by Take and Give from then on. Async-signal-
    // safe (atomics, write and nanosleep only), so a signal's path may call
    // it while other threads are anywhere.
    void GiveAllBeforeExit();

private:
    static constexpr int MAX_TOKENS = 1024;
    static constexpr int NO_TOKEN = -1;
    // The calls of Take and Give that touch the pipe and the slots count
    // themselves busy here, unless the exit has begun; the exit waits for
    // them, so no token is between the pipe and a slot when it gives back.
    bool EnterPipe();
    void LeavePipe() { m_nInPipe.fetch_sub(1); }
    bool WriteToken(char ch);

    MODE m_nMode = NO_MAKE;
    int m_fdRead = -1;  // our own open of the pipe, never blocking
    int m_fdWrite = -1;
    bool m_bOwnWrite = false;  // m_fdWrite is ours to close
    // The bytes taken, each in a slot of its own (NO_TOKEN: free), given
    // back as they came; slots, not a list under a lock, so that the exit's
    // path can empty them from wherever the other threads are.
    std::atomic<int> m_tokens[MAX_TOKENS];
    std::atomic<int> m_nInPipe{0};
    std::atomic<bool> m_bExiting{false};
};

// While a file runs alone under a jobserver, the engine's helper threads
// (vq/threads.h) work only for tokens: a thread takes them as they come
// free, one for each helper, and they all go back when the file is done.
class CHelperTokens {
public:
    CHelperTokens(CJobServer* pJobServer, UINT nHelpers);
    ~CHelperTokens();
    CHelperTokens(const CHelperTokens&) = delete;
    CHelperTokens& operator=(const CHelperTokens&) = delete;

private:
    CJobServer* m_pJobServer;
    int m_fdWake = -1;
    std::atomic<bool> m_bStop{false};
    UINT m_nHeld = 0;
    std::thread m_thread;
};
