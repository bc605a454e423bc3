// Where the stand-ins let tests in: planned failures, counts of what is
// outstanding, a replacement for a PNG save's bytes, a driver for dialogs.
// Only the test build of the stand-ins (compiled with CORVANE_TEST_CONTROLS,
// linked with the test controls of tests/controls/) acts on them; in the
// shipped module every seam is an empty inline that the compiler removes.
#ifndef CORVANE_PLATFORM_STANDIN_TEST_SEAMS_H
#define CORVANE_PLATFORM_STANDIN_TEST_SEAMS_H

#include <stddef.h>

struct IStream;
typedef struct HWND__* HWND;

enum StandinOp {
  kStandinGlobalAlloc,   // GlobalAlloc and GlobalReAlloc
  kStandinCreateStream,  // CreateStreamOnHGlobal
  kStandinStartup,       // GdiplusStartup
  kStandinBitmapAlloc,   // GdipAlloc, behind the Bitmap object
  kStandinCreateBitmap,  // GdipCreateBitmapFromScan0
  kStandinSave,          // GdipSaveImageToStream
  kStandinOpCount
};

struct StandinCounts {
  int blocks;            // live global memory blocks
  int streams;           // streams not yet released
  int bitmaps;           // bitmaps not yet disposed
  int gdiplus_sessions;  // start-ups not yet shut down
  int gdip_objects;      // GdipAlloc blocks not yet freed
};

// Called by a PNG save in place of writing `png` to `stream`.
typedef void (*StandinSaveHook)(const unsigned char* png, size_t size, IStream* stream);
// Runs in place of the terminal form once a dialog is initialised.
typedef void (*StandinDialogDriver)(HWND dialog);

#ifdef CORVANE_TEST_CONTROLS
// Counts the call of `op` and says whether it must fail.
bool StandinShouldFail(StandinOp op);
// Adds `delta` to one of the outstanding counts, e.g. &StandinCounts::blocks.
void StandinCount(int StandinCounts::*what, int delta);
StandinSaveHook StandinGetSaveHook(void);
StandinDialogDriver StandinGetDialogDriver(void);
#else
inline bool StandinShouldFail(StandinOp) { return false; }
inline void StandinCount(int StandinCounts::*, int) {}
inline StandinSaveHook StandinGetSaveHook(void) { return nullptr; }
inline StandinDialogDriver StandinGetDialogDriver(void) { return nullptr; }
#endif

#endif
