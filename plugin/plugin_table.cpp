#include "plugin/interface/plugin_table.h"

#include "apng/output_apng.h"
#include "dialog/config_dialog.h"
#include "plugin/settings.h"
#include "plugin/version.h"

// Writable static data, as the host expects; the plug-in never changes it.
// Everything here is a constant, so loading the module runs no code.
static OutputPluginTable output_plugin_table = {
    0,
    "Corvane",
    "APNG File (*.png)\0*.png\0AllFile (*.*)\0*.*\0",  // literal adds the final NUL
    "Corvane " CORVANE_VERSION,
    0,
    0,
    OutputApng,
    ShowConfigDialog,
    GetConfig,
    SetConfig,
    {},
};

OutputPluginTable* GetOutputPluginTable(void) { return &output_plugin_table; }
