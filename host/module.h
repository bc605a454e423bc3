// Loading the plug-in module the way the editor does: by path, through its
// one export.
#ifndef CORVANE_HOST_MODULE_H
#define CORVANE_HOST_MODULE_H

#include <string>

#include "plugin/plugin_table.h"

struct LoadedModule {
  void* handle = nullptr;
  OutputPluginTable* table = nullptr;
};

// Loads the module at `path` and reads its table. Returns true and fills
// `*module`, or returns false with a one-line reason in `*error`.
bool LoadModule(const std::string& path, LoadedModule* module, std::string* error);
// Unloads a module that LoadModule loaded; safe on an empty one.
void UnloadModule(LoadedModule* module);
// The module that sits beside the running executable.
std::string DefaultModulePath();

#endif
