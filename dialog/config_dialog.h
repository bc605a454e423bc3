// The settings dialog: the loop count and the right-half-opacity option.
#ifndef CORVANE_DIALOG_CONFIG_DIALOG_H
#define CORVANE_DIALOG_CONFIG_DIALOG_H

#include "platform/windows_api.h"

extern "C" {
// Runs the "CONFIG" dialog from `module`'s resources, owned by `owner`, until
// the user closes it; OK stores both settings, Cancel none. Returns 1 in
// every case, also when the dialog cannot be shown.
int ShowConfigDialog(HWND owner, HINSTANCE module);
}

// The dialog's procedure: fills the controls from the settings when it
// opens, and writes them back on OK.
INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

#endif
