#include "host/progress.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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
  char left[32] = "--:--";
  if (fps > 0) {
    long remaining = (long)((total - now) / fps);
    snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
  }
  // Shorter forms for narrow terminals, so that no number is cut.
  char texts[3][128];
  snprintf(texts[0], sizeof texts[0], " frame %d of %d  %.1f fps  %s left ", now + 1, total, fps, left);
  snprintf(texts[1], sizeof texts[1], " %d/%d  %s left ", now + 1, total, left);
  snprintf(texts[2], sizeof texts[2], " %d/%d ", now + 1, total);
  Draw(now, total, texts);
}

int ProgressBar::Columns() {
  struct winsize size = {};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void ProgressBar::Draw(int done, int total, const char (*texts)[128]) {
  // The line fits the terminal, narrowed since the last frame or not, so it
  // never wraps: the bar takes the room the text leaves, then the text is cut.
  int columns = Columns();
  int pick = 0;
  while (pick < 2 && (int)strlen(texts[pick]) > columns - 1) ++pick;
  const char* text = texts[pick];
  int length = (int)strlen(text);
  int width = columns - 1 - length - 2;
  std::string line;
  if (width >= 5) {
    int filled = (int)((long long)width * done / total);
    line = "[" + std::string((size_t)filled, '#') + std::string((size_t)(width - filled), '.') + "]";
  }
  line = (line + text).substr(0, (size_t)std::max(columns - 1, 0));
  fprintf(stderr, "\r%s\033[K", line.c_str());
  fflush(stderr);
}

void ProgressBar::Finish(int done, int total) {
  if (!drawn_) return;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char texts[3][128];
  snprintf(texts[0], sizeof texts[0], " %d of %d frames  %.1f fps ", done, total, seconds > 0 ? done / seconds : 0.0);
  snprintf(texts[1], sizeof texts[1], " %d of %d frames ", done, total);
  snprintf(texts[2], sizeof texts[2], " %d/%d ", done, total);
  Draw(done, total, texts);
  fputc('\n', stderr);
  drawn_ = false;
}
