#include "host/output_target.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/image_sequence.h"
#include "host/stop_signals.h"

namespace {

std::string CannotWrite(const std::string& name, int error) { return "cannot write " + name + ": " + strerror(error); }

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Follows the symbolic links of a path whose last link names nothing yet,
// to the path of the file to create; false on a loop.
bool FollowLinks(std::string path, std::string* target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || n == (ssize_t)sizeof link) return false;
    std::string next(link, (size_t)n);
    path = next[0] == '/' ? next : Folder(path) + "/" + next;
  }
  return false;
}

// The temporary file's name pattern: beside `file`, named after it, the name
// cut short should it leave no room for the suffix within a name's limit.
std::string PartPattern(const std::string& file) {
  const char kSuffix[] = ".part-XXXXXX";
  size_t base = file.rfind('/') + 1;  // 0 without a slash
  size_t room = NAME_MAX - (sizeof kSuffix - 1);
  return file.substr(0, base + std::min(file.size() - base, room)) + kSuffix;
}

// Renames the temporary over the file; without -y only onto a free path.
int PutInPlace(const OutputTarget* target) {
  const char* from = target->module_path.c_str();
  const char* to = target->final_path.c_str();
  if (target->replace) return rename(from, to);
  int rc = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = rename(from, to);  // a file system or kernel without it
  return rc;
}

// What the path names, following links: `*exists`, and its metadata.
bool Inspect(const std::string& output, bool* exists, struct stat* st, std::string* error) {
  *exists = stat(output.c_str(), st) == 0;
  if (*exists || errno == ENOENT) return true;
  *error = CannotWrite(output, errno);
  return false;
}

void CopyToStandardOutput(int from, int* copy_error) {
  static char buffer[1 << 18];
  ssize_t n;
  while ((n = read(from, buffer, sizeof buffer)) > 0) {
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(STDOUT_FILENO, buffer + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *copy_error = errno ? errno : EIO;
        close(from);  // the module's next write fails, which ends the export
        return;
      }
      done += w;
    }
  }
  close(from);
}

bool OpenStandardOutput(OutputTarget* target, std::string* error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = CannotWrite("standard output", errno);
    return false;
  }
  target->name = "standard output";
  target->to_stdout = true;
  target->pipe_write = ends[1];
  target->module_path = "/proc/self/fd/" + std::to_string(ends[1]);
  target->copier = std::thread(CopyToStandardOutput, ends[0], &target->copy_error);
  return true;
}

}  // namespace

bool CheckOutput(const std::string& output, const std::string& input, bool overwrite, std::string* error) {
  if (output.empty()) {
    *error = CannotWrite("\"\"", ENOENT);  // as open("") fails
    return false;
  }
  if (output == "-") {
    // Closed, its number would go to the next file the host opens.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) *error = CannotWrite("standard output", errno);
    else if (isatty(STDOUT_FILENO))
      *error = "will not write an APNG to a terminal: redirect standard output or give -o FILE";
    else return true;
    return false;
  }
  bool exists;
  struct stat st, in;
  if (!Inspect(output, &exists, &st, error)) return false;
  if (!exists) return true;
  if (S_ISDIR(st.st_mode)) *error = output + " is a folder";
  else if (input != "-" && ((stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) ||
                             (IsImageSequence(input) && SequenceHoldsFile(input, st.st_dev, st.st_ino))))
    *error = output + " is the input";
  else if (!overwrite) *error = output + " already exists (use -y to overwrite it)";
  else return true;
  return false;
}

bool OpenOutputTarget(const std::string& output, const std::string& input, bool overwrite, OutputTarget* target,
                      std::string* error) {
  if (!CheckOutput(output, input, overwrite, error)) return false;
  if (output == "-") return OpenStandardOutput(target, error);
  target->name = output;
  bool exists;
  struct stat st;
  if (!Inspect(output, &exists, &st, error)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    target->module_path = output;  // a device or a pipe: nothing to put in place
    // Opening a named pipe waits for its reader: say so rather than wait
    // without a word.
    if (S_ISFIFO(st.st_mode)) {
      target->reader_hold = open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (target->reader_hold < 0 && errno == ENXIO)
        fprintf(stderr, "corvane: waiting for a program to read the named pipe %s\n", output.c_str());
    }
    return true;
  }
  // The file itself, beside which the temporary goes, wherever links lead.
  if (exists) {
    char* real = realpath(output.c_str(), nullptr);
    if (!real) {
      *error = CannotWrite(output, errno);
      return false;
    }
    target->final_path = real;
    free(real);
  } else if (!FollowLinks(output, &target->final_path)) {
    *error = CannotWrite(output, ELOOP);
    return false;
  }
  std::string part = PartPattern(target->final_path);
  int fd = mkstemp(&part[0]);
  if (fd < 0) {
    *error = CannotWrite(output, errno);
    return false;
  }
  RemoveOnSignal(part.c_str());
  // As a file the user creates (mkstemp's is private), or as the one
  // replaced: its owner and permissions, set-id bits only with its owner.
  mode_t mode;
  if (exists) {
    bool owner_kept = fchown(fd, st.st_uid, st.st_gid) == 0;
    mode = st.st_mode & (owner_kept ? 07777 : 0777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);
  target->module_path = part;
  target->replace = overwrite;
  return true;
}

bool CloseOutputTarget(OutputTarget* target, bool keep, std::string* error) {
  if (target->reader_hold >= 0) close(target->reader_hold);
  target->reader_hold = -1;
  if (target->to_stdout) {
    close(target->pipe_write);
    target->copier.join();
    if (target->copy_error == 0) return true;
    *error = CannotWrite(target->name, target->copy_error);
    return false;
  }
  if (target->final_path.empty()) return true;
  bool ok = true;
  if (keep && PutInPlace(target) != 0) {
    *error = CannotWrite(target->name, errno);
    ok = false;
  }
  if (!keep || !ok) unlink(target->module_path.c_str());
  RemoveOnSignal(nullptr);
  return ok;
}
