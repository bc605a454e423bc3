/*
 * Runs one export by filling an OutputRequest and handing it to the module's on_output, which
 * drives the export by calling GetFrame, IsAbort and ShowProgress back. Those callbacks take no
 * context, so RunExport puts the pipeline and progress bar in the file-level `running` before the
 * call, and the callbacks read and update it for as long as the call lasts. Once the module
 * returns, the output target is closed and is told whether frames were written. The module's
 * result, the pipeline's error, the close error and any stop signal are then ranked into one
 * message and exit status.
 */
#include "host/export_run.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "host/output_target.h"
#include "host/progress.h"
#include "host/stop_signals.h"

namespace {

// The module's callbacks carry no context: the export under way lives here.
struct Running {
  FramePipeline* pipeline;
  ProgressBar* progress;
  bool ran_short;  // the frames ended before the count said
  // Counts GetFrame calls, which is the number of frames handed to the module; RunExport reports
  // it as the frames written.
  int frames_taken;
};
Running running;

// Returns 1 to stop the module on a stop signal, or when WaitForNext finds that the producer ended
// without a next frame.
int IsAbort() {
  if (StopSignal()) return 1;
  // A stop that comes while the next frame decodes stops before that frame.
  if (running.pipeline->WaitForNext()) return StopSignal() ? 1 : 0;
  // A producer failure also ends up here; RunExport then reports pipeline.Error() before ran_short
  // can matter.
  running.ran_short = true;  // stop cleanly: the module closes a valid, shorter file
  return 1;
}

int ShowProgress(int now, int total) {
  running.progress->Update(now, total);
  return 1;
}

// Take blocks until a frame is ready, and the pixels it returns stay valid only until the
// following call.
void* GetFrame(int) {
  ++running.frames_taken;
  return const_cast<unsigned char*>(running.pipeline->Take());
}

int AfterFrame() { return 1; }

}  // namespace

int Fail(const std::string& message) {
  fprintf(stderr, "corvane: %s\n", message.c_str());
  return kExitFailure;
}

int Interrupted(int signo) {
  fprintf(stderr, "corvane: interrupted (%s); nothing written\n", strsignal(signo));
  // For example, SIGINT (2) gives 130.
  return 128 + signo;
}

int RunExport(const LoadedModule& module, const ExportJob& job, long* written_frames) {
  std::string error;
  // Zeroed first, so that every early return reports no frames written.
  if (written_frames) *written_frames = 0;
  if (int stop = StopSignal()) return Interrupted(stop);
  // frame_count is a long, but it reaches the module as int32_t, so it must fit in an int.
  if (job.frame_count <= 0 || job.frame_count > INT_MAX) return Fail("nothing to export");

  ModuleSettings settings;
  if (!GetModuleSettings(module, &settings)) return Fail("the module's settings are not readable");
  // The stored settings are read, overridden where the job says so, and written back, so the job's
  // choices apply on top of them.
  if (job.loop_count) settings.loop_count = *job.loop_count;
  if (job.right_half_opacity != Choice::kDefault) settings.right_half_opacity = job.right_half_opacity == Choice::kOn;
  if (!SetModuleSettings(module, settings)) return Fail("the module refused the settings");
  // Checked after the merge, so an opacity setting that is only stored counts too.
  if (settings.right_half_opacity && job.width < 2)
    return Fail("a frame 1 pixel wide has no right half to hold its opacity (--no-opacity turns it off)");

  OutputTarget target;
  if (!OpenOutputTarget(job.output, job.input, job.overwrite, &target, &error)) return Fail(error);

  FramePipeline& pipeline = *job.frames;
  ProgressBar progress(!job.quiet);
  // Set before on_output so the callbacks see this export; it points at locals that are valid only
  // until RunExport returns.
  running = Running{&pipeline, &progress, false, 0};
  OutputRequest request = {};
  request.width = job.width;
  request.height = job.height;
  request.rate = job.rate;
  request.scale = job.scale;
  request.frame_count = (int32_t)job.frame_count;
  request.save_path = target.module_path.c_str();
  request.get_frame = GetFrame;
  request.is_abort = IsAbort;
  request.show_progress = ShowProgress;
  request.after_frame = AfterFrame;
  // The module's output layer leaves errno set when a write fails: the
  // reason (a full disk) the user needs.
  errno = 0;
  int ok = module.table->on_output(&request);
  // Saved at once, because the calls that follow may change errno.
  int module_errno = errno;
  progress.Finish(running.frames_taken, (int)job.frame_count);
  error = pipeline.Error();
  // Stopped before the first frame, the module wrote nothing.
  bool written = ok && error.empty() && running.frames_taken > 0;
  std::string close_error;
  bool closed = CloseOutputTarget(&target, written, &close_error);
  // Read after the close, so a signal that came during the module run or the close is still
  // reported.
  int stop = StopSignal();
  if (written_frames) *written_frames = written ? running.frames_taken : 0;

  // The pipeline's error ranks first, then the close error, then a generic message carrying the
  // module's strerror text when errno was set.
  if (!ok || !error.empty())
    return Fail(!error.empty()         ? error
                : !close_error.empty() ? close_error
                                       : "the module could not write " + target.name +
                                             (module_errno ? std::string(": ") + strerror(module_errno) : ""));
  if (!closed) return Fail(close_error);
  // The module succeeded without a stop, yet no frame was taken: the pipeline ended before its
  // first frame.
  if (!written && !stop) return Fail("the input holds no frame that could be decoded");
  if (stop) {
    fprintf(stderr, "corvane: interrupted (%s); %s\n", strsignal(stop),
            written ? ("kept the " + std::to_string(running.frames_taken) + " frames written in " + target.name).c_str()
                    : "nothing written");
    return 128 + stop;
  }
  if (!job.quiet && !target.to_stdout) printf("wrote %s\n", job.output.c_str());
  return running.ran_short ? kExitShort : kExitOk;
}
