// The settings dialog, run for real by the stand-in dialog manager, with a
// driver acting as the user: what it shows, and what OK and Cancel store.
#include <gtest/gtest.h>

#include <string>

#include "dialog/config_dialog.h"
#include "platform/windows_api.h"
#include "plugin/interface/plugin_table.h"
#include "plugin/settings.h"
#include "resources/config_dialog_ids.h"
#include "tests/controls/standin_controls.h"
#include "tests/test_support.h"

namespace {

// What the user sees when the dialog opens, and what they then do.
struct User {
  std::string shown_text;
  UINT shown_check = 99;
  const char* types = nullptr;  // replaces the edit box's text when set
  bool clicks_check_box = false;
  int presses = IDOK;           // 0: closes nothing
};
// Global because the dialog driver is a plain function that gets only the dialog handle.
User user;

// Records what the dialog shows before changing anything, then types, clicks the check box and
// presses a button.
void ActAsUser(HWND dialog) {
  char text[64];
  GetDlgItemTextA(dialog, IDC_LOOP_COUNT, text, sizeof text);
  user.shown_text = text;
  user.shown_check = IsDlgButtonChecked(dialog, IDC_RIGHT_HALF_OPACITY);
  if (user.types) SetDlgItemTextA(dialog, IDC_LOOP_COUNT, user.types);
  if (user.clicks_check_box) StandinClickItem(dialog, IDC_RIGHT_HALF_OPACITY);
  if (user.presses) StandinClickItem(dialog, user.presses);
}

class ConfigDialogTest : public testing::Test {
 protected:
  // Settings are reset and the driver installed before each test; TearDown removes it so no later
  // dialog is driven.
  void SetUp() override {
    apng_settings = ApngSettings{};
    StandinSetDialogDriver(ActAsUser);
  }
  void TearDown() override {
    StandinSetDialogDriver(nullptr);
    apng_settings = ApngSettings{};
  }
  // Opens the dialog through the table, as the host does.
  void Open(const User& u) {
    user = u;
    // on_config returns 1 whichever button closes the dialog; the Cancel tests expect it too.
    EXPECT_EQ(GetOutputPluginTable()->on_config(nullptr, nullptr), 1);
  }
  Bytes Blob() {
    Bytes blob(8);
    // GetConfig fills 8 bytes: the loop count, least significant byte first, then the option flag,
    // as the OK test's 3 and 1 show.
    GetConfig(blob.data(), 8);
    return blob;
  }
};

TEST_F(ConfigDialogTest, OpensWithTheCurrentSettings) {
  User u;
  u.presses = IDCANCEL;
  Open(u);
  EXPECT_EQ(user.shown_text, "0");
  EXPECT_EQ(user.shown_check, BST_UNCHECKED);
}

TEST_F(ConfigDialogTest, OkStoresTheLoopCountAndTheOption) {
  User u;
  u.types = "3";
  u.clicks_check_box = true;
  Open(u);
  EXPECT_EQ(Blob(), (Bytes{0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST_F(ConfigDialogTest, EditBoxTextBecomesTheLoopCount) {
  const struct {
    const char* text;
    uint32_t loop_count;
  } cases[] = {
      {"0", 0},          {"3", 3},           {"abc", 0},  {"", 0},
      {"  42", 42},      {"12abc", 12},      {"-5", 0},   {"4294967295", 4294967295u},
      {"4294967296", 0}, {"99999999999", 0},
  };
  for (const auto& c : cases) {
    // Set to 777 first, so an expected 0 proves the dialog stored 0 rather than leaving the value.
    apng_settings.loop_count = 777;
    User u;
    u.types = c.text;
    Open(u);
    EXPECT_EQ(apng_settings.loop_count, c.loop_count) << "\"" << c.text << "\"";
  }
}

TEST_F(ConfigDialogTest, LargestLoopCountShowsAsSetNextTime) {
  User u;
  u.types = "4294967295";
  Open(u);
  // The largest count is stored as four 0xFF bytes and shown unchanged when the dialog opens
  // again.
  EXPECT_EQ(Blob(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  u = User();
  u.presses = IDCANCEL;
  Open(u);
  EXPECT_EQ(user.shown_text, "4294967295");
}

TEST_F(ConfigDialogTest, CancelAndClosingWithoutAnswerChangeNothing) {
  Bytes blob = {0x09, 0, 0, 0, 0x01, 0, 0, 0};
  SetConfig(blob.data(), 8);
  // Presses 0 closes the dialog with no answer; like Cancel, it must keep the blob SetConfig
  // wrote.
  for (int presses : {IDCANCEL, 0}) {
    User u;
    u.types = "5";
    u.clicks_check_box = true;
    u.presses = presses;
    Open(u);
    EXPECT_EQ(Blob(), blob) << presses;
  }
}

TEST_F(ConfigDialogTest, AnyNonZeroFlagShowsCheckedAndOkStoresOne) {
  // Flag 5 opens checked, and OK writes it back as 1.
  Bytes blob = {0x02, 0, 0, 0, 0x05, 0, 0, 0};
  SetConfig(blob.data(), 8);
  User u;
  Open(u);
  EXPECT_EQ(user.shown_check, BST_CHECKED);
  EXPECT_EQ(user.shown_text, "2");
  EXPECT_EQ(Blob(), (Bytes{0x02, 0, 0, 0, 0x01, 0, 0, 0}));
}

TEST_F(ConfigDialogTest, DialogResultIsTheButtonPressed) {
  for (int presses : {IDOK, IDCANCEL}) {
    User u;
    u.presses = presses;
    user = u;
    // Called directly, not through on_config, so the return value is the id of the button pressed.
    EXPECT_EQ(DialogBoxParamA(nullptr, "CONFIG", nullptr, ConfigDialogProc, 0), presses);
  }
}

TEST_F(ConfigDialogTest, MissingTemplateIsAFailedDialogButNotAFailedCall) {
  // An unknown template gives -1 from the dialog call, while the table still points at
  // ShowConfigDialog.
  EXPECT_EQ(DialogBoxParamA(nullptr, "NOSUCH", nullptr, ConfigDialogProc, 0), -1);
  EXPECT_EQ(GetOutputPluginTable()->on_config, &ShowConfigDialog);
}

}  // namespace
