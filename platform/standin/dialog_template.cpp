/*
 * Parses a classic, non-extended Windows dialog template into a caption, a font and a list of
 * items for DialogBoxParamA. A Reader walks the bytes in order. After a bounds failure every
 * further read yields 0 or an empty string, so parsing runs on and reports failure once through
 * `ok`. Button kinds are judged from an item's predefined class atom and its low four style bits.
 */
#include "platform/standin/dialog_template.h"

namespace {

const uint32_t kDsSetFont = 0x40;
const uint32_t kButtonTypeMask = 0x0F;
const uint32_t kBsDefPushButton = 1, kBsCheckBox = 2, kBsAutoCheckBox = 3, kBs3State = 5, kBsAuto3State = 6;

uint32_t ButtonType(const DialogItem& item) {
  // Items of any other class get 0xFF, which matches none of the button kinds.
  return item.class_atom == kButtonClass ? item.style & kButtonTypeMask : 0xFF;
}

// A bounds-checked little-endian reader; once it has failed, it stays failed.
struct Reader {
  const unsigned char* data;
  size_t size;
  size_t at;
  bool ok;

  bool Has(size_t n) {
    // Written as size - at so it cannot overflow; `at` never passes `size`.
    if (ok && size - at < n) ok = false;
    return ok;
  }
  uint16_t U16() {
    if (!Has(2)) return 0;
    at += 2;
    return (uint16_t)(data[at - 2] | data[at - 1] << 8);
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | (uint32_t)U16() << 16;
  }
  int16_t I16() { return (int16_t)U16(); }
  void AlignTo4() {
    // Alignment counts from the start of `data`.
    size_t aligned = (at + 3) & ~(size_t)3;
    if (aligned > size) ok = false;
    else at = aligned;
  }
  DialogRect Rect() {
    DialogRect r;
    r.x = I16();
    r.y = I16();
    r.cx = I16();
    r.cy = I16();
    return r;
  }
  // A NUL-terminated UTF-16 string, as UTF-8.
  std::string String() {
    std::string out;
    for (uint16_t unit = U16(); ok && unit != 0; unit = U16()) {
      uint32_t c = unit;
      if (unit >= 0xD800 && unit < 0xDC00) {
        uint16_t low = U16();
        // A valid pair such as D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a high
        // surrogate followed by anything else becomes U+FFFD, and that next unit is consumed.
        c = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u) : 0xFFFD;
      }
      if (c < 0x80) {
        out += (char)c;
      } else if (c < 0x800) {
        out += (char)(0xC0 | c >> 6);
        out += (char)(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += (char)(0xE0 | c >> 12);
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
      } else {
        out += (char)(0xF0 | c >> 18);
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  // A string or a 0xFFFF-marked number: `*number` gets the number, or 0.
  std::string StringOrNumber(uint16_t* number) {
    *number = 0;
    if (!Has(2)) return {};
    // Peeks at both bytes before consuming them, so a string is still read from its first unit.
    if (data[at] == 0xFF && data[at + 1] == 0xFF) {
      at += 2;
      *number = U16();
      return {};
    }
    return String();
  }
};

}  // namespace

bool IsPushButton(const DialogItem& item) { return ButtonType(item) <= kBsDefPushButton; }

bool IsCheckBox(const DialogItem& item) {
  uint32_t type = ButtonType(item);
  return type == kBsCheckBox || type == kBsAutoCheckBox || type == kBs3State || type == kBsAuto3State;
}

bool IsAutomaticCheckBox(const DialogItem& item) {
  uint32_t type = ButtonType(item);
  return type == kBsAutoCheckBox || type == kBsAuto3State;
}

bool ParseDialogTemplate(const unsigned char* data, size_t size, DialogTemplate* out) {
  Reader r{data, size, 0, true};
  *out = DialogTemplate{};
  out->style = r.U32();
  // An extended template starts with version 1 and signature 0xFFFF, which, read little-endian,
  // puts 0xFFFF in the high word.
  if (r.ok && (out->style >> 16) == 0xFFFF) return false;  // an extended template
  r.U32();                                                  // extended style
  uint16_t count = r.U16();
  out->rect = r.Rect();
  uint16_t unused;
  r.StringOrNumber(&unused);  // menu
  r.StringOrNumber(&unused);  // window class
  out->caption = r.String();
  if (out->style & kDsSetFont) {
    out->font_size = r.U16();
    out->font = r.String();
  }
  // Stops at the first failed read; an item read only in part is still appended, but the call then
  // returns false.
  for (uint16_t i = 0; i < count && r.ok; ++i) {
    DialogItem item;
    r.AlignTo4();
    item.style = r.U32();
    r.U32();  // extended style
    item.rect = r.Rect();
    item.id = r.U16();
    uint16_t title_number;
    // A named class leaves class_atom 0, and a numbered title leaves text empty.
    r.StringOrNumber(&item.class_atom);
    item.text = r.StringOrNumber(&title_number);
    uint16_t extra = r.U16();
    // Skips the item's creation data, whose byte count comes first.
    if (r.Has(extra)) r.at += extra;
    out->items.push_back(item);
  }
  return r.ok;
}
