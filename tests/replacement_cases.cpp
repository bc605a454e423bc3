/*
 * Builds the replacement table declared in the header, together with the old file's bytes and a
 * FakeHost for one case. Columns the host never sees, such as place, file, existing, read_only,
 * result and frames_kept, are left for the test that runs the case to apply and check.
 */
#include "tests/replacement_cases.h"

// As an example of a row, "stopped_after_two" has 4 frames and aborts at frame 2, so the export
// returns 1 and 2 frames stay in place. In "existing_failed", a null frame at 1 gives result 0 and
// leaves the path as it was.
const ReplacementCase replacement_cases[] = {
    // name              place        file             exists r/o   w    h  frames abort null result kept
    {"existing_failed", kOwnFolder, "out.png", true, false, 64, 48, 3, -1, 1, 0, 0},
    {"new_failed", kOwnFolder, "out.png", false, false, 64, 48, 3, -1, 1, 0, 0},
    {"full_volume", kFullVolume, "out.png", true, false, 640, 480, 4, -1, -1, 0, 0},
    {"stopped_after_two", kOwnFolder, "out.png", true, false, 64, 48, 4, 2, -1, 1, 2},
    {"stopped_before_one", kOwnFolder, "out.png", true, false, 64, 48, 3, 0, -1, 1, 0},
    {"read_only", kOwnFolder, "out.png", true, true, 64, 48, 3, -1, -1, 0, 0},
    // 表 is 0x95 0x5C in code page 932: its second byte is '\'.
    {"japanese_name", kOwnFolder, "\xE8\xA1\xA8\xE7\xA4\xBA.png", true, false, 64, 48, 2, -1, -1, 1, 2},
    {"longest_name", kOwnFolder, nullptr, true, false, 64, 48, 2, -1, -1, 1, 2},
    {"null_device", kNullDevice, nullptr, false, false, 64, 48, 2, -1, -1, 1, 0},
};

// The count comes from the array's size, so adding a row needs no other change.
const int replacement_case_count = (int)(sizeof replacement_cases / sizeof replacement_cases[0]);

Bytes OldFileBytes() {
  const char kText[] = "the file that was here before the export\n";
  // The minus one leaves out the literal's terminating NUL, so the bytes are the text alone.
  return Bytes(kText, kText + sizeof kText - 1);
}

// Copies only the fields FakeHost acts on, plus the target path.
FakeHost ReplacementHost(const ReplacementCase& c, const std::string& path) {
  FakeHost host;
  host.width = c.width;
  host.height = c.height;
  host.frame_count = c.frame_count;
  host.abort_at = c.abort_at;
  host.null_frame_at = c.null_frame_at;
  host.path = path;
  return host;
}
