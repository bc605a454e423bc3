#ifndef CORVANE_PLUGIN_VERSION_H
#define CORVANE_PLUGIN_VERSION_H

// The version as text, and its three numbers for the module's version
// resource; cmake/Version.cmake checks that they agree.
#define CORVANE_VERSION "0.1.0"
#define CORVANE_VERSION_MAJOR 0
#define CORVANE_VERSION_MINOR 1
#define CORVANE_VERSION_PATCH 0

#endif
