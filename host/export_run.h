// One export through the module: the request, the host callbacks, progress,
// stop signals, and the output put in place (host/output_target.h).
#ifndef CORVANE_HOST_EXPORT_RUN_H
#define CORVANE_HOST_EXPORT_RUN_H

#include <stdint.h>

#include <string>

#include "host/frame_pipeline.h"
#include "host/module.h"
#include "host/options.h"
#include "host/output_target.h"

struct ExportJob {
  std::string input;     // the path the frames come from, or "-"; empty: none
  std::string output;
  bool overwrite = false;
  bool quiet = false;
  int width = 0;         // of the host frames
  int height = 0;
  int rate = 0;
  int scale = 0;
  long frame_count = 0;
  const uint32_t* loop_count = nullptr;  // overrides the stored setting when set
  Choice right_half_opacity = Choice::kDefault;  // kDefault: the stored setting
  FramePipeline* frames = nullptr;       // already producing; the caller owns it
};

// A stop signal ends the export with 128 plus its number (130 for Ctrl-C).
// kExitShort: the file is written, but the input broke off before its end,
// so the file holds only the frames before the break.
enum { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitShort = 3 };

// Prints "corvane: `message`" on standard error; returns kExitFailure.
int Fail(const std::string& message);

// Says that stop signal `signo` came before anything was written; returns
// the exit status for it.
int Interrupted(int signo);

// Runs `job` through `module`, the stop signals watched (WatchStopSignals)
// by the caller; returns the exit status, having printed one line for each
// problem, and the frames written in `*written` (may be null). kExitShort,
// said by no line of its own: the frames ran out before the count.
int RunExport(const LoadedModule& module, const ExportJob& job, long* written);

#endif
