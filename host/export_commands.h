// The two exports: a video, image sequence or standard input (corvane
// export), and the built-in clip (corvane demo).
#ifndef CORVANE_HOST_EXPORT_COMMANDS_H
#define CORVANE_HOST_EXPORT_COMMANDS_H

#include "host/module.h"
#include "host/options.h"

// Export `o.input` through `module` as the options say, the stop signals
// watched; return the exit status, each problem said in one line.
int ExportInput(const LoadedModule& module, const Options& o);
int ExportDemo(const LoadedModule& module, const Options& o);

#endif
