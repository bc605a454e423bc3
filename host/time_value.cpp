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

bool ParseExportTiming(const std::string& fps, const std::string& start, const std::string& duration,
                       const std::string& end, ExportTiming* t, std::string* error) {
  int64_t length = 0;
  const char* kTime = " takes seconds or [HH:]MM:SS[.frac]";
  if (!fps.empty() && !ParseRate(fps, &t->rate, &t->scale)) *error = "--fps takes a rate such as 30, 29.97 or 30000/1001";
  else if (!start.empty() && !ParseTime(start, &t->start_us)) *error = std::string("--start") + kTime;
  else if (!duration.empty() && !ParseTime(duration, &length)) *error = std::string("--duration") + kTime;
  else if (!end.empty() && !ParseTime(end, &t->end_us)) *error = std::string("--end") + kTime;
  else if (!duration.empty() && length == 0) *error = "--duration must be more than 0";
  else if (!end.empty() && t->end_us <= t->start_us) *error = "--end must come after --start";
  else {
    if (!duration.empty()) t->end_us = t->start_us + length;
    return true;
  }
  return false;
}
