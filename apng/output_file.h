// The file an export writes into: opened on whatever the host's path names,
// and removed again only when this export created it.
#ifndef CORVANE_APNG_OUTPUT_FILE_H
#define CORVANE_APNG_OUTPUT_FILE_H

#include <stdio.h>

struct OutputFile {
  FILE* file;
  bool created;  // this open made a new file; an existing one was emptied
};

// Opens `path` for writing from the start, as fopen(path, "wb") does, on a
// file, device or pipe, through links. Returns false when it cannot; the
// caller closes `out->file` with fclose or DiscardOutputFile.
bool OpenOutputFile(const char* path, OutputFile* out);

// Closes the file and removes it if this open created it and `path` still
// names that same regular file: never a device, pipe, link or a file that
// was there before.
void DiscardOutputFile(OutputFile* out, const char* path);

#endif
