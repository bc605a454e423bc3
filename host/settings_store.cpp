/*
 * Keeps the module's settings blob in one file. SettingsPath picks the file, LoadSettings reads
 * all of its bytes, and SaveSettings writes a ".new" sibling and then renames it over the old
 * file.
 */
#include "host/settings_store.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

std::string SettingsPath() {
  const char* config = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  // An empty variable counts as unset. With neither variable set, the file is
  // ./.config/corvane/settings.bin under the working folder.
  fs::path base = config && *config ? fs::path(config) : fs::path(home && *home ? home : ".") / ".config";
  return (base / "corvane" / "settings.bin").string();
}

bool LoadSettings(std::vector<unsigned char>* blob) {
  std::ifstream in(SettingsPath(), std::ios::binary);
  if (!in) return false;
  blob->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool SaveSettings(const std::vector<unsigned char>& blob, std::string* error) {
  fs::path path = SettingsPath();
  std::error_code ec;
  // A failure here is not reported by itself; it shows as the write below failing.
  fs::create_directories(path.parent_path(), ec);
  // Written aside and renamed into place, so a failed write keeps the old blob.
  fs::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()), (std::streamsize)blob.size());
    out.close();
    if (!out) {
      *error = "cannot write " + temporary.string();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    *error = "cannot replace " + path.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}
