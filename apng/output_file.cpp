#include "apng/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/windows_api.h"
#if defined(_WIN32)
#include <io.h>
#define fsync _commit
#else
#include <unistd.h>
#define O_BINARY 0
#endif

bool OpenOutputFile(const char* path, OutputFile* out) {
  out->file = nullptr;
  out->replacing = false;
  // Read-only is refused before anything else: the move at the end would
  // replace it.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return false;
  }
  // Opening for writing without emptying tells what the path names, and
  // whether it may be written (a folder, or on Windows a file another
  // program holds, is refused), before anything is made.
  int fd = open(path, O_WRONLY | O_BINARY);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    out->file = fdopen(fd, "wb");
    if (!out->file) close(fd);
    return out->file != nullptr;
  }
  if (fd >= 0) {
    close(fd);
  } else if (errno != ENOENT) {
    return false;
  }
  fd = CreateReplacement(path, &out->replacement);
  if (fd < 0) return false;
  out->file = fdopen(fd, "wb");
  if (!out->file) {
    close(fd);
    DiscardReplacement(&out->replacement);
    return false;
  }
  out->replacing = true;
  // The ENOENT of a path not there yet is no failure: a later one's reason
  // must not be taken for it.
  errno = 0;
  return true;
}

bool CloseOutputFile(OutputFile* out, bool keep) {
  int error = errno;
  // On disk before it takes the old file's place, so that a crash after the
  // move cannot leave an empty file where the old one was.
  bool ok = !(keep && out->replacing) || (fflush(out->file) == 0 && fsync(fileno(out->file)) == 0);
  ok = fclose(out->file) == 0 && ok;
  out->file = nullptr;
  bool written = ok;
  if (keep && ok && out->replacing) ok = PutReplacementInPlace(&out->replacement, true);
  if (keep && !ok) error = errno;
  // A finished export that could not be moved to a path left empty is the
  // only copy of anything: it stays under its temporary name.
  bool only_copy = keep && written && !ok && GetFileAttributesA(out->replacement.target) == INVALID_FILE_ATTRIBUTES;
  if (out->replacing && !(keep && ok) && !only_copy) DiscardReplacement(&out->replacement);
  errno = error;
  return ok;
}
