/*
 * Holds test state in file statics: a one-shot planned failure and a call count per operation, a
 * tally of outstanding resources, and the save and dialog hooks that setters store and getters
 * return.
 */
#include "tests/controls/standin_controls.h"

// Plain counters: the stand-ins are called from one thread at a time.
static int fail_countdown[kStandinOpCount];
static bool fail_planned[kStandinOpCount];
static long call_count[kStandinOpCount];
static StandinCounts outstanding;
static StandinSaveHook save_hook;
static StandinDialogDriver dialog_driver;

void StandinFailCall(StandinOp op, int calls_from_now) {
  fail_planned[op] = calls_from_now >= 0;
  fail_countdown[op] = calls_from_now;
}

void StandinReset(void) {
  for (int op = 0; op < kStandinOpCount; ++op) fail_planned[op] = false;
  save_hook = nullptr;
}

StandinCounts StandinOutstanding(void) { return outstanding; }

long StandinCallCount(StandinOp op) { return call_count[op]; }

void StandinSetSaveHook(StandinSaveHook hook) { save_hook = hook; }

StandinSaveHook StandinGetSaveHook(void) { return save_hook; }

bool StandinShouldFail(StandinOp op) {
  ++call_count[op];
  if (!fail_planned[op]) return false;
  // Counts down after each check: with 2, calls one and two pass and the third fails, then the
  // plan disarms itself.
  if (fail_countdown[op]-- > 0) return false;
  fail_planned[op] = false;
  return true;
}

// `what` names one StandinCounts field, e.g. &StandinCounts::streams with +1 or -1.
void StandinCount(int StandinCounts::*what, int delta) { outstanding.*what += delta; }

void StandinSetDialogDriver(StandinDialogDriver driver) { dialog_driver = driver; }

StandinDialogDriver StandinGetDialogDriver(void) { return dialog_driver; }
