#include "pngenc/pngenc.h"

#include <isa-l.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "pngenc/deflate_strip.h"
#include "pngenc/fixed_plan.h"
#include "pngenc/frame_plan.h"
#include "pngenc/parameters.h"
#include "pngenc/worker_threads.h"

namespace pngenc {

namespace {

// The filter of strips cut by the caller, unplanned: Sub, Up, Average or
// Paeth per row, whichever sums smallest over a quarter of the row's bytes.
const PngFilterMethod kUnplannedFilter = kPngFilterAdaptive;
const size_t kPixelBytes = 4;
const uint32_t kPngMaxDimension = 0x7FFFFFFFu;
// zlib header: deflate with a 32 KiB window, fastest level, no dictionary.
const unsigned char kZlibHeader[2] = {0x78, 0x01};
const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBe32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

// Completes a chunk whose `length` data bytes already stand at out + 8.
void SealChunk(unsigned char* out, const char type[4], size_t length) {
  PutBe32(out, (uint32_t)length);
  memcpy(out + 4, type, 4);
  PutBe32(out + 8 + length, crc32_gzip_refl(0, out + 4, length + 4));
}

// The PNG on its way into the sink. Consecutive pieces of the zlib stream go
// into IDAT chunks of kIdatData bytes (the last one shorter), each chunk's
// CRC taken as its data goes by.
struct PngOutput {
  const PngencSink* sink;
  size_t left;   // bytes of the zlib stream still to come
  size_t chunk;  // data bytes of the open chunk
  size_t fill;   // of which already put
  uint32_t crc;
  int ok;
};

void Put(PngOutput* writer, const void* bytes, size_t n) {
  if (writer->ok && !writer->sink->put(writer->sink->context, bytes, n)) writer->ok = 0;
}

void AppendIdat(PngOutput* writer, const unsigned char* bytes, size_t n) {
  while (n > 0) {
    if (writer->fill == 0) {
      writer->chunk = writer->left < kIdatData ? writer->left : kIdatData;
      unsigned char header[8];
      PutBe32(header, (uint32_t)writer->chunk);
      memcpy(header + 4, "IDAT", 4);
      Put(writer, header, sizeof header);
      writer->crc = crc32_gzip_refl(0, header + 4, 4);
    }
    size_t piece = writer->chunk - writer->fill < n ? writer->chunk - writer->fill : n;
    Put(writer, bytes, piece);
    writer->crc = crc32_gzip_refl(writer->crc, bytes, piece);
    writer->fill += piece;
    writer->left -= piece;
    bytes += piece;
    n -= piece;
    if (writer->fill == writer->chunk) {
      unsigned char crc[4];
      PutBe32(crc, writer->crc);
      Put(writer, crc, sizeof crc);
      writer->fill = 0;
    }
  }
}

// The pieces of a frame (strips, or parts for libdeflate at `level`) and
// the next one to be taken, shared by the threads.
struct PieceQueue {
  DeflateStrip* pieces;
  uint32_t count;
  uint32_t next;
  int level;  // 0: strips
};

// Compresses pieces in turn until none is left; uneven pieces (literal
// blocks code faster than matching) and time lost to other work even out.
void* TakePieces(void* shared) {
  PieceQueue* queue = static_cast<PieceQueue*>(shared);
  DeflateWorkspace* workspace = queue->level == 0 ? NewDeflateWorkspace(queue->pieces[0].width) : nullptr;
  for (uint32_t i; (i = TakeNext(&queue->next)) < queue->count;) {
    if (queue->level == 0) {
      CompressDeflateStrip(&queue->pieces[i], workspace);
    } else {
      DeflateStripInOneCall(&queue->pieces[i], queue->level);
    }
  }
  FreeDeflateWorkspace(workspace);
  return nullptr;
}

// Puts the complete PNG around the compressed strips into `sink`; 0 when a
// strip failed or the sink gave up.
int PutPng(uint32_t width, uint32_t height, const DeflateStrip* strips, uint32_t count, size_t row_bytes,
           const PngencSink* sink) {
  size_t zlib_size = sizeof kZlibHeader + 4;
  uLong adler = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (!strips[i].deflated || strips[i].size > SIZE_MAX / 2 - zlib_size) return 0;
    zlib_size += strips[i].size;
    adler = adler32_combine64(adler, strips[i].adler, (z_off64_t)(strips[i].rows * row_bytes));
  }
  size_t idat_count = (zlib_size + kIdatData - 1) / kIdatData;
  unsigned char head[sizeof kSignature + 12 + 13];
  memcpy(head, kSignature, sizeof kSignature);
  unsigned char* ihdr = head + sizeof kSignature;
  PutBe32(ihdr + 8, width);
  PutBe32(ihdr + 12, height);
  ihdr[16] = 8;  // bit depth
  ihdr[17] = 6;  // truecolour with alpha
  ihdr[18] = 0;  // deflate
  ihdr[19] = 0;  // adaptive filtering
  ihdr[20] = 0;  // not interlaced
  SealChunk(ihdr, "IHDR", 13);
  unsigned char iend[12];
  SealChunk(iend, "IEND", 0);
  if (!sink->start(sink->context, sizeof head + idat_count * 12 + zlib_size + sizeof iend)) return 0;
  PngOutput writer = {sink, zlib_size, 0, 0, 0, 1};
  Put(&writer, head, sizeof head);
  AppendIdat(&writer, kZlibHeader, sizeof kZlibHeader);
  for (uint32_t i = 0; i < count; ++i) AppendIdat(&writer, strips[i].deflated, strips[i].size);
  unsigned char trailer[4];
  PutBe32(trailer, (uint32_t)adler);
  AppendIdat(&writer, trailer, sizeof trailer);
  Put(&writer, iend, sizeof iend);
  return writer.ok;
}

// A sink that fills one malloc'd block.
struct Block {
  unsigned char* bytes;
  size_t size;
  size_t fill;
};

int StartBlock(void* context, size_t size) {
  Block* block = static_cast<Block*>(context);
  block->bytes = static_cast<unsigned char*>(malloc(size));
  block->size = size;
  return block->bytes != nullptr;
}

int PutIntoBlock(void* context, const void* bytes, size_t n) {
  Block* block = static_cast<Block*>(context);
  if (n > block->size - block->fill) return 0;
  memcpy(block->bytes + block->fill, bytes, n);
  block->fill += n;
  return 1;
}

int EncodeInStripsTo(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                      uint32_t strips, uint32_t threads, const PngencSink* sink) {
  if (!pixels || !sink || !sink->start || !sink->put) return 0;
  if (width == 0 || height == 0 || width > kPngMaxDimension || height > kPngMaxDimension) return 0;
  // The compressor counts its input in 32 bits, one row at least.
  if (width > (UINT32_MAX - 1) / kPixelBytes) return 0;
  size_t row_bytes = (size_t)width * kPixelBytes + 1;
  if (stride < row_bytes - 1 || height > SIZE_MAX / row_bytes) return 0;
  if (threads == 0) threads = UsableProcessors();
  if (threads > kMaxThreads) threads = kMaxThreads;
  uint64_t frame_bytes = (uint64_t)height * row_bytes;
  FramePlan plan = {kUnplannedFilter, 0, 0, 1024};
  if (strips == 0) {
    if (!FixedPlan(frame_bytes, height, &plan) && !PlanFrame(pixels, width, height, stride, threads, &plan))
      return 0;
    strips = plan.parts;
  }
  if (strips > PNGENC_MAX_STRIPS) strips = PNGENC_MAX_STRIPS;
  if (strips > height) strips = height;
  if (threads > strips) threads = strips;

  DeflateStrip* pieces = static_cast<DeflateStrip*>(calloc(strips, sizeof(DeflateStrip)));
  if (!pieces) return 0;
  // Strips are even; parts for libdeflate other than the last take
  // lead_share 1024ths of the last one's rows, as they are also reopened.
  uint64_t weights = (uint64_t)plan.lead_share * (strips - 1) + 1024;
  uint32_t first = 0;
  for (uint32_t i = 0; i < strips; ++i) {
    uint64_t end = plan.level == 0 ? (uint64_t)height * (i + 1) / strips
                                   : (uint64_t)height * plan.lead_share * (i + 1) / weights;
    // Every piece at least a row, the last one to the frame's end.
    if (end < first + 1) end = first + 1;
    if (end > height - (strips - 1 - i)) end = height - (strips - 1 - i);
    if (i + 1 == strips) end = height;
    pieces[i] = DeflateStrip{pixels, stride, width, first, (uint32_t)(end - first), plan.filter, i + 1 == strips,
                             nullptr, 0, 0};
    first = (uint32_t)end;
  }
  PieceQueue queue = {pieces, strips, 0, plan.level};
  RunOnThreads(TakePieces, &queue, threads);
  int ok = PutPng(width, height, pieces, strips, row_bytes, sink);
  for (uint32_t i = 0; i < strips; ++i) free(pieces[i].deflated);
  free(pieces);
  return ok;
}

}  // namespace

}  // namespace pngenc

int PngencEncodeTo(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                   const PngencSink* sink) {
  return pngenc::EncodeInStripsTo(pixels, width, height, stride, 0, 0, sink);
}

unsigned char* PngencEncodeInStrips(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                                    uint32_t strips, uint32_t threads, size_t* size) {
  if (!size) return nullptr;
  pngenc::Block block = {nullptr, 0, 0};
  PngencSink sink = {&block, pngenc::StartBlock, pngenc::PutIntoBlock};
  if (!pngenc::EncodeInStripsTo(pixels, width, height, stride, strips, threads, &sink) ||
      block.fill != block.size) {
    free(block.bytes);
    return nullptr;
  }
  *size = block.size;
  return block.bytes;
}

unsigned char* PngencEncode(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                            size_t* size) {
  return PngencEncodeInStrips(pixels, width, height, stride, 0, 0, size);
}
