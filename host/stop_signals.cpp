#include "host/stop_signals.h"

#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stop_signal;
volatile sig_atomic_t removal_armed;
char removal_path[PATH_MAX];
struct sigaction previous[_NSIG];
bool installed[_NSIG];

bool IsStopSignal(int signo) { return signo == SIGINT || signo == SIGTERM || signo == SIGHUP; }

// Signals whose default action does not end the process, and those no
// handler can catch.
bool LeftAlone(int signo) {
  switch (signo) {
    case SIGKILL: case SIGSTOP: case SIGCHLD: case SIGCONT: case SIGTSTP: case SIGTTIN: case SIGTTOU:
    case SIGURG: case SIGWINCH: case SIGPIPE:
      return true;
    default:
      return false;
  }
}

void EndProcess(int signo) {
  if (removal_armed) unlink(removal_path);
  // The disposition found at the start takes the signal, which stays
  // blocked until this handler returns (a fault recurs at its instruction).
  sigaction(signo, &previous[signo], nullptr);
  raise(signo);
}

void OnSignal(int signo) {
  if (IsStopSignal(signo) && !stop_signal) {
    stop_signal = signo;
    return;
  }
  EndProcess(signo);
}

}  // namespace

void WatchStopSignals() {
  stop_signal = 0;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;  // a write into a pipe goes on after a stop signal
  sigfillset(&action.sa_mask);
  for (int signo = 1; signo <= SIGRTMAX; ++signo) {
    installed[signo] = false;
    if (LeftAlone(signo) || sigaction(signo, nullptr, &previous[signo]) != 0) continue;
    if (previous[signo].sa_handler == SIG_IGN) continue;
    installed[signo] = sigaction(signo, &action, nullptr) == 0;
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  installed[SIGPIPE] = sigaction(SIGPIPE, &ignore, &previous[SIGPIPE]) == 0;
}

void RemoveOnSignal(const char* path) {
  removal_armed = 0;
  if (!path || strlen(path) >= sizeof removal_path) return;
  memcpy(removal_path, path, strlen(path) + 1);
  removal_armed = 1;
}

int StopSignal() { return stop_signal; }

void RestoreSignals() {
  for (int signo = 1; signo <= SIGRTMAX; ++signo) {
    if (installed[signo]) sigaction(signo, &previous[signo], nullptr);
    installed[signo] = false;
  }
}
