#include "platform/standin/module_resources.h"

#include <ctype.h>

// Written by the build from the resource compiler's output.
extern const unsigned char corvane_resources[];
extern const size_t corvane_resources_size;

static uint32_t Le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t Le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Matches a type or name field (a 0xFFFF-marked number, or NUL-terminated
// UTF-16) that starts at `p` and must end before `end`, against `number` or
// `text`; returns the field's end, or null when it runs past `end`.
static const unsigned char* MatchField(const unsigned char* p, const unsigned char* end, uint16_t number,
                                       const char* text, bool* matches) {
  if (end - p < 2) return nullptr;
  if (Le16(p) == 0xFFFF) {
    if (end - p < 4) return nullptr;
    *matches = !text && Le16(p + 2) == number;
    return p + 4;
  }
  *matches = text != nullptr;
  for (size_t i = 0;; ++i, p += 2) {
    if (end - p < 2) return nullptr;
    uint16_t unit = Le16(p);
    if (unit == 0) {
      *matches = *matches && text[i] == '\0';
      return p + 2;
    }
    if (*matches && (text[i] == '\0' || unit > 0x7F || toupper(unit) != toupper((unsigned char)text[i])))
      *matches = false;
  }
}

const unsigned char* FindModuleResource(uint16_t type, const char* name, size_t* size) {
  const unsigned char* p = corvane_resources;
  const unsigned char* end = p + corvane_resources_size;
  // Each entry: data size, header size, type, name, fixed fields, then the
  // data, the next entry starting at a multiple of four.
  while (end - p >= 8) {
    uint32_t data_size = Le32(p);
    uint32_t header_size = Le32(p + 4);
    if (header_size < 8 || header_size > (size_t)(end - p) || data_size > (size_t)(end - p) - header_size)
      return nullptr;
    const unsigned char* header_end = p + header_size;
    bool type_matches = false, name_matches = false;
    const unsigned char* field = MatchField(p + 8, header_end, type, nullptr, &type_matches);
    if (field && MatchField(field, header_end, 0, name, &name_matches) && type_matches && name_matches) {
      *size = data_size;
      return header_end;
    }
    size_t next = (header_size + data_size + 3) & ~(size_t)3;
    if (next > (size_t)(end - p)) break;
    p += next;
  }
  return nullptr;
}
