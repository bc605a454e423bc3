// corvane: loads the plug-in module as the editor does and exports through it.
#include <CLI/CLI.hpp>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/demo_clip.h"
#include "host/module.h"
#include "plugin/version.h"

namespace {

// The module's callbacks carry no context, so the export in progress lives
// here; the host runs one export at a time.
struct DemoExport {
  bool with_opacity = false;
  bool show_progress = false;
  std::vector<unsigned char> frame;  // valid until the module's next call
};
DemoExport current;

void* GetFrame(int index) {
  DrawDemoFrame(index, current.with_opacity, &current.frame);
  return current.frame.data();
}
int IsAbort() { return 0; }
int ShowProgress(int now, int total) {
  if (current.show_progress) fprintf(stderr, "\rframe %d of %d", now + 1, total);
  return 1;
}
int AfterFrame() { return 1; }

int RunDemo(const std::string& module_path, const std::string& output, uint32_t loop, bool opacity, bool quiet) {
  LoadedModule module;
  std::string error;
  if (!LoadModule(module_path, &module, &error)) {
    fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  // Hand the settings over as the editor restores its stored blob.
  int32_t blob[2] = {(int32_t)loop, opacity ? 1 : 0};
  if (module.table->on_config_set(blob, sizeof blob) != (int)sizeof blob) {
    fprintf(stderr, "corvane: the module refused the settings\n");
    UnloadModule(&module);
    return 1;
  }
  current.with_opacity = opacity;
  current.show_progress = !quiet && isatty(STDERR_FILENO);
  OutputRequest request = {};
  request.width = opacity ? 2 * kDemoClip.width : kDemoClip.width;
  request.height = kDemoClip.height;
  request.rate = kDemoClip.rate;
  request.scale = kDemoClip.scale;
  request.frame_count = kDemoClip.frame_count;
  request.save_path = output.c_str();
  request.get_frame = GetFrame;
  request.is_abort = IsAbort;
  request.show_progress = ShowProgress;
  request.after_frame = AfterFrame;
  int ok = module.table->on_output(&request);
  if (current.show_progress) fputc('\n', stderr);
  UnloadModule(&module);
  if (!ok) {
    fprintf(stderr, "corvane: the module could not write %s\n", output.c_str());
    return 1;
  }
  if (!quiet) printf("wrote %s: %d frames of %dx%d\n", output.c_str(), kDemoClip.frame_count, kDemoClip.width,
                     kDemoClip.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"corvane: exports animated PNG files through the Corvane plug-in module"};
  app.set_version_flag("--version", "corvane " CORVANE_VERSION);
  app.require_subcommand(1);
  std::string module_path = DefaultModulePath();
  app.add_option("--module", module_path, "plug-in module to load")->capture_default_str();
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "print nothing but errors");

  CLI::App* demo = app.add_subcommand("demo", "export the built-in animated clip");
  std::string output = "demo.png";
  uint32_t loop = 0;
  bool opacity = false;
  demo->add_option("-o,--output", output, "APNG file to write")->capture_default_str();
  demo->add_option("--loop", loop, "times the animation plays; 0: forever")->capture_default_str();
  demo->add_flag("--opacity", opacity, "export with transparency (the clip's right half is its opacity)");

  CLI11_PARSE(app, argc, argv);
  return RunDemo(module_path, output, loop, opacity, quiet);
}
