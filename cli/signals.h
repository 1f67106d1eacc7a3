#pragma once
// SIGINT, SIGTERM and SIGHUP end a batch without leaving anything behind:
// every token of make's jobserver the process holds goes back, the
// temporary files of saves in progress are removed, every completed output
// stays, and the process ends with the usual status, 128 + the signal's
// number.
//
// Call before any other thread starts, so that every thread inherits the
// mask. A thread of its own waits for the signals and ends the process at
// once; where no thread can be started, a handler only notes the signal, and
// the batch stops starting files and ends when the files in hand are done
// (and the tokens go back as they always do).

class CJobServer;

// pJobServer: the tokens to give back, or null; it must live as long as
// the process.
void HandleStopSignals(CJobServer* pJobServer);
// The stop signal noted by the handler, or 0.
int GetStopSignal();
