#include "platform/standin/terminal_dialog.h"

#include <curses.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

#include <string>

#include "platform/standin/dialog_window.h"

namespace {

const uint32_t kWsTabStop = 0x00010000;

// Dialog units to character cells: a cell is 4 units wide and 8 high.
int Column(int x) { return 1 + x / 4; }
int Row(const DialogRect& r) { return 1 + (r.y + r.cy / 2 - 4) / 8; }
int Cells(int cx) { return cx / 4; }

int DisplayWidth(const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  size_t n = mbstowcs(&wide[0], utf8.c_str(), wide.size());
  if (n == (size_t)-1) return (int)utf8.size();
  int width = wcswidth(wide.c_str(), n);
  return width < 0 ? (int)n : width;
}

void DropLastCharacter(std::string* utf8) {
  while (!utf8->empty()) {
    unsigned char last = (unsigned char)utf8->back();
    utf8->pop_back();
    if ((last & 0xC0) != 0x80) break;  // not a continuation byte: a whole character is gone
  }
}

struct Form {
  HWND dialog;
  WINDOW* window;
  std::vector<int> focusable;  // item indices in template order
  size_t focus;
  bool edit_selected;  // focus came by Tab: typing replaces the text, as in Windows

  const DialogItem& Item(int i) const { return dialog->layout.items[(size_t)i]; }
  int Focused() const { return focusable.empty() ? -1 : focusable[focus]; }
  bool IsEdit(int i) const { return Item(i).class_atom == kEditClass; }

