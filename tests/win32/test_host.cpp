// A 32-bit Windows host for testing the module under wine. It loads
// corvane.auo as the editor does (LoadLibraryA, GetProcAddress), reads its
// table, restores settings blobs through on_config_set and runs every export
// scenario through on_output, leaving in FOLDER what the module wrote and what
// it was handed (export_scenarios.h), for the decoders on the Linux side.
//
// It then runs the replacement table (tests/replacement_cases.h), each case
// in FOLDER\replace\NAME\ (the full volume's case on VOLUME, a drive of 1 MiB),
// and leaves beside those folders per case NAME.log ("result N", "files" and
// the names the case's folder holds, "freed 1" when the volume's free space
// came back, then the calls), NAME.kept (a copy of what the target holds
// afterwards, if anything) and NAME.frames.
//
// Usage: corvane_test_host.exe MODULE FOLDER [VOLUME]. Exit status 0 when
// every scenario ran and its files were written, whatever the module made of
// it.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "plugin/interface/plugin_table.h"
#include "tests/fake_host.h"
#include "tests/replacement_cases.h"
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

// The name in code page 932, as a Japanese editor hands it over, of a UTF-8 name.
std::string Cp932(const char* utf8) {
  wchar_t wide[MAX_PATH];
  char narrow[MAX_PATH * 2];
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, MAX_PATH);
  if (n <= 0 || WideCharToMultiByte(932, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr) <= 0) return utf8;
  return narrow;
}

std::string Utf8(const wchar_t* wide) {
  char narrow[MAX_PATH * 3];
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr) > 0 ? narrow : "?";
}

// Empties `folder` (ANSI, ending in a backslash), read-only files too, and
// returns the names it held, in UTF-8, each after a space.
std::string EmptyFolder(const std::string& where, bool keep) {
  std::string names;
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, (where + "*").c_str(), -1, wide, MAX_PATH) <= 0) return names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide, &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    names += " " + Utf8(found.cFileName);
    if (keep) continue;
    std::wstring path(wide, wcslen(wide) - 1);
    path += found.cFileName;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

ULONGLONG FreeBytes(const std::string& where) {
  ULARGE_INTEGER free_bytes = {};
  GetDiskFreeSpaceExA(where.c_str(), &free_bytes, nullptr, nullptr);
  return free_bytes.QuadPart;
}

bool RunReplacementCase(OutputPluginTable* table, const ReplacementCase& c, const std::string& volume) {
  std::string logs = folder + "replace\\";
  std::string base = logs + c.name;
  for (const char* ext : {".kept", ".frames", ".log"}) DeleteFileA((base + ext).c_str());
  if (c.place == kFullVolume && volume.empty()) return WriteText(base + ".log", "skipped\n");
  std::string here = c.place == kFullVolume ? volume : base + "\\";
  CreateDirectoryA(here.c_str(), nullptr);
  EmptyFolder(here, false);
  std::string path = c.place == kNullDevice ? "NUL" : here;
  if (c.place != kNullDevice && c.file) path += Cp932(c.file);
  if (c.place != kNullDevice && !c.file) path += std::string(std::min<size_t>(MAX_PATH - 1 - here.size() - 4, 255 - 4), 'n') + ".png";
  if (c.existing) {
    Bytes old = OldFileBytes();
    if (!WriteBytes(path, old.data(), old.size())) return false;
  }
  if (c.read_only) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  // A device's temporary file, if any, would go into the current folder.
  SetCurrentDirectoryA(here.c_str());
  ULONGLONG free_before = FreeBytes(here);

  unsigned char blob[8];
  MakeBlob(0, 0, blob);
  table->on_config_set(blob, 8);
  FakeHost host = ReplacementHost(c, path);
  host.Run(nullptr, table->on_output);
  SetCurrentDirectoryA(folder.c_str());

  std::string log = "result " + std::to_string(host.result) + "\nfiles" + EmptyFolder(here, true) + "\n";
  if (c.place == kFullVolume) log += "freed " + std::to_string(FreeBytes(here) == free_before) + "\n";
  for (const std::string& call : host.calls) log += call + "\n";
  if (c.read_only) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (c.place != kNullDevice) CopyFileA(path.c_str(), (base + ".kept").c_str(), FALSE);  // fails when nothing is there
  if (c.place == kFullVolume) EmptyFolder(here, false);
  Bytes frames;
  for (const Bytes& frame : host.frames) frames = frames + frame;
  return WriteBytes(base + ".frames", frames.data(), frames.size()) && WriteText(base + ".log", log);
}

}  // namespace

// The folder named on the command line is this program's temporary folder.
std::string TempPath(const std::string& name) { return folder + name; }

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s MODULE FOLDER [VOLUME]\n", argv[0]);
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
  std::string volume = argc == 4 ? argv[3] : "";
  if (!volume.empty() && volume.back() != '\\') volume += '\\';
  CreateDirectoryA((folder + "replace").c_str(), nullptr);
  for (int i = 0; ok && i < replacement_case_count; ++i) {
    ok = RunReplacementCase(table, replacement_cases[i], volume);
    if (!ok) fprintf(stderr, "%s: cannot set up or record the case\n", replacement_cases[i].name);
  }
  FreeLibrary(module);
  return ok ? 0 : 1;
}
