#include "host/export_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

#include "host/progress.h"

namespace {

volatile sig_atomic_t interrupted;

void OnInterrupt(int) { interrupted = 1; }

// The module's callbacks carry no context: the export under way lives here.
struct Running {
  FramePipeline* pipeline;
  ProgressBar* progress;
  bool ran_short;  // the frames ended before the count said
};
Running running;

int IsAbort() {
  if (interrupted) return 1;
  if (running.pipeline->WaitForNext()) return 0;
  running.ran_short = true;  // stop cleanly: the module closes a valid, shorter file
  return 1;
}

int ShowProgress(int now, int total) {
  running.progress->Update(now, total);
  return 1;
}

void* GetFrame(int) { return const_cast<unsigned char*>(running.pipeline->Take()); }

int AfterFrame() { return 1; }

// Creates the file the module writes into, beside the output and named
// after it, so that an existing output stays untouched until the new one is
// complete.
bool CreatePartFile(const std::string& output, std::string* part, std::string* error) {
  *part = output + ".part-XXXXXX";
  int fd = mkstemp(&(*part)[0]);
  if (fd < 0) {
    *error = "cannot write " + output + ": " + strerror(errno);
    return false;
  }
  fchmod(fd, 0644);  // as a file the user creates, not mkstemp's private mode
  close(fd);
  return true;
}

}  // namespace

int Fail(const std::string& message) {
  fprintf(stderr, "corvane: %s\n", message.c_str());
  return kExitFailure;
}

bool OutputUsable(const std::string& output, bool overwrite, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(output, ec)) *error = output + " is a folder";
  else if (!overwrite && fs::exists(output, ec)) *error = output + " already exists (use -y to overwrite it)";
  else return true;
  return false;
}

int RunExport(const LoadedModule& module, const ExportJob& job) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string error;
  if (!OutputUsable(job.output, job.overwrite, &error)) return Fail(error);
  if (job.frame_count <= 0 || job.frame_count > INT_MAX) return Fail("nothing to export");

  ModuleSettings settings;
  if (!GetModuleSettings(module, &settings)) return Fail("the module's settings are not readable");
  if (job.loop_count) settings.loop_count = *job.loop_count;
  if (job.right_half_opacity >= 0) settings.right_half_opacity = job.right_half_opacity;
  if (!SetModuleSettings(module, settings)) return Fail("the module refused the settings");

  std::string part;
  if (!CreatePartFile(job.output, &part, &error)) return Fail(error);

  interrupted = 0;
  struct sigaction action = {}, previous = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the process at once
  sigaction(SIGINT, &action, &previous);

  FramePipeline& pipeline = *job.frames;
  ProgressBar progress(!job.quiet);
  running = Running{&pipeline, &progress, false};
  OutputRequest request = {};
  request.width = job.width;
  request.height = job.height;
  request.rate = job.rate;
  request.scale = job.scale;
  request.frame_count = (int32_t)job.frame_count;
  request.save_path = part.c_str();
  request.get_frame = GetFrame;
  request.is_abort = IsAbort;
  request.show_progress = ShowProgress;
  request.after_frame = AfterFrame;
  int ok = module.table->on_output(&request);
  progress.Finish();
  sigaction(SIGINT, &previous, nullptr);
  error = pipeline.Error();

  if (!ok || !error.empty()) {
    unlink(part.c_str());
    return Fail(!error.empty() ? error : "the module could not write " + job.output);
  }
  // Stopped before the first frame, the module leaves no file.
  bool written = fs::exists(part, ec);
  if (!written && !interrupted) return Fail("the input holds no frame that could be decoded");
  if (written && rename(part.c_str(), job.output.c_str()) != 0) {
    int saved = errno;
    unlink(part.c_str());
    return Fail("cannot write " + job.output + ": " + strerror(saved));
  }
  if (interrupted) {
    fprintf(stderr, "corvane: interrupted; %s\n", written ? ("kept the frames written in " + job.output).c_str()
                                                          : "nothing written");
    return kExitInterrupted;
  }
  if (running.ran_short) fprintf(stderr, "corvane: the input ended early; wrote the frames it held\n");
  if (!job.quiet) printf("wrote %s\n", job.output.c_str());
  return kExitOk;
}
