#include "pngenc/deflate_reopen.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

namespace pngenc {

namespace {

// inflate's data_type after a call: the unused bits of the last byte it
// took, whether it stopped right after a block's end, and whether that
// block was the last.
const int kUnusedBits = 7, kAtBlockEnd = 128, kLastBlock = 64;
const size_t kScratchBytes = 64 * 1024;  // inflated bytes are dropped as they come
const unsigned char kEmptyStoredBlock[4] = {0x00, 0x00, 0xFF, 0xFF};  // length and its complement

}  // namespace

int ReopenDeflateStream(unsigned char* data, size_t* size) {
  if (*size == 0 || *size > UINT_MAX) return 0;
  unsigned char* scratch = static_cast<unsigned char*>(malloc(kScratchBytes));
  z_stream inflater;
  memset(&inflater, 0, sizeof inflater);
  if (!scratch || inflateInit2(&inflater, -15) != Z_OK) {
    free(scratch);
    return 0;
  }
  inflater.next_in = data;
  inflater.avail_in = (unsigned)*size;
  // Bit positions: where the last block starts, and where it ends.
  size_t last_start = 0, end = 0;
  int result;
  do {
    inflater.next_out = scratch;
    inflater.avail_out = kScratchBytes;
    result = inflate(&inflater, Z_BLOCK);
    if (inflater.data_type & kAtBlockEnd) {
      size_t at = (size_t)inflater.total_in * 8 - (inflater.data_type & kUnusedBits);
      if (inflater.data_type & kLastBlock) {
        end = at;
      } else {
        last_start = at;
      }
    }
  } while (result == Z_OK);
  int ok = result == Z_STREAM_END && end > 0 && inflater.total_in == *size;
  inflateEnd(&inflater);
  free(scratch);
  if (!ok) return 0;
  data[last_start / 8] &= (unsigned char)~(1u << (last_start % 8));
  // The stored block's three header bits are zero, as are the bits that pad
  // the last byte; its length follows from the next byte boundary.
  size_t aligned = (end + 3 + 7) / 8;
  if (aligned > *size) data[*size] = 0;
  memcpy(data + aligned, kEmptyStoredBlock, sizeof kEmptyStoredBlock);
  *size = aligned + sizeof kEmptyStoredBlock;
  return 1;
}

}  // namespace pngenc
