// Test controls of the platform stand-ins: make any operation fail, count
// what is outstanding, and replace the bytes a PNG save produces. Not part of
// the Windows interface; the plug-in's code never calls these.
#ifndef CORVANE_PLATFORM_STANDIN_FAULTS_H
#define CORVANE_PLATFORM_STANDIN_FAULTS_H

#include <stddef.h>

struct IStream;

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

// Makes the call of `op` that comes `calls_from_now` calls from now fail
// (0: the next one); a negative value stops failing it.
void StandinFailCall(StandinOp op, int calls_from_now);
// Stops every planned failure and forgets the save hook.
void StandinReset(void);
// Returns what is currently outstanding.
StandinCounts StandinOutstanding(void);
// Returns how many calls of `op` have been made since the process started.
long StandinCallCount(StandinOp op);

// Called by a PNG save in place of writing `png` to `stream`, so a test can
// write other bytes (more IDAT chunks, extra chunks, damaged lengths).
typedef void (*StandinSaveHook)(const unsigned char* png, size_t size, IStream* stream);
void StandinSetSaveHook(StandinSaveHook hook);
StandinSaveHook StandinGetSaveHook(void);

// Used by the stand-ins: counts the call and says whether it must fail.
bool StandinShouldFail(StandinOp op);
// Adds `delta` to one of the outstanding counts, e.g. &StandinCounts::blocks.
void StandinCount(int StandinCounts::*what, int delta);

#endif
