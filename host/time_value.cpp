/*
 * Reads the export's rate and times with libavutil's parsers and adds the limits of an APNG
 * frame's delay. It then combines --start, --duration and --end into one ExportTiming, where
 * --duration becomes an end time.
 */
#include "host/time_value.h"

extern "C" {
#include <libavutil/parseutils.h>
}

bool ParseRate(const std::string& text, int* rate, int* scale, std::string* error) {
  // Digits with one point or one slash at most: libavutil's parser would
  // also take hexadecimal, exponents and names.
  size_t marks = 0;
  // Counting marks refuses inputs such as 1.2.3 or 30/1.5 before the parser sees them.
  for (char c : text) marks += c == '.' || c == '/';
  AVRational r;
  if (text.empty() || text.find_first_not_of("0123456789./") != std::string::npos || marks > 1 ||
      av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0) {
    *error = "--fps takes a rate such as 30, 29.97 or 30000/1001";
    return false;
  }
  // A frame's delay is a fraction of two 16-bit numbers, and players show
  // delays under 1/100 s as 1/10 s.
  if (r.num > 100LL * r.den) *error = "--fps " + text + " is over 100 frames/s, which players slow to 10 frames/s";
  else if ((int64_t)r.den > 65535LL * r.num) *error = "--fps " + text + " is under 1/65535 frames/s, the longest a frame can last";
  else {
    *rate = r.num;
    *scale = r.den;
    return true;
  }
  return false;
}

bool ParseTime(const std::string& text, int64_t* microseconds) {
  int64_t value = 0;
  // The final 1 makes the text read as a duration rather than a date; a negative one such as -5 is
  // refused.
  if (text.empty() || av_parse_time(&value, text.c_str(), 1) < 0 || value < 0) return false;
  *microseconds = value;
  return true;
}

bool ParseExportTiming(const std::string& fps, const std::string& start, const std::string& duration,
                       const std::string& end, ExportTiming* t, std::string* error) {
  int64_t length = 0;
  const char* kTime = " takes seconds or [HH:]MM:SS[.frac]";
  if (!fps.empty() && !ParseRate(fps, &t->rate, &t->scale, error)) return false;
  // The first fault found, in this order, is the one reported. --end is compared with start_us,
  // which stays 0 when --start is not given.
  if (!start.empty() && !ParseTime(start, &t->start_us)) *error = std::string("--start") + kTime;
  else if (!duration.empty() && !ParseTime(duration, &length)) *error = std::string("--duration") + kTime;
  else if (!end.empty() && !ParseTime(end, &t->end_us)) *error = std::string("--end") + kTime;
  else if (!duration.empty() && length == 0) *error = "--duration must be more than 0";
  else if (!end.empty() && t->end_us <= t->start_us) *error = "--end must come after --start";
  else {
    // When both --duration and --end are given, the duration wins. For example, --start 10
    // --duration 5 gives an end_us of 15000000 whatever --end was.
    if (!duration.empty()) t->end_us = t->start_us + length;
    return true;
  }
  return false;
}
