/*
 * Reads a file the output routine reported complete and walks it chunk by chunk. It checks the
 * signature, IHDR first, every chunk length inside the file, each CRC, IEND last, fcTL/fdAT
 * sequence numbers counting from 0, and that the fcTL count matches acTL. Any failure goes through
 * Require, which prints what failed and aborts. The output path carries the process id, so
 * parallel fuzz processes write separate files.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

void Require(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}

std::string FuzzOutputPath() {
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-fuzz-" + std::to_string(getpid()) + ".png";
}

static uint32_t Be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void CheckApngFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Require(f.size() >= 8 && memcmp(f.data(), kSignature, 8) == 0, "signature");
  // 8 + 25 covers the signature plus IHDR's length, type, 13 data bytes and CRC.
  Require(f.size() >= 8 + 25 && Be32(&f[8]) == 13 && memcmp(&f[12], "IHDR", 4) == 0, "IHDR first");
  size_t at = 8;
  uint32_t next_sequence = 0, fctls = 0, announced = 0;
  bool ended = false;
  while (at < f.size()) {
    Require(!ended, "nothing after IEND");
    // Compares the length against the bytes remaining, minus 12, so the sum at + 12 + length is
    // never formed and cannot overflow.
    Require(f.size() - at >= 12 && Be32(&f[at]) <= f.size() - at - 12, "chunk inside the file");
    uint32_t length = Be32(&f[at]);
    const unsigned char* type = &f[at + 4];
    // The CRC covers the type and data, not the length field.
    uLong crc = crc32(0, type, length + 4);
    Require(crc == Be32(&f[at + 8 + length]), "chunk CRC");
    if (memcmp(type, "acTL", 4) == 0) announced = Be32(type + 4);
    if (memcmp(type, "fcTL", 4) == 0 || memcmp(type, "fdAT", 4) == 0) {
      // fcTL and fdAT share one counter.
      Require(Be32(type + 4) == next_sequence++, "sequence numbers in order");
      fctls += memcmp(type, "fcTL", 4) == 0;
    }
    ended = memcmp(type, "IEND", 4) == 0;
    at += 12 + length;
  }
  Require(ended, "IEND last");
  // Requiring fctls > 0 rejects a file with neither acTL nor fcTL, where both counts are 0.
  Require(fctls == announced && fctls > 0, "acTL counts the frames");
}
