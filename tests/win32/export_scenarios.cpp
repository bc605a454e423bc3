#include "tests/win32/export_scenarios.h"

const ExportScenario export_scenarios[] = {
    // name       width height frames loop opacity abort null result written
    {"opaque", 320, 240, 3, 0, 0, -1, -1, 1, 3},
    {"opacity", 641, 240, 3, 2, 1, -1, -1, 1, 3},  // odd: padded rows, a column never read
    {"stopped", 96, 64, 6, 0, 0, 4, -1, 1, 4},
    {"null_frame", 160, 120, 3, 5, 0, -1, 1, 0, 1},
};

const int export_scenario_count = (int)(sizeof export_scenarios / sizeof export_scenarios[0]);
