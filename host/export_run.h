// One export through the module: the request, the host callbacks, progress,
// Ctrl-C, and the output file put in place only when it is complete.
#ifndef CORVANE_HOST_EXPORT_RUN_H
#define CORVANE_HOST_EXPORT_RUN_H

#include <stdint.h>

#include <string>

#include "host/frame_pipeline.h"
#include "host/module.h"

struct ExportJob {
  std::string output;
  bool overwrite = false;
  bool quiet = false;
  int width = 0;         // of the host frames
  int height = 0;
  int rate = 0;
  int scale = 0;
  long frame_count = 0;
  const uint32_t* loop_count = nullptr;  // overrides the stored setting when set
  int right_half_opacity = -1;           // 1 or 0 overrides the stored setting, -1 keeps it
  FramePipeline* frames = nullptr;       // already producing; the caller owns it
};

enum { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitInterrupted = 130 };

// Prints "corvane: `message`" on standard error; returns kExitFailure.
int Fail(const std::string& message);

// Whether `output` may be written (not a folder, and not an existing file
// unless `overwrite`); if not, the reason in `*error`.
bool OutputUsable(const std::string& output, bool overwrite, std::string* error);

// Runs `job` through `module`; returns the exit status, having printed one
// line for each problem.
int RunExport(const LoadedModule& module, const ExportJob& job);

#endif
