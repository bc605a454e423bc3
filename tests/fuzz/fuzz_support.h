// What the fuzz targets share: reading fields off the input, and checking
// that a file the output routine reported complete is a well-formed APNG.
#ifndef CORVANE_TESTS_FUZZ_FUZZ_SUPPORT_H
#define CORVANE_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Takes fields off the front of the input; zeros once it runs out.
struct FuzzInput {
  const uint8_t* data;
  size_t size;

  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// Aborts unless `path` holds a PNG signature, an IHDR, back-to-back chunks with
// good CRCs, IEND last, and fcTL/fdAT sequence numbers 0, 1, 2, ... with as
// many fcTL chunks as acTL announces.
void CheckApngFile(const std::string& path);

// A file path of this process's own, for the output.
std::string FuzzOutputPath();

// Aborts with `what` when `ok` is false.
void Require(bool ok, const char* what);

#endif
