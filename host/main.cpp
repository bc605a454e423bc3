// corvane: loads the plug-in module as the editor does and exports through it.
#include <CLI/CLI.hpp>
#include <ctype.h>
#include <limits.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/conformed_frames.h"
#include "host/demo_clip.h"
#include "host/export_run.h"
#include "host/frame_timing.h"
#include "host/heap_tuning.h"
#include "host/module.h"
#include "host/settings_store.h"
#include "host/stop_signals.h"
#include "host/time_value.h"
#include "host/video_source.h"
#include "plugin/version.h"

namespace {

struct Options {
  std::string module_path = DefaultModulePath();
  bool quiet = false;
  std::string input;
  std::string output;
  bool overwrite = false;
  uint32_t loop = 0;
  bool loop_given = false;
  int opacity = 0;  // 1: on, -1: off, 0: as stored
  int alpha = 0;    // 1: required, -1: flattened, 0: kept when the input has it
  bool no_autorotate = false;
  bool stored_size = false;
  std::string fps;
  int width = 0;
  int height = 0;
  std::string start, duration, end;
  std::string range;
};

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
  if (rate_given)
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
  ExportJob job;
  job.input = o.input;
  job.output = o.output;
  job.overwrite = o.overwrite;
  job.quiet = o.quiet;
  job.width = info.alpha ? 2 * info.width : info.width;
  job.height = info.height;
  job.rate = rate;
  job.scale = scale;
  job.frame_count = plan.total;
  job.loop_count = o.loop_given ? &o.loop : nullptr;
  job.right_half_opacity = info.alpha ? 1 : o.opacity > 0 ? 1 : o.opacity < 0 ? 0 : -1;
  job.frames = pipeline.get();
  ModuleSettings stored;
  if (!o.quiet && job.right_half_opacity < 0 && GetModuleSettings(module, &stored) && stored.right_half_opacity)
    fprintf(stderr, "corvane: the stored setting \"right half as opacity\" is on: the right half of each frame "
                    "becomes the opacity of the left (--no-opacity or corvane config turns it off)\n");
  long written = 0;
  int status = RunExport(module, job, &written);
  if (status != kExitOk && status != kExitShort) return status;
  // Said once the file is there, so that a failure stays one line.
  if (!o.quiet) SayConforming(timing, plan, t, t.rate > 0);
  std::string broken = InputBreak(video).empty() ? timing.broken : InputBreak(video);
  if (status == kExitOk && broken.empty()) return kExitOk;
  // The frames end before the input: damaged, cut off, or a hole in a sequence.
  double at = t.start_us / 1e6 + (double)(first + written) * scale / rate;
  fprintf(stderr, "corvane: %s breaks off at frame %ld (%.3f s)%s%s; the file holds the %ld frames before it\n",
          o.input.c_str(), written, at, broken.empty() ? "" : ": ", broken.c_str(), written);
  return kExitShort;
}

int Export(const LoadedModule& module, const Options& o) {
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
  options.alpha = o.alpha > 0 ? 1 : o.alpha < 0 || o.opacity < 0 ? 0 : -1;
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

int Demo(const LoadedModule& module, const Options& o) {
  ExportJob job;
  job.output = o.output;
  job.overwrite = o.overwrite;
  job.quiet = o.quiet;
  ModuleSettings stored;
  bool with_opacity = o.opacity > 0 || (o.opacity == 0 && GetModuleSettings(module, &stored) && stored.right_half_opacity != 0);
  job.width = with_opacity ? 2 * kDemoClip.width : kDemoClip.width;
  job.height = kDemoClip.height;
  job.rate = kDemoClip.rate;
  job.scale = kDemoClip.scale;
  job.frame_count = kDemoClip.frame_count;
  job.loop_count = o.loop_given ? &o.loop : nullptr;
  job.right_half_opacity = o.opacity > 0 ? 1 : o.opacity < 0 ? 0 : -1;
  int index = 0;
  FramePipeline pipeline(
      [index, with_opacity](FrameBuffer* frame, std::string*) mutable {
        DrawDemoFrame(index++, with_opacity, frame);
        return true;
      },
      kDemoClip.frame_count);
  job.frames = &pipeline;
  return RunExport(module, job, nullptr);
}

int Config(const LoadedModule& module) {
  if (!module.table->on_config) return Fail("the module has no settings dialog");
  module.table->on_config(nullptr, nullptr);
  ModuleSettings settings;
  if (!GetModuleSettings(module, &settings)) return Fail("the module's settings are not readable");
  std::vector<unsigned char> blob(sizeof settings);
  memcpy(blob.data(), &settings, sizeof settings);
  std::string error;
  if (!SaveSettings(blob, &error)) return Fail(error);
  return kExitOk;
}

int PrintSettings(const LoadedModule& module) {
  ModuleSettings settings;
  if (!GetModuleSettings(module, &settings)) return Fail("the module's settings are not readable");
  printf("loop count: %u%s\n", settings.loop_count, settings.loop_count == 0 ? " (forever)" : "");
  printf("right half as opacity: %s\n", settings.right_half_opacity ? "on" : "off");
  printf("stored in: %s\n", SettingsPath().c_str());
  return kExitOk;
}

// A side of the output picture, checked as typed, before CLI11 reads it.
const CLI::Validator kPixels(
    [](std::string& text) -> std::string {
      bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
      long value = digits ? strtol(text.c_str(), nullptr, 10) : 0;
      return value >= 1 && value <= 65535 ? "" : text + " is not a number of pixels from 1 to 65535";
    },
    "PIXELS");

// The first word that is no option nor an option's value, when it names no
// subcommand of `app`; empty otherwise.
std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--module") ++i;
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
      if (command->get_name() == word) return {};
    return word;
  }
  return {};
}

