/* plugin/interface/plugin_table.h alone, compiled as C99 with every warning an error. */
#include "plugin/interface/plugin_table.h"

int PluginTableCompilesAsC(HWND owner, HINSTANCE module);
int PluginTableCompilesAsC(HWND owner, HINSTANCE module) {
  const OutputPluginTable* table = GetOutputPluginTable();
  return table->on_config(owner, module);
}
