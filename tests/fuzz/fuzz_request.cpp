// The output routine with any request: sizes, rates, scales, counts and
// settings. A request it refuses must see no callback and no file; one it
// accepts must end in a well-formed file. Frames are kept small so that a
// run stays fast: larger accepted requests are not run.
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include "apng/output_apng.h"
#include "plugin/settings.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/make_request.h"

namespace {

const uint64_t kMaxFrameBytes = 1 << 16;
std::vector<unsigned char> frame;
bool expect_callbacks;

void* GetFrame(int) {
  Require(expect_callbacks, "no callback on a refused request");
  return frame.data();
}
int IsAbort() {
  Require(expect_callbacks, "no callback on a refused request");
  return 0;
}
int ShowProgress(int, int) { return IsAbort(); }
int AfterFrame() { return IsAbort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  std::string path = FuzzOutputPath();
  int32_t fields[5];
  for (int32_t& field : fields) field = (int32_t)in.U32();
  OutputRequest request = MakeRequest(fields[0], fields[1], fields[2], fields[3], fields[4], path.c_str(),
                                      {GetFrame, IsAbort, ShowProgress, AfterFrame});
  apng_settings.loop_count = in.U32();
  apng_settings.right_half_opacity = (int32_t)in.U32();

  int64_t out_width = OutputWidth(request.width, apng_settings.right_half_opacity);
  // The encoder's limits: a row of 32-bit pixels fits a signed 32-bit
  // stride, the whole buffer 32 bits.
  bool usable = request.rate > 0 && request.scale > 0 && request.frame_count > 0 && out_width > 0 &&
                out_width <= INT32_MAX / 4 && request.height > 0 &&
                (uint64_t)out_width * (uint64_t)request.height * 4 <= UINT32_MAX;
  uint64_t frame_bytes = usable ? (uint64_t)HostFrameStride(request.width) * (uint64_t)request.height : 0;
  if (usable && (frame_bytes > kMaxFrameBytes || request.frame_count > 3)) return 0;  // too slow to run

  frame.assign((size_t)frame_bytes, 0x5A);
  unlink(path.c_str());
  expect_callbacks = usable;
  int result = OutputApng(&request);
  if (usable) {
    Require(result == 1, "a usable request succeeds");
    CheckApngFile(path);
  } else {
    Require(result == 0 && access(path.c_str(), F_OK) != 0, "a refused request leaves no file");
  }
  unlink(path.c_str());
  apng_settings = ApngSettings{};
  return 0;
}