int Run(int argc, char** argv) {
  WatchStopSignals();
  setlocale(LC_ALL, "");
  // Without it a 1080p export runs at half the speed, for page faults.
  KeepFrameBlocksInHeap();
  Options o;
  CLI::App app{"corvane: turns video into animated PNG through the Corvane plug-in module"};
  app.set_version_flag("--version", "corvane " CORVANE_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // the global options after the subcommand too
  app.add_option("--module", o.module_path, "plug-in module to load")->capture_default_str();
  app.add_flag("-q,--quiet", o.quiet, "print nothing but errors");

  CLI::App* exporter = app.add_subcommand("export", "export a video as an animated PNG");
  exporter->add_option("INPUT", o.input, "video, animation or image sequence (frames/%04d.png); - for standard input")
      ->required();
  exporter->add_option("-o,--output", o.output, "APNG file to write; - for standard output")->required();
  exporter->add_flag("--alpha,!--no-alpha", o.alpha,
                     "require the input's alpha channel, for a transparent animation (kept by default when "
                     "the input has one); --no-alpha flattens it")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last of the two says
  exporter->add_option("--fps", o.fps, "output frame rate (30, 29.97, 30000/1001); default: the input's");
  exporter->add_flag("--no-autorotate", o.no_autorotate, "keep the stored orientation, ignoring the display rotation");
  exporter->add_option("--width", o.width, "output width; alone, the height follows the picture's shape")
      ->check(kPixels);
  exporter->add_option("--height", o.height, "output height; alone, the width follows the picture's shape")
      ->check(kPixels);
  exporter->add_flag("--stored-size", o.stored_size,
                     "keep the stored frame size where pixels are not square (by default the picture is "
                     "stretched to the shape a player shows)");
  exporter->add_option("--start", o.start, "start at TIME (seconds or [HH:]MM:SS[.frac])");
  CLI::Option* duration = exporter->add_option("--duration", o.duration, "export TIME's worth only");
  exporter->add_option("--end", o.end, "end at TIME")->excludes(duration);
  exporter->add_option("--range", o.range, "export frames START-END only (from 0, both included)");

  CLI::App* demo = app.add_subcommand("demo", "export the built-in animated clip, no input needed");
  demo->add_option("-o,--output", o.output, "APNG file to write; - for standard output");
  for (CLI::App* command : {exporter, demo}) {
    command->add_option("--loop", o.loop, "times the animation plays, 0: forever (this export only)");
    command->add_flag("--opacity,!--no-opacity", o.opacity,
                      "the right half of each frame is the left half's opacity (--no-opacity: it is not); "
                      "for this export only, otherwise the stored setting applies")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    command->add_flag("-y,--overwrite", o.overwrite, "replace the output if it exists");
  }
  CLI::App* config = app.add_subcommand("config", "edit the stored settings in the module's dialog");
  CLI::App* settings = app.add_subcommand("settings", "print the stored settings");

  std::string unknown = UnknownSubcommand(app, argc, argv);
  if (!unknown.empty()) {
    fprintf(stderr, "corvane: no subcommand %s: export, demo, config or settings (corvane --help)\n", unknown.c_str());
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    fprintf(stderr, "corvane: %s (corvane --help lists the options)\n", e.what());
    return kExitUsage;
  }
  o.loop_given = exporter->count("--loop") + demo->count("--loop") > 0;
  if (*demo && o.output.empty()) o.output = "demo.png";

  LoadedModule module;
  std::string error;
  if (!LoadModule(o.module_path, &module, &error)) return Fail(error);
  // Restore the stored settings, as the editor does when it loads a plug-in.
  std::vector<unsigned char> blob;
  if (LoadSettings(&blob) && module.table->on_config_set(blob.data(), (int)blob.size()) == 0)
    fprintf(stderr, "corvane: ignoring damaged settings in %s\n", SettingsPath().c_str());
  int status = kExitFailure;
  // Exports watch them from the start: a stop while the input is read is a
  // stop too.
  if (!*exporter && !*demo) RestoreSignals();
  if (*exporter) status = Export(module, o);
  else if (*demo) status = Demo(module, o);
  else if (*config) status = Config(module);
  else if (*settings) status = PrintSettings(module);
  UnloadModule(&module);
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  int status;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "corvane: not enough memory\n");
    status = kExitFailure;
  }
  RestoreSignals();
  return status;
}
