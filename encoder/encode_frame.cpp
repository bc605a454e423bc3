#include "encoder/encode_frame.h"

#include <stdint.h>
#include <wchar.h>

#include "encoder/frame_conversion.h"
#include "plugin/interface/output_request.h"

int FindPngEncoder(CLSID* clsid) {
  UINT count = 0;
  UINT size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return -1;
  Gdiplus::ImageCodecInfo* list = static_cast<Gdiplus::ImageCodecInfo*>(GlobalAlloc(GMEM_FIXED, size));
  if (!list) return -1;
  Gdiplus::GetImageEncoders(count, size, list);
  // Never read past the block, whatever count the library reported.
  UINT fits = (UINT)(size / sizeof(Gdiplus::ImageCodecInfo));
  if (count > fits) count = fits;
  int found = -1;
  for (UINT i = 0; i < count && found < 0; ++i) {
    if (list[i].MimeType && wcscmp(list[i].MimeType, L"image/png") == 0) {
      *clsid = list[i].Clsid;
      found = (int)i;
    }
  }
  GlobalFree(list);
  return found;
}

// Copies the whole stream into a new fixed block; returns it, or null.
static void* CopyStream(IStream* stream, int* size) {
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER end = {};
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  DWORD bytes = (DWORD)end.QuadPart;
  void* block = GlobalAlloc(GMEM_FIXED, bytes);
  if (!block) return nullptr;
  stream->Read(block, bytes, nullptr);
  if (size) *size = (int)bytes;
  return block;
}

// Saves the bitmap as PNG into a stream over global memory and returns a copy
// of the bytes, or null.
static void* SaveAsPng(Gdiplus::Bitmap* bitmap, int* size) {
  CLSID png;
  if (FindPngEncoder(&png) < 0) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 0);
  if (!memory) return nullptr;
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) {
    GlobalFree(memory);
    return nullptr;
  }
  void* block = bitmap->Save(stream, &png, nullptr) == Gdiplus::Ok ? CopyStream(stream, size) : nullptr;
  stream->Release();  // frees `memory`
  return block;
}

// The 32-bit pixels, `width` x `height`, as a PNG block, or null.
static void* EncodePixels(BYTE* pixels, int width, int height, int* size) {
  // GdiplusBase's operator new yields null when GdipAlloc fails (built with
  // -fcheck-new, so no constructor runs on null).
  Gdiplus::Bitmap* bitmap = new Gdiplus::Bitmap(width, height, width * 4, PixelFormat32bppARGB, pixels);
  if (!bitmap) return nullptr;
  void* block = bitmap->GetLastStatus() == Gdiplus::Ok ? SaveAsPng(bitmap, size) : nullptr;
  delete bitmap;
  return block;
}

typedef void (*ConvertRoutine)(const unsigned char* frame, int width, int height, unsigned char* out);

bool EncodableFrameSize(int out_width, int height) {
  if (out_width <= 0 || height <= 0 || out_width > INT32_MAX / 4) return false;
  uint64_t buffer_bytes = (uint64_t)out_width * (uint64_t)height * 4;
  return buffer_bytes <= UINT32_MAX && buffer_bytes <= SIZE_MAX;
}

static void* Encode(int host_width, int out_width, const void* frame, int height, int* size,
                    ConvertRoutine convert) {
  if (!frame) return nullptr;
  if (!EncodableFrameSize(out_width, height)) return nullptr;
  uint64_t buffer_bytes = (uint64_t)out_width * (uint64_t)height * 4;

  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  bool started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  void* block = nullptr;
  BYTE* pixels = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, (SIZE_T)buffer_bytes));
  if (pixels) {
    convert(static_cast<const unsigned char*>(frame), host_width, height, pixels);
    block = EncodePixels(pixels, out_width, height, size);
    GlobalFree(pixels);
  }
  if (started) Gdiplus::GdiplusShutdown(token);
  return block;
}

void* EncodeFrame(int width, const void* pixels, int height, int* size) {
  return Encode(width, width, pixels, height, size, ConvertFrame);
}

void* EncodeFrameWithOpacity(int width, const void* pixels, int height, int* size) {
  return Encode(width, OutputWidth(width, 1), pixels, height, size, ConvertFrameWithOpacity);
}
