// The compiled resources: the "CONFIG" dialog template byte for byte, and
// the manifest; and the Linux module carries exactly these bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/standin/dialog_template.h"
#include "platform/standin/module_resources.h"
#include "tests/test_support.h"

namespace {

// Little-endian writers for the expected template.
void U16(Bytes* b, uint32_t v) { b->insert(b->end(), {(unsigned char)v, (unsigned char)(v >> 8)}); }
// Writes the low half first, so 0x12345678 comes out as 78 56 34 12.
void U32(Bytes* b, uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}
// Each UTF-16 unit is followed at the end by a zero unit, so an empty string still writes two zero
// bytes.
void Text(Bytes* b, const std::u16string& s) {
  for (char16_t c : s) U16(b, c);
  U16(b, 0);
}

// The standard Win32 window style bits, spelled out here as plain constants.
const uint32_t WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000,
               WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;
const uint32_t DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_3DLOOK = 0x04;
const uint32_t BS_CENTER = 0x300, BS_AUTOCHECKBOX = 3;

// Each item must start on a 4-byte boundary counted from the template's first byte, so the padding
// depends on everything written before it. Atoms 0x80, 0x81 and 0x82 are the system's button, edit
// and static classes.
void Item(Bytes* b, uint32_t style, int x, int y, int cx, int cy, uint16_t id, uint16_t atom,
          const std::u16string& text) {
  while (b->size() % 4) b->push_back(0);
  U32(b, WS_CHILD | WS_VISIBLE | style);
  U32(b, 0);
  for (int v : {x, y, cx, cy}) U16(b, (uint16_t)v);
  U16(b, id);
  // 0xFFFF says the class is given by atom rather than by name.
  U16(b, 0xFFFF);
  U16(b, atom);
  Text(b, text);
  U16(b, 0);  // no creation data
}

// The dialog header comes first, then the items. The font size and face appear only because
// DS_SETFONT is set in the style.
Bytes ExpectedConfigTemplate() {
  Bytes b;
  U32(&b, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT);
  U32(&b, 0);
  // The item count, which must match the six Item calls below.
  U16(&b, 6);
  for (int v : {0, 0, 128, 96}) U16(&b, (uint16_t)v);
  U16(&b, 0);  // no menu
  U16(&b, 0);  // the system's dialog class
  Text(&b, u"Corvaneの設定");
  // The point size, followed by the face name.
  U16(&b, 9);
  Text(&b, u"ＭＳ Ｐゴシック");
  Item(&b, WS_TABSTOP | BS_CENTER, 8, 56, 52, 16, 1, 0x80, u"OK");
  Item(&b, WS_TABSTOP | BS_CENTER, 68, 56, 52, 16, 2, 0x80, u"ｷｬﾝｾﾙ");
  Item(&b, WS_GROUP, 8, 8, 76, 8, 0xFFFF, 0x82, u"繰り返し回数");
  Item(&b, WS_GROUP, 8, 20, 112, 8, 0xFFFF, 0x82, u"(0 を指定すると無限ループ)");
  Item(&b, WS_BORDER | WS_TABSTOP, 68, 32, 52, 16, 100, 0x81, u"");
  Item(&b, BS_AUTOCHECKBOX, 8, 80, 112, 16, 101, 0x80, u"右半分を不透明度として扱う");
  return b;
}

struct Resource {
  std::u16string type, name;  // "#n" for a number
  Bytes data;
};

// Reads the resource compiler's .res file on its own terms.
std::vector<Resource> ReadResFile(const Bytes& file) {
  std::vector<Resource> out;
  // These read little-endian values at any offset in the file.
  auto le16 = [&](size_t at) { return (uint16_t)(file[at] | file[at + 1] << 8); };
  auto le32 = [&](size_t at) { return (uint32_t)le16(at) | (uint32_t)le16(at + 2) << 16; };
  size_t at = 0;
  while (at + 8 <= file.size()) {
    // Each entry starts with its data size, then its header size, which counts these two fields
    // and the names.
    uint32_t data_size = le32(at), header_size = le32(at + 4);
    // This rejects an entry whose data would run past the file before any of its names are read.
    if (at + header_size + data_size > file.size()) {
      ADD_FAILURE() << "resource at " << at << " runs past the end";
      break;
    }
    size_t p = at + 8;
    auto field = [&]() {
      std::u16string s;
      // A 0xFFFF prefix marks a numeric ID, rendered as "#" plus two decimal digits: type 5
      // becomes "#05" and type 24 becomes "#24", as Find expects.
      if (le16(p) == 0xFFFF) {
        s = u"#" + std::u16string(1, (char16_t)('0' + le16(p + 2) / 10)) + (char16_t)('0' + le16(p + 2) % 10);
        p += 4;
        return s;
      }
      // Otherwise the name is zero-terminated UTF-16 text, and p moves past its terminator.
      for (; le16(p) != 0; p += 2) s += (char16_t)le16(p);
      p += 2;
      return s;
    };
    Resource r;
    r.type = field();
    r.name = field();
    r.data.assign(file.begin() + at + header_size, file.begin() + at + header_size + data_size);
    // Entries with no data are dropped, such as the empty entry a .res file begins with.
    if (data_size > 0) out.push_back(r);
    // Entries are 4-byte aligned: an entry ending at 0x4A puts the next one at 0x4C.
    at = (at + header_size + data_size + 3) & ~(size_t)3;
  }
  return out;
}

const Resource* Find(const std::vector<Resource>& all, const std::u16string& type, const std::u16string& name) {
  for (const Resource& r : all)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

TEST(ResourcesTest, ConfigTemplateIsByteExact) {
  std::vector<Resource> all = ReadResFile(ReadFile(CORVANE_RES_PATH));
  // Type 5 is the dialog resource type.
  const Resource* dialog = Find(all, u"#05", u"CONFIG");
  ASSERT_NE(dialog, nullptr);
  Bytes want = ExpectedConfigTemplate();
  ASSERT_EQ(dialog->data.size(), want.size());
  // Comparing byte by byte reports the first offset that differs.
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(dialog->data[i], want[i]) << "byte " << i;
}

TEST(ResourcesTest, ManifestAsksToRunAsInvoker) {
  std::vector<Resource> all = ReadResFile(ReadFile(CORVANE_RES_PATH));
  // Type 24 is the manifest type, and ID 2 is the one used for a DLL's manifest.
  const Resource* manifest = Find(all, u"#24", u"#02");
  ASSERT_NE(manifest, nullptr);
  std::string xml(manifest->data.begin(), manifest->data.end());
  EXPECT_NE(xml.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << xml;
}

TEST(ResourcesTest, ModuleCarriesTheSameTemplateItShows) {
  size_t size = 0;
  const unsigned char* data = FindModuleResource(RT_DIALOG_ID, "config", &size);  // any case, as Windows
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(data, data + size), ExpectedConfigTemplate());
  // A longer name and the right name under the wrong type must both miss.
  EXPECT_EQ(FindModuleResource(RT_DIALOG_ID, "CONFIGX", &size), nullptr);
  EXPECT_EQ(FindModuleResource(RT_MANIFEST_ID, "CONFIG", &size), nullptr);

  DialogTemplate layout;
  ASSERT_TRUE(ParseDialogTemplate(data, size, &layout));
  EXPECT_EQ(layout.caption, "Corvaneの設定");
  EXPECT_EQ(layout.font, "ＭＳ Ｐゴシック");
  EXPECT_EQ(layout.font_size, 9);
  // The items keep template order: OK, Cancel, two static texts, the edit box (id 100) and the
  // check box (width 112).
  ASSERT_EQ(layout.items.size(), 6u);
  EXPECT_EQ(layout.items[1].text, "ｷｬﾝｾﾙ");
  EXPECT_EQ(layout.items[4].id, 100);
  EXPECT_EQ(layout.items[4].class_atom, kEditClass);
  EXPECT_EQ(layout.items[5].rect.cx, 112);
  // Every truncation of the template is refused, never read past.
  for (size_t n = 0; n < size; ++n) EXPECT_FALSE(ParseDialogTemplate(data, n, &layout)) << n;
}

}  // namespace
