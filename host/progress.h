// A progress bar on standard error: frame k of n, frames per second, time
// left. Draws only while standard error is a terminal.
#ifndef CORVANE_HOST_PROGRESS_H
#define CORVANE_HOST_PROGRESS_H

#include <chrono>

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
  // Shows that frame `now` (from 0) of `total` is under way.
  void Update(int now, int total);
  // Shows the `done` frames written of `total`, and ends the bar's line.
  void Finish(int done, int total);

 private:
  // Draws the bar with the first of `texts` (longest first) that fits the
  // terminal's width, cut only when none does.
  void Draw(int done, int total, const char (*texts)[128]);
  static int Columns();

  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

#endif
