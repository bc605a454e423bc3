// The table the host reads and the settings blob.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "apng/output_apng.h"
#include "plugin/interface/plugin_table.h"
#include "plugin/settings.h"
#include "tests/test_support.h"

namespace {

// apng_settings is global, so it is reset both before and after each test to keep one test's
// values out of the next.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override { apng_settings = ApngSettings{}; }
  void TearDown() override { apng_settings = ApngSettings{}; }
};

TEST_F(SettingsTest, GetConfigWithoutBufferOnlyTellsTheSize) {
  // With no buffer, GetConfig returns the blob's size of 8.
  EXPECT_EQ(GetConfig(nullptr, 0), 8);
}

TEST_F(SettingsTest, BlobIsLoopCountThenFlagLittleEndian) {
  // Bytes 0 to 3 hold the loop count, little-endian, and bytes 4 to 7 the flag: 03 00 00 00 gives
  // 3.
  Bytes blob = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  ASSERT_EQ(SetConfig(blob.data(), 8), 8);
  EXPECT_EQ(apng_settings.loop_count, 3u);
  EXPECT_EQ(apng_settings.right_half_opacity, 1);
  // The buffer is 12 bytes of 0x5A so that any write past the 8 blob bytes shows.
  Bytes out(12, 0x5A);
  EXPECT_EQ(GetConfig(out.data(), 0), 8);  // size is not consulted
  EXPECT_EQ(out, blob + Bytes(4, 0x5A));   // exactly 8 bytes written
}

TEST_F(SettingsTest, AnyValuesRoundTripUnchanged) {
  // A count of FF FF FF FF reads as 4294967295, and flag 5 is kept as 5, not reduced to 1.
  Bytes blob = {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00};
  ASSERT_EQ(SetConfig(blob.data(), 8), 8);
  EXPECT_EQ(apng_settings.loop_count, 4294967295u);
  EXPECT_EQ(apng_settings.right_half_opacity, 5);
  Bytes out(8);
  GetConfig(out.data(), 8);
  EXPECT_EQ(out, blob);
}

TEST_F(SettingsTest, WrongSizeOrNoDataChangesNothing) {
  Bytes blob = {0x09, 0, 0, 0, 0x01, 0, 0, 0};
  SetConfig(blob.data(), 8);
  Bytes other(16, 0x77);
  // Any size but exactly 8 is refused with 0, including zero and negative sizes. After all of them
  // the first call's 9 and 1 still stand.
  for (int size : {0, 7, 9, -8}) {
    EXPECT_EQ(SetConfig(other.data(), size), 0) << size;
  }
  EXPECT_EQ(SetConfig(nullptr, 8), 0);
  EXPECT_EQ(apng_settings.loop_count, 9u);
  EXPECT_EQ(apng_settings.right_half_opacity, 1);
}

TEST_F(SettingsTest, TableNamesThePlugInAndItsRoutines) {
  OutputPluginTable* table = GetOutputPluginTable();
  ASSERT_NE(table, nullptr);
  // A second call returns the same table.
  EXPECT_EQ(GetOutputPluginTable(), table);
  EXPECT_EQ(table->unread_flags, 0);
  EXPECT_STREQ(table->name, "Corvane");
  // sizeof also counts the literal's own NUL, so the comparison covers both trailing NULs.
  const char filter[] = "APNG File (*.png)\0*.png\0AllFile (*.*)\0*.*\0";
  EXPECT_EQ(memcmp(table->file_filter, filter, sizeof filter), 0);  // ends in two NULs
  std::string info = table->information;
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(info.rfind("Corvane ", 0), 0u) << info;
  EXPECT_GT(info.size(), strlen("Corvane "));
  // Every character of the information text must be printable ASCII.
  for (char c : info) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << info;
  EXPECT_EQ(table->unread_4, 0);
  EXPECT_EQ(table->unread_5, 0);
  EXPECT_EQ(table->on_output, &OutputApng);
  EXPECT_EQ(table->on_config_get, &GetConfig);
  EXPECT_EQ(table->on_config_set, &SetConfig);
  for (intptr_t slot : table->unread_10_25) EXPECT_EQ(slot, 0);
  // Slot 7 and each of the others sit where the host reads them.
  EXPECT_EQ(offsetof(OutputPluginTable, on_output), 6 * sizeof(void*));
  EXPECT_EQ(offsetof(OutputPluginTable, on_config), 7 * sizeof(void*));
  EXPECT_EQ(offsetof(OutputPluginTable, on_config_set), 9 * sizeof(void*));
}

}  // namespace
