/*
 * Finds the files that a printf-style number pattern such as name%04d.png matches. SplitPattern
 * cuts the file name around a single %d or %0Nd. ForEachSequenceFile lists the pattern's folder
 * and passes the number and path of each matching file to a visitor. The public functions build on
 * that walk to find the lowest number, to locate the gap after a run of count files, and to check
 * whether a match is a given device and inode.
 */
#include "host/image_sequence.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// Splits "dir/name%04d.png" into its folder, the text before the number, the
// number's least width and the text after; false if it holds no such pattern.
bool SplitPattern(const std::string& path, std::string* folder, std::string* prefix, size_t* width,
                  std::string* suffix) {
  namespace fs = std::filesystem;
  fs::path p(path);
  std::string name = p.filename().string();
  size_t percent = name.find('%');
  if (percent == std::string::npos) return false;
  size_t at = percent + 1;
  *width = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') *width = *width * 10 + (size_t)(name[at++] - '0');
  // Rejects a pattern with no d after the digits, or one with a second %.
  if (at >= name.size() || name[at] != 'd' || name.find('%', at) != std::string::npos) return false;
  *folder = p.has_parent_path() ? p.parent_path().string() : ".";
  *prefix = name.substr(0, percent);
  *suffix = name.substr(at + 1);
  return true;
}

// Calls `visit` with the number and path of each file in the pattern's
// folder whose name the pattern matches; false if `path` is no pattern.
template <typename Visit>
bool ForEachSequenceFile(const std::string& path, Visit visit) {
  std::string folder, prefix, suffix;
  size_t width;
  if (!SplitPattern(path, &folder, &prefix, &width, &suffix)) return false;
  std::error_code ec;
  // With ec, a missing or unreadable folder does not throw; the loop then visits nothing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    // The name must be longer than prefix and suffix together, so at least one character lies
    // between them.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Needs at least width digits, so name7.png does not match %04d; the limit of 9 digits keeps
    // the number below one billion.
    if (digits.size() < width || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    visit(strtol(digits.c_str(), nullptr, 10), entry.path().string());
  }
  return true;
}

}  // namespace

bool IsImageSequence(const std::string& path) {
  std::string folder, prefix, suffix;
  size_t width;
  std::error_code ec;
  // A pattern that also names an existing file stands for that file.
  return SplitPattern(path, &folder, &prefix, &width, &suffix) && !std::filesystem::exists(path, ec);
}

long FirstSequenceNumber(const std::string& path) {
  long first = -1;
  ForEachSequenceFile(path, [&first](long number, const std::string&) {
    if (first < 0 || number < first) first = number;
  });
  return first;
}

std::string SequenceHole(const std::string& path, size_t count) {
  // Example: with the first file at 1 and count 5, number 6 is missing, and only files numbered
  // above 6 count as later.
  long first = FirstSequenceNumber(path), missing = first + (long)count;
  size_t later = 0;
  ForEachSequenceFile(path, [&](long number, const std::string&) { later += number > missing; });
  std::string folder, prefix, suffix;
  size_t width;
  // Empty when no file matched or when no file lies past the missing number.
  if (first < 0 || later == 0 || !SplitPattern(path, &folder, &prefix, &width, &suffix)) return {};
  std::string digits = std::to_string(missing);
  // Zero-padded to the pattern's width, so %04d gives 0006.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  std::filesystem::path name = std::filesystem::path(path).parent_path() / (prefix + digits + suffix);
  return name.string() + " is missing (" + std::to_string(later) + (later == 1 ? " later file" : " later files") +
         " left out)";
}

bool SequenceHoldsFile(const std::string& path, dev_t device, ino_t inode) {
  bool found = false;
  ForEachSequenceFile(path, [&](long, const std::string& file) {
    struct stat st;
    // stat follows links, so a link to the file matches too.
    if (stat(file.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) found = true;
  });
  return found;
}
