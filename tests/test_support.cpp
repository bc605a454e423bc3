#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

Bytes MakeHostFrame(int width, int height, uint32_t seed, bool mask_right) {
  size_t stride = ((size_t)width * 3 + 3) / 4 * 4;
  Bytes frame(stride * height, 0xEE);  // padding bytes are never part of a picture
  uint32_t state = seed * 2654435761u + 1;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      unsigned char* px = frame.data() + row * stride + 3 * x;
      if (mask_right && x >= width / 2) {
        unsigned char a = (unsigned char)((x - width / 2) * 255 / (width / 2 > 1 ? width / 2 - 1 : 1));
        px[0] = px[1] = px[2] = (unsigned char)(a ^ (seed & 1 ? 0x0F : 0));
      } else if (x < width / 3) {
        px[0] = (unsigned char)(x + seed);
        px[1] = (unsigned char)(row * 2);
        px[2] = (unsigned char)(x + row + seed * 7);
      } else {
        for (int c = 0; c < 3; ++c) {
          state = state * 1664525u + 1013904223u;
          px[c] = (unsigned char)(state >> 24);
        }
      }
    }
  }
  return frame;
}

Bytes ExpectedRgba(const Bytes& frame, int host_width, int height, bool right_half_opacity) {
  int out_width = right_half_opacity ? host_width / 2 : host_width;
  size_t stride = ((size_t)host_width * 3 + 3) / 4 * 4;
  Bytes rgba;
  rgba.reserve((size_t)out_width * height * 4);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = frame.data() + (size_t)(height - 1 - y) * stride;
    for (int x = 0; x < out_width; ++x) {
      rgba.push_back(row[3 * x + 2]);
      rgba.push_back(row[3 * x + 1]);
      rgba.push_back(row[3 * x]);
      rgba.push_back(right_half_opacity ? row[3 * (x + out_width)] : 255);
    }
  }
  return rgba;
}

uint32_t Be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

std::vector<Chunk> ReadChunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at < file.size()) {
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
    at += 12 + length;
  }
  return chunks;
}

uint32_t ZlibChunkCrc(const Chunk& chunk) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
  // zlib treats a null buffer as a request for the initial value.
  return chunk.data.empty() ? (uint32_t)crc : (uint32_t)crc32(crc, chunk.data.data(), (uInt)chunk.data.size());
}

Bytes MakeChunk(const std::string& type, const Bytes& data) {
  Chunk chunk{type, data, 0, 0};
  uint32_t crc = ZlibChunkCrc(chunk);
  uint32_t n = (uint32_t)data.size();
  Bytes bytes = {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n};
  bytes.insert(bytes.end(), type.begin(), type.end());
  return bytes + data +
         Bytes{(unsigned char)(crc >> 24), (unsigned char)(crc >> 16), (unsigned char)(crc >> 8), (unsigned char)crc};
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string TempPath(const std::string& name) {
  // One folder per test process, removed when the process ends.
  struct Folder {
    std::string path = testing::TempDir() + "corvane-XXXXXX";
    Folder() {
      if (!mkdtemp(path.data())) ADD_FAILURE() << "cannot make a temporary folder";
    }
    ~Folder() { std::filesystem::remove_all(path); }
  };
  static Folder folder;
  const std::string& dir = folder.path;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = test ? std::string(test->test_suite_name()) + "." + test->name() + "." : "";
  for (char& c : prefix)
    if (c == '/') c = '_';
  return dir + "/" + prefix + name;
}
