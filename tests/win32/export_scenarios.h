// The exports the Windows test host runs through the module under wine, and
// what each must give. The host writes, per scenario NAME, into its folder:
//   NAME.png     the file the module wrote
//   NAME.frames  the host frames it handed over, back to back
//   NAME.log     "result N", then one line per callback the module made
// and table.log with what it read from the module's table and settings.
#ifndef CORVANE_TESTS_WIN32_EXPORT_SCENARIOS_H
#define CORVANE_TESTS_WIN32_EXPORT_SCENARIOS_H

#include <stdint.h>

struct ExportScenario {
  const char* name;
  int width, height, frame_count;
  uint32_t loop_count;         // the settings restored through on_config_set
  int32_t right_half_opacity;
  int abort_at;                // is_abort answers yes before this frame; -1: never
  int null_frame_at;           // get_frame gives null for this frame; -1: never
  int result;                  // what on_output must return
  int frames_written;          // frames the file must hold
};

extern const ExportScenario export_scenarios[];
extern const int export_scenario_count;

#endif
