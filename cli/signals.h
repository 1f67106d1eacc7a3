#pragma once
// SIGINT, SIGTERM and SIGHUP end a batch without leaving anything behind:
// the temporary files of saves in progress are removed, every completed
// output stays, and the process ends with the usual status, 128 + the
// signal's number.
//
// Call before any other thread starts, so that every thread inherits the
// mask. A thread of its own waits for the signals and ends the process at
// once; where no thread can be started, a handler only notes the signal, and
// the batch stops starting files and ends when the files in hand are done.

void HandleStopSignals();
// The stop signal noted by the handler, or 0.
int GetStopSignal();
