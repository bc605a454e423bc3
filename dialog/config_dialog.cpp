/*
 * Runs the modal settings dialog: the procedure copies the loop count and opacity option from
 * apng_settings into the controls when the dialog opens, and copies them back only on OK, so
 * Cancel leaves the settings unchanged.
 */
#include "dialog/config_dialog.h"

#include "plugin/settings.h"
#include "resources/config_dialog_ids.h"

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  if (message == WM_INITDIALOG) {
    SetDlgItemInt(dialog, IDC_LOOP_COUNT, apng_settings.loop_count, FALSE);
    CheckDlgButton(dialog, IDC_RIGHT_HALF_OPACITY, apng_settings.right_half_opacity ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;  // the system sets the focus
  }
  // Returning FALSE passes every other message to the system's default dialog handling.
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:
      // Text without a leading digit, or a number beyond 32 bits, gives 0.
      apng_settings.loop_count = GetDlgItemInt(dialog, IDC_LOOP_COUNT, nullptr, FALSE);
      // Any check state other than BST_CHECKED, including indeterminate, stores 0.
      apng_settings.right_half_opacity = IsDlgButtonChecked(dialog, IDC_RIGHT_HALF_OPACITY) == BST_CHECKED ? 1 : 0;
      EndDialog(dialog, IDOK);
      break;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      break;
  }
  return FALSE;
}

int ShowConfigDialog(HWND owner, HINSTANCE module) {
  DialogBoxParamA(module, "CONFIG", owner, ConfigDialogProc, 0);
  return 1;
}
