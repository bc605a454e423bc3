#include "files/replacement_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "platform/windows_api.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#define O_BINARY 0
#endif

namespace {

const char kSuffix[] = ".part-XXXXXX";
const size_t kSuffixLength = sizeof kSuffix - 1;
const size_t kNameLimit = 255;  // the longest file name, on Linux in bytes, on Windows in characters

bool Copy(const char* from, char* to) {
  size_t n = strlen(from);
  if (n >= (size_t)kReplacementPathSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(to, from, n + 1);
  return true;
}

// The file `path` names, into `file`: on Linux, where its symbolic links
// lead, to the last one even if that names nothing yet, so that the file is
// replaced and its links stay. Windows takes the path as the host gives it.
bool FileNamedBy(const char* path, char* file) {
  if (!Copy(path, file)) return false;
#if !defined(_WIN32)
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(file, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[kReplacementPathSize];
    ssize_t n = readlink(file, link, sizeof link);
    if (n <= 0 || n == (ssize_t)sizeof link) {
      if (n >= 0) errno = ENAMETOOLONG;
      return false;
    }
    link[n] = '\0';
    // A relative link is read from the link's folder.
    const char* slash = strrchr(file, '/');
    size_t folder = link[0] == '/' || !slash ? 0 : (size_t)(slash - file) + 1;
    if (folder + (size_t)n >= (size_t)kReplacementPathSize) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(file + folder, link, (size_t)n + 1);
  }
  errno = ELOOP;
  return false;
#else
  return true;
#endif
}

// Where the name in `path` starts. Walked a character at a time, as a byte of
// a two-byte character in code page 932 may equal '\'.
const char* NameStart(const char* path) {
  const char* name = path;
  for (const char* at = path; *at; at = CharNextA(at)) {
#if defined(_WIN32)
    if (*at == '\\' || *at == '/' || *at == ':') name = at + 1;
#else
    if (*at == '/') name = at + 1;
#endif
  }
  return name;
}

}  // namespace

// The target's path, its name cut at a character so that name and suffix
// fit both limits.
bool ReplacementPattern(const char* target, char* pattern) {
  const char* name = NameStart(target);
  size_t folder = (size_t)(name - target);
  size_t room = (size_t)kReplacementPathSize - 1 - kSuffixLength;
  room = room > folder ? room - folder : 0;
  if (room > kNameLimit - kSuffixLength) room = kNameLimit - kSuffixLength;
  const char* end = name;
  for (const char* next; *end && (size_t)((next = CharNextA(end)) - name) <= room;) end = next;
  if (end == name) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(pattern, target, (size_t)(end - target));
  memcpy(pattern + (end - target), kSuffix, sizeof kSuffix);
  return true;
}

namespace {

// Six letters or digits that differ from call to call and from process to
// process; a name taken already is tried again with the next ones.
void FillLetters(char* x) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned long count;
  unsigned long mix = ((unsigned long)getpid() * 2654435761u) ^ (unsigned long)time(nullptr) ^
                      ((unsigned long)clock() << 7) ^ (++count * 40503u);
  for (int i = 0; i < 6; ++i) {
    x[i] = kLetters[mix % 36];
    mix = mix / 36 + (unsigned long)i * 7919u;
  }
}

}  // namespace

int CreateReplacement(const char* path, ReplacementFile* out) {
  if (!FileNamedBy(path, out->target) || !ReplacementPattern(out->target, out->temporary)) return -1;
  char* letters = out->temporary + strlen(out->temporary) - 6;
  for (int tries = 0; tries < 100; ++tries) {
    FillLetters(letters);
    int fd = open(out->temporary, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool PutReplacementInPlace(const ReplacementFile* file, bool overwrite) {
  if (overwrite) {
    if (ReplaceFileA(file->target, file->temporary, nullptr, 0, nullptr, nullptr)) return true;
    // Windows may fail after it has taken the old file away (a scanner
    // holding the new one): the path is free then, and the move below fills it.
    if (GetLastError() != ERROR_FILE_NOT_FOUND && GetFileAttributesA(file->target) != INVALID_FILE_ATTRIBUTES)
      return false;
  }
  return MoveFileExA(file->temporary, file->target, overwrite ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

void DiscardReplacement(const ReplacementFile* file) {
  int error = errno;
  remove(file->temporary);
  errno = error;
}
