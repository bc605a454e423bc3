/* The host's record for one export and the callbacks it carries. Stands
 * alone, as C or C++: it includes only the C standard headers.
 *
 * Every routine and callback uses the default C calling convention. On 32-bit
 * builds the layout is exactly the host's; on 64-bit builds the same fields
 * stand in the same order, int fields stay 32-bit, and every pointer and
 * unread slot is pointer-sized, so one declaration serves every build. */
#ifndef CORVANE_PLUGIN_INTERFACE_OUTPUT_REQUEST_H
#define CORVANE_PLUGIN_INTERFACE_OUTPUT_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the plug-in during on_output, from its calling thread, once per
 * frame it writes: returns the pixels of frame `index` (0 to frame_count - 1),
 * bottom-up rows of blue, green, red bytes, each row padded to a multiple of 4
 * bytes. The host owns them; they stay readable until the plug-in's next call
 * into the host. Null: no frame (the export fails). */
typedef void* (*GetFrameCallback)(int index);
/* Called by the plug-in during on_output, before each frame: non-zero when the
 * user asked to stop the export. */
typedef int (*IsAbortCallback)(void);
/* Called by the plug-in during on_output: frame `now` of `total` is being
 * written; result ignored. */
typedef int (*ShowProgressCallback)(int now, int total);
/* Called by the plug-in during on_output once a frame is written: the host
 * may release it; result ignored. */
typedef int (*AfterFrameCallback)(void);

/* Filled and owned by the host; valid for the one on_output call it is
 * passed to, which only reads it. */
typedef struct OutputRequest {
  intptr_t unread_flags;
  int32_t width;        /* frame width in pixels */
  int32_t height;       /* frame height in pixels */
  int32_t rate;         /* `rate` frames every `scale` seconds */
  int32_t scale;
  int32_t frame_count;  /* frames to write */
  intptr_t unread_1[5];
  const char* save_path;  /* file to create, ANSI text; the host's */
  GetFrameCallback get_frame;
  intptr_t unread_2;
  IsAbortCallback is_abort;
  ShowProgressCallback show_progress;
  intptr_t unread_3;
  AfterFrameCallback after_frame;
} OutputRequest;

/* The bytes of one row of a host frame `width` (0 or more) pixels wide: 3 a
 * pixel, padded to a multiple of 4. A frame is `height` such rows. */
static inline size_t HostFrameStride(int32_t width) { return ((size_t)width * 3 + 3) / 4 * 4; }

/* The width of the picture written for host frames `host_width` wide: all
 * of it, or with the right half as opacity (`right_half_opacity` non-zero)
 * the left half, truncating. */
static inline int32_t OutputWidth(int32_t host_width, int32_t right_half_opacity) {
  return right_half_opacity ? host_width / 2 : host_width;
}

#ifdef __cplusplus
}  /* extern "C" */
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(OutputRequest, width) == 0x04, "host layout");
static_assert(offsetof(OutputRequest, height) == 0x08, "host layout");
static_assert(offsetof(OutputRequest, rate) == 0x0C, "host layout");
static_assert(offsetof(OutputRequest, scale) == 0x10, "host layout");
static_assert(offsetof(OutputRequest, frame_count) == 0x14, "host layout");
static_assert(offsetof(OutputRequest, save_path) == 0x2C, "host layout");
static_assert(offsetof(OutputRequest, get_frame) == 0x30, "host layout");
static_assert(offsetof(OutputRequest, is_abort) == 0x38, "host layout");
static_assert(offsetof(OutputRequest, show_progress) == 0x3C, "host layout");
static_assert(offsetof(OutputRequest, after_frame) == 0x44, "host layout");
static_assert(sizeof(OutputRequest) == 0x48, "host layout");
#endif

#endif
