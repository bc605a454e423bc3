#include "apng/output_apng.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "apng/chunks.h"
#include "apng/crc.h"
#include "apng/frame_delay.h"
#include "apng/output_file.h"
#include "encoder/encode_frame.h"
#include "platform/windows_api.h"
#include "plugin/settings.h"

namespace {

// PNG's four-byte integers stop at 2^31 - 1, and browsers refuse a larger
// play count.
const uint32_t kMaxPlays = 0x7FFFFFFFu;

struct Output {
  FILE* file;
  bool ok;                 // every write so far succeeded
  uint32_t frame_count;    // as announced in acTL
  uint32_t width;          // output width
  uint32_t height;
  FrameDelay delay;
  uint32_t sequence;       // next fcTL/fdAT sequence number
  long actl_position;      // where acTL stands, to correct its count; -1 when the output cannot seek
};

void Put(Output* out, const void* bytes, size_t n) {
  if (out->ok && fwrite(bytes, 1, n, out->file) != n) out->ok = false;
}

void PutActl(Output* out, uint32_t frames) {
  unsigned char actl[kActlSize];
  uint32_t plays = apng_settings.loop_count < kMaxPlays ? apng_settings.loop_count : kMaxPlays;
  ComposeActl(actl, frames, plays);
  Put(out, actl, sizeof actl);
}

void PutFctl(Output* out) {
  unsigned char fctl[kFctlSize];
  ComposeFctl(fctl, out->sequence++, out->width, out->height, out->delay.num, out->delay.den);
  Put(out, fctl, sizeof fctl);
}

// The first frame gives the file its signature and IHDR, so its block must
// start with both: a PNG signature, then an IHDR chunk of 13 data bytes.
bool StartsLikePng(const unsigned char* png, size_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 + kChunkOverhead + 13 && memcmp(png, kSignature, 8) == 0 && ReadBe32(png + 8) == 13 &&
         memcmp(png + 12, "IHDR", 4) == 0;
}

// Walks the chunks of one encoded PNG: the first frame gives the signature,
// IHDR and its IDAT chunks; a later frame gives its IDAT chunks rewritten as
// fdAT. Returns false for a block that is not a usable PNG (a chunk running
// past the end, a damaged chunk among those kept, no image data, a first
// frame without signature and IHDR) or a failed write.
bool WriteFrame(Output* out, bool first, unsigned char* png, size_t size) {
  if (size < 8) return false;
  if (first) {
    if (!StartsLikePng(png, size)) return false;
    Put(out, png, 8);
  } else {
    PutFctl(out);
  }
  bool has_image_data = false;
  for (size_t at = 8; size - at >= 8; ) {
    unsigned char* chunk = png + at;
    uint32_t length = ReadBe32(chunk);
    if (size - at < kChunkOverhead || length > size - at - kChunkOverhead) return false;
    bool idat = memcmp(chunk + 4, "IDAT", 4) == 0;
    bool kept = idat || (first && at == 8);  // IHDR is the first chunk
    // A kept chunk must be intact: an fdAT gets a new CRC, which would hide
    // damage to the data it carries. The data is read once for both CRCs.
    uint32_t data_crc = kept ? ChunkCrc(chunk + 8, length) : 0;
    if (kept && CombineChunkCrc(ChunkCrc(chunk + 4, 4), data_crc, length) != ReadBe32(chunk + 8 + length)) return false;
    if (first) {
      if (memcmp(chunk + 4, "IEND", 4) == 0) break;
      if (idat && out->sequence == 0) {
        out->actl_position = ftell(out->file);  // a pipe has none: written front to back
        PutActl(out, out->frame_count);
        PutFctl(out);
      }
      if (kept) Put(out, chunk, length + kChunkOverhead);
    } else if (idat) {
      Put(out, RewriteIdatAsFdat(chunk, length, out->sequence++, data_crc), length + kChunkOverhead + kFdatExtra);
    }
    has_image_data |= idat;
    at += length + kChunkOverhead;
  }
  return has_image_data && out->ok;
}

// tEXt and IEND after the last frame; when fewer frames were written than
// announced, acTL is corrected so that decoders accept the shorter file, on
// an output that can seek (a pipe keeps the count announced).
bool Finish(Output* out, uint32_t frames_written) {
  unsigned char text[kTextSize];
  unsigned char iend[kIendSize];
  ComposeText(text);
  ComposeIend(iend);
  Put(out, text, sizeof text);
  Put(out, iend, sizeof iend);
  if (frames_written != out->frame_count && out->actl_position >= 0) {
    if (fseek(out->file, out->actl_position, SEEK_SET) != 0) out->ok = false;
    PutActl(out, frames_written);
  }
  return out->ok;
}

// The one place that decides what a request may ask for: checks everything
// it hands over, sizes as the encoder would, before anything is created.
bool UsableRequest(const OutputRequest* r, int out_width) {
  if (!r || !r->save_path || !r->get_frame || !r->is_abort || !r->show_progress || !r->after_frame) return false;
  if (r->frame_count <= 0 || r->rate <= 0 || r->scale <= 0) return false;
  return EncodableFrameSize(out_width, r->height);
}

}  // namespace

int OutputApng(OutputRequest* request) {
  int out_width = request ? OutputWidth(request->width, apng_settings.right_half_opacity) : 0;
  if (!UsableRequest(request, out_width)) return 0;
  BuildCrcTable();
  OutputFile output;
  if (!OpenOutputFile(request->save_path, &output)) return 0;
  FILE* file = output.file;

  int n = request->frame_count;
  Output out = {file, true, (uint32_t)n, (uint32_t)out_width, (uint32_t)request->height,
                ReduceFrameRate(request->rate, request->scale), 0, -1};
  int k = 0;
  for (; k < n; ++k) {
    if (request->is_abort()) break;
    request->show_progress(k, n);
    void* pixels = request->get_frame(k);
    int size = 0;
    void* png = apng_settings.right_half_opacity
                    ? EncodeFrameWithOpacity(request->width, pixels, request->height, &size)
                    : EncodeFrame(out_width, pixels, request->height, &size);
    bool written = png && WriteFrame(&out, k == 0, static_cast<unsigned char*>(png), (uint32_t)size);
    if (png) GlobalFree(png);
    request->after_frame();
    if (!written) {
      CloseOutputFile(&output, false);
      return 0;
    }
  }
  if (k == 0) {
    // Stopped before the first frame: there is nothing to keep.
    CloseOutputFile(&output, false);
    return 1;
  }
  bool finished = Finish(&out, (uint32_t)k);
  return CloseOutputFile(&output, finished) && finished ? 1 : 0;
}
