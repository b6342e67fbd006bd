// A small program of the console alone, for the end-to-end tests: a box,
// Polish text, a child window, and every key echoed with its code.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/window.h"
#include "xbase/cp852.h"

using namespace xb::con;

int main() {
  if (!UseTerminal()) {
    std::fprintf(stderr, "console_demo: no terminal\n");
    return 1;
  }
  SetTerminalTitle(xb::Cp852("Demo konsoli: żółw"));
  SetColour("W+/B,N/W");
  ClearWindow();
  DispBox(0, 0, MaxRow(), MaxCol(), FrameDouble(), StandardAttr());
  WriteAt(1, 2, xb::Cp852("Zażółć gęślą jaźń - ĄĆĘŁŃÓŚŹŻ"), StandardAttr());
  WriteAt(2, 2, std::string("Glyphs: \x10\x11\x1e\x1f"), StandardAttr());
  WriteAt(MaxRow() - 1, 2, "Esc ends", StandardAttr());

  int w = OpenWindow({.row = 5, .col = 10, .rows = 5, .cols = 40, .title = xb::Cp852("Okno"), .frame = true,
                      .attr = 0x70});
  WriteAt(1, 2, xb::Cp852("Naciśnij klawisz"), 0x70);
  bool open = true;
  for (int n = 0;; ++n) {
    Event e = InkeyEvent(0.0, INKEY_ALL);
    if (e.key == K_ESC) break;
    char line[64];
    std::snprintf(line, sizeof line, "key %d mods %d at %d,%d #%d", e.key, e.mods, e.row, e.col, n);
    if (open) {
      ClearWindow();
      WriteAt(1, 2, line, 0x70);
    } else {
      WriteAt(13, 2, std::string(line) + "     ", StandardAttr());
    }
    if (e.key == 'c') SetClipboard(xb::Cp852("schowek: żółć"));
    if (e.key == 'w' && open) {
      CloseWindow(w);
      open = false;
      WriteAt(12, 2, "window closed", StandardAttr());
    }
  }
  return 0;  // the terminal is given back at exit
}
