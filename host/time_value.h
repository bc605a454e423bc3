// Times and rates as users type them on the command line, read with
// libavutil's own parsers so that they mean what they mean to ffmpeg.
#ifndef CORVANE_HOST_TIME_VALUE_H
#define CORVANE_HOST_TIME_VALUE_H

#include <stdint.h>

#include <string>

// Reads a frame rate: a fraction ("30000/1001"), a decimal ("29.97") or a
// whole number, from 1/65535 to 100 frames a second. False otherwise, with a
// one-line reason in `*error`.
bool ParseRate(const std::string& text, int* rate, int* scale, std::string* error);
// Reads a time of 0 or more: seconds ("12.5") or [HH:]MM:SS[.frac]. False
// for anything else.
bool ParseTime(const std::string& text, int64_t* microseconds);

// The export's --fps, --start, --duration and --end, read.
struct ExportTiming {
  int rate = 0;  // output frames every `scale` seconds; 0: the input's
  int scale = 0;
  int64_t start_us = 0;
  int64_t end_us = -1;  // -1: to the end
};

// Reads the four options as typed (empty: not given) into `*timing`; false
// with a one-line reason in `*error`.
bool ParseExportTiming(const std::string& fps, const std::string& start, const std::string& duration,
                       const std::string& end, ExportTiming* timing, std::string* error);

#endif
