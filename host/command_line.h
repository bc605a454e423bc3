// corvane's command line: its subcommands and options, read with CLI11.
#ifndef CORVANE_HOST_COMMAND_LINE_H
#define CORVANE_HOST_COMMAND_LINE_H

#include "host/options.h"

// Reads `argv` into `*options`. Returns -1 to go on, or the exit status: 0
// once --help or --version is printed, kExitUsage after a one-line error.
int ParseCommandLine(int argc, char** argv, Options* options);

#endif
