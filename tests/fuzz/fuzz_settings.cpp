// GetConfig and SetConfig with any size and any bytes.
#include <string.h>

#include "plugin/settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  int claimed = (int)in.U32();
  // A caller that says 8 bytes must pass 8 readable ones.
  if (claimed == 8 && in.size < 8) return 0;
  unsigned char before[8], after[8];
  GetConfig(before, 0);
  int result = SetConfig(in.size ? const_cast<uint8_t*>(in.data) : nullptr, claimed);
  Require(GetConfig(nullptr, 0) == 8 && GetConfig(after, claimed) == 8, "GetConfig gives 8");
  if (result == 8) Require(memcmp(after, in.data, 8) == 0, "stored as given");
  else Require(result == 0 && memcmp(after, before, 8) == 0, "refused and unchanged");
  return 0;
}
