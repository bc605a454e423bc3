#include "host/progress.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::Update(int now, int total) {
  if (!enabled_ || total <= 0) return;
  auto time = std::chrono::steady_clock::now();
  // A few redraws a second are enough, but the first and last frames show.
  if (drawn_ && now + 1 < total && time - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = time;
  drawn_ = true;
  double seconds = std::chrono::duration<double>(time - start_).count();
  double fps = now > 0 && seconds > 0 ? now / seconds : 0;
  const int width = 30;
  int filled = (int)((long long)width * now / total);
  std::string bar = std::string((size_t)filled, '#') + std::string((size_t)(width - filled), '.');
  char left[32] = "--:--";
  if (fps > 0) {
    long remaining = (long)((total - now) / fps);
    snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
  }
  fprintf(stderr, "\r[%s] frame %d of %d  %.1f fps  %s left ", bar.c_str(), now + 1, total, fps, left);
  fflush(stderr);
}

void ProgressBar::Finish() {
  if (drawn_) fputc('\n', stderr);
  drawn_ = false;
}
