#include "platform/standin/stream.h"

#include <new>
#include <string.h>

#include "platform/standin/test_seams.h"
#include "platform/standin/global_memory.h"

namespace {

class MemoryStream final : public IStream {
 public:
  // The stream starts as long as the whole block, so bytes already in it can be read back.
  MemoryStream(HGLOBAL memory, bool delete_on_release)
      : memory_(memory), delete_on_release_(delete_on_release), size_(GlobalSize(memory)) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    // Takes the bytes left or count, whichever is fewer; a position at or past the end reads 0
    // bytes and still succeeds.
    ULONG n = position_ >= size_ ? 0 : (ULONG)(size_ - position_ < count ? size_ - position_ : count);
    if (n > 0) memcpy(buffer, static_cast<char*>(GlobalLock(memory_)) + position_, n);
    position_ += n;
    if (read) *read = n;
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    SIZE_T end = position_ + count;
    // Catches position plus count wrapping around.
    if (end < position_) return STG_E_MEDIUMFULL;
    if (end > GlobalSize(memory_)) {
      // Grow geometrically so a stream written in many pieces stays linear.
      SIZE_T capacity = GlobalSize(memory_);
      // Doubles the block, e.g. 100 bytes to 200 for an end of 110; near the top of SIZE_T, or
      // from an empty block, the max below takes just end.
      SIZE_T grown = capacity > (SIZE_T)-1 / 2 ? end : capacity * 2;
      if (!Reserve(grown > end ? grown : end)) return STG_E_MEDIUMFULL;
    }
    if (count > 0) memcpy(static_cast<char*>(GlobalLock(memory_)) + position_, buffer, count);
    position_ = end;
    if (end > size_) size_ = end;
    if (written) *written = count;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? (LONGLONG)position_
                    : origin == STREAM_SEEK_END ? (LONGLONG)size_
                                                : -1;
    // Unknown origins and moves before byte 0 fail with the position unchanged; moving past the
    // end is allowed.
    if (base < 0 || (move.QuadPart < 0 && -move.QuadPart > base)) return STG_E_INVALIDFUNCTION;
    position_ = (SIZE_T)(base + move.QuadPart);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    // Grows the block only when needed; a smaller size keeps the block and shortens only the
    // length.
    if (size.QuadPart > (SIZE_T)-1 || (size.QuadPart > GlobalSize(memory_) && !Reserve((SIZE_T)size.QuadPart)))
      return STG_E_MEDIUMFULL;
    size_ = (SIZE_T)size.QuadPart;
    return S_OK;
  }

  ULONG AddRef() override { return ++references_; }

  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) {
      // The block is freed only when that was asked for at creation.
      if (delete_on_release_) GlobalFree(memory_);
      StandinCount(&StandinCounts::streams, -1);
      delete this;
    }
    return left;
  }

 private:
  // Makes the block at least `bytes` long.
  bool Reserve(SIZE_T bytes) { return GlobalReAlloc(memory_, bytes, GMEM_MOVEABLE) != nullptr; }

  HGLOBAL memory_;
  bool delete_on_release_;
  SIZE_T size_;  // the stream's length; the block may be larger
  SIZE_T position_ = 0;
  // The creator holds the first reference.
  ULONG references_ = 1;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL delete_on_release, IStream** stream) {
  *stream = nullptr;
  // The planned failure is checked before the arguments, and the count rises only once creation
  // succeeds.
  if (StandinShouldFail(kStandinCreateStream)) return E_OUTOFMEMORY;
  if (!memory) return E_INVALIDARG;  // the plug-in always brings its own block
  MemoryStream* created = new (std::nothrow) MemoryStream(memory, delete_on_release != FALSE);
  if (!created) return E_OUTOFMEMORY;
  StandinCount(&StandinCounts::streams, +1);
  *stream = created;
  return S_OK;
}
