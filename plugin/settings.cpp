#include "plugin/settings.h"

#include <string.h>

// Both members zero: play forever, opaque. Constant-initialised, so loading
// the module runs no code.
ApngSettings apng_settings;

static_assert(sizeof(ApngSettings) == kSettingsBlobSize, "blob is the two settings back to back");

int GetConfig(void* data, int /*size*/) {
  if (data) memcpy(data, &apng_settings, kSettingsBlobSize);
  return kSettingsBlobSize;
}

int SetConfig(void* data, int size) {
  if (size != kSettingsBlobSize || !data) return 0;
  memcpy(&apng_settings, data, kSettingsBlobSize);
  return kSettingsBlobSize;
}
