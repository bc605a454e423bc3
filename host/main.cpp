// corvane: loads the plug-in module as the editor does and exports through it.
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/export_commands.h"
#include "host/export_run.h"
#include "host/heap_tuning.h"
#include "host/module.h"
#include "host/settings_store.h"
#include "host/stop_signals.h"

namespace {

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

int Run(int argc, char** argv) {
  // Exports watch them from the start: a stop while the input is read is a
  // stop too.
  WatchStopSignals();
  setlocale(LC_ALL, "");
  // Without it a 1080p export runs at half the speed, for page faults.
  KeepFrameBlocksInHeap();
  Options o;
  int parsed = ParseCommandLine(argc, argv, &o);
  if (parsed >= 0) return parsed;
  bool exporting = o.command == Command::kExport || o.command == Command::kDemo;
  if (!exporting) RestoreSignals();

  LoadedModule module;
  std::string error;
  if (!LoadModule(o.module_path, &module, &error)) return Fail(error);
  // Restore the stored settings, as the editor does when it loads a plug-in.
  std::vector<unsigned char> blob;
  if (LoadSettings(&blob) && module.table->on_config_set(blob.data(), (int)blob.size()) == 0)
    fprintf(stderr, "corvane: ignoring damaged settings in %s\n", SettingsPath().c_str());
  int status = kExitFailure;
  switch (o.command) {
    case Command::kExport: status = ExportInput(module, o); break;
    case Command::kDemo: status = ExportDemo(module, o); break;
    case Command::kConfig: status = Config(module); break;
    case Command::kSettings: status = PrintSettings(module); break;
  }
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