  void Command(int id) {
    dialog->procedure(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  }

  void MoveFocus(int step) {
    if (focusable.empty()) return;
    focus = (focus + focusable.size() + (size_t)step) % focusable.size();
    edit_selected = IsEdit(Focused());
  }

  void Type(wint_t ch) {
    std::string& text = dialog->texts[(size_t)Focused()];
    if (edit_selected) text.clear();
    edit_selected = false;
    if (ch == KEY_BACKSPACE || ch == 127 || ch == 8) {
      DropLastCharacter(&text);
      return;
    }
    char bytes[MB_LEN_MAX];
    mbstate_t state{};
    size_t n = wcrtomb(bytes, (wchar_t)ch, &state);
    if (n == (size_t)-1) return;
    // Without horizontal scrolling the box takes no more than it shows.
    std::string longer = text + std::string(bytes, n);
    if (DisplayWidth(longer) <= Cells(Item(Focused()).rect.cx) - 2) text = longer;
  }

  void Draw() {
    const DialogTemplate& layout = dialog->layout;
    werase(window);
    box(window, 0, 0);
    mvwaddstr(window, 0, 2, (" " + layout.caption + " ").c_str());
    int cursor_row = -1, cursor_col = -1;
    for (size_t i = 0; i < layout.items.size(); ++i) {
      const DialogItem& item = layout.items[i];
      const std::string& text = dialog->texts[i];
      bool focused = (int)i == Focused();
      int row = Row(item.rect), col = Column(item.rect.x), cells = Cells(item.rect.cx);
      if (IsEdit((int)i)) {
        mvwaddch(window, row, col, '[');
        wattron(window, focused ? (edit_selected ? A_REVERSE : A_UNDERLINE | A_BOLD) : A_UNDERLINE);
        mvwaddstr(window, row, col + 1, text.c_str());
        for (int pad = DisplayWidth(text); pad < cells - 2; ++pad) waddch(window, ' ');
        wattrset(window, A_NORMAL);
        waddch(window, ']');
        if (focused) {
          cursor_row = row;
          cursor_col = col + 1 + DisplayWidth(text);
        }
      } else if (IsCheckBox(item)) {
        if (focused) wattron(window, A_REVERSE);
        mvwaddstr(window, row, col, dialog->checks[i] == BST_CHECKED ? "[x]" : "[ ]");
        wattrset(window, A_NORMAL);
        waddstr(window, (" " + text).c_str());
      } else if (IsPushButton(item)) {
        std::string label = "< " + text + " >";
        int offset = (cells - DisplayWidth(label)) / 2;
        if (focused) wattron(window, A_REVERSE);
        mvwaddstr(window, row, col + (offset > 0 ? offset : 0), label.c_str());
        wattrset(window, A_NORMAL);
      } else {
        mvwaddstr(window, row, col, text.c_str());
      }
    }
    int height = getmaxy(window);
    mvwaddstr(window, height - 1, 2, " Tab  Space  Enter  Esc ");
    curs_set(cursor_row >= 0 ? 1 : 0);
    if (cursor_row >= 0) wmove(window, cursor_row, cursor_col);
    wrefresh(window);
  }

  // The bytes of a character the terminal has not finished sending.
  std::string pending;

  // Adds `byte` from the terminal to the character under way; true with the
  // character in `*ch` once it is whole. Bytes that are not valid in the
  // terminal's encoding (0xFF; a Latin-1 "é" in UTF-8) are passed over, so
  // that the keys after them still work: ncurses' own wide read would wait
  // on them for good.
  bool Decode(unsigned char byte, wint_t* ch) {
    if (byte < 0x80) pending.clear();  // a plain byte ends any sequence left unfinished
    pending += (char)byte;
    for (;;) {
      wchar_t wide = 0;
      mbstate_t state{};
      size_t n = mbrtowc(&wide, pending.data(), pending.size(), &state);
      if (n == (size_t)-2) return false;  // more bytes to come
      if (n != (size_t)-1) {
        pending.clear();
        *ch = (wint_t)wide;
        return true;
      }
      // Not valid: the byte may yet start a character of its own.
      if (pending.size() == 1) {
        pending.clear();
        return false;
      }
      pending = std::string(1, (char)byte);
    }
  }

  void Run() {
    while (!dialog->ended) {
      Draw();
      int key = wgetch(window);
      if (key == ERR) break;
      wint_t ch = 0;
      int kind = KEY_CODE_YES;
      if (key >= KEY_MIN) {
        pending.clear();
        ch = (wint_t)key;
      } else if (Decode((unsigned char)key, &ch)) {
        kind = OK;
      } else {
        continue;
      }
      int focused = Focused();
      if (ch == L'\t' && kind == OK) {
        MoveFocus(+1);
      } else if (ch == KEY_BTAB) {
        MoveFocus(-1);
      } else if (ch == 27 && kind == OK) {
        Command(IDCANCEL);
      } else if ((ch == L'\n' || ch == L'\r' || (ch == KEY_ENTER && kind == KEY_CODE_YES))) {
        if (focused >= 0 && IsPushButton(Item(focused))) StandinClickItem(dialog, Item(focused).id);
        else Command(IDOK);  // no default button: Enter means OK
      } else if (focused >= 0 && IsEdit(focused) &&
                 (kind == OK ? iswprint(ch) || ch == 127 || ch == 8 : ch == KEY_BACKSPACE)) {
        Type(ch);
      } else if (ch == L' ' && kind == OK && focused >= 0) {
        StandinClickItem(dialog, Item(focused).id);
      }
    }
  }
};

}  // namespace

bool RunTerminalDialog(HWND dialog) {
  FILE* tty = fopen("/dev/tty", "r+");
  if (!tty) return false;
  // Captions may be any script: draw in the user's character set for as
  // long as the dialog is open.
  std::string old_locale = setlocale(LC_CTYPE, nullptr);
  setlocale(LC_CTYPE, "");
  SCREEN* screen = newterm(nullptr, tty, tty);
  if (!screen) {
    setlocale(LC_CTYPE, old_locale.c_str());
    fclose(tty);
    return false;
  }
  set_term(screen);
  cbreak();
  noecho();
  set_escdelay(25);
  const DialogRect& r = dialog->layout.rect;
  WINDOW* window = newwin(r.cy / 8 + 2, Cells(r.cx) + 2, 1 + r.y / 8, 2 + r.x / 4);
  if (window) {
    keypad(window, TRUE);
    Form form{dialog, window, {}, 0, false, {}};
    for (size_t i = 0; i < dialog->layout.items.size(); ++i) {
      const DialogItem& item = dialog->layout.items[i];
      // The check box has no tab stop, and the terminal has no mouse: it
      // joins the Tab order all the same.
      if (item.class_atom == kEditClass || IsCheckBox(item) || IsPushButton(item))
        form.focusable.push_back((int)i);
    }
    // The system's choice of focus: the first control with a tab stop.
    for (size_t f = 0; f < form.focusable.size(); ++f) {
      if (form.Item(form.focusable[f]).style & kWsTabStop) {
        form.focus = f;
        break;
      }
    }
    form.edit_selected = !form.focusable.empty() && form.IsEdit(form.Focused());
    form.Run();
    delwin(window);
  }
  endwin();
  delscreen(screen);
  setlocale(LC_CTYPE, old_locale.c_str());
  fclose(tty);
  return true;
}
