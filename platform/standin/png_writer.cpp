#include "platform/standin/png_writer.h"

#include <libdeflate.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kCompressionLevel = 6;
const size_t kIdatData = 1u << 16;  // bytes of compressed data per IDAT chunk
const size_t kPixelBytes = 4;
const uint32_t kPngMaxDimension = 0x7FFFFFFFu;

enum Filter { kNone, kSub, kUp, kAverage, kPaeth, kFilterCount };

unsigned char Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return (unsigned char)a;
  return (unsigned char)(pb <= pc ? b : c);
}

// Filters one row of `n` bytes against the row above (`up`, zeros for the
// first row) into `out`, and returns the sum of the filtered bytes taken as
// signed values: the smaller the sum, the better the row tends to compress.
unsigned long FilterRow(Filter filter, const unsigned char* row, const unsigned char* up, size_t n,
                        unsigned char* out) {
  unsigned long cost = 0;
  for (size_t i = 0; i < n; ++i) {
    int a = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
    int b = up[i];
    int c = i >= kPixelBytes ? up[i - kPixelBytes] : 0;
    int predicted = filter == kSub ? a
                    : filter == kUp ? b
                    : filter == kAverage ? (a + b) / 2
                    : filter == kPaeth ? Paeth(a, b, c)
                                       : 0;
    unsigned char value = (unsigned char)(row[i] - predicted);
    out[i] = value;
    cost += value < 128 ? value : 256 - value;
  }
  return cost;
}

void PutBe32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

// Writes a chunk whose `length` data bytes already stand at out + 8; returns
// the end of the chunk.
unsigned char* SealChunk(unsigned char* out, const char type[4], size_t length) {
  PutBe32(out, (uint32_t)length);
  memcpy(out + 4, type, 4);
  PutBe32(out + 8 + length, libdeflate_crc32(0, out + 4, length + 4));
  return out + 12 + length;
}

// The filtered image: each row its filter byte and the filtered RGBA bytes.
// Returns a malloc'd block of height * (1 + row_bytes) bytes, or null.
unsigned char* FilterImage(const unsigned char* pixels, uint32_t height, size_t stride, size_t row_bytes) {
  unsigned char* filtered = static_cast<unsigned char*>(malloc(height * (row_bytes + 1)));
  // Scratch: the RGBA row above, the current one, and one row per filter.
  unsigned char* scratch = static_cast<unsigned char*>(calloc(2 + kFilterCount, row_bytes));
  if (!filtered || !scratch) {
    free(filtered);
    free(scratch);
    return nullptr;
  }
  unsigned char* up = scratch;
  unsigned char* row = scratch + row_bytes;
  unsigned char* candidates = scratch + 2 * row_bytes;
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char* bgra = pixels + y * stride;
    for (size_t i = 0; i < row_bytes; i += kPixelBytes) {
      row[i] = bgra[i + 2];
      row[i + 1] = bgra[i + 1];
      row[i + 2] = bgra[i];
      row[i + 3] = bgra[i + 3];
    }
    int best = kNone;
    unsigned long best_cost = (unsigned long)-1;
    for (int f = kNone; f < kFilterCount; ++f) {
      unsigned long cost = FilterRow((Filter)f, row, up, row_bytes, candidates + f * row_bytes);
      if (cost < best_cost) {
        best_cost = cost;
        best = f;
      }
    }
    unsigned char* out = filtered + y * (row_bytes + 1);
    out[0] = (unsigned char)best;
    memcpy(out + 1, candidates + best * row_bytes, row_bytes);
    unsigned char* done = up;
    up = row;
    row = done;
  }
  free(scratch);
  return filtered;
}

// Returns the zlib stream of `n` bytes in a malloc'd block, or null.
unsigned char* Compress(const unsigned char* data, size_t n, size_t* compressed_size) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
  if (!compressor) return nullptr;
  size_t bound = libdeflate_zlib_compress_bound(compressor, n);
  unsigned char* out = static_cast<unsigned char*>(malloc(bound));
  *compressed_size = out ? libdeflate_zlib_compress(compressor, data, n, out, bound) : 0;
  libdeflate_free_compressor(compressor);
  if (*compressed_size == 0) {
    free(out);
    return nullptr;
  }
  return out;
}

}  // namespace

unsigned char* EncodePng(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                         size_t* size) {
  if (width == 0 || height == 0 || width > kPngMaxDimension || height > kPngMaxDimension) return nullptr;
  if (width > (SIZE_MAX - 1) / kPixelBytes) return nullptr;
  size_t row_bytes = (size_t)width * kPixelBytes;
  if (stride < row_bytes || height > SIZE_MAX / (row_bytes + 1)) return nullptr;

  unsigned char* filtered = FilterImage(pixels, height, stride, row_bytes);
  if (!filtered) return nullptr;
  size_t zlib_size = 0;
  unsigned char* zlib = Compress(filtered, height * (row_bytes + 1), &zlib_size);
  free(filtered);
  if (!zlib) return nullptr;

  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  size_t idat_count = (zlib_size + kIdatData - 1) / kIdatData;
  size_t total = sizeof kSignature + (12 + 13) + idat_count * 12 + zlib_size + 12;
  unsigned char* png = static_cast<unsigned char*>(malloc(total));
  if (png) {
    memcpy(png, kSignature, sizeof kSignature);
    unsigned char* p = png + sizeof kSignature;
    PutBe32(p + 8, width);
    PutBe32(p + 12, height);
    p[16] = 8;  // bit depth
    p[17] = 6;  // truecolour with alpha
    p[18] = 0;  // deflate
    p[19] = 0;  // adaptive filtering
    p[20] = 0;  // not interlaced
    p = SealChunk(p, "IHDR", 13);
    for (size_t done = 0; done < zlib_size; done += kIdatData) {
      size_t piece = zlib_size - done < kIdatData ? zlib_size - done : kIdatData;
      memcpy(p + 8, zlib + done, piece);
      p = SealChunk(p, "IDAT", piece);
    }
    SealChunk(p, "IEND", 0);
    *size = total;
  }
  free(zlib);
  return png;
}
