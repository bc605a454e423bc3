/*
 * Decides where an export's bytes go and gets that place ready. CheckOutput refuses paths that
 * cannot or should not be written. OpenOutputTarget checks again, then sets module_path to one of
 * three things: a temporary file beside a regular file, the path itself for a device or pipe, or a
 * pipe whose reading end a thread copies to standard output. CloseOutputTarget follows once the
 * module returns: it joins the copier and reports its errno, or renames or discards the temporary,
 * then disarms the removal on signal.
 */
#include "host/output_target.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/replacement_file.h"
#include "host/image_sequence.h"
#include "host/stop_signals.h"

namespace {

std::string CannotWrite(const std::string& name, int error) { return "cannot write " + name + ": " + strerror(error); }

// What the path names, following links: `*exists`, and its metadata.
bool Inspect(const std::string& output, bool* exists, struct stat* st, std::string* error) {
  *exists = stat(output.c_str(), st) == 0;
  // ENOENT only means the path is free to create; any other stat failure, such as no permission on
  // a folder, is reported.
  if (*exists || errno == ENOENT) return true;
  *error = CannotWrite(output, errno);
  return false;
}

void CopyToStandardOutput(int from, int* copy_error) {
  // Static keeps these 256 KiB off the thread's stack. The loop ends when read returns 0, which
  // happens once the module and CloseOutputTarget have closed every writing end.
  static char buffer[1 << 18];
  ssize_t n;
  while ((n = read(from, buffer, sizeof buffer)) > 0) {
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(STDOUT_FILENO, buffer + done, (size_t)(n - done));
      // A write cut short by a signal is retried from the same offset.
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
  // With O_CLOEXEC neither end passes to programs the process starts; the module reaches the
  // writing end through its /proc/self/fd path instead.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = CannotWrite("standard output", errno);
    return false;
  }
  target->name = "standard output";
  target->to_stdout = true;
  target->pipe_write = ends[1];
  // On Linux, opening this path reopens the pipe's writing end; for example, descriptor 5 gives
  // /proc/self/fd/5.
  target->module_path = "/proc/self/fd/" + std::to_string(ends[1]);
  // The thread writes copy_error, which CloseOutputTarget reads only after join.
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
  // Matching device and inode catch the input under another name or through a link; for an image
  // sequence, any of its files counts.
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
  // The path may have changed since an earlier check.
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
      // Non-blocking, the open fails at once with ENXIO while no reader has the pipe open, and
      // only the note is printed. On success, the end stays open until CloseOutputTarget.
      target->reader_hold = open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (target->reader_hold < 0 && errno == ENXIO)
        fprintf(stderr, "corvane: waiting for a program to read the named pipe %s\n", output.c_str());
    }
    return true;
  }
  // Beside the file itself, wherever links lead; it takes the replaced
  // file's owner and permissions when put in place.
  int fd = CreateReplacement(output.c_str(), &target->replacement);
  if (fd < 0) {
    *error = CannotWrite(output, errno);
    return false;
  }
  // Only the file's existence is needed; the module opens module_path itself.
  close(fd);
  RemoveOnSignal(target->replacement.temporary);
  target->module_path = target->replacement.temporary;
  target->replacing = true;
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
  if (!target->replacing) return true;
  bool ok = true;
  // errno is read straight after the failed call, before the discard below can change it.
  if (keep && !PutReplacementInPlace(&target->replacement, target->replace)) {
    *error = CannotWrite(target->name, errno);
    ok = false;
  }
  // The temporary goes both when the export is not kept and when putting it in place failed.
  if (!keep || !ok) DiscardReplacement(&target->replacement);
  RemoveOnSignal(nullptr);
  return ok;
}
