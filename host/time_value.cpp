#include "host/time_value.h"

extern "C" {
#include <libavutil/parseutils.h>
}

bool ParseRate(const std::string& text, int* rate, int* scale) {
  AVRational r;
  if (text.empty() || av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0) return false;
  if (r.num > 1000LL * r.den) return false;
  *rate = r.num;
  *scale = r.den;
  return true;
}

bool ParseTime(const std::string& text, int64_t* microseconds) {
  int64_t value = 0;
  if (text.empty() || av_parse_time(&value, text.c_str(), 1) < 0 || value < 0) return false;
  *microseconds = value;
  return true;
}
