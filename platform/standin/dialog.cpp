/*
 * Runs a modal dialog from a module's dialog resource without a window system. The parsed
 * template's items become texts and check states held on a dialog object on DialogBoxParamA's
 * stack, so its handle is valid only during that call. Each message goes straight to the dialog
 * procedure, and the item functions read and write those states by control id. A test driver, or
 * else the terminal form, supplies the clicks and edits between WM_INITDIALOG and EndDialog.
 */
#include "platform/standin/dialog.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "platform/standin/dialog_window.h"
#include "platform/standin/module_resources.h"
#include "platform/standin/terminal_dialog.h"
#include "platform/standin/test_seams.h"

namespace {

void Send(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  dialog->procedure(dialog, message, wparam, lparam);
}

}  // namespace

// Returns the index of the first item whose id matches after truncation to 16 bits, so -1 finds an
// item with id 0xFFFF; returns -1 when there is no match or no dialog.
int FindDialogItem(HWND dialog, int id) {
  if (!dialog) return -1;
  for (size_t i = 0; i < dialog->layout.items.size(); ++i)
    if (dialog->layout.items[i].id == (uint16_t)id) return (int)i;
  return -1;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR template_name, HWND, DLGPROC procedure, LPARAM init_param) {
  size_t size = 0;
  const unsigned char* data = template_name ? FindModuleResource(RT_DIALOG_ID, template_name, &size) : nullptr;
  HWND__ dialog{};
  if (!data || !procedure || !ParseDialogTemplate(data, size, &dialog.layout)) return -1;
  // texts and checks stay index-aligned with layout.items, which the index from FindDialogItem
  // relies on.
  for (const DialogItem& item : dialog.layout.items) dialog.texts.push_back(item.text);
  dialog.checks.assign(dialog.layout.items.size(), BST_UNCHECKED);
  dialog.procedure = procedure;

  // The procedure may already call EndDialog here, and then neither the driver nor the form runs.
  Send(&dialog, WM_INITDIALOG, 0, init_param);
  if (!dialog.ended) {
    if (StandinDialogDriver driver = StandinGetDialogDriver()) driver(&dialog);
    else RunTerminalDialog(&dialog);
  }
  // Closed without an answer (no terminal, or the driver left it open).
  if (!dialog.ended) Send(&dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return dialog.ended ? dialog.result : IDCANCEL;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!dialog) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int item, LPCSTR text) {
  int i = FindDialogItem(dialog, item);
  if (i < 0) return FALSE;
  dialog->texts[(size_t)i] = text ? text : "";
  return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int item, char* text, int size) {
  int i = FindDialogItem(dialog, item);
  if (size <= 0 || !text) return 0;
  const std::string& value = i < 0 ? std::string() : dialog->texts[(size_t)i];
  // Keeps room for the NUL: with size 4 and text "hello", n is 3 and "hel" is written.
  size_t n = value.size() < (size_t)size - 1 ? value.size() : (size_t)size - 1;
  memcpy(text, value.data(), n);
  text[n] = '\0';
  return (UINT)n;
}

BOOL SetDlgItemInt(HWND dialog, int item, UINT value, BOOL is_signed) {
  char text[16];
  if (is_signed) snprintf(text, sizeof text, "%d", (int)value);
  else snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, item, text);
}

UINT GetDlgItemInt(HWND dialog, int item, BOOL* translated, BOOL is_signed) {
  if (translated) *translated = FALSE;
  int i = FindDialogItem(dialog, item);
  if (i < 0) return 0;
  const char* p = dialog->texts[(size_t)i].c_str();
  while (*p == ' ') ++p;
  bool negative = is_signed && *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return 0;
  // The digits at the start count; whatever follows them is ignored.
  unsigned long long value = 0;
  // A negative number may reach one more than INT_MAX: "-2147483648" gives 2147483648, and 0 -
  // value then returns 0x80000000, which is INT_MIN when read as int.
  unsigned long long limit = !is_signed ? UINT_MAX : negative ? (unsigned long long)INT_MAX + 1 : INT_MAX;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (unsigned)(*p - '0');
    if (value > limit) return 0;
  }
  if (translated) *translated = TRUE;
  return negative ? (UINT)(0 - value) : (UINT)value;
}

BOOL CheckDlgButton(HWND dialog, int item, UINT check) {
  int i = FindDialogItem(dialog, item);
  if (i < 0) return FALSE;
  dialog->checks[(size_t)i] = check;
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int item) {
  int i = FindDialogItem(dialog, item);
  return i < 0 ? BST_UNCHECKED : dialog->checks[(size_t)i];
}

void StandinClickItem(HWND dialog, int item) {
  int i = FindDialogItem(dialog, item);
  // Clicks after EndDialog are dropped.
  if (i < 0 || dialog->ended) return;
  const DialogItem& control = dialog->layout.items[(size_t)i];
  // The automatic box toggles before the notification, so the procedure already reads the new
  // state; other check boxes change only through CheckDlgButton.
  if (IsAutomaticCheckBox(control))
    dialog->checks[(size_t)i] = dialog->checks[(size_t)i] == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  Send(dialog, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), 0);
}
