#include "cli/signals.h"

#include <pthread.h>
#include <signal.h>

#include "cli/jobserver.h"
#include "platform/core/file.h"

namespace {

volatile sig_atomic_t g_nStopSignal = 0;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void* WaitForStop(void* pJobServer) {
    const sigset_t set = StopSignals();
    int nSignal = 0;
    while (sigwait(&set, &nSignal) != 0) {
    }
    // The other threads run on meanwhile, anywhere in taking or giving
    // tokens: the jobserver's own exit path is safe against that.
    if (pJobServer) static_cast<CJobServer*>(pJobServer)->GiveAllBeforeExit();
    AbandonSavesAndExit(128 + nSignal);
}

void NoteStop(int nSignal) {
    g_nStopSignal = nSignal;
}

}  // namespace

void HandleStopSignals(CJobServer* pJobServer) {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // It only waits: a small stack, so a tight memory limit still lets it start.
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    const bool bStarted = pthread_create(&thread, &attr, WaitForStop, pJobServer) == 0;
    pthread_attr_destroy(&attr);
    if (bStarted) return;

    struct sigaction action = {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(nSignal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(nSignal, &action, nullptr);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int GetStopSignal() {
    return g_nStopSignal;
}
