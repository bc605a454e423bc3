// Where an export's bytes go, decided from the path the user gave:
// - a regular file (new or, with -y, existing) is written as a temporary
//   file beside it, renamed over it only when the export is complete;
// - a device or a named pipe (with -y, as for files) is written straight into;
// - a symbolic link is followed: its target is written, the link stays;
// - "-" is standard output, through a pipe the host copies from;
// - the input itself (under any name) and a folder are refused.
#ifndef CORVANE_HOST_OUTPUT_TARGET_H
#define CORVANE_HOST_OUTPUT_TARGET_H

#include <string>
#include <thread>

#include "files/replacement_file.h"

struct OutputTarget {
  std::string name;         // for messages: the path given, or "standard output"
  std::string module_path;  // what the module opens and writes
  bool replacing = false;   // module_path is replacement.temporary, to be put in place
  ReplacementFile replacement;
  bool replace = false;     // -y: the temporary may replace a file at the path
  bool to_stdout = false;
  int pipe_write = -1;      // standard output: the pipe's end the module's path names
  std::thread copier;       // standard output: copies the pipe into it
  int copy_error = 0;       // errno of a failed copy
  int reader_hold = -1;     // a named pipe: our own writing end, so that its reader sees no end before the module's
};

// Whether `output` may be written for an export of `input` (not empty, not a folder,
// not the input, not an existing path unless `overwrite`, for "-" not a
// terminal nor closed); if not, the reason in `*error`. Reads nothing but file metadata.
bool CheckOutput(const std::string& output, const std::string& input, bool overwrite, std::string* error);

// Checks again, then makes `*target` ready for the module: creates the
// temporary file (files/replacement_file.h: removed by a signal that ends
// the process; made under the umask, it takes the owner and permissions of
// the file it replaces when put in place) or starts the copy to standard output. Returns false with the reason in
// `*error`.
bool OpenOutputTarget(const std::string& output, const std::string& input, bool overwrite, OutputTarget* target,
                      std::string* error);

// After the module has returned: with `keep`, puts what it wrote in place
// (the temporary renamed over the path; without -y only onto a path still
// free, as a file made there meanwhile is not ours); otherwise removes the temporary
// (what went straight into a device or pipe stays). Ends the copy to
// standard output. Returns false with the reason in `*error`.
bool CloseOutputTarget(OutputTarget* target, bool keep, std::string* error);

#endif
