// A dialog presented as a small form on the terminal.
#ifndef CORVANE_PLATFORM_STANDIN_TERMINAL_DIALOG_H
#define CORVANE_PLATFORM_STANDIN_TERMINAL_DIALOG_H

#include "platform/standin/dialog.h"

// Draws `dialog` on the controlling terminal and feeds it the user's keys
// until its procedure ends it: Tab and Shift-Tab move between the controls,
// typing edits the focused edit box, Space presses the focused button or
// toggles the focused check box, Enter presses the focused button (OK
// elsewhere), Esc is Cancel. Returns false, doing nothing, when the process
// has no terminal.
bool RunTerminalDialog(HWND dialog);

#endif
