// corvane: loads the plug-in module as the editor does and exports through it.
#include <CLI/CLI.hpp>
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

#include "host/demo_clip.h"
#include "host/export_run.h"
#include "host/heap_tuning.h"
#include "host/module.h"
#include "host/settings_store.h"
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
  bool opacity = false;
  bool alpha = false;
  std::string range;
};

// Reads "START-END" (frame numbers from 0, both included; END may be left
// out for "to the end").
bool ParseRange(const std::string& text, long* first, long* last) {
  char* end = nullptr;
  errno = 0;
  *first = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '-' || *first < 0 || errno) return false;
  const char* second = end + 1;
  if (*second == '\0') {
    *last = -1;
    return true;
  }
  *last = strtol(second, &end, 10);
  return *end == '\0' && !errno && *last >= *first;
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
  while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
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
  *fd_out = fd;
  return "/proc/self/fd/" + std::to_string(fd);
}

// Exports frames `first` to `last` (-1: to the end) of an open video.
int ExportVideo(const LoadedModule& module, const Options& o, VideoSource* video, long first, long last) {
  std::string error;
  // The frames are counted by a pass over the whole input. An export from
  // frame 0 decodes its first frames meanwhile; with frames to skip, the
  // count comes first, so that a start past the end is refused before the
  // skipping decodes anything.
  std::unique_ptr<FramePipeline> pipeline;
  auto start = [&pipeline, video, first](long limit) {
    pipeline = std::make_unique<FramePipeline>(
        [video, skip = first](FrameBuffer* frame, std::string* reason) mutable {
          for (; skip > 0; --skip)
            if (!ReadFrame(video, frame, reason)) return false;
          return ReadFrame(video, frame, reason);
        },
        limit);
  };
  if (first == 0) start(LONG_MAX);
  int64_t frame_count = CountVideoFrames(video, &error);
  if (frame_count == 0) return Fail(error);
  if (first >= frame_count) return Fail("--range starts after the last frame (" + std::to_string(frame_count - 1) + ")");
  if (last < 0 || last >= frame_count) last = (long)(frame_count - 1);
  // No frame past the last is decoded: one that fails would fail the export.
  if (pipeline) pipeline->SetLimit(last - first + 1);
  else start(last - first + 1);
  VideoInfo info = GetVideoInfo(video);
  ExportJob job;
  job.input = o.input;
  job.output = o.output;
  job.overwrite = o.overwrite;
  job.quiet = o.quiet;
  job.width = o.alpha ? 2 * info.width : info.width;
  job.height = info.height;
  job.rate = info.rate;
  job.scale = info.scale;
  job.frame_count = last - first + 1;
  job.loop_count = o.loop_given ? &o.loop : nullptr;
  job.right_half_opacity = o.opacity || o.alpha;
  job.frames = pipeline.get();
  ModuleSettings stored;
  if (!o.quiet && !job.right_half_opacity && GetModuleSettings(module, &stored) && stored.right_half_opacity)
    fprintf(stderr, "corvane: the stored setting \"right half as opacity\" is on: the right half of each frame "
                    "becomes the opacity of the left (corvane config changes it)\n");
  return RunExport(module, job);
}

int Export(const LoadedModule& module, const Options& o) {
  long first = 0, last = -1;
  if (!o.range.empty() && !ParseRange(o.range, &first, &last)) {
    fprintf(stderr, "corvane: --range takes START-END, frame numbers from 0\n");
    return kExitUsage;
  }
  std::string error, spooled;
  if (!CheckOutput(o.output, o.input, o.overwrite, &error)) return Fail(error);  // before any reading or decoding
  int spool_fd = -1;
  if (o.input == "-") {
    spooled = SpoolStandardInput(&spool_fd, &error);
    if (spooled.empty()) return Fail(error);
  }
  VideoSource* video = OpenVideo(spooled.empty() ? o.input : spooled, o.alpha, &error);
  int status = video ? ExportVideo(module, o, video, first, last) : Fail(error);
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
  bool with_opacity = o.opacity || (GetModuleSettings(module, &stored) && stored.right_half_opacity != 0);
  job.width = with_opacity ? 2 * kDemoClip.width : kDemoClip.width;
  job.height = kDemoClip.height;
  job.rate = kDemoClip.rate;
  job.scale = kDemoClip.scale;
  job.frame_count = kDemoClip.frame_count;
  job.loop_count = o.loop_given ? &o.loop : nullptr;
  job.right_half_opacity = o.opacity;
  int index = 0;
  FramePipeline pipeline(
      [index, with_opacity](FrameBuffer* frame, std::string*) mutable {
        DrawDemoFrame(index++, with_opacity, frame);
        return true;
      },
      kDemoClip.frame_count);
  job.frames = &pipeline;
  return RunExport(module, job);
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

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  // Without it a 1080p export runs at half the speed, for page faults.
  KeepFrameBlocksInHeap();
  Options o;
  CLI::App app{"corvane: turns video into animated PNG through the Corvane plug-in module"};
  app.set_version_flag("--version", "corvane " CORVANE_VERSION);
  app.require_subcommand(1);
  app.add_option("--module", o.module_path, "plug-in module to load")->capture_default_str();
  app.add_flag("-q,--quiet", o.quiet, "print nothing but errors");

  CLI::App* exporter = app.add_subcommand("export", "export a video as an animated PNG");
  exporter->add_option("INPUT", o.input, "video, animation or image sequence (frames/%04d.png); - for y4m on stdin")
      ->required();
  exporter->add_option("-o,--output", o.output, "APNG file to write; - for standard output")->required();
  exporter->add_flag("--alpha", o.alpha, "keep the input's alpha channel: a transparent animation");
  exporter->add_option("--range", o.range, "export frames START-END only (from 0, both included)");

  CLI::App* demo = app.add_subcommand("demo", "export the built-in animated clip, no input needed");
  demo->add_option("-o,--output", o.output, "APNG file to write; - for standard output");
  for (CLI::App* command : {exporter, demo}) {
    command->add_option("--loop", o.loop, "times the animation plays, 0: forever (this export only)");
    command->add_flag("--opacity", o.opacity, "the right half of each frame is the left half's opacity");
    command->add_flag("-y,--overwrite", o.overwrite, "replace the output if it exists");
  }
  CLI::App* config = app.add_subcommand("config", "edit the stored settings in the module's dialog");
  CLI::App* settings = app.add_subcommand("settings", "print the stored settings");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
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
  if (*exporter) status = Export(module, o);
  else if (*demo) status = Demo(module, o);
  else if (*config) status = Config(module);
  else if (*settings) status = PrintSettings(module);
  UnloadModule(&module);
  return status;
}
