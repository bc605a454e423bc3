// Test controls of the Linux stand-ins: make any operation fail, count what
// is outstanding, replace the bytes a PNG save produces, drive a dialog as a
// user would. Test-only: the library corvane_test_controls, linked with the
// test build of the stand-ins (CORVANE_TEST_CONTROLS); the shipped module
// contains none of it (see platform/standin/test_seams.h).
#ifndef CORVANE_TESTS_CONTROLS_STANDIN_CONTROLS_H
#define CORVANE_TESTS_CONTROLS_STANDIN_CONTROLS_H

#ifndef CORVANE_TEST_CONTROLS
#error "test builds only: link corvane_test_controls, which defines CORVANE_TEST_CONTROLS"
#endif

#include "platform/standin/test_seams.h"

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
void StandinSetSaveHook(StandinSaveHook hook);

// When set, runs in place of the terminal form once the dialog is
// initialised, acting as the user would (SetDlgItemTextA to type,
// StandinClickItem to click). A dialog still open afterwards closes as if
// Cancel had been pressed.
void StandinSetDialogDriver(StandinDialogDriver driver);

#endif
