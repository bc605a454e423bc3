/*
 * Stands in for the GDI+ calls the frame encoder makes, with one counter of open sessions shared
 * by every call. GdiplusStartup must come first, since creating a bitmap, saving and listing
 * encoders all refuse with GdiplusNotInitialized while no session is open. A bitmap is only a
 * record over the caller's pixels. Saving hands those pixels to the pngenc encoder, which either
 * streams pieces into the IStream or gives a whole PNG to a test hook. Each create, free, start-up
 * and shut-down updates the outstanding counts that tests read.
 */
#include "platform/standin/gdiplus.h"

#include <stdlib.h>
#include <string.h>

#include "platform/standin/test_seams.h"
#include "pngenc/pngenc.h"

namespace Gdiplus {

struct GpImage {
  INT width;
  INT height;
  INT stride;
  BYTE* scan0;
};

static int sessions;  // start-ups not yet shut down

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  // Only version 1 is accepted, which is the value the GdiplusStartupInput constructor sets.
  if (!token || !input || input->GdiplusVersion != 1) return InvalidParameter;
  // Without a background thread the caller must ask for hooks we do not have.
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  if (StandinShouldFail(kStandinStartup)) return GenericError;
  ++sessions;
  StandinCount(&StandinCounts::gdiplus_sessions, +1);
  *token = (ULONG_PTR)sessions;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  // A zero token or a call with no open session changes nothing, so the count never goes below
  // zero. Any other token closes one session, whatever its value.
  if (token == 0 || sessions == 0) return;
  --sessions;
  StandinCount(&StandinCounts::gdiplus_sessions, -1);
}

// The encoders a Windows installation lists, PNG among them but not first.
#define CORVANE_CODEC_CLSID(last) {0x557CF400u + (last), 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}
static const ImageCodecInfo kEncoders[] = {
    {CORVANE_CODEC_CLSID(0), {}, L"Built-in BMP Codec", nullptr, L"BMP", L"*.BMP;*.DIB;*.RLE", L"image/bmp", 0, 1, 0, 0, nullptr, nullptr},
    {CORVANE_CODEC_CLSID(1), {}, L"Built-in JPEG Codec", nullptr, L"JPEG", L"*.JPG;*.JPEG;*.JPE;*.JFIF", L"image/jpeg", 0, 1, 0, 0, nullptr, nullptr},
    {CORVANE_CODEC_CLSID(2), {}, L"Built-in GIF Codec", nullptr, L"GIF", L"*.GIF", L"image/gif", 0, 1, 0, 0, nullptr, nullptr},
    {CORVANE_CODEC_CLSID(5), {}, L"Built-in TIFF Codec", nullptr, L"TIFF", L"*.TIF;*.TIFF", L"image/tiff", 0, 1, 0, 0, nullptr, nullptr},
    {CORVANE_CODEC_CLSID(6), {}, L"Built-in PNG Codec", nullptr, L"PNG", L"*.PNG", L"image/png", 0, 1, 0, 0, nullptr, nullptr},
};
#undef CORVANE_CODEC_CLSID
static const UINT kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];
// This points at the last entry, so the PNG codec must stay last in the table for saves to match
// it.
static const CLSID& kPngClsid = kEncoders[kEncoderCount - 1].Clsid;

namespace DllExports {

void* GdipAlloc(size_t size) {
  if (StandinShouldFail(kStandinBitmapAlloc)) return nullptr;
  void* ptr = malloc(size);
  if (ptr) StandinCount(&StandinCounts::gdip_objects, +1);
  return ptr;
}

void GdipFree(void* ptr) {
  if (!ptr) return;
  free(ptr);
  StandinCount(&StandinCounts::gdip_objects, -1);
}

Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  if (sessions == 0) return GdiplusNotInitialized;
  if (width <= 0 || height <= 0 || !scan0 || format != PixelFormat32bppARGB) return InvalidParameter;
  // The stride is in bytes at four bytes per pixel. For example, width 10 needs a stride of at
  // least 40; a stride of 39 gives 9 < 10 and is refused, and so is any negative stride.
  if (stride / 4 < width) return InvalidParameter;
  if (StandinShouldFail(kStandinCreateBitmap)) return OutOfMemory;
  // The record keeps only the scan0 pointer, not a copy, so the pixels must outlive the bitmap.
  GpImage* image = static_cast<GpImage*>(malloc(sizeof(GpImage)));
  if (!image) return OutOfMemory;
  *image = GpImage{width, height, stride, scan0};
  StandinCount(&StandinCounts::bitmaps, +1);
  *bitmap = reinterpret_cast<GpBitmap*>(image);
  return Ok;
}

