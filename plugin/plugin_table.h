// The table the host reads from the module's only export.
#ifndef CORVANE_PLUGIN_PLUGIN_TABLE_H
#define CORVANE_PLUGIN_PLUGIN_TABLE_H

#include <stdint.h>

#include "platform/windows_api.h"
#include "plugin/output_request.h"

extern "C" {

typedef int (*OutputRoutine)(OutputRequest* request);
typedef int (*ConfigRoutine)(HWND owner, HINSTANCE module);
typedef int (*ConfigBlobRoutine)(void* data, int size);

// 26 pointer-sized slots; the unread ones are pointer-sized integers.
struct OutputPluginTable {
  intptr_t unread_flags;
  const char* name;         // "Corvane"
  const char* file_filter;  // description/pattern pairs, double-NUL terminated
  const char* information;  // "Corvane" and the version
  intptr_t unread_4;
  intptr_t unread_5;
  OutputRoutine on_output;
  ConfigRoutine on_config;
  ConfigBlobRoutine on_config_get;
  ConfigBlobRoutine on_config_set;
  intptr_t unread_10_25[16];
};

static_assert(sizeof(OutputPluginTable) == 26 * sizeof(void*), "26 slots");

// Returns the module's one table; the same pointer on every call, owned by the
// module. The only symbol the module exports.
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
OutputPluginTable* GetOutputPluginTable(void);

}  // extern "C"

#endif
