#include "host/export_commands.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/conformed_frames.h"
#include "host/demo_clip.h"
#include "host/export_run.h"
#include "host/frame_timing.h"
#include "host/stop_signals.h"
#include "host/time_value.h"
#include "host/video_source.h"

namespace {

// Reads "START-END" (frame numbers from 0, both included; END may be left
// out for "to the end") or "N" (frame N alone); false with the reason in
// `*error`.
bool ParseRange(const std::string& text, long* first, long* last, std::string* error) {
  char* end = nullptr;
  errno = 0;
  *first = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || (*end != '-' && *end != '\0') || *first < 0 || errno || !isdigit((unsigned char)text[0])) {
    *error = "--range takes START-END, frame numbers from 0: START is not one";
    return false;
  }
  *last = *first;
  if (*end == '\0') return true;
  const char* second = end + 1;
  *last = -1;
  if (*second == '\0') return true;
  *last = strtol(second, &end, 10);
  if (*end != '\0' || end == second || errno || *last < 0) *error = "--range takes START-END, frame numbers from 0: END is not one";
  else if (*last < *first) *error = "--range ends (" + std::to_string(*last) + ") before it starts (" + std::to_string(*first) + ")";
  else return true;
  return false;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Copies standard input to a temporary file, so that its frames can be
// counted before the export starts. The file has no name (it is gone however
// the process ends); returns a path that opens it, or empty. `*fd` keeps it.
std::string SpoolStandardInput(int* fd_out, std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-stdin-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) {
    *error = std::string("cannot spool standard input: ") + strerror(errno);
    return {};
  }
  unlink(path.c_str());
  char buffer[1 << 16];
  ssize_t n;
  size_t total = 0;
  while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    total += (size_t)n;
    // A pipe's length is not known before its end: the room left is checked
    // as the copy grows, so that it fails before the file system is full,
    // leaving others a twentieth of it (at most 64 MiB).
    struct statvfs fs;
    if (fstatvfs(fd, &fs) == 0 && fs.f_frsize > 0) {
      uint64_t left = (uint64_t)fs.f_bavail * fs.f_frsize;
      uint64_t reserve = std::min<uint64_t>((uint64_t)fs.f_blocks * fs.f_frsize / 20, 64u << 20);
      if (left < (uint64_t)n + reserve) {
        char text[256];
        snprintf(text, sizeof text,
                 "cannot copy standard input into %s: it would fill the file system (%.1f MB copied, "
                 "%.1f MB left); set TMPDIR to a folder with room for the whole input",
                 Folder(path).c_str(), (double)(total - (size_t)n) / 1e6, (double)left / 1e6);
        *error = text;
        close(fd);
        return {};
      }
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, buffer + done, (size_t)(n - done));
      if (w <= 0) {
        *error = std::string("cannot spool standard input: ") + strerror(errno);
        close(fd);
        return {};
      }
      done += w;
    }
  }
  if (n < 0 || total == 0) {
    *error = n < 0 ? std::string("cannot read standard input: ") + strerror(errno) : "standard input is empty";
    close(fd);
    return {};
  }
  *fd_out = fd;
  return "/proc/self/fd/" + std::to_string(fd);
}

// The job of writing `frame_count` host frames `width` x `height`, `rate`
// every `scale` seconds, from `frames`, with the right half as opacity as
// `opacity` says, to the output the options name.
ExportJob JobFor(const Options& o, int width, int height, int rate, int scale, long frame_count, Choice opacity,
                 FramePipeline* frames) {
  ExportJob job;
  job.output = o.output;
  job.overwrite = o.overwrite;
  job.quiet = o.quiet;
  job.width = width;
  job.height = height;
  job.rate = rate;
  job.scale = scale;
  job.frame_count = frame_count;
  job.loop_count = o.loop_given ? &o.loop : nullptr;
  job.right_half_opacity = opacity;
  job.frames = frames;
  return job;
}

// "25", or "30000/1001 (29.97)": a rate as the user may type it back.
std::string RateText(int rate, int scale) {
  char text[64];
  if (rate % scale == 0) snprintf(text, sizeof text, "%d", rate / scale);
  else snprintf(text, sizeof text, "%d/%d (%.5g)", rate, scale, (double)rate / scale);
  return text;
}

