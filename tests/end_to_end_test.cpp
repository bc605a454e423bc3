// Exports through the built module, loaded as the editor loads it, read back
// by real decoders (ffmpeg and Pillow) and compared pixel for pixel with the
// frames the host handed over.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "host/module.h"
#include "tests/decoders.h"
#include "tests/fake_host.h"
#include "tests/test_support.h"

namespace {

// The module the exports load: the built one, or the test build that
// CORVANE_TEST_MODULE names (the masked runs' maskable module).
std::string ExportModulePath() {
  const char* path = getenv("CORVANE_TEST_MODULE");
  return path && *path ? path : CORVANE_MODULE_PATH;
}

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadModule(ExportModulePath(), &module_, &error)) << error;
  }
  void TearDown() override { UnloadModule(&module_); }

  // Restores the settings as the editor does, from its stored blob.
  void Restore(uint32_t loop_count, int32_t right_half_opacity) {
    unsigned char blob[8];
    for (int i = 0; i < 4; ++i) {
      blob[i] = (unsigned char)(loop_count >> (8 * i));
      blob[4 + i] = (unsigned char)((uint32_t)right_half_opacity >> (8 * i));
    }
    ASSERT_EQ(module_.table->on_config_set(blob, 8), 8);
  }

  // Both decoders must give exactly the frames handed over.
  void ExpectDecodersAgree(const FakeHost& host, size_t frames, bool opacity) {
    ExpectDecodersShow(host.path, host.frames, frames, host.width, host.height, opacity);
  }

  LoadedModule module_;
};

TEST_F(EndToEndTest, OpaqueExportDecodesToTheFramesHandedOver) {
  Restore(0, 0);
  FakeHost host;
  host.width = 320;
  host.height = 240;
  host.Run(nullptr, module_.table->on_output);
  ASSERT_EQ(host.result, 1);
  ExpectDecodersAgree(host, 3, false);

  std::vector<Chunk> chunks = ReadChunks(ReadFile(host.path));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(MakeChunk(chunks[1].type, chunks[1].data),
            (Bytes{0x00, 0x00, 0x00, 0x08, 0x61, 0x63, 0x54, 0x4C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                   0x00, 0xCE, 0xED, 0xBA, 0xC0}));
  EXPECT_EQ(MakeChunk(chunks[2].type, chunks[2].data),
            (Bytes{0x00, 0x00, 0x00, 0x1A, 0x66, 0x63, 0x54, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x03, 0xE9, 0x75, 0x30, 0x00, 0x00, 0xBF, 0xFF, 0x58, 0x41}));
  EXPECT_EQ(chunks[1].stored_crc, 0xCEEDBAC0u);
  EXPECT_EQ(chunks[2].stored_crc, 0xBFFF5841u);
}

TEST_F(EndToEndTest, OpacityExportCarriesTheMaskAsAlpha) {
  Restore(2, 1);
  FakeHost host;
  host.width = 641;  // odd: padded rows, a column never read
  host.height = 240;
  host.mask_right = true;
  host.Run(nullptr, module_.table->on_output);
  ASSERT_EQ(host.result, 1);
  ExpectDecodersAgree(host, 3, true);
  EXPECT_EQ(DecodeWithPillow(host.path).loop, 2);
}

TEST_F(EndToEndTest, StoppedExportIsAValidShorterFile) {
  Restore(0, 0);
  FakeHost host;
  host.width = 96;
  host.height = 64;
  host.frame_count = 6;
  host.abort_at = 4;
  host.Run(nullptr, module_.table->on_output);
  ASSERT_EQ(host.result, 1);
  ExpectDecodersAgree(host, 4, false);
}

TEST_F(EndToEndTest, StopAtAnyFrameLeavesAValidFileOrNone) {
  Restore(1, 0);
  for (int stop = 0; stop < 4; ++stop) {
    FakeHost host;
    host.width = 40;
    host.height = 30;
    host.frame_count = 4;
    host.abort_at = stop;
    host.path = TempPath("stop" + std::to_string(stop) + ".png");
    host.Run(nullptr, module_.table->on_output);
    ASSERT_EQ(host.result, 1);
    if (stop == 0) {
      EXPECT_FALSE(FileExists(host.path));
      continue;
    }
    ExpectDecodersAgree(host, (size_t)stop, false);
  }
}

TEST_F(EndToEndTest, HostExportsTheBuiltInClipInBothModes) {
  for (const std::string mode : {"", " --opacity --loop 4"}) {
    std::string path = TempPath(mode.empty() ? "demo.png" : "demo_opacity.png");
    std::string command = CORVANE_HOST_PATH " --module '" + ExportModulePath() + "' -q demo -o '" + path + "'" + mode;
    ASSERT_EQ(system(command.c_str()), 0) << mode;
    Decoded pillow = DecodeWithPillow(path);
    EXPECT_EQ(pillow.frames.size(), 90u);
    EXPECT_EQ(pillow.loop, mode.empty() ? 0 : 4);
    EXPECT_EQ(DecodeWithFfmpeg(path, pillow.width, pillow.height).size(), 90u);
    if (mode.empty()) continue;
    // The clip's corners lie outside its visible disc.
    ASSERT_FALSE(pillow.frames.empty());
    EXPECT_EQ(pillow.frames[0][3], 0);
  }
}

TEST(ModuleTest, ExportsOnlyTheTableAndRunsNothingOnLoad) {
  Bytes symbols = Capture("nm -D --defined-only " CORVANE_MODULE_PATH " | awk '{print $3}'");
  EXPECT_EQ(std::string(symbols.begin(), symbols.end()), "GetOutputPluginTable\n");
  // The toolchain's own frame_dummy is the one start-up entry; one of ours
  // (a static constructor) would add another. Sanitizers add their own.
#ifdef CORVANE_SANITIZED
  GTEST_SKIP() << "sanitizer builds register start-up code of their own";
#endif
  // No test control, feature mask or environment read in the shipped module.
  Bytes controls = Capture("nm " CORVANE_MODULE_PATH " | grep -E 'Standin(FailCall|ShouldFail|Count|Reset|Outstanding|"
                           "CallCount|SetSaveHook|GetSaveHook|SetDialogDriver|GetDialogDriver)|MaskedByTest|getenv' || true");
  EXPECT_EQ(std::string(controls.begin(), controls.end()), "");
  Bytes init = Capture("readelf -W -S " CORVANE_MODULE_PATH " | awk '$2 == \".init_array\" {print $6}'");
  EXPECT_EQ(std::string(init.begin(), init.end()), "000008\n");
}

}  // namespace
