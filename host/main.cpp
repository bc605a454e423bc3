// corvane: loads the plug-in module as the editor does and exports through it.
#include <CLI/CLI.hpp>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/demo_clip.h"
#include "host/module.h"
#include "host/settings_store.h"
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

// The module's settings as its blob: loop count, then the opacity flag.
struct Settings {
  uint32_t loop_count;
  int32_t right_half_opacity;
};

bool GetSettings(const LoadedModule& module, Settings* settings) {
  std::vector<unsigned char> blob((size_t)module.table->on_config_get(nullptr, 0));
  if (blob.size() != sizeof(Settings)) return false;
  module.table->on_config_get(blob.data(), (int)blob.size());
  memcpy(settings, blob.data(), sizeof *settings);
  return true;
}

bool SetSettings(const LoadedModule& module, Settings settings) {
  return module.table->on_config_set(&settings, sizeof settings) == (int)sizeof settings;
}

int RunDemo(const LoadedModule& module, const std::string& output, const uint32_t* loop, bool opacity,
            bool quiet) {
  // Options override the stored settings for this export only.
  Settings settings;
  if (!GetSettings(module, &settings)) {
    fprintf(stderr, "corvane: the module's settings are not readable\n");
    return 1;
  }
  if (loop) settings.loop_count = *loop;
  if (opacity) settings.right_half_opacity = 1;
  if (!SetSettings(module, settings)) {
    fprintf(stderr, "corvane: the module refused the settings\n");
    return 1;
  }
  current.with_opacity = settings.right_half_opacity != 0;
  current.show_progress = !quiet && isatty(STDERR_FILENO);
  OutputRequest request = {};
  request.width = current.with_opacity ? 2 * kDemoClip.width : kDemoClip.width;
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
  if (!ok) {
    fprintf(stderr, "corvane: the module could not write %s\n", output.c_str());
    return 1;
  }
  if (!quiet) printf("wrote %s: %d frames of %dx%d\n", output.c_str(), kDemoClip.frame_count, kDemoClip.width,
                     kDemoClip.height);
  return 0;
}

int RunConfig(const LoadedModule& module) {
  if (!module.table->on_config) {
    fprintf(stderr, "corvane: the module has no settings dialog\n");
    return 1;
  }
  module.table->on_config(nullptr, nullptr);
  std::vector<unsigned char> blob((size_t)module.table->on_config_get(nullptr, 0));
  module.table->on_config_get(blob.data(), (int)blob.size());
  std::string error;
  if (!SaveSettings(blob, &error)) {
    fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int PrintSettings(const LoadedModule& module) {
  Settings settings;
  if (!GetSettings(module, &settings)) {
    fprintf(stderr, "corvane: the module's settings are not readable\n");
    return 1;
  }
  printf("loop count: %u%s\n", settings.loop_count, settings.loop_count == 0 ? " (forever)" : "");
  printf("right half as opacity: %s\n", settings.right_half_opacity ? "on" : "off");
  printf("stored in: %s\n", SettingsPath().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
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
  CLI::Option* loop_option = demo->add_option("--loop", loop, "times the animation plays; 0: forever");
  demo->add_flag("--opacity", opacity, "export with transparency (the clip's right half is its opacity)");
  CLI::App* config = app.add_subcommand("config", "edit the settings in the module's dialog");
  CLI::App* settings = app.add_subcommand("settings", "print the stored settings");

  CLI11_PARSE(app, argc, argv);

  LoadedModule module;
  std::string error;
  if (!LoadModule(module_path, &module, &error)) {
    fprintf(stderr, "corvane: %s\n", error.c_str());
    return 1;
  }
  // Restore the stored settings, as the editor does when it loads a plug-in.
  std::vector<unsigned char> blob;
  if (LoadSettings(&blob) && module.table->on_config_set(blob.data(), (int)blob.size()) == 0)
    fprintf(stderr, "corvane: ignoring damaged settings in %s\n", SettingsPath().c_str());
  int status = 1;
  if (*demo) status = RunDemo(module, output, *loop_option ? &loop : nullptr, opacity, quiet);
  else if (*config) status = RunConfig(module);
  else if (*settings) status = PrintSettings(module);
  UnloadModule(&module);
  return status;
}