// Says, once the file is there, how the frames were conformed to the rate,
// and where a rate the user did not choose made many more frames than the
// input has what a rate of its usual frames would make instead.
void SayConforming(const SourceTiming& timing, const FramePlan& plan, const ExportTiming& t, bool rate_given) {
  if (plan.repeated == 0 && plan.dropped == 0) return;
  std::string rate = RateText(plan.rate, plan.scale);
  // Frames that keep to the rate but start after the file does are shifted
  // onto it, as ffmpeg counts from the file's start (and the stream's stated
  // end may then cut its last frame): the words say so.
  SourceTiming own = timing;
  own.zero = timing.pts[0];
  own.end = timing.pts.back() +
            av_rescale_q(1, AVRational{plan.scale, plan.rate}, AVRational{timing.base_num, timing.base_den});
  FramePlan kept = PlanFrames(own, plan.rate, plan.scale, 0, -1);
  if (t.start_us == 0 && t.end_us < 0 && timing.stamped && timing.pts[0] > timing.zero && kept.repeated == 0 &&
      kept.dropped == 0) {
    double late = (double)(timing.pts[0] - timing.zero) * timing.base_num / timing.base_den;
    long frames = std::max(1L, lround(late * plan.rate / plan.scale));
    fprintf(stderr,
            "corvane: the input's video starts %.3f s (%ld frame%s at %s frames/s) after its file does; counted "
            "from the file's start, as ffmpeg counts, %ld repeated, %ld dropped\n",
            late, frames, frames == 1 ? "" : "s", rate.c_str(), plan.repeated, plan.dropped);
  } else if (rate_given)
    fprintf(stderr, "corvane: conformed to %s frames/s: %ld repeated, %ld dropped to keep the input's timing\n",
            rate.c_str(), plan.repeated, plan.dropped);
  else
    fprintf(stderr, "corvane: the input's frames do not keep to %s frames/s: %ld repeated, %ld dropped to keep their timing\n",
            rate.c_str(), plan.repeated, plan.dropped);
  long shown = plan.total - plan.repeated;
  int usual_rate, usual_scale;
  if (rate_given || plan.total <= 2 * shown || !UsualRate(timing, &usual_rate, &usual_scale)) return;
  FramePlan usual = PlanFrames(timing, usual_rate, usual_scale, t.start_us, t.end_us);
  if (usual.total < plan.total)
    fprintf(stderr, "corvane: %ld frames from the input's %ld (%.1f times as many): its shortest frames set the rate; "
                    "--fps %s makes %ld, dropping %ld of them\n",
            plan.total, shown, (double)plan.total / shown, RateText(usual_rate, usual_scale).c_str(), usual.total,
            usual.dropped);
}

// Exports an open video conformed to one frame rate, within the time and
// frame range the options ask for.
int ExportVideo(const LoadedModule& module, const Options& o, VideoSource* video, const ExportTiming& t, long first,
                long last) {
  std::string error;
  int rate = t.rate, scale = t.scale;
  VideoInfo info = GetVideoInfo(video);
  if (!o.quiet && !info.note.empty()) fprintf(stderr, "corvane: %s\n", info.note.c_str());
  std::unique_ptr<FramePipeline> pipeline;
  OrderHandOver handover;
  auto start = [&] { pipeline = std::make_unique<FramePipeline>(ConformedFrames(video, handover.order), LONG_MAX); };
  // From the start, the first frame decodes while the timing pass runs;
  // from a later point, the decoding moves there once it is known.
  bool from_start = t.start_us == 0 && first == 0;
  if (from_start) start();
  SourceTiming timing;
  if (!ReadSourceTiming(video, &timing, &error)) return Fail(error);
  if (rate == 0) DefaultRate(timing, info.rate, info.scale, &rate, &scale);
  FramePlan plan = PlanFrames(timing, rate, scale, t.start_us, t.end_us);
  if (plan.total == 0) return Fail("--start is at or past the end of the input");  // only then is nothing left
  if (first >= plan.total) return Fail("--range starts after the last frame (" + std::to_string(plan.total - 1) + ")");
  // Where the input breaks off, only an export that runs to its end is shorter for it.
  bool to_the_end = (last < 0 || last >= plan.total - 1) &&
                    (t.end_us < 0 || timing.zero + av_rescale_q(t.end_us, AVRational{1, 1000000},
                                                                AVRational{timing.base_num, timing.base_den}) >= timing.end);
  if (!to_the_end) timing.broken.clear();
  if (last < 0 || last >= plan.total) last = plan.total - 1;
  KeepOutputFrames(&plan, first, last);
  FrameOrder order;
  order.plan = plan;
  if (timing.stamped) order.times = timing.pts;
  if (!from_start) {
    while (order.first + 1 < plan.shows.size() && plan.shows[order.first] == 0) ++order.first;
    if (timing.stamped) SeekVideo(video, timing.pts[order.first]);
    start();
  }
  // No frame past the last is decoded: one that fails would fail the export.
  pipeline->SetLimit(plan.total);
  handover.Give(std::move(order));
  // Frames with alpha carry it on their right half.
  ExportJob job = JobFor(o, info.alpha ? 2 * info.width : info.width, info.height, rate, scale, plan.total,
                         info.alpha ? Choice::kOn : o.opacity, pipeline.get());
  job.input = o.input;
  ModuleSettings stored;
  if (!o.quiet && job.right_half_opacity == Choice::kDefault && GetModuleSettings(module, &stored) && stored.right_half_opacity)
    fprintf(stderr, "corvane: the stored setting \"right half as opacity\" is on: the right half of each frame "
                    "becomes the opacity of the left (--no-opacity or corvane config turns it off)\n");
  long written = 0;
  int status = RunExport(module, job, &written);
  if (status != kExitOk && status != kExitShort) return status;
  // Said once the file is there, so that a failure stays one line.
  if (!o.quiet) SayConforming(timing, plan, t, t.rate > 0);
  std::string reason;
  if (long failed = DecodeFailures(video, &reason))
    fprintf(stderr, "corvane: %ld frame%s of %s did not decode and %s passed over (%s)\n", failed,
            failed == 1 ? "" : "s", o.input.c_str(), failed == 1 ? "was" : "were", reason.c_str());
  std::string broken = InputBreak(video).empty() ? timing.broken : InputBreak(video);
  if (status == kExitOk && broken.empty()) return kExitOk;
  // The frames end before the input: damaged, cut off, or a hole in a sequence.
  double at = t.start_us / 1e6 + (double)(first + written) * scale / rate;
  fprintf(stderr, "corvane: %s breaks off at frame %ld (%.3f s)%s%s; the file holds the %ld frames before it\n",
          o.input.c_str(), written, at, broken.empty() ? "" : ": ", broken.c_str(), written);
  return kExitShort;
}

}  // namespace

