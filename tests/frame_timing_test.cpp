// The timing plan on a table of source timestamps, each row checked against
// ffmpeg's fps filter on a file with those timestamps: which source frame
// each output frame shows.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/frame_timing.h"
#include "host/video_source.h"
#include "tests/test_support.h"

namespace {

// The md5 of each frame ffmpeg gives for `arguments`, in order.
std::vector<std::string> FrameMd5s(const std::string& arguments) {
  // Capture runs the command and returns its standard output. Lines starting with '#' are framemd5
  // headers; every other line ends in ", " and the md5, so rfind(',') + 2 skips the comma and the
  // space.
  Bytes out = Capture("ffmpeg -v error " + arguments + " -f framemd5 - 2>/dev/null");
  std::vector<std::string> md5s;
  std::istringstream lines(std::string(out.begin(), out.end()));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 2));
  return md5s;
}

// A lossless clip whose frames, all different, start at `times_ms`.
std::string MakeClip(const std::string& name, const std::vector<int>& times_ms) {
  // Builds ffmpeg's nested expression from the last time outward, so times_ms must not be empty.
  // For {0, 40, 80} it becomes if(eq(N\,0)\,0\,if(eq(N\,1)\,40\,80)). The commas are escaped for
  // the filter graph.
  std::string at = std::to_string(times_ms.back());
  for (size_t i = times_ms.size() - 1; i-- > 0;)
    at = "if(eq(N\\," + std::to_string(i) + ")\\," + std::to_string(times_ms[i]) + "\\," + at + ")";
  std::string path = TempPath(name + ".mkv");
  // At 1 fps, testsrc gives frames that differ from each other. setpts turns milliseconds into
  // time-base units, passthrough keeps those timestamps, and lossless ffv1 lets each decoded
  // frame's md5 identify it.
  Capture("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=1 -frames:v " + std::to_string(times_ms.size()) +
          " -vf \"setpts='(" + at + ")/1000/TB'\" -fps_mode passthrough -c:v ffv1 " + path + " 2>&1");
  return path;
}

struct Row {
  const char* name;
  std::vector<int> times_ms;
  int rate, scale;
};

const Row kRows[] = {
    {"steady", {0, 40, 80, 120, 160}, 25, 1},
    {"faster_output", {0, 42, 83, 125, 167, 208}, 30, 1},
    {"gap", {0, 40, 80, 200, 240}, 25, 1},
    {"crowded", {0, 10, 20, 30, 40, 80, 120}, 25, 1},
    {"jitter", {0, 33, 67, 100, 133, 167}, 30000, 1001},
    {"late_start", {500, 540, 580, 620}, 25, 1},
    {"slower_output", {0, 33, 67, 100, 133, 167, 200, 233, 267, 300}, 10, 1},
};

class FrameTimingTest : public testing::TestWithParam<Row> {};

TEST_P(FrameTimingTest, ShowsTheFramesFfmpegsFpsFilterShows) {
  const Row& row = GetParam();
  std::string clip = MakeClip(row.name, row.times_ms);
  std::string error;
  VideoSource* video = OpenVideo(clip, VideoOptions{}, &error);
  ASSERT_NE(video, nullptr) << error;
  SourceTiming timing;
  ASSERT_TRUE(ReadSourceTiming(video, &timing, &error)) << error;
  CloseVideo(video);
  FramePlan plan = PlanFrames(timing, row.rate, row.scale, 0, -1);

  std::vector<std::string> source = FrameMd5s("-i " + clip + " -fps_mode passthrough");
  ASSERT_EQ(source.size(), row.times_ms.size());
  // The md5 names its source frame. This holds only because no two source frames are alike: equal
  // md5s would share one map entry.
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < source.size(); ++i) index[source[i]] = i;
  std::vector<uint32_t> shows(source.size(), 0);
  std::string rate = std::to_string(row.rate) + "/" + std::to_string(row.scale);
  std::vector<std::string> conformed = FrameMd5s("-i " + clip + " -vf fps=" + rate);
  // Each output frame of the fps filter adds one to the source frame it repeats. index.at throws
  // if ffmpeg outputs a frame that is not in the source.
  for (const std::string& md5 : conformed) ++shows[index.at(md5)];
  // The plan must give the same frame count as ffmpeg and the same number of output frames for
  // each source frame.
  EXPECT_EQ(plan.total, (long)conformed.size());
  EXPECT_EQ(plan.shows, shows);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameTimingTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
