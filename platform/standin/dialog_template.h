// A classic dialog template, as the resource compiler writes it, read into
// plain records.
#ifndef CORVANE_PLATFORM_STANDIN_DIALOG_TEMPLATE_H
#define CORVANE_PLATFORM_STANDIN_DIALOG_TEMPLATE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Predefined window classes, by their atoms.
enum DialogClass : uint16_t { kButtonClass = 0x80, kEditClass = 0x81, kStaticClass = 0x82 };

struct DialogRect {
  int x, y, cx, cy;  // dialog units
};

struct DialogItem {
  uint32_t style;
  DialogRect rect;
  uint16_t id;
  uint16_t class_atom;  // 0 for a class given by name
  std::string text;     // UTF-8
};

struct DialogTemplate {
  uint32_t style;
  DialogRect rect;
  std::string caption;  // UTF-8
  int font_size;        // 0 without a font
  std::string font;     // UTF-8
  std::vector<DialogItem> items;
};

// Whether an item is a push button, or a check box of any kind.
bool IsPushButton(const DialogItem& item);
bool IsCheckBox(const DialogItem& item);
// Whether clicking the item toggles its check by itself.
bool IsAutomaticCheckBox(const DialogItem& item);

// Reads a classic (not extended) template of `size` bytes. Returns false for
// an extended or malformed one; every length is checked against `size`.
bool ParseDialogTemplate(const unsigned char* data, size_t size, DialogTemplate* out);

#endif