int ExportInput(const LoadedModule& module, const Options& o) {
  long first = 0, last = -1;
  ExportTiming timing;
  std::string error, spooled;
  if ((!o.range.empty() && !ParseRange(o.range, &first, &last, &error)) ||
      !ParseExportTiming(o.fps, o.start, o.duration, o.end, &timing, &error)) {
    fprintf(stderr, "corvane: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!CheckOutput(o.output, o.input, o.overwrite, &error)) return Fail(error);  // before any reading or decoding
  int spool_fd = -1;
  if (o.input == "-") {
    if (isatty(STDIN_FILENO)) return Fail("standard input is a terminal: pipe a video into it (... | corvane export - -o OUT.png)");
    spooled = SpoolStandardInput(&spool_fd, &error);
    if (int stop = StopSignal()) {
      if (spool_fd >= 0) close(spool_fd);
      return Interrupted(stop);
    }
    if (spooled.empty()) return Fail(error);
  }
  VideoOptions options;
  options.alpha = o.alpha == Choice::kDefault && o.opacity == Choice::kOff ? Choice::kOff : o.alpha;
  options.autorotate = !o.no_autorotate;
  options.stored_size = o.stored_size;
  if (timing.rate > 0) options.sequence_rate = timing.rate, options.sequence_scale = timing.scale;
  options.width = o.width;
  options.height = o.height;
  VideoSource* video = OpenVideo(spooled.empty() ? o.input : spooled, options, &error);
  int status = video ? ExportVideo(module, o, video, timing, first, last) : Fail(error);
  CloseVideo(video);
  if (spool_fd >= 0) close(spool_fd);
  return status;
}

int ExportDemo(const LoadedModule& module, const Options& o) {
  ModuleSettings stored;
  bool with_opacity = o.opacity == Choice::kOn || (o.opacity == Choice::kDefault && GetModuleSettings(module, &stored) &&
                                                   stored.right_half_opacity != 0);
  int index = 0;
  FramePipeline pipeline(
      [index, with_opacity](FrameBuffer* frame, std::string*) mutable {
        DrawDemoFrame(index++, with_opacity, frame);
        return true;
      },
      kDemoClip.frame_count);
  ExportJob job = JobFor(o, with_opacity ? 2 * kDemoClip.width : kDemoClip.width, kDemoClip.height, kDemoClip.rate,
                         kDemoClip.scale, kDemoClip.frame_count, o.opacity, &pipeline);
  return RunExport(module, job, nullptr);
}
