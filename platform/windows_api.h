// The one place that knows which platform this is. Everything else includes
// this header and uses the Windows names: on Windows they are the system's
// own; elsewhere our stand-ins provide the subset the plug-in uses.
#ifndef CORVANE_PLATFORM_WINDOWS_API_H
#define CORVANE_PLATFORM_WINDOWS_API_H

#if defined(_WIN32)
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#else
#include "platform/standin/win_types.h"
#include "platform/standin/global_memory.h"
#include "platform/standin/stream.h"
#include "platform/standin/gdiplus.h"
#include "platform/standin/dialog.h"
#include "platform/standin/file_system.h"
#endif

#endif
