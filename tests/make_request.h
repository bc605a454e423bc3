// An OutputRequest as a host fills it, for the tests' hosts.
#ifndef CORVANE_TESTS_MAKE_REQUEST_H
#define CORVANE_TESTS_MAKE_REQUEST_H

#include "plugin/interface/output_request.h"

// The host's callbacks, as one value.
struct HostCallbacks {
  GetFrameCallback get_frame;
  IsAbortCallback is_abort;
  ShowProgressCallback show_progress;
  AfterFrameCallback after_frame;
};

// A request for `frame_count` frames of `width` x `height`, `rate` every
// `scale` seconds, written to `path` (the caller's, kept alive through the
// export) through `callbacks`; the unread slots zero.
inline OutputRequest MakeRequest(int32_t width, int32_t height, int32_t rate, int32_t scale, int32_t frame_count,
                                 const char* path, HostCallbacks callbacks) {
  OutputRequest request = {};
  request.width = width;
  request.height = height;
  request.rate = rate;
  request.scale = scale;
  request.frame_count = frame_count;
  request.save_path = path;
  request.get_frame = callbacks.get_frame;
  request.is_abort = callbacks.is_abort;
  request.show_progress = callbacks.show_progress;
  request.after_frame = callbacks.after_frame;
  return request;
}

#endif
