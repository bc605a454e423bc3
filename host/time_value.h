// Times and rates as users type them on the command line, read with
// libavutil's own parsers so that they mean what they mean to ffmpeg.
#ifndef CORVANE_HOST_TIME_VALUE_H
#define CORVANE_HOST_TIME_VALUE_H

#include <stdint.h>

#include <string>

// Reads a frame rate: a fraction ("30000/1001"), a decimal ("29.97") or a
// whole number. False unless it is above 0 and at most 1000 frames a second.
bool ParseRate(const std::string& text, int* rate, int* scale);
// Reads a time of 0 or more: seconds ("12.5") or [HH:]MM:SS[.frac]. False
// for anything else.
bool ParseTime(const std::string& text, int64_t* microseconds);

#endif
