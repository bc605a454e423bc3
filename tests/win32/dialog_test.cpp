// The settings dialog of the Windows module, run by the real dialog manager
// (under wine with a virtual display). For each case the main thread opens
// the dialog through the table's on_config, as the editor does, while a
// second thread acts as the user: it finds the dialog, reads what it shows,
// types into the edit box, clicks the check box and a button. The settings
// blob is checked afterwards. In the dialog saved as a bitmap, each static
// text and the check box label must fit its control, measured in the
// dialog's own font (under wine in a Japanese locale, a font of ＭＳ Ｐゴシック's
// metrics standing in for it), and show no question marks.
//
// Usage: corvane_dialog_test.exe MODULE SCREENSHOT.bmp. Exit status 0 when
// every case passed.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "plugin/interface/plugin_table.h"
#include "resources/config_dialog_ids.h"

namespace {

struct DialogCase {
  const char* name;
  unsigned char before[8];  // the blob restored before opening
  const char* shows;        // the edit box's text when it opens
  UINT shows_check;
  const char* types;        // typed over the edit box's text, or null
  // Put into the edit box as a whole. The box does not scroll, so typing
  // stops at its visible width, which depends on the font the system has for
  // the template's; wine's stand-in font is wider than the editor's.
  const char* sets;
  bool clicks_check_box;
  int presses;              // IDOK or IDCANCEL
  unsigned char after[8];   // the blob afterwards
};

const DialogCase kCases[] = {
    {"opens with the defaults", {0, 0, 0, 0, 0, 0, 0, 0}, "0", BST_UNCHECKED, nullptr, nullptr, false, IDCANCEL,
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"3, ticked, OK", {0, 0, 0, 0, 0, 0, 0, 0}, "0", BST_UNCHECKED, "3", nullptr, true, IDOK,
     {3, 0, 0, 0, 1, 0, 0, 0}},
    {"abc means forever", {3, 0, 0, 0, 1, 0, 0, 0}, "3", BST_CHECKED, "abc", nullptr, false, IDOK,
     {0, 0, 0, 0, 1, 0, 0, 0}},
    {"the largest count", {0, 0, 0, 0, 1, 0, 0, 0}, "0", BST_CHECKED, nullptr, "4294967295", false, IDOK,
     {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
    {"beyond 32 bits means forever", {7, 0, 0, 0, 0, 0, 0, 0}, "7", BST_UNCHECKED, nullptr, "4294967296", false,
     IDOK, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"shown as set", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, "4294967295", BST_CHECKED, nullptr, nullptr, false,
     IDCANCEL, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
    {"Cancel keeps all", {9, 0, 0, 0, 0, 0, 0, 0}, "9", BST_UNCHECKED, "5", nullptr, true, IDCANCEL,
     {9, 0, 0, 0, 0, 0, 0, 0}},
    {"flag 5 is ticked, stored as 1", {2, 0, 0, 0, 5, 0, 0, 0}, "2", BST_CHECKED, nullptr, nullptr, false, IDOK,
     {2, 0, 0, 0, 1, 0, 0, 0}},
};

struct Driver {
  const DialogCase* c;
  DWORD opener;            // the thread that runs the dialog
  const char* screenshot;  // null once taken
  std::string problem;     // empty while all is well
};

BOOL CALLBACK TakeDialog(HWND window, LPARAM found) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The dialog window of the thread `opener`, found by its class: its caption
// is ANSI text, which depends on the system's code page.
HWND FindDialog(DWORD opener) {
  for (int tries = 0; tries < 1200; ++tries) {  // two minutes: wine may run emulated
    HWND dialog = nullptr;
    EnumThreadWindows(opener, TakeDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog) return dialog;
    Sleep(100);
  }
  return nullptr;
}

bool SaveScreenshot(HWND window, const char* path) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;  // bottom-up, as BMP files store rows
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  std::string pixels((size_t)w * h * 4, '\0');
  bool ok = GetDIBits(memory, bitmap, 0, (UINT)h, &pixels[0], reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS) == h;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + (DWORD)pixels.size();
  FILE* out = ok ? fopen(path, "wb") : nullptr;
  ok = out && fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info, sizeof info, 1, out) == 1 &&
       fwrite(pixels.data(), pixels.size(), 1, out) == 1;
  if (out && fclose(out) != 0) ok = false;
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

std::string Utf8(const wchar_t* text) {
  char narrow[512];
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr) > 0 ? narrow : "?";
}

// Measures one control's text, if it is a static text or a check box, into
// the problems at `parameter`. A check box draws its label after the box and
// a gap of half a digit's width, as the system's button does.
BOOL CALLBACK CheckFit(HWND control, LPARAM parameter) {
  std::string* problem = reinterpret_cast<std::string*>(parameter);
  char kind[16] = {};
  GetClassNameA(control, kind, sizeof kind);
  LONG style = GetWindowLongA(control, GWL_STYLE);
  bool check_box = lstrcmpiA(kind, "Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
  if (lstrcmpiA(kind, "Static") != 0 && !check_box) return TRUE;
  wchar_t text[128] = {};
  int length = GetWindowTextW(control, text, 128);
  char ansi[256] = {};
  GetWindowTextA(control, ansi, sizeof ansi);  // in the system's code page
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE needs = {};
  GetTextExtentPoint32W(dc, text, length, &needs);
  INT digit = 0;
  GetCharWidth32W(dc, L'0', L'0', &digit);
  // The font the system found for the template's: ＭＳ Ｐゴシック itself, or
  // under wine its stand-in; another would measure nothing of use.
  std::string family = "?";
  if (UINT size = GetOutlineTextMetricsW(dc, 0, nullptr)) {
    std::string metrics(size, '\0');
    OUTLINETEXTMETRICW* m = reinterpret_cast<OUTLINETEXTMETRICW*>(&metrics[0]);
    if (GetOutlineTextMetricsW(dc, size, m))
      family = Utf8(reinterpret_cast<const wchar_t*>(&metrics[0] + reinterpret_cast<size_t>(m->otmpFamilyName)));
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  RECT r;
  GetClientRect(control, &r);
  int has = r.right - (check_box ? GetSystemMetrics(SM_CXMENUCHECK) + digit / 2 : 0);
  std::string shown = Utf8(text);
  printf("'%s' in %s: needs %ld of %d pixels\n", shown.c_str(), family.c_str(), needs.cx, has);
  if (family != "ＭＳ Ｐゴシック" && family != "MS PGothic" && family != "IPAPGothic" && family != "IPA Pゴシック")
    *problem += " measured in " + family + ", not ＭＳ Ｐゴシック nor IPAPGothic";
  if (length == 0 || wcschr(text, L'?') || strchr(ansi, '?'))
    *problem += " '" + shown + "' shows question marks";
  else if (needs.cx > has)
    *problem += " '" + shown + "' needs " + std::to_string(needs.cx) + " pixels, has " + std::to_string(has);
  return TRUE;
}

DWORD WINAPI ActAsUser(void* parameter) {
  Driver* d = static_cast<Driver*>(parameter);
  HWND dialog = FindDialog(d->opener);
  if (!dialog) {
    d->problem = "the dialog never appeared";
    return 0;
  }
  char text[64] = {};
  GetDlgItemTextA(dialog, IDC_LOOP_COUNT, text, sizeof text);
  UINT check = IsDlgButtonChecked(dialog, IDC_RIGHT_HALF_OPACITY);
  if (strcmp(text, d->c->shows) != 0 || check != d->c->shows_check)
    d->problem = std::string("opened showing '") + text + "', check " + std::to_string(check);
  if (d->c->types) {
    HWND edit = GetDlgItem(dialog, IDC_LOOP_COUNT);
    SendMessageA(edit, EM_SETSEL, 0, -1);  // typing replaces the selection
    for (const char* p = d->c->types; *p; ++p) SendMessageA(edit, WM_CHAR, (WPARAM)(unsigned char)*p, 1);
  }
  if (d->c->sets) SetDlgItemTextA(dialog, IDC_LOOP_COUNT, d->c->sets);
  if (d->c->clicks_check_box) SendMessageA(GetDlgItem(dialog, IDC_RIGHT_HALF_OPACITY), BM_CLICK, 0, 0);
  if (d->screenshot) {
    EnumChildWindows(dialog, CheckFit, reinterpret_cast<LPARAM>(&d->problem));
    UpdateWindow(dialog);
    Sleep(500);
    if (!SaveScreenshot(dialog, d->screenshot)) fprintf(stderr, "could not save the screenshot\n");
    d->screenshot = nullptr;
  }
  SendMessageA(GetDlgItem(dialog, d->c->presses), BM_CLICK, 0, 0);
  return 0;
}

std::string Hex(const unsigned char* bytes) {
  std::string text;
  char two[3];
  for (int i = 0; i < 8; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE SCREENSHOT.bmp\n", argv[0]);
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  typedef OutputPluginTable* (*GetTableRoutine)(void);
  GetTableRoutine get_table = module ? reinterpret_cast<GetTableRoutine>(reinterpret_cast<void (*)(void)>(
                                           GetProcAddress(module, "GetOutputPluginTable")))
                                     : nullptr;
  OutputPluginTable* table = get_table ? get_table() : nullptr;
  if (!table || !table->on_config) {
    fprintf(stderr, "cannot load the module's table and dialog from %s\n", argv[1]);
    return 1;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);  // progress shows as it happens
  int failures = 0;
  const char* screenshot = argv[2];
  for (const DialogCase& c : kCases) {
    unsigned char blob[8];
    memcpy(blob, c.before, sizeof blob);
    table->on_config_set(blob, 8);
    Driver driver = {&c, GetCurrentThreadId(), c.types && c.clicks_check_box ? screenshot : nullptr, {}};
    if (driver.screenshot) screenshot = nullptr;
    printf("%s: opening\n", c.name);
    HANDLE user = CreateThread(nullptr, 0, ActAsUser, &driver, 0, nullptr);
    int shown = table->on_config(GetDesktopWindow(), module);
    WaitForSingleObject(user, INFINITE);
    CloseHandle(user);
    unsigned char after[8] = {};
    table->on_config_get(after, 8);
    if (shown != 1) driver.problem += " on_config gave " + std::to_string(shown);
    if (memcmp(after, c.after, 8) != 0) driver.problem += " blob " + Hex(after) + ", want " + Hex(c.after);
    printf("%s: %s%s\n", c.name, driver.problem.empty() ? "ok" : "FAILED", driver.problem.c_str());
    failures += !driver.problem.empty();
  }
  FreeLibrary(module);
  printf("%d passed, %d failed\n", (int)(sizeof kCases / sizeof kCases[0]) - failures, failures);
  return failures == 0 ? 0 : 1;
}
