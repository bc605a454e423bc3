// The two process-wide settings and their 8-byte persisted form.
#ifndef CORVANE_PLUGIN_SETTINGS_H
#define CORVANE_PLUGIN_SETTINGS_H

#include <stdint.h>

struct ApngSettings {
  uint32_t loop_count;         // times the animation plays; 0: forever
  int32_t right_half_opacity;  // non-zero: right half of a host frame is the left half's opacity
};

// Zero (play forever, opaque) when the module is loaded; written by SetConfig
// and the settings dialog, read by GetConfig, the dialog and the output.
extern ApngSettings apng_settings;

enum { kSettingsBlobSize = 8 };

extern "C" {
// Writes the 8-byte blob (loop_count, right_half_opacity, little-endian) to
// `data` unless it is null; `size` is not consulted. Returns 8 always.
int GetConfig(void* data, int size);
// With `size` exactly 8, copies both settings from the 8 bytes at `data` and
// returns 8; any other size, or null `data`, returns 0 and changes nothing.
int SetConfig(void* data, int size);
}

#endif
