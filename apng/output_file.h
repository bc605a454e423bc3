// The file an export writes into. A regular file, new or there before, is
// written as a temporary file beside it and put in its place only when the
// export is kept, so that a failed export leaves the path as it was; what
// else the path names (a device, a pipe) is written straight.
#ifndef CORVANE_APNG_OUTPUT_FILE_H
#define CORVANE_APNG_OUTPUT_FILE_H

#include <stdio.h>

#include "files/replacement_file.h"

struct OutputFile {
  FILE* file;
  bool replacing;  // `file` is `replacement.temporary`
  ReplacementFile replacement;
};

// Opens the output for `path`, through links. A path that names something
// that cannot be written (a read-only file, a folder, a file another program
// holds) fails, as does a folder where no temporary file can be made.
// Returns false with errno set, having made nothing; else the caller ends
// with CloseOutputFile.
bool OpenOutputFile(const char* path, OutputFile* out);

// Closes the output: with `keep`, a temporary file replaces the file at the
// path (or takes the free path); without, it is removed (what went straight
// into a device or a pipe stays). Returns false when the close or the move
// fails, the temporary removed then unless it is the only copy left (the old
// file gone, the new one not moved); errno holds the reason of the first
// failure, also of one before the call.
bool CloseOutputFile(OutputFile* out, bool keep);

#endif
