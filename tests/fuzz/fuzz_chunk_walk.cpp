// The output routine over encoded frames of any bytes: the encoder's save is
// replaced, frame by frame, by blocks from the input, either raw or as edits
// of the real PNG. Whatever the blocks, the routine must stay inside them,
// release them, and report success only for a well-formed file.
#include <stdio.h>

#include <vector>

#include "apng/output_apng.h"
#include "tests/controls/standin_controls.h"
#include "platform/windows_api.h"
#include "plugin/settings.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/make_request.h"

namespace {

FuzzInput input{nullptr, 0};
unsigned char frame[8 * 3 * 4];  // 8x4 pixels, rows of 24 bytes

void ReplaceSave(const unsigned char* png, size_t size, IStream* stream) {
  std::vector<unsigned char> block;
  uint8_t mode = input.Byte();
  size_t length = (size_t)input.Byte() << 8 | input.Byte();
  if (mode & 1) {
    for (size_t i = 0; i < length && input.size; ++i) block.push_back(input.Byte());
  } else {
    // The real PNG with `length` single-byte edits at chosen offsets.
    block.assign(png, png + size);
    for (size_t i = 0; i < length % 64 && input.size; ++i) {
      size_t at = ((size_t)input.Byte() << 8 | input.Byte()) % (block.size() + 1);
      uint8_t value = input.Byte();
      if (at < block.size()) block[at] = value;
      else block.push_back(value);
    }
    if (mode & 2) block.resize(block.size() - (block.size() > 0 ? input.Byte() % block.size() : 0));
  }
  stream->Write(block.data(), (ULONG)block.size(), nullptr);
}

void* GetFrame(int) { return frame; }
int IsAbort() { return 0; }
int ShowProgress(int, int) { return 0; }
int AfterFrame() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input = FuzzInput{data, size};
  uint8_t setup = input.Byte();
  for (size_t i = 0; i < sizeof frame; ++i) frame[i] = (unsigned char)(i * 7);
  apng_settings = ApngSettings{0, 0};
  StandinSetSaveHook(ReplaceSave);
  std::string path = FuzzOutputPath();
  OutputRequest request =
      MakeRequest(8, 4, 30, 1, setup % 4 + 1, path.c_str(), {GetFrame, IsAbort, ShowProgress, AfterFrame});
  int result = OutputApng(&request);
  StandinSetSaveHook(nullptr);
  StandinCounts left = StandinOutstanding();
  Require(left.blocks == 0 && left.streams == 0 && left.bitmaps == 0 && left.gdiplus_sessions == 0,
          "everything released");
  if (result == 1) CheckApngFile(path);
  remove(path.c_str());
  return 0;
}
