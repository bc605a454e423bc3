// The state of an open dialog, shared by the dialog manager and the
// terminal form that presents it.
#ifndef CORVANE_PLATFORM_STANDIN_DIALOG_WINDOW_H
#define CORVANE_PLATFORM_STANDIN_DIALOG_WINDOW_H

#include <string>
#include <vector>

#include "platform/standin/dialog.h"
#include "platform/standin/dialog_template.h"

struct HWND__ {
  DialogTemplate layout;
  std::vector<std::string> texts;  // by item, UTF-8
  std::vector<UINT> checks;        // by item, BST_*
  DLGPROC procedure;
  bool ended;
  INT_PTR result;
};

// The index of the item with `id` in `dialog`, or -1.
int FindDialogItem(HWND dialog, int id);

#endif
