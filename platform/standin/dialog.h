// The Windows dialog manager, as much as a modal dialog from a resource
// template needs: the modal run, the dialog-item functions and EndDialog.
// It shows the dialog as a form in the terminal.
#ifndef CORVANE_PLATFORM_STANDIN_DIALOG_H
#define CORVANE_PLATFORM_STANDIN_DIALOG_H

#include "platform/standin/win_types.h"

#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define BN_CLICKED 0
#define IDOK 1
#define IDCANCEL 2
#define BST_UNCHECKED 0u
#define BST_CHECKED 1u

#define LOWORD(value) ((uint16_t)((uintptr_t)(value) & 0xFFFF))
#define MAKEWPARAM(low, high) ((WPARAM)(((uint32_t)(uint16_t)(low)) | ((uint32_t)(uint16_t)(high) << 16)))

typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Runs the dialog named `template_name` among the module's resources until
// the procedure calls EndDialog; returns EndDialog's result, or -1 when the
// template is missing or malformed. `instance` and `owner` are not used: the
// module has one set of resources and the terminal has no windows. Without a
// terminal the dialog closes as if Cancel (IDCANCEL) had been pressed.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC procedure,
                        LPARAM init_param);
// Ends the modal run of `dialog` once the current message is handled.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Sets an item's text to `value` in decimal.
BOOL SetDlgItemInt(HWND dialog, int item, UINT value, BOOL is_signed);
// Returns the number at the start of an item's text (after leading spaces):
// 0, with *translated FALSE, when there is no digit or the number is out of
// range. `translated` may be null.
UINT GetDlgItemInt(HWND dialog, int item, BOOL* translated, BOOL is_signed);
BOOL SetDlgItemTextA(HWND dialog, int item, LPCSTR text);
// Copies up to `size` - 1 bytes of an item's text and a NUL; returns the
// bytes copied.
UINT GetDlgItemTextA(HWND dialog, int item, char* text, int size);
BOOL CheckDlgButton(HWND dialog, int item, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int item);

// Stand-in only, not Windows: what a click does. A check box toggles, then
// the procedure gets WM_COMMAND with the item's id and BN_CLICKED.
void StandinClickItem(HWND dialog, int item);
// Tests drive the dialog through StandinSetDialogDriver, a test control
// (tests/controls/standin_controls.h).

#endif
