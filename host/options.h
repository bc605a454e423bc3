// What the command line asks of corvane.
#ifndef CORVANE_HOST_OPTIONS_H
#define CORVANE_HOST_OPTIONS_H

#include <stdint.h>

#include <string>

// A setting asked for, refused, or left to its default.
enum class Choice { kDefault, kOn, kOff };

enum class Command { kExport, kDemo, kConfig, kSettings };

struct Options {
  Command command = Command::kExport;
  std::string module_path;
  bool quiet = false;
  std::string input;
  std::string output;
  bool overwrite = false;
  uint32_t loop = 0;
  bool loop_given = false;
  Choice opacity = Choice::kDefault;  // kDefault: as stored
  Choice alpha = Choice::kDefault;    // kOn: required; kOff: flattened; kDefault: kept when the input has it
  bool no_autorotate = false;
  bool stored_size = false;
  std::string fps;
  int width = 0;
  int height = 0;
  std::string start, duration, end;
  std::string range;
};

#endif
