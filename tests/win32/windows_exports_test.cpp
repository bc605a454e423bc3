// The Windows module's exports, made under wine by our 32-bit test host
// (test_host.cpp), read back here by ffmpeg and Pillow and compared pixel for
// pixel with the frames the host handed over. The host's folder comes in
// CORVANE_WINDOWS_EXPORTS.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "plugin/version.h"
#include "tests/decoders.h"
#include "tests/fake_host.h"
#include "tests/replacement_cases.h"
#include "tests/test_support.h"
#include "tests/win32/export_scenarios.h"

namespace {

std::string ExportsFolder() {
  const char* folder = getenv("CORVANE_WINDOWS_EXPORTS");
  return folder ? std::string(folder) + "/" : std::string();
}

std::vector<std::string> Lines(const Bytes& text) {
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += (char)c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The calls an export makes into the host: frames up to the stop, or up to
// the frame the host could not give.
std::vector<std::string> ExpectedCalls(const ExportScenario& s) {
  if (s.null_frame_at < 0) return FakeHost::ExpectedCalls(s.frames_written, s.frame_count, s.abort_at >= 0);
  return FakeHost::ExpectedCallsFailingAt(s.null_frame_at, s.frame_count);
}

std::vector<Bytes> HandedOver(int width, int height, const Bytes& raw) {
  size_t frame_bytes = HostFrameStride(width) * (size_t)height;
  std::vector<Bytes> frames;
  for (size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes)
    frames.emplace_back(raw.begin() + at, raw.begin() + at + frame_bytes);
  EXPECT_EQ(raw.size() % frame_bytes, 0u);
  return frames;
}

TEST(WindowsModuleTest, TableAndSettingsReadThroughTheExport) {
  ASSERT_FALSE(ExportsFolder().empty()) << "CORVANE_WINDOWS_EXPORTS is not set";
  std::vector<std::string> want = {
      "name Corvane",
      "information Corvane " CORVANE_VERSION,
      "filter [APNG File (*.png)] [*.png] [AllFile (*.*)] [*.*]",
      "same_table 1",
      "config_get_size 8",
      "config_set_7 0",
      "config_set 8",
      "config_get 8 ffffffff05000000",
  };
  EXPECT_EQ(Lines(ReadFile(ExportsFolder() + "table.log")), want);
}

class WindowsExportTest : public testing::TestWithParam<ExportScenario> {};

TEST_P(WindowsExportTest, DecodesToTheFramesHandedOver) {
  const ExportScenario& s = GetParam();
  ASSERT_FALSE(ExportsFolder().empty()) << "CORVANE_WINDOWS_EXPORTS is not set";
  std::string base = ExportsFolder() + s.name;
  std::vector<std::string> log = Lines(ReadFile(base + ".log"));
  ASSERT_FALSE(log.empty()) << "no log from the test host at " << base;
  EXPECT_EQ(log[0], "result " + std::to_string(s.result));
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), ExpectedCalls(s));

  std::vector<Bytes> frames = HandedOver(s.width, s.height, ReadFile(base + ".frames"));
  ASSERT_EQ(frames.size(), (size_t)s.frames_written);
  std::string path = base + ".png";
  if (s.result == 0) {
    EXPECT_FALSE(FileExists(path)) << "a failed export leaves its file";
    return;
  }
  Bytes file = ReadFile(path);
  std::vector<Chunk> chunks = ReadChunks(file);
  ASSERT_GE(chunks.size(), 4u);
  for (const Chunk& c : chunks) EXPECT_EQ(c.stored_crc, ZlibChunkCrc(c)) << c.type;
  // GDI+'s own encoding: 8-bit truecolour with alpha, as the file's image.
  int out_width = s.right_half_opacity ? s.width / 2 : s.width;
  ASSERT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(Be32(&chunks[0].data[0]), (uint32_t)out_width);
  EXPECT_EQ(Be32(&chunks[0].data[4]), (uint32_t)s.height);
  EXPECT_EQ(chunks[0].data[8], 8);
  EXPECT_EQ(chunks[0].data[9], 6);
  // A finished or stopped file announces the frames it holds.
  ASSERT_EQ(chunks[1].type, "acTL");
  EXPECT_EQ(Be32(&chunks[1].data[0]), (uint32_t)s.frames_written);
  EXPECT_EQ(Be32(&chunks[1].data[4]), s.loop_count);
  ExpectDecodersShow(path, frames, frames.size(), s.width, s.height, s.right_half_opacity != 0);
  EXPECT_EQ(DecodeWithPillow(path).loop, (int)s.loop_count);
}

