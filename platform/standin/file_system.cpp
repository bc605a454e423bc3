#include "platform/standin/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD last_error;

BOOL Failed() {
  last_error = errno == ENOENT ? ERROR_FILE_NOT_FOUND
               : errno == EEXIST ? ERROR_ALREADY_EXISTS
               : errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED
                                                   : ERROR_GEN_FAILURE;
  return FALSE;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    Failed();
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (access(path, W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD, void*, void*) {
  if (backup) {
    errno = EINVAL;
    return Failed();
  }
  struct stat old_file;
  if (stat(replaced, &old_file) != 0) return Failed();
  // Only root may give a file away; without the owner, set-id bits would
  // grant the caller's rights.
  bool owner_kept = chown(replacement, old_file.st_uid, old_file.st_gid) == 0;
  if (chmod(replacement, old_file.st_mode & (owner_kept ? 07777 : 0777)) != 0) return Failed();
  return rename(replacement, replaced) == 0 ? TRUE : Failed();
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (flags & MOVEFILE_REPLACE_EXISTING) return rename(from, to) == 0 ? TRUE : Failed();
  int rc = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  // A file system or kernel without it: a link, which also refuses a taken
  // name, then the old name removed.
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = link(from, to) == 0 ? unlink(from) : -1;
  return rc == 0 ? TRUE : Failed();
}

DWORD GetLastError(void) { return last_error; }

LPCSTR CharNextA(LPCSTR at) {
  if (*at == '\0') return at;
  ++at;
  while ((*at & 0xC0) == 0x80) ++at;  // continuation bytes
  return at;
}
