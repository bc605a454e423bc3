/* The table the host reads from the module's only export. Stands alone, as C
 * or C++: it includes only the C standard headers and output_request.h, and
 * declares the window and instance handles itself, as Windows does. */
#ifndef CORVANE_PLUGIN_INTERFACE_PLUGIN_TABLE_H
#define CORVANE_PLUGIN_INTERFACE_PLUGIN_TABLE_H

#include <stdint.h>

#include "plugin/interface/output_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles, the same types as Windows' own (STRICT) declarations. */
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;

/* Called by the host when the user exports, on the host's thread: writes every
 * frame of `request` (owned by the host) to request->save_path. Returns 1 when
 * the file is complete (also when stopped early), 0 on failure. */
typedef int (*OutputRoutine)(OutputRequest* request);
/* Called by the host when the user opens the plug-in's settings: shows the
 * dialog, owned by the host's window `owner`, from the resources of `module`
 * (the plug-in's own instance); returns 1 when the dialog is closed. */
typedef int (*ConfigRoutine)(HWND owner, HINSTANCE module);
/* Called by the host to save (on_config_get) or restore (on_config_set) the
 * settings as a blob it keeps: `data` and its `size` bytes are the host's.
 * Get writes the blob to `data` unless null and returns its size; set takes
 * a blob of exactly that size and returns it, or 0 and changes nothing. */
typedef int (*ConfigBlobRoutine)(void* data, int size);

/* 26 pointer-sized slots; the unread ones are pointer-sized integers. Owned
 * by the module and constant: the host only reads it. */
typedef struct OutputPluginTable {
  intptr_t unread_flags;
  const char* name;         /* "Corvane" */
  const char* file_filter;  /* description/pattern pairs, double-NUL terminated */
  const char* information;  /* "Corvane" and the version */
  intptr_t unread_4;
  intptr_t unread_5;
  OutputRoutine on_output;
  ConfigRoutine on_config;
  ConfigBlobRoutine on_config_get;
  ConfigBlobRoutine on_config_set;
  intptr_t unread_10_25[16];
} OutputPluginTable;

/* Called by the host once the module is loaded: returns the module's one
 * table, the same pointer on every call, owned by the module. The only symbol
 * the module exports. */
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
OutputPluginTable* GetOutputPluginTable(void);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(OutputPluginTable) == 26 * sizeof(void*), "26 slots");
#endif

#endif
