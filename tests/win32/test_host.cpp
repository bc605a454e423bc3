// A 32-bit Windows host for testing the module under wine. It loads
// corvane.auo as the editor does (LoadLibraryA, GetProcAddress), reads its
// table, restores settings blobs through on_config_set and runs every export
// scenario through on_output, leaving in FOLDER what the module wrote and what
// it was handed (export_scenarios.h), for the decoders on the Linux side.
//
// Usage: corvane_test_host.exe MODULE FOLDER. Exit status 0 when every
// scenario ran and its files were written, whatever the module made of it.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "plugin/interface/plugin_table.h"
#include "tests/fake_host.h"
#include "tests/win32/export_scenarios.h"

namespace {

typedef OutputPluginTable* (*GetTableRoutine)(void);

std::string folder;  // a full Windows path ending in a backslash

std::string FullPath(const char* path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : std::string(path);
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && written;
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, text.data(), text.size());
}

void MakeBlob(uint32_t loop_count, int32_t right_half_opacity, unsigned char blob[8]) {
  for (int i = 0; i < 4; ++i) {
    blob[i] = (unsigned char)(loop_count >> (8 * i));
    blob[4 + i] = (unsigned char)((uint32_t)right_half_opacity >> (8 * i));
  }
}

std::string Hex(const unsigned char* bytes, size_t size) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

// What the host reads from the table, and a settings round trip with values
// the dialog would never store.
std::string DescribeTable(GetTableRoutine get_table) {
  OutputPluginTable* table = get_table();
  std::string text = "name " + std::string(table->name ? table->name : "(null)") + "\n";
  text += "information " + std::string(table->information ? table->information : "(null)") + "\n";
  text += "filter";
  for (const char* s = table->file_filter; s && *s; s += strlen(s) + 1) text += " [" + std::string(s) + "]";
  text += "\nsame_table " + std::to_string(get_table() == table) + "\n";
  text += "config_get_size " + std::to_string(table->on_config_get(nullptr, 0)) + "\n";
  unsigned char blob[8];
  MakeBlob(4294967295u, 5, blob);
  text += "config_set_7 " + std::to_string(table->on_config_set(blob, 7)) + "\n";
  text += "config_set " + std::to_string(table->on_config_set(blob, 8)) + "\n";
  unsigned char back[8] = {};
  int got = table->on_config_get(back, 8);
  text += "config_get " + std::to_string(got) + " " + Hex(back, sizeof back) + "\n";
  return text;
}

bool RunScenario(OutputPluginTable* table, const ExportScenario& s) {
  std::string base = folder + s.name;
  for (const char* ext : {".png", ".frames", ".log"}) DeleteFileA((base + ext).c_str());

  unsigned char blob[8];
  MakeBlob(s.loop_count, s.right_half_opacity, blob);
  if (table->on_config_set(blob, 8) != 8) {
    fprintf(stderr, "%s: the module refused the settings blob\n", s.name);
    return false;
  }
  FakeHost host;
  host.width = s.width;
  host.height = s.height;
  host.frame_count = s.frame_count;
  host.mask_right = s.right_half_opacity != 0;
  host.abort_at = s.abort_at;
  host.null_frame_at = s.null_frame_at;
  host.path = base + ".png";
  host.Run(nullptr, table->on_output);

  std::string log = "result " + std::to_string(host.result) + "\n";
  for (const std::string& call : host.calls) log += call + "\n";
  Bytes frames;
  for (const Bytes& frame : host.frames) frames = frames + frame;
  bool written = WriteBytes(base + ".frames", frames.data(), frames.size()) && WriteText(base + ".log", log);
  if (!written) fprintf(stderr, "%s: cannot write into %s\n", s.name, folder.c_str());
  return written;
}

}  // namespace

// The folder named on the command line is this program's temporary folder.
std::string TempPath(const std::string& name) { return folder + name; }

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE FOLDER\n", argv[0]);
    return 2;
  }
  std::string module_path = FullPath(argv[1]);
  folder = FullPath(argv[2]);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  CreateDirectoryA(folder.c_str(), nullptr);  // or it is there already

  HMODULE module = LoadLibraryA(module_path.c_str());
  if (!module) {
    fprintf(stderr, "cannot load %s: error %lu\n", module_path.c_str(), GetLastError());
    return 1;
  }
  // GetProcAddress hands back a generic routine; the export's real type is
  // reached through the one cast that every compiler accepts.
  GetTableRoutine get_table =
      reinterpret_cast<GetTableRoutine>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, "GetOutputPluginTable")));
  OutputPluginTable* table = get_table ? get_table() : nullptr;
  bool ok = table != nullptr;
  if (!ok) fprintf(stderr, "%s has no GetOutputPluginTable\n", module_path.c_str());
  if (ok) ok = WriteText(folder + "table.log", DescribeTable(get_table));
  for (int i = 0; ok && i < export_scenario_count; ++i) ok = RunScenario(table, export_scenarios[i]);
  FreeLibrary(module);
  return ok ? 0 : 1;
}
