// Helpers shared by the tests: host frames, what the plug-in should make of
// them, and a reader for the chunks of PNG and APNG files.
#ifndef CORVANE_TESTS_TEST_SUPPORT_H
#define CORVANE_TESTS_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A host frame: bottom-up rows of blue, green, red, padded to 4 bytes. Its
// content depends on `seed`: smooth gradients on the left, noise on the right
// (so it compresses into several IDAT chunks), and with `mask_right` a grey
// opacity ramp in the right half.
Bytes MakeHostFrame(int width, int height, uint32_t seed, bool mask_right = false);

// The RGBA pixels, top row first, that a decoder should show for `frame`.
Bytes ExpectedRgba(const Bytes& frame, int host_width, int height, bool right_half_opacity);

struct Chunk {
  std::string type;
  Bytes data;
  uint32_t stored_crc;
  size_t offset;  // of its length field in the file
};

// Splits a PNG or APNG file into its chunks after the 8-byte signature.
// Stops (with a test failure) at a chunk that runs past the end.
std::vector<Chunk> ReadChunks(const Bytes& file);

// A complete chunk: length, type, data and CRC.
Bytes MakeChunk(const std::string& type, const Bytes& data);

// The standard CRC of a chunk (over type and data), computed by zlib.
uint32_t ZlibChunkCrc(const Chunk& chunk);

uint32_t Be32(const unsigned char* p);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);
// A fresh path inside the test's temporary folder.
std::string TempPath(const std::string& name);

#endif
