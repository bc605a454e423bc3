// A COM-style byte stream over a global memory block.
#ifndef CORVANE_PLATFORM_STANDIN_STREAM_H
#define CORVANE_PLATFORM_STANDIN_STREAM_H

#include "platform/standin/win_types.h"

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070)

// The part of COM's IStream the plug-in uses. Objects live until their last
// Release.
struct IStream {
  // Copies up to `count` bytes from the current position to `buffer`; the
  // number copied goes to `*read` unless it is null.
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  // Writes `count` bytes at the current position, growing the stream.
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
  // Moves the position; the new one goes to `*position` unless it is null.
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  // Makes the stream `size` bytes long, the position unchanged; bytes added
  // are undefined until written.
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IStream() = default;
};

// Opens a stream over the movable block `memory`; with `delete_on_release`
// the block is freed when the stream is. Returns S_OK and the stream in
// `*stream`, or an error with `*stream` null and the block left alone.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL delete_on_release, IStream** stream);

#endif
