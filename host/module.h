// Loading the plug-in module the way the editor does: by path, through its
// one export.
#ifndef CORVANE_HOST_MODULE_H
#define CORVANE_HOST_MODULE_H

#include <stdint.h>

#include <string>

#include "plugin/interface/plugin_table.h"

struct LoadedModule {
  void* handle = nullptr;
  OutputPluginTable* table = nullptr;
};

// Loads the module at `path` and reads its table. Returns true and fills
// `*module`, or returns false with a one-line reason in `*error`.
bool LoadModule(const std::string& path, LoadedModule* module, std::string* error);
// The module's settings, as its 8-byte blob holds them.
struct ModuleSettings {
  uint32_t loop_count;
  int32_t right_half_opacity;
};
// Reads the settings through the module's on_config_get; false if its blob
// is not the expected 8 bytes.
bool GetModuleSettings(const LoadedModule& module, ModuleSettings* settings);
// Hands the settings over through on_config_set, as a host restoring its
// stored blob does; false if the module refuses them.
bool SetModuleSettings(const LoadedModule& module, const ModuleSettings& settings);

// Unloads a module that LoadModule loaded; safe on an empty one.
void UnloadModule(LoadedModule* module);
// The module beside the running executable, else the one of its install
// prefix (../lib/corvane/ from the executable's folder).
std::string DefaultModulePath();

#endif
