#include "apng/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#define O_BINARY 0
#endif

bool OpenOutputFile(const char* path, OutputFile* out) {
  // Creating exclusively tells a new file from one that was there, on the
  // file itself rather than by a name that may change in between.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
  if (fd >= 0) {
    out->file = fdopen(fd, "wb");
    out->created = true;
    if (!out->file) {
      close(fd);
      remove(path);  // just made, and empty
    }
  } else if (errno == EEXIST) {
    out->file = fopen(path, "wb");
    out->created = false;
  } else {
    out->file = nullptr;
  }
  return out->file != nullptr;
}

// Whether `path` itself (not a link) still names the open file described by
// `open_file`.
static bool NamesOpenFile(const char* path, const struct stat& open_file) {
#if defined(_WIN32)
  // The C library opens files without delete sharing: while it stays open
  // nobody can rename or remove it, so the name still holds it.
  (void)path;
  (void)open_file;
  return true;
#else
  struct stat named;
  return lstat(path, &named) == 0 && named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
#endif
}

void DiscardOutputFile(OutputFile* out, const char* path) {
  struct stat open_file;
  bool remove_it = out->created && fstat(fileno(out->file), &open_file) == 0 && S_ISREG(open_file.st_mode) &&
                   NamesOpenFile(path, open_file);
  fclose(out->file);
  out->file = nullptr;
  if (remove_it) remove(path);
}
