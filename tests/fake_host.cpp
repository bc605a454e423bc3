/*
 * Plays the editor's side of an export: Run builds a request whose callbacks log each call into
 * the running FakeHost and hand out generated frames, keeping a copy of each, and then calls the
 * module's output entry. ExpectedCalls builds the log an export of N frames gives, with an abort
 * check, progress, frame fetch and after call per frame; ExpectedCallsFailingAt adds those four
 * for the frame that fails.
 */
#include "tests/fake_host.h"

#include "tests/make_request.h"

namespace {

// The callbacks carry no context: the host being run lives here.
FakeHost* running;
Bytes current_frame;

void* GetFrame(int index) {
  running->calls.push_back("frame " + std::to_string(index));
  if (index == running->null_frame_at) return nullptr;
  // The returned pointer stays valid only until the next GetFrame call replaces current_frame.
  current_frame = MakeHostFrame(running->width, running->height, (uint32_t)index + 1, running->mask_right);
  if ((size_t)index >= running->frames.size()) running->frames.resize((size_t)index + 1);
  running->frames[(size_t)index] = current_frame;
  return current_frame.data();
}

int IsAbort() {
  running->calls.push_back("abort");
  int next = 0;
  // Counts frame fetches so far: abort_at 0 stops at the first check, abort_at 2 at the check
  // after two frames.
  for (const std::string& call : running->calls) next += call.rfind("frame ", 0) == 0;
  return next == running->abort_at;
}

int ShowProgress(int now, int total) {
  running->calls.push_back("progress " + std::to_string(now) + "/" + std::to_string(total));
  return 1;
}

int AfterFrame() {
  running->calls.push_back("after");
  return 1;
}

}  // namespace

void FakeHost::Run(void (*edit)(OutputRequest*), int (*output)(OutputRequest*)) {
  if (path.empty()) path = TempPath("out.png");
  OutputRequest request = MakeRequest(width, height, rate, scale, frame_count, path.c_str(),
                                      {GetFrame, IsAbort, ShowProgress, AfterFrame});
  if (edit) edit(&request);
  // Clearing after `edit` leaves in the log only what the output call did.
  calls.clear();
  frames.clear();
  // The callbacks reach this host only while output runs; outside it, running is null.
  running = this;
  result = output(&request);
  running = nullptr;
}

std::vector<std::string> FakeHost::ExpectedCalls(int frames, int total, bool stopped) {
  std::vector<std::string> calls;
  for (int k = 0; k < frames; ++k) {
    calls.insert(calls.end(), {"abort", "progress " + std::to_string(k) + "/" + std::to_string(total),
                               "frame " + std::to_string(k), "after"});
  }
  if (stopped) calls.push_back("abort");
  return calls;
}

std::vector<std::string> FakeHost::ExpectedCallsFailingAt(int failing, int total) {
  std::vector<std::string> calls = ExpectedCalls(failing, total, false);
  // The failing frame still logs its abort check, progress, fetch and after call: failing at 1 of
  // 3 gives 8 entries.
  calls.insert(calls.end(), {"abort", "progress " + std::to_string(failing) + "/" + std::to_string(total),
                             "frame " + std::to_string(failing), "after"});
  return calls;
}
