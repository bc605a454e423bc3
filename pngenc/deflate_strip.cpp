#include "pngenc/deflate_strip.h"

#include <isa-l.h>
#include <stdlib.h>
#include <string.h>

#include "pngenc/deflate_reopen.h"
#include "pngenc/deflater.h"
#include "pngenc/literal_block.h"
#include "pngenc/parameters.h"

namespace pngenc {

namespace {

// ISA-L's level buffers, by level (igzip_lib.h's defaults).
const uint32_t kLevelBufferSizes[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                      ISAL_DEF_LVL3_DEFAULT};
const uint32_t kLevelBufferSize = kLevelBufferSizes[kStripLevel];
// Each batch is tried both ways on kLiteralTrialBytes of it: deflated by
// ISA-L's level 1 after up to a window of the batch before them, and as
// the batch's literal code codes them.
const uint32_t kTrialLevelBufferSize = ISAL_DEF_LVL1_SMALL;
// A non-final stored block's header, padding and lengths, for one byte.
const unsigned char kStoredByteHeader[5] = {0x00, 0x01, 0x00, 0xFE, 0xFF};

// Grows `strip->deflated` to `*capacity` * 1.5 bytes (at least 64 KiB more,
// and at least `least` bytes). Returns 0 when the size overflows or memory
// runs out.
int Grow(DeflateStrip* strip, size_t* capacity, size_t least) {
  size_t extra = *capacity / 2 > 65536 ? *capacity / 2 : 65536;
  if (*capacity > SIZE_MAX - extra) return 0;
  if (*capacity + extra < least) extra = least - *capacity;
  unsigned char* grown = static_cast<unsigned char*>(realloc(strip->deflated, *capacity + extra));
  if (!grown) return 0;
  strip->deflated = grown;
  *capacity += extra;
  return 1;
}

// Hands `n` filtered bytes to the compressor and collects what it writes,
// growing the output as needed. Returns 0 on failure.
int Deflate(isal_zstream* stream, unsigned char* in, size_t n, DeflateStrip* strip, size_t* capacity) {
  stream->next_in = in;
  stream->avail_in = (uint32_t)n;
  do {
    if (strip->size == *capacity && !Grow(strip, capacity, 0)) return 0;
    size_t room = *capacity - strip->size;
    stream->next_out = strip->deflated + strip->size;
    stream->avail_out = room > UINT32_MAX ? UINT32_MAX : (uint32_t)room;
    if (isal_deflate(stream) != COMP_OK) return 0;
    strip->size += (size_t)(stream->next_out - (strip->deflated + strip->size));
  } while (stream->avail_in > 0 || stream->avail_out == 0 ||
           (stream->end_of_stream && stream->internal_state.state != ZSTATE_END));
  return 1;
}

// Writes `byte` as a stored block of its own. Returns 0 on failure.
int WriteStoredByte(unsigned char byte, DeflateStrip* strip, size_t* capacity) {
  size_t block = sizeof kStoredByteHeader + 1;
  if (block > SIZE_MAX - strip->size) return 0;
  if (strip->size + block > *capacity && !Grow(strip, capacity, strip->size + block)) return 0;
  memcpy(strip->deflated + strip->size, kStoredByteHeader, sizeof kStoredByteHeader);
  strip->deflated[strip->size + sizeof kStoredByteHeader] = byte;
  strip->size += block;
  return 1;
}

// Writes `n` filtered bytes as one literal block coded by `code`. Returns 0
// on failure.
int WriteLiterals(const LiteralCode* code, const unsigned char* in, size_t n, int last, DeflateStrip* strip,
                  size_t* capacity) {
  size_t block = LiteralBlockSize(code, last) + 8;  // the bit writer stores 8 bytes at a time
  if (block > SIZE_MAX - strip->size) return 0;
  if (strip->size + block > *capacity && !Grow(strip, capacity, strip->size + block)) return 0;
  strip->size += WriteLiteralBlock(code, in, n, last, strip->deflated + strip->size);
  return 1;
}

}  // namespace

struct DeflateWorkspace {
  size_t batch_rows;
  unsigned char* batch;  // the filtered rows of one batch
  unsigned char* level_buffer;
  isal_zstream stream;
  LiteralCode code;
  // The trial's own compressor and output, apart from the stream's history.
  unsigned char* trial_level_buffer;
  unsigned char* trial_out;
  isal_zstream trial;
};

namespace {

// Whether matching shrinks kLiteralTrialBytes of the `n` bytes at `batch`
// enough against the literal code `code`, fitted to the batch, on the same
// bytes. They come after as much of the batch as a window holds, which they
// may match as the stream will let them: tried from an empty window, rows
// whose matches lie rows back would look as if they barely matched.
int MatchingPays(DeflateWorkspace* workspace, unsigned char* batch, size_t n, const LiteralCode* code) {
  if (n < 2) return 0;
  size_t tried = n < kLiteralTrialBytes ? n : kLiteralTrialBytes;
  // At least the first byte is history (see StartMatching).
  size_t history = n - tried < ISAL_DEF_HIST_SIZE ? n - tried : ISAL_DEF_HIST_SIZE;
  if (history == 0) history = 1, tried = n - 1;
  isal_zstream* trial = &workspace->trial;
  isal_deflate_init(trial);
  trial->level = 1;
  trial->level_buf = workspace->trial_level_buffer;
  trial->level_buf_size = kTrialLevelBufferSize;
  trial->gzip_flag = IGZIP_DEFLATE;
  trial->end_of_stream = 1;
  if (isal_deflate_set_dict(trial, batch, (uint32_t)history) != COMP_OK) return 0;
  trial->next_in = batch + history;
  trial->avail_in = (uint32_t)tried;
  trial->next_out = workspace->trial_out;
  trial->avail_out = (uint32_t)kLiteralTrialBytes;
  // Not fitting in as many bytes as it read, the sample did not shrink at all.
  if (isal_deflate(trial) != COMP_OK || trial->internal_state.state != ZSTATE_END) return 0;
  uint64_t literal_bits = 0, matched_bits = (uint64_t)trial->total_out * 8;
  for (size_t i = history; i < history + tried; ++i) literal_bits += code->lengths[batch[i]];
  return matched_bits * kMatchingGain <= literal_bits * (kMatchingGain - 1);
}

// Readies `stream` to deflate afresh after `before`, the byte the inflater
// has just put out. ISA-L's levels 1 and 2 (their x86 code) hash the third
// byte of a stream without history from the stream's address instead of the
// data, so that the same input gives another stream wherever the stream
// lands in memory (docs/upstream/isal-third-byte-hash.md); with history,
// every byte's hash comes from the data. Returns 0 on failure.
int StartMatching(isal_zstream* stream, unsigned char before) {
  isal_deflate_reset(stream);
  return isal_deflate_set_dict(stream, &before, 1) == COMP_OK;
}

}  // namespace

DeflateWorkspace* NewDeflateWorkspace(uint32_t width) {
  size_t row_bytes = (size_t)width * 4 + 1;
  // Zeroed: ISA-L's stateless call reads fields its init leaves as they were.
  DeflateWorkspace* workspace = static_cast<DeflateWorkspace*>(calloc(1, sizeof(DeflateWorkspace)));
  if (!workspace) return nullptr;
  workspace->batch_rows = kBatchBytes / row_bytes > 0 ? kBatchBytes / row_bytes : 1;
  workspace->batch = static_cast<unsigned char*>(malloc(workspace->batch_rows * row_bytes));
  workspace->level_buffer = static_cast<unsigned char*>(malloc(kLevelBufferSize));
  workspace->trial_level_buffer = static_cast<unsigned char*>(malloc(kTrialLevelBufferSize));
  workspace->trial_out = static_cast<unsigned char*>(malloc(kLiteralTrialBytes));
  if (!workspace->batch || !workspace->level_buffer || !workspace->trial_level_buffer || !workspace->trial_out) {
    FreeDeflateWorkspace(workspace);
    return nullptr;
  }
  return workspace;
}

void FreeDeflateWorkspace(DeflateWorkspace* workspace) {
  if (!workspace) return;
  free(workspace->trial_out);
  free(workspace->trial_level_buffer);
  free(workspace->level_buffer);
  free(workspace->batch);
  free(workspace);
}

void CompressDeflateStrip(DeflateStrip* strip, DeflateWorkspace* workspace) {
  size_t row_bytes = (size_t)strip->width * 4 + 1;
  // Enough for a photograph's literal blocks, which take up to about 60 % of
  // the filtered bytes; more is grown as needed.
  size_t capacity = row_bytes * strip->rows / 4 * 3 + 65536;
  strip->deflated = workspace ? static_cast<unsigned char*>(malloc(capacity)) : nullptr;
  strip->size = 0;
  strip->adler = 1;
  int ok = strip->deflated != nullptr;
  if (!ok) return;
  size_t batch_rows = workspace->batch_rows;
  isal_zstream* stream = &workspace->stream;
  LiteralCode* code = &workspace->code;
  isal_deflate_init(stream);
  stream->level = kStripLevel;
  stream->level_buf = workspace->level_buffer;
  stream->level_buf_size = kLevelBufferSize;
  stream->gzip_flag = IGZIP_DEFLATE;
  // Every batch ends on a sync flush: byte-aligned, so strips can be joined.
  stream->flush = SYNC_FLUSH;
  // The filtered byte before the batch, where there is one.
  int has_before = strip->first_row > 0, matching = 0;
  unsigned char before = 0;
  if (has_before) {
    FilterPngRows(strip->filter, strip->pixels, strip->stride, strip->width, (size_t)strip->first_row - 1, 1,
                  workspace->batch);
    before = workspace->batch[row_bytes - 1];
  }
  for (uint32_t done = 0; ok && done < strip->rows;) {
    uint32_t rows = strip->rows - done < batch_rows ? strip->rows - done : (uint32_t)batch_rows;
    unsigned char* batch = workspace->batch;
    FilterPngRows(strip->filter, strip->pixels, strip->stride, strip->width, (size_t)strip->first_row + done, rows,
                  batch);
    done += rows;
    size_t n = rows * row_bytes;
    int last = strip->last && done == strip->rows;
    strip->adler = isal_adler32(strip->adler, batch, n);
    FitLiteralCodeToBytes(batch, n, code);
    unsigned char* in = batch;
    if (!MatchingPays(workspace, batch, n, code)) {
      ok = WriteLiterals(code, batch, n, last, strip, &capacity);
      matching = 0;
    } else {
      if (!matching) {
        // ISA-L's window must hold what the inflater last saw: after literals
        // it starts afresh, the byte before as its history. At the very
        // start of the stream that is the first byte, which goes first on
        // its own.
        if (!has_before) ok = WriteStoredByte(before = *in++, strip, &capacity);
        ok = ok && StartMatching(stream, before);
        matching = 1;
      }
      stream->end_of_stream = (uint16_t)last;
      ok = ok && Deflate(stream, in, n - (size_t)(in - batch), strip, &capacity);
    }
    has_before = 1;
    before = batch[n - 1];
  }
  if (!ok) {
    free(strip->deflated);
    strip->deflated = nullptr;
    strip->size = 0;
  }
}

void DeflateStripInOneCall(DeflateStrip* strip, int level) {
  size_t n = ((size_t)strip->width * 4 + 1) * strip->rows;
  strip->deflated = nullptr;
  strip->size = 0;
  strip->adler = 1;
  unsigned char* filtered = static_cast<unsigned char*>(malloc(n));
  Deflater deflater = {};
  // The reopened stream's ending takes up to 5 bytes more.
  if (filtered && OpenDeflater(level, n, 5, &deflater)) {
    FilterPngRows(strip->filter, strip->pixels, strip->stride, strip->width, strip->first_row, strip->rows, filtered);
    strip->adler = isal_adler32(1, filtered, n);
    strip->size = RunDeflater(&deflater, filtered, n);
    if (strip->size > 0 && (strip->last || ReopenDeflateStream(deflater.out, &strip->size))) {
      strip->deflated = deflater.out;
      deflater.out = nullptr;
    }
  }
  CloseDeflater(&deflater);
  free(filtered);
}

}  // namespace pngenc
