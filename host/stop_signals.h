// Signals during an export. SIGINT, SIGTERM and SIGHUP ask it to stop: the
// module then closes a valid, shorter file. A second such signal, or any
// other signal that would end the process, first removes the temporary file
// the export writes into (and the one the module writes beside it), then
// ends the process as the signal would have.
#ifndef CORVANE_HOST_STOP_SIGNALS_H
#define CORVANE_HOST_STOP_SIGNALS_H

// Installs the handlers (a signal ignored when the process started, as under
// nohup, stays ignored) and ignores SIGPIPE, so that a closed pipe fails the
// write instead of ending the process.
void WatchStopSignals();

// The file a signal that ends the process removes; null: none. The path is
// copied. Set it once the file exists; clear it once it is gone or renamed.
void RemoveOnSignal(const char* path);

// The number of the first stop signal since WatchStopSignals, or 0.
int StopSignal();

// Puts back the handlers WatchStopSignals found.
void RestoreSignals();

#endif
