/*
 * Implements the shared test helpers: splitting PNG files into chunks, chunk CRCs through zlib,
 * building chunks, whole-file input and output, per-test temporary paths, command capture and
 * libpng decoding. ReadChunks keeps each chunk's stored CRC so tests can compare it with
 * ZlibChunkCrc, and MakeChunk uses that same CRC, so its chunks pass the check. TempPath puts
 * every name in one folder made once per process and prefixes it with the running test's name, so
 * tests don't collide, and TempFolder builds on it.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

// Reads big-endian: the bytes 00 00 00 0D give 13.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

std::vector<Chunk> ReadChunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  // Starts past the 8-byte signature, which is not itself checked.
  size_t at = 8;
  while (at < file.size()) {
    // This first requires the 12 bytes of length, type and CRC, and only then subtracts 12, so the
    // size_t arithmetic never wraps.
    if (file.size() - at < 12 || Be32(&file[at]) > file.size() - at - 12) {
      ADD_FAILURE() << "chunk at " << at << " runs past the end of the file";
      break;
    }
    uint32_t length = Be32(&file[at]);
    Chunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    chunk.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
    chunk.stored_crc = Be32(&file[at + 8 + length]);
    chunk.offset = at;
    chunks.push_back(chunk);
    // An IHDR chunk with 13 data bytes moves the position forward by 25.
    at += 12 + length;
  }
  return chunks;
}

uint32_t ZlibChunkCrc(const Chunk& chunk) {
  // The CRC covers the four type bytes, then the data.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
  // zlib treats a null buffer as a request for the initial value.
  return chunk.data.empty() ? (uint32_t)crc : (uint32_t)crc32(crc, chunk.data.data(), (uInt)chunk.data.size());
}

Bytes MakeChunk(const std::string& type, const Bytes& data) {
  Chunk chunk{type, data, 0, 0};
  uint32_t crc = ZlibChunkCrc(chunk);
  uint32_t n = (uint32_t)data.size();
  // The big-endian length counts the data alone, not the type or the CRC.
  Bytes bytes = {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n};
  bytes.insert(bytes.end(), type.begin(), type.end());
  return bytes + data +
         Bytes{(unsigned char)(crc >> 24), (unsigned char)(crc >> 16), (unsigned char)(crc >> 8), (unsigned char)crc};
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives empty bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

bool FileExists(const std::string& path) {
  struct stat st;
  // Any path stat accepts counts, folders included.
  return stat(path.c_str(), &st) == 0;
}

std::string TempPath(const std::string& name) {
  // One folder per test process, removed when the process ends.
  struct Folder {
    // mkdtemp replaces the XXXXXX in place, which works because the string's data() is writable.
    std::string path = testing::TempDir() + "corvane-XXXXXX";
    Folder() {
      if (!mkdtemp(path.data())) ADD_FAILURE() << "cannot make a temporary folder";
    }
    ~Folder() { std::filesystem::remove_all(path); }
  };
  // The static is made on the first call and removed with its contents when the process exits.
  static Folder folder;
  const std::string& dir = folder.path;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test there is no prefix. A '/' from a parameterized name becomes '_', so "Suite/0"
  // stays one path component as "Suite_0".
  std::string prefix = test ? std::string(test->test_suite_name()) + "." + test->name() + "." : "";
  for (char& c : prefix)
    if (c == '/') c = '_';
  return dir + "/" + prefix + name;
}

std::string TempFolder(const std::string& name) {
  std::string path = TempPath(name);
  // If the folder already exists, the test fails.
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  return path;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // directory_iterator itself skips "." and "..".
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes Capture(const std::string& command) {
  Bytes out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  unsigned char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  // pclose gives the command's exit status, and any non-zero status fails the test.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

Bytes DecodeWithLibpng(const void* png, size_t size, uint32_t* width, uint32_t* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, size)) return {};
  image.format = PNG_FORMAT_RGBA;
  // For RGBA this is width times height times 4 bytes. A stride of 0 below means packed rows, top
  // row first.
  Bytes rgba(PNG_IMAGE_SIZE(image));
  // On failure, width and height are left unchanged.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return rgba;
}
