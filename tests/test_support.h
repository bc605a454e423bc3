// Helpers shared by the tests: host frames (host_frames.h), a reader for the
// chunks of PNG and APNG files, and files in the test's temporary folder.
#ifndef CORVANE_TESTS_TEST_SUPPORT_H
#define CORVANE_TESTS_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/host_frames.h"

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
// A new, empty folder at TempPath(name); returns its path.
std::string TempFolder(const std::string& name);
// The names in `folder`, sorted, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);

// Runs a command and returns what it printed on standard output; a non-zero
// exit status is a test failure.
Bytes Capture(const std::string& command);

// Decodes a PNG with libpng into RGBA, top row first, and its size; empty on
// failure.
Bytes DecodeWithLibpng(const void* png, size_t size, uint32_t* width, uint32_t* height);

#endif
