// Where the host keeps the module's settings blob between runs, as the
// editor does: $XDG_CONFIG_HOME/corvane/settings.bin, by default under
// ~/.config.
#ifndef CORVANE_HOST_SETTINGS_STORE_H
#define CORVANE_HOST_SETTINGS_STORE_H

#include <string>
#include <vector>

std::string SettingsPath();
// Reads the stored blob; false when none is stored or it cannot be read.
bool LoadSettings(std::vector<unsigned char>* blob);
// Replaces the stored blob, creating its folder; false with a one-line reason.
bool SaveSettings(const std::vector<unsigned char>& blob, std::string* error);

#endif
