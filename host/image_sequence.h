// Image sequences named with a number pattern, as FFmpeg's image2 demuxer
// reads them ("frames/%04d.png").
#ifndef CORVANE_HOST_IMAGE_SEQUENCE_H
#define CORVANE_HOST_IMAGE_SEQUENCE_H

#include <sys/types.h>

#include <string>

// Whether `path` is a number pattern rather than a file: it holds one %d or
// %0Nd and names no existing file.
bool IsImageSequence(const std::string& path);
// The lowest number among the files the pattern `path` matches; -1 if none.
long FirstSequenceNumber(const std::string& path);
// Where the pattern `path`'s files stop following each other: `count` of
// them from the lowest number on, the next number missing. Says which file
// is missing and how many come after it, or empty when none does.
std::string SequenceHole(const std::string& path, size_t count);
// Whether one of the files the pattern `path` matches is the file with this
// device and inode number (under any name or link).
bool SequenceHoldsFile(const std::string& path, dev_t device, ino_t inode);

#endif
