#include "host/stop_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/replacement_file.h"

namespace {

volatile sig_atomic_t stop_signal;
volatile sig_atomic_t removal_armed;
char removal_path[PATH_MAX];
// The folder of the file, and the name pattern of the module's own temporary
// file beside it (files/replacement_file.h), "XXXXXX" standing for any six
// characters.
char removal_folder[PATH_MAX];
char module_pattern[NAME_MAX + 1];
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

bool IsModuleTemporary(const char* name) {
  size_t n = strlen(name), letters = strlen(module_pattern) - 6;
  return n == letters + 6 && memcmp(name, module_pattern, letters) == 0;
}

// Removes the module's temporary file, reading the folder with the system
// calls alone, as a signal handler may.
void RemoveModuleTemporary() {
  int folder = open(removal_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  alignas(8) char entries[4096];
  long n;
  while ((n = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
    for (long at = 0; at < n;) {
      const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      if (IsModuleTemporary(entry->d_name)) unlinkat(folder, entry->d_name, 0);
      at += entry->d_reclen;
    }
  }
  close(folder);
}

void EndProcess(int signo) {
  if (removal_armed) {
    unlink(removal_path);
    RemoveModuleTemporary();
  }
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
  char pattern[kReplacementPathSize];
  if (!path || strlen(path) >= sizeof removal_path || !ReplacementPattern(path, pattern)) return;
  memcpy(removal_path, path, strlen(path) + 1);
  const char* slash = strrchr(pattern, '/');
  if (!slash) {
    strcpy(removal_folder, ".");
  } else if (slash == pattern) {
    strcpy(removal_folder, "/");
  } else {
    memcpy(removal_folder, pattern, (size_t)(slash - pattern));
    removal_folder[slash - pattern] = '\0';
  }
  const char* name = slash ? slash + 1 : pattern;
  memcpy(module_pattern, name, strlen(name) + 1);
  removal_armed = 1;
}

int StopSignal() { return stop_signal; }

void RestoreSignals() {
  for (int signo = 1; signo <= SIGRTMAX; ++signo) {
    if (installed[signo]) sigaction(signo, &previous[signo], nullptr);
    installed[signo] = false;
  }
}