std::string ScenarioName(const testing::TestParamInfo<ExportScenario>& info) { return info.param.name; }

// The replacement table (tests/replacement_cases.h) run by the real module:
// the case's folder holds the target alone, with the old bytes or the
// frames kept, or nothing; a full volume gets its space back.
class WindowsReplacementTest : public testing::TestWithParam<ReplacementCase> {};

TEST_P(WindowsReplacementTest, LeavesThePathAsTheTableSays) {
  const ReplacementCase& c = GetParam();
  ASSERT_FALSE(ExportsFolder().empty()) << "CORVANE_WINDOWS_EXPORTS is not set";
  std::string base = ExportsFolder() + "replace/" + c.name;
  std::vector<std::string> log = Lines(ReadFile(base + ".log"));
  ASSERT_FALSE(log.empty()) << "no log from the test host at " << base;
  if (log[0] == "skipped") GTEST_SKIP() << "no small volume could be mounted for wine";
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "result " + std::to_string(c.result));
  std::string file = c.file ? c.file : "";
  if (!c.file && c.place != kNullDevice) {  // the longest name: the only one, with n up to ".png"
    ASSERT_EQ(log[1].rfind("files n", 0), 0u) << log[1];
    file = log[1].substr(6);
    EXPECT_EQ(file.find_first_not_of('n'), file.size() - 4) << file;
  }
  bool target_stays = c.existing || c.frames_kept > 0;
  EXPECT_EQ(log[1], target_stays && c.place != kNullDevice ? "files " + file : "files");
  size_t calls_at = 2;
  if (c.place == kFullVolume) {
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "freed 1");
    calls_at = 3;
  }
  std::vector<std::string> calls(log.begin() + (long)calls_at, log.end());
  int frames = c.abort_at >= 0 ? c.abort_at : c.frame_count;
  if (c.read_only) {
    EXPECT_TRUE(calls.empty());
  } else if (c.null_frame_at >= 0) {
    EXPECT_EQ(calls, FakeHost::ExpectedCallsFailingAt(c.null_frame_at, c.frame_count));
  } else if (c.result == 1) {
    EXPECT_EQ(calls, FakeHost::ExpectedCalls(frames, c.frame_count, c.abort_at >= 0));
  }

  std::string kept = base + ".kept";
  if (c.frames_kept > 0) {
    std::vector<Bytes> handed = HandedOver(c.width, c.height, ReadFile(base + ".frames"));
    ASSERT_EQ(handed.size(), (size_t)c.frames_kept);
    ExpectDecodersShow(kept, handed, handed.size(), c.width, c.height, false);
  } else if (c.existing) {
    EXPECT_EQ(ReadFile(kept), OldFileBytes());
  } else {
    EXPECT_FALSE(FileExists(kept));
  }
}

std::string CaseName(const testing::TestParamInfo<ReplacementCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, WindowsReplacementTest,
                         testing::ValuesIn(replacement_cases, replacement_cases + replacement_case_count), CaseName);

INSTANTIATE_TEST_SUITE_P(Scenarios, WindowsExportTest,
                         testing::ValuesIn(export_scenarios, export_scenarios + export_scenario_count), ScenarioName);

}  // namespace