Status GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  free(image);
  StandinCount(&StandinCounts::bitmaps, -1);
  return Ok;
}

namespace {

// Where the PNG encoder puts a saved image: the stream, from its position.
struct SaveSink {
  IStream* stream;
  Status status;  // why the stream gave up
};

int StartSave(void* context, size_t size) {
  SaveSink* save = static_cast<SaveSink*>(context);
  LARGE_INTEGER here = {};
  ULARGE_INTEGER end;
  // A zero seek from the current position reports that position in `end`, where the PNG will
  // start.
  if (save->stream->Seek(here, STREAM_SEEK_CUR, &end) != S_OK) return save->status = Win32Error, 0;
  end.QuadPart += size;
  // A sum that wraps comes out smaller than `size`, so this catches overflow before the stream is
  // sized to the start plus the whole PNG.
  if (end.QuadPart < size || save->stream->SetSize(end) != S_OK) return save->status = Win32Error, 0;
  return 1;
}

int PutIntoStream(void* context, const void* bytes, size_t n) {
  SaveSink* save = static_cast<SaveSink*>(context);
  // One Write call per piece below 4 GiB, as COM counts bytes in 32 bits.
  for (size_t done = 0; done < n;) {
    // For example, 2.5 GiB of data goes out in three writes of 1 GiB, 1 GiB and 0.5 GiB.
    ULONG piece = n - done > 0x40000000u ? 0x40000000u : (ULONG)(n - done);
    if (save->stream->Write(static_cast<const unsigned char*>(bytes) + done, piece, nullptr) != S_OK)
      return save->status = Win32Error, 0;
    done += piece;
  }
  return 1;
}

}  // namespace

Status GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                             const EncoderParameters* /*parameters*/) {
  if (sessions == 0) return GdiplusNotInitialized;
  if (!image || !stream || !encoder) return InvalidParameter;
  if (memcmp(encoder, &kPngClsid, sizeof(CLSID)) != 0) return UnknownImageFormat;  // only PNG is built in
  if (StandinShouldFail(kStandinSave)) return Win32Error;
  // With a hook set, the whole PNG is built in memory and passed to the hook, and the save reports
  // Ok whatever the hook writes.
  if (StandinSaveHook hook = StandinGetSaveHook()) {
    size_t size = 0;
    unsigned char* png = PngencEncode(image->scan0, (uint32_t)image->width, (uint32_t)image->height,
                                   (size_t)image->stride, &size);
    if (!png) return OutOfMemory;
    hook(png, size, stream);
    free(png);
    return Ok;
  }
  // The encoder writes its pieces straight into the stream, sized first so
  // that it never grows piece by piece.
  SaveSink save = {stream, Ok};
  PngencSink sink = {&save, StartSave, PutIntoStream};
  if (!PngencEncodeTo(image->scan0, (uint32_t)image->width, (uint32_t)image->height, (size_t)image->stride, &sink))
    return save.status != Ok ? save.status : OutOfMemory;
  return Ok;
}

Status GdipGetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  if (sessions == 0) return GdiplusNotInitialized;
  *count = kEncoderCount;
  *size = (UINT)sizeof kEncoders;
  return Ok;
}

Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  if (sessions == 0) return GdiplusNotInitialized;
  // The count must match exactly, while the buffer may be larger than the table.
  if (!encoders || count != kEncoderCount || size < sizeof kEncoders) return InvalidParameter;
  memcpy(encoders, kEncoders, sizeof kEncoders);
  return Ok;
}

}  // namespace DllExports
}  // namespace Gdiplus
