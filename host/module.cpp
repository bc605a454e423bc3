#include "host/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

typedef OutputPluginTable* (*GetTableRoutine)(void);

bool LoadModule(const std::string& path, LoadedModule* module, std::string* error) {
  // A bare file name would send dlopen searching the library path.
  std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  // Never unmapped: the libraries the module brings keep process-wide state
  // (the terminal library does), which must stay valid, and visible to leak
  // checkers, until the process ends.
  void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    *error = "cannot load module " + path + ": " + dlerror();
    return false;
  }
  auto get_table = reinterpret_cast<GetTableRoutine>(dlsym(handle, "GetOutputPluginTable"));
  OutputPluginTable* table = get_table ? get_table() : nullptr;
  if (!table) {
    dlclose(handle);
    *error = "module " + path + " has no GetOutputPluginTable";
    return false;
  }
  if (!table->on_output || !table->on_config_get || !table->on_config_set) {
    dlclose(handle);
    *error = "module " + path + " is not an output plug-in with settings";
    return false;
  }
  module->handle = handle;
  module->table = table;
  return true;
}

bool GetModuleSettings(const LoadedModule& module, ModuleSettings* settings) {
  if (module.table->on_config_get(nullptr, 0) != (int)sizeof *settings) return false;
  unsigned char blob[sizeof *settings];
  module.table->on_config_get(blob, (int)sizeof blob);
  memcpy(settings, blob, sizeof blob);
  return true;
}

bool SetModuleSettings(const LoadedModule& module, const ModuleSettings& settings) {
  ModuleSettings copy = settings;
  return module.table->on_config_set(&copy, (int)sizeof copy) == (int)sizeof copy;
}

void UnloadModule(LoadedModule* module) {
  if (module->handle) dlclose(module->handle);
  *module = LoadedModule{};
}

std::string DefaultModulePath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "corvane.auo";
  std::string dir(exe, (size_t)n);
  dir.erase(dir.rfind('/') + 1);
  std::string beside = dir + "corvane.auo";
  // An installed host, wherever its prefix was moved (cmake/Packaging.cmake).
  std::string installed = dir + "../lib/corvane/corvane.auo";
  return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
}
