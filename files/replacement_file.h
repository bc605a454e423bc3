// A file written in full beside the one it is to replace, then moved over it
// in one step: the path names the old file or the new one, never a part of
// one. The module and the command-line host both write their files this way.
#ifndef CORVANE_FILES_REPLACEMENT_FILE_H
#define CORVANE_FILES_REPLACEMENT_FILE_H

#include <limits.h>

#if defined(_WIN32)
enum { kReplacementPathSize = 260 };  // MAX_PATH: the longest path the ANSI calls take
#else
enum { kReplacementPathSize = PATH_MAX };
#endif

struct ReplacementFile {
  char target[kReplacementPathSize];     // the file to replace (on Linux with links followed)
  char temporary[kReplacementPathSize];  // the file written instead
};

// Creates a new, empty temporary file beside the file `path` names: in its
// folder, named after it plus ".part-" and six letters or digits, the name cut
// short (at a character) where the name or path limit leaves no room. Returns
// a descriptor open for writing, which the caller closes, or -1 with errno
// set (ENAMETOOLONG when the folder's path leaves no room for any name).
int CreateReplacement(const char* path, ReplacementFile* out);

// The path CreateReplacement gives the temporary file of `file` (a regular
// file, links already followed), into `pattern` of kReplacementPathSize
// bytes, with "XXXXXX" where its six letters go. Returns false with errno
// set when no name fits.
bool ReplacementPattern(const char* file, char* pattern);

// Moves the temporary file over the target in one step: with `overwrite` a
// file there is replaced and the new one keeps its owner and permissions
// (Windows: its attributes); without, only a free path is taken. Returns
// false with the temporary left where it is and the reason in errno
// (Windows: GetLastError).
bool PutReplacementInPlace(const ReplacementFile* file, bool overwrite);

// Removes the temporary file; errno is kept.
void DiscardReplacement(const ReplacementFile* file);

#endif
