// What an export leaves at its path when it fails, stops or completes: one
// table that the Linux tests run through the module's routine and the
// Windows test host runs through the real module under wine. Plain C++, no
// test framework.
#ifndef CORVANE_TESTS_REPLACEMENT_CASES_H
#define CORVANE_TESTS_REPLACEMENT_CASES_H

#include <string>

#include "tests/fake_host.h"
#include "tests/host_frames.h"

enum ReplacementPlace {
  kOwnFolder,   // a folder of its own
  kFullVolume,  // a volume of 1 MiB, too small for the export
  kNullDevice,  // NUL on Windows, a null device made in the test's folder on Linux
};

struct ReplacementCase {
  const char* name;
  ReplacementPlace place;
  const char* file;   // the target's name in UTF-8; null: the longest the path limit allows
  bool existing;      // an old file is there first
  bool read_only;     // ... with the read-only attribute (Linux: no write permission)
  int width, height, frame_count;
  int abort_at;       // as FakeHost
  int null_frame_at;
  int result;         // what the export must return
  int frames_kept;    // frames of the file in place after it; 0: the path as it was
};

extern const ReplacementCase replacement_cases[];
extern const int replacement_case_count;

// What an existing target holds before the export.
Bytes OldFileBytes();

// A host set to export case `c` into `path`.
FakeHost ReplacementHost(const ReplacementCase& c, const std::string& path);

#endif
