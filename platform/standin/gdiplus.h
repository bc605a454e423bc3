// The GDI+ subset the frame encoder uses: start-up and shut-down, a bitmap
// over caller memory in 32-bit ARGB, the list of image encoders, and saving a
// bitmap to a stream as PNG.
#ifndef CORVANE_PLATFORM_STANDIN_GDIPLUS_H
#define CORVANE_PLATFORM_STANDIN_GDIPLUS_H

#include "platform/standin/stream.h"
#include "platform/standin/win_types.h"

typedef INT PixelFormat;
#define PixelFormat32bppARGB ((PixelFormat)0x0026200A)  // straight alpha, B G R A in memory

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  Win32Error = 7,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18,
};

typedef void (*DebugEventProc)(int level, char* message);

struct GdiplusStartupInput {
  explicit GdiplusStartupInput(DebugEventProc debug_event_callback = nullptr,
                               BOOL suppress_background_thread = FALSE,
                               BOOL suppress_external_codecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(debug_event_callback),
        SuppressBackgroundThread(suppress_background_thread),
        SuppressExternalCodecs(suppress_external_codecs) {}
  UINT32 GdiplusVersion;
  DebugEventProc DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};
struct GdiplusStartupOutput;

// Starts the library; `*token` identifies the session for GdiplusShutdown.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Ends the session that GdiplusStartup opened with `token`.
void GdiplusShutdown(ULONG_PTR token);

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

struct EncoderParameters;
struct GpImage;
struct GpBitmap;

namespace DllExports {
void* GdipAlloc(size_t size);
void GdipFree(void* ptr);
Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap);
Status GdipDisposeImage(GpImage* image);
Status GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                             const EncoderParameters* parameters);
Status GdipGetImageEncodersSize(UINT* count, UINT* size);
Status GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);
}  // namespace DllExports

// Sets `*count` and `*size` to the number of installed encoders and the bytes
// their list needs.
inline Status GetImageEncodersSize(UINT* count, UINT* size) {
  return DllExports::GdipGetImageEncodersSize(count, size);
}
// Fills `encoders`, a block of `size` bytes, with the list of `count` encoders.
inline Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  return DllExports::GdipGetImageEncoders(count, size, encoders);
}

// Objects of the wrapper classes live in GdipAlloc memory. Like the system's,
// this operator new is not noexcept: only a build with -fcheck-new tests its
// result for null before running a constructor.
class GdiplusBase {
 public:
  static void* operator new(size_t size) { return DllExports::GdipAlloc(size); }
  static void operator delete(void* ptr) { DllExports::GdipFree(ptr); }
};

class Image : public GdiplusBase {
 public:
  virtual ~Image() { DllExports::GdipDisposeImage(native_image_); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  Status Save(IStream* stream, const CLSID* encoder, const EncoderParameters* parameters = nullptr) {
    return Remember(DllExports::GdipSaveImageToStream(native_image_, stream, encoder, parameters));
  }
  // The status of the last operation, the constructor's included.
  Status GetLastStatus() const { return last_status_; }

 protected:
  Image() = default;
  Status Remember(Status status) {
    if (status != Ok) last_status_ = status;
    return status;
  }
  GpImage* native_image_ = nullptr;
  Status last_status_ = Ok;
};

class Bitmap : public Image {
 public:
  // A bitmap over `scan0`, which the caller keeps alive and owns.
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) {
    GpBitmap* bitmap = nullptr;
    Remember(DllExports::GdipCreateBitmapFromScan0(width, height, stride, format, scan0, &bitmap));
    native_image_ = reinterpret_cast<GpImage*>(bitmap);
  }
};

}  // namespace Gdiplus

#endif
