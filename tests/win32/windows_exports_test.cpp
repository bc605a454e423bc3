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
  std::vector<std::string> calls = FakeHost::ExpectedCalls(s.null_frame_at, s.frame_count, false);
  calls.insert(calls.end(), {"abort", "progress " + std::to_string(s.null_frame_at) + "/" + std::to_string(s.frame_count),
                             "frame " + std::to_string(s.null_frame_at), "after"});
  return calls;
}

std::vector<Bytes> HandedOver(const ExportScenario& s, const Bytes& raw) {
  size_t frame_bytes = HostFrameStride(s.width) * (size_t)s.height;
  std::vector<Bytes> frames;
  for (size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes)
    frames.emplace_back(raw.begin() + at, raw.begin() + at + frame_bytes);
  EXPECT_EQ(raw.size() % frame_bytes, 0u);
  return frames;
}

std::vector<std::string> Types(const std::vector<Chunk>& chunks) {
  std::vector<std::string> types;
  for (const Chunk& c : chunks) types.push_back(c.type);
  return types;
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

  std::vector<Bytes> frames = HandedOver(s, ReadFile(base + ".frames"));
  ASSERT_EQ(frames.size(), (size_t)s.frames_written);
  std::string path = base + ".png";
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
  // A finished or stopped file announces the frames it holds; a failed one
  // what the host asked for.
  ASSERT_EQ(chunks[1].type, "acTL");
  EXPECT_EQ(Be32(&chunks[1].data[0]), (uint32_t)(s.result == 1 ? s.frames_written : s.frame_count));
  EXPECT_EQ(Be32(&chunks[1].data[4]), s.loop_count);

  if (s.result == 1) {
    ExpectDecodersShow(path, frames, frames.size(), s.width, s.height, s.right_half_opacity != 0);
    EXPECT_EQ(DecodeWithPillow(path).loop, (int)s.loop_count);
    return;
  }
  // A failed export keeps the chunks written so far, and nothing after them.
  // With the count of the frames it holds and an IEND, they are the frames
  // before the failure.
  std::vector<std::string> types = Types(chunks);
  EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 3), (std::vector<std::string>{"IHDR", "acTL", "fcTL"}));
  for (size_t i = 3; i < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
  Bytes count = {0, 0, 0, (unsigned char)s.frames_written};
  Bytes actl = MakeChunk("acTL", count + Bytes(chunks[1].data.begin() + 4, chunks[1].data.end()));
  Bytes repaired(file.begin(), file.begin() + (long)chunks[1].offset);
  repaired = repaired + actl + Bytes(file.begin() + (long)chunks[2].offset, file.end()) + MakeChunk("IEND", {});
  std::string closed = TempPath(std::string(s.name) + "_closed.png");
  WriteFile(closed, repaired);
  ExpectDecodersShow(closed, frames, frames.size(), s.width, s.height, s.right_half_opacity != 0);
}

std::string ScenarioName(const testing::TestParamInfo<ExportScenario>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scenarios, WindowsExportTest,
                         testing::ValuesIn(export_scenarios, export_scenarios + export_scenario_count), ScenarioName);

}  // namespace
