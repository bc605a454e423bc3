// A host for driving OutputApng directly: it hands over generated frames and
// records every call the plug-in makes into it.
#ifndef CORVANE_TESTS_FAKE_HOST_H
#define CORVANE_TESTS_FAKE_HOST_H

#include <string>
#include <vector>

#include "apng/output_apng.h"
#include "plugin/interface/output_request.h"
#include "tests/test_support.h"

struct FakeHost {
  int width = 16;
  int height = 8;
  int rate = 30000;
  int scale = 1001;
  int frame_count = 3;
  bool mask_right = false;  // frames carry an opacity ramp in their right half
  int abort_at = -1;        // is_abort answers yes before this frame
  int null_frame_at = -1;   // get_frame gives null for this frame
  std::string path;

  // Filled by Run.
  std::vector<std::string> calls;  // "abort", "progress 0/3", "frame 0", "after"
  std::vector<Bytes> frames;       // what get_frame handed over, by index
  int result = -1;

  // Builds the request, lets `edit` adjust it, and calls `output` with it:
  // the plug-in's routine linked in, or one from a loaded module.
  void Run(void (*edit)(OutputRequest*) = nullptr, int (*output)(OutputRequest*) = OutputApng);
  // The calls of an export that writes `frames` of `total` frames, ending
  // with the is_abort that stopped it when `stopped`.
  static std::vector<std::string> ExpectedCalls(int frames, int total, bool stopped);
  // The calls of an export that fails at frame `failing` of `total`: the
  // frames before it, then that frame's calls.
  static std::vector<std::string> ExpectedCallsFailingAt(int failing, int total);
};

#endif
