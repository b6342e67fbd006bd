// The ncurses back end.
#include "console/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include "console/console.h"
#include "console/keys.h"
#include "xbase/cp852.h"

namespace xb::con {
namespace {

// PC colour numbers (N B G BG R RB GR W) to the terminal's (ANSI) order.
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Enables reporting of every mouse move (1003)
// on terminals that speak the xterm protocol; ncurses asks only for presses.
constexpr const char* kMouseMovesOn = "\033[?1003h";
constexpr const char* kMouseMovesOff = "\033[?1003l";

constexpr double kDoubleClick = 0.4;  // seconds between two presses of a double click

void EnsureUtf8Locale() {
  std::setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0)) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

bool XtermLike(const char* term) {
  for (const char* t : {"xterm", "tmux", "screen", "rxvt", "vt220", "linux", "foot", "alacritty", "kitty"})
    if (std::strstr(term, t)) return true;
  return false;
}

class TerminalBackend : public Backend {
 public:
  TerminalBackend(SCREEN* scr, FILE* out, bool xterm) : scr_(scr), out_(out), xterm_(xterm) {
    set_term(scr_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(25);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    // Colour pair bg * n + fg for n colours (16, or 8 with bright foregrounds
    // as bold); pair 0, which init_pair cannot set, is made black on black.
    if (has_colors()) {
      start_color();
      int n = COLORS >= 16 && COLOR_PAIRS >= 256 ? 16 : COLOR_PAIRS >= 64 ? 8 : 0;
      if (n) {
        pairs16_ = n == 16;
        assume_default_colors(COLOR_BLACK, COLOR_BLACK);
        for (int bg = 0; bg < n; ++bg)
          for (int fg = 0; fg < n; ++fg)
            if (bg || fg) init_pair(static_cast<short>(bg * n + fg), Ansi16(fg), Ansi16(bg));
      }
    }
    mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
    mouseinterval(0);
    if (xterm_) Raw(kMouseMovesOn);
    LoadModifiedKeys();
    getmaxyx(stdscr, rows_, cols_);
  }

  ~TerminalBackend() override {
    set_term(scr_);
    if (xterm_) {
      Raw(kMouseMovesOff);
      Raw("\033[0 q");  // the terminal's own cursor shape again
    }
    endwin();
    delscreen(scr_);
  }

  int Rows() const override { return rows_; }
  int Cols() const override { return cols_; }

  // Cells wait in a line buffer of our own and go to ncurses a run per row
  // at Flush (one call a row instead of one a cell).
  void WriteCell(int row, int col, Cell cell) override {
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return;
    EnsureLines();
    line_[static_cast<size_t>(row) * cols_ + col] = Glyph(cell);
    Span& sp = spans_[row];
    if (col < sp.lo) sp.lo = col;
    if (col > sp.hi) sp.hi = col;
  }

  void Clear() override { clearok(curscr, TRUE); }

  void SetCaret(int row, int col, int shape) override {
    caret_row_ = row;
    caret_col_ = col;
    if (shape != caret_shape_) {
      curs_set(shape == 0 ? 0 : 1);
      // The shape itself (xterm's DECSCUSR): an underline for normal, a block otherwise.
      if (xterm_ && shape != 0) Raw(shape == 1 ? "\033[3 q" : "\033[1 q");
    }
    caret_shape_ = shape;
  }

  void Flush() override {
    EnsureLines();
    for (int r = 0; r < rows_; ++r) {
      Span& sp = spans_[r];
      if (sp.lo > sp.hi) continue;
      mvwadd_wchnstr(stdscr, r, sp.lo, &line_[static_cast<size_t>(r) * cols_ + sp.lo], sp.hi - sp.lo + 1);
      sp = Span{};
    }
    if (caret_shape_ != 0) wmove(stdscr, caret_row_, caret_col_);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void SetBlink(bool blink) override {
    if (blink != blink_) glyph_ready_.assign(glyph_ready_.size(), false);
    blink_ = blink;
  }

  void SetTitle(std::string_view cp852) override {
    if (!xterm_) return;
    std::string t = "\033]0;" + ToUtf8(cp852) + "\007";
    Raw(t.c_str());
  }

  void Tone(double, double) override { beep(); }

  void CopyToDesktop(std::string_view cp852) override {
    if (!xterm_) return;
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = ToUtf8(cp852), out = "\033]52;c;";
    for (size_t i = 0; i < in.size(); i += 3) {
      unsigned v = static_cast<unsigned char>(in[i]) << 16;
      if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
      if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
      out += b64[(v >> 18) & 63];
      out += b64[(v >> 12) & 63];
      out += i + 1 < in.size() ? b64[(v >> 6) & 63] : '=';
      out += i + 2 < in.size() ? b64[v & 63] : '=';
    }
    out += "\007";
    Raw(out.c_str());
  }

  void DiscardInput() override {
    flushinp();
    pending_.clear();
  }

  bool ReadEvent(double timeout, Event* ev) override {
    if (!pending_.empty()) {
      *ev = pending_.front();
      pending_.pop_front();
      return true;
    }
    int ms = timeout < 0 ? -1 : static_cast<int>(std::ceil(timeout * 1000.0));
    wtimeout(stdscr, ms);
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) return false;
    if (r == KEY_CODE_YES) return SpecialKey(static_cast<int>(ch), ev);
    return CharKey(ch, ev);
  }

 private:
  struct Span {
    int lo = 1 << 20;
    int hi = -1;
  };

  void EnsureLines() {
    size_t n = static_cast<size_t>(rows_) * cols_;
    if (line_.size() == n && spans_.size() == static_cast<size_t>(rows_)) return;
    line_.assign(n, Glyph(Cell{}));
    spans_.assign(static_cast<size_t>(rows_), Span{});
  }

  // The ncurses cell of a character and attribute, made once.
  const cchar_t& Glyph(Cell cell) {
    size_t key = static_cast<size_t>(cell.ch) << 8 | cell.attr;
    if (glyph_ready_.empty()) {
      glyphs_.resize(65536);
      glyph_ready_.assign(65536, false);
    }
    if (!glyph_ready_[key]) {
      int fg = Fg(cell.attr), bg = Bg(cell.attr);
      attr_t attrs = A_NORMAL;
      if (blink_ && (bg & 8)) {
        attrs |= A_BLINK;
        bg &= 7;
      }
      short pair = 0;
      if (pairs16_) {
        pair = static_cast<short>(bg * 16 + fg);
      } else {
        if (fg & 8) attrs |= A_BOLD;
        pair = static_cast<short>((bg & 7) * 8 + (fg & 7));
      }
      wchar_t wc[2] = {static_cast<wchar_t>(GlyphOf(cell.ch)), 0};
      setcchar(&glyphs_[key], wc, attrs, pair, nullptr);
      glyph_ready_[key] = true;
    }
    return glyphs_[key];
  }

  static short Ansi16(int c) { return static_cast<short>(kAnsi[c & 7] + (c & 8 ? 8 : 0)); }

  void Raw(const char* s) {
    std::fputs(s, out_);
    std::fflush(out_);
  }

  // Keys with modifiers that terminfo names (xterm: kUP5 is Ctrl+Up, kUP3 Alt+Up, kUP2 Shift+Up).
  void LoadModifiedKeys() {
    struct Named {
      const char* base;
      int plain, ctrl, alt;
    } named[] = {
        {"kUP", K_UP, K_CTRL_UP, K_ALT_UP},          {"kDN", K_DOWN, K_CTRL_DOWN, K_ALT_DOWN},
        {"kLFT", K_LEFT, K_CTRL_LEFT, K_ALT_LEFT},   {"kRIT", K_RIGHT, K_CTRL_RIGHT, K_ALT_RIGHT},
        {"kHOM", K_HOME, K_CTRL_HOME, K_ALT_HOME},   {"kEND", K_END, K_CTRL_END, K_ALT_END},
        {"kPRV", K_PGUP, K_CTRL_PGUP, K_ALT_PGUP},   {"kNXT", K_PGDN, K_CTRL_PGDN, K_ALT_PGDN},
        {"kDC", K_DEL, K_CTRL_DEL, K_ALT_DEL},       {"kIC", K_INS, K_CTRL_INS, K_ALT_INS},
    };
    struct Level {
      int suffix;
      unsigned char mods;
    } levels[] = {{2, kModShift}, {3, kModAlt}, {4, kModAlt | kModShift}, {5, kModCtrl},
                  {6, kModCtrl | kModShift}, {7, kModCtrl | kModAlt}};
    for (const auto& n : named)
      for (const auto& l : levels) {
        std::string cap = std::string(n.base) + std::to_string(l.suffix);
        char* s = tigetstr(const_cast<char*>(cap.c_str()));
        if (!s || s == reinterpret_cast<char*>(-1)) continue;
        int code = key_defined(s);
        if (code <= 0) continue;
        int key = (l.mods & kModCtrl) ? n.ctrl : (l.mods & kModAlt) ? n.alt : n.plain;
        modified_[code] = Event{key, l.mods};
      }
  }

  bool SpecialKey(int k, Event* ev) {
    *ev = Event{};
    if (auto it = modified_.find(k); it != modified_.end()) {
      *ev = it->second;
      return true;
    }
    if (k >= KEY_F(1) && k <= KEY_F(60)) {
      int n = k - KEY_F(0);
      int group = (n - 1) / 12, fn = (n - 1) % 12 + 1;   // xterm: +12 Shift, +24 Ctrl, +36 Ctrl+Shift, +48 Alt
      bool shift = group == 1 || group == 3, ctrl = group == 2 || group == 3, alt = group == 4;
      ev->key = FunctionKey(fn, shift && !ctrl, ctrl, alt);
      ev->mods = static_cast<unsigned char>((shift ? kModShift : 0) | (ctrl ? kModCtrl : 0) | (alt ? kModAlt : 0));
      return ev->key != 0;
    }
    switch (k) {
      case KEY_UP: ev->key = K_UP; return true;
      case KEY_DOWN: ev->key = K_DOWN; return true;
      case KEY_LEFT: ev->key = K_LEFT; return true;
      case KEY_RIGHT: ev->key = K_RIGHT; return true;
      case KEY_HOME: ev->key = K_HOME; return true;
      case KEY_END: case KEY_LL: ev->key = K_END; return true;
      case KEY_PPAGE: ev->key = K_PGUP; return true;
      case KEY_NPAGE: ev->key = K_PGDN; return true;
      case KEY_IC: ev->key = K_INS; return true;
      case KEY_DC: ev->key = K_DEL; return true;
      case KEY_BACKSPACE: ev->key = K_BS; return true;
      case KEY_BTAB: ev->key = K_SH_TAB; ev->mods = kModShift; return true;
      case KEY_ENTER: ev->key = K_ENTER; return true;
      case KEY_SR: ev->key = K_UP; ev->mods = kModShift; return true;
      case KEY_SF: ev->key = K_DOWN; ev->mods = kModShift; return true;
      case KEY_SLEFT: ev->key = K_LEFT; ev->mods = kModShift; return true;
      case KEY_SRIGHT: ev->key = K_RIGHT; ev->mods = kModShift; return true;
      case KEY_SHOME: ev->key = K_HOME; ev->mods = kModShift; return true;
      case KEY_SEND: ev->key = K_END; ev->mods = kModShift; return true;
      case KEY_SPREVIOUS: ev->key = K_PGUP; ev->mods = kModShift; return true;
      case KEY_SNEXT: ev->key = K_PGDN; ev->mods = kModShift; return true;
      case KEY_SDC: ev->key = K_DEL; ev->mods = kModShift; return true;
      case KEY_SIC: ev->key = K_INS; ev->mods = kModShift; return true;
      case KEY_RESIZE:
        getmaxyx(stdscr, rows_, cols_);
        EnsureLines();
        ev->key = HB_K_RESIZE;
        return true;
      case KEY_MOUSE: return MouseEvent(ev);
      default: return false;
    }
  }

  bool MouseEvent(Event* ev) {
    MEVENT me;
    if (getmouse(&me) != OK) return false;
    mmask_t b = me.bstate;
    unsigned char mods = static_cast<unsigned char>(((b & BUTTON_SHIFT) ? kModShift : 0) |
                                                    ((b & BUTTON_CTRL) ? kModCtrl : 0) |
                                                    ((b & BUTTON_ALT) ? kModAlt : 0));
    Btn what;
    if (b & BUTTON1_PRESSED) what = kLeftDown;
    else if (b & BUTTON1_RELEASED) what = kLeftUp;
    else if (b & BUTTON3_PRESSED) what = kRightDown;
    else if (b & BUTTON3_RELEASED) what = kRightUp;
    else if (b & BUTTON2_PRESSED) what = kMiddleDown;
    else if (b & BUTTON2_RELEASED) what = kMiddleUp;
#ifdef BUTTON4_PRESSED
    else if (b & BUTTON4_PRESSED) what = kWheelUp;
#endif
#ifdef BUTTON5_PRESSED
    else if (b & BUTTON5_PRESSED) what = kWheelDown;
#endif
    else if (b & REPORT_MOUSE_POSITION) what = kMove;
    else return false;
    return Mouse(what, me.y, me.x, mods, ev);
  }

  enum Btn { kLeftDown, kLeftUp, kRightDown, kRightUp, kMiddleDown, kMiddleUp, kWheelUp, kWheelDown, kMove };

  // One mouse event in the runtime's codes; a second press of a button on
  // the same cell soon after the first is a double click.
  bool Mouse(Btn what, int row, int col, unsigned char mods, Event* ev) {
    ev->row = row;
    ev->col = col;
    ev->mods = mods;
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    auto press = [&](Press& p, int single, int dbl) {
      bool twice = now - p.time < kDoubleClick && p.row == row && p.col == col;
      p = Press{twice ? -1.0 : now, row, col, true};
      ev->key = twice ? dbl : single;
    };
    switch (what) {
      case kLeftDown: press(left_, K_LBUTTONDOWN, K_LDBLCLK); break;
      case kLeftUp: left_.down = false; ev->key = K_LBUTTONUP; break;
      case kRightDown: press(right_, K_RBUTTONDOWN, K_RDBLCLK); break;
      case kRightUp: right_.down = false; ev->key = K_RBUTTONUP; break;
      case kMiddleDown: press(middle_, K_MBUTTONDOWN, K_MDBLCLK); break;
      case kMiddleUp: middle_.down = false; ev->key = K_MBUTTONUP; break;
      case kWheelUp: ev->key = K_MWFORWARD; break;
      case kWheelDown: ev->key = K_MWBACKWARD; break;
      case kMove:
        ev->key = left_.down ? K_MMLEFTDOWN : right_.down ? K_MMRIGHTDOWN : middle_.down ? K_MMMIDDLEDOWN : K_MOUSEMOVE;
        break;
    }
    return true;
  }

  // An escape sequence ncurses did not know (ESC [ or ESC O and the rest):
  // an SGR mouse report (ESC [ < b ; x ; y M|m) becomes a mouse event, any
  // other is dropped whole rather than read as Esc and stray characters.
  bool EscapeSequence(wint_t intro, Event* ev) {
    std::string body;
    wint_t c = 0;
    wtimeout(stdscr, 0);
    while (body.size() < 32 && wget_wch(stdscr, &c) == OK) {
      if (c >= 0x40 && c <= 0x7E && !(intro == '[' && body.empty() && c == '<')) {
        if (intro == '[' && !body.empty() && body[0] == '<' && (c == 'M' || c == 'm'))
          return SgrMouse(body.substr(1), c == 'm', ev);
        return false;
      }
      body.push_back(static_cast<char>(c));
    }
    return false;
  }

  bool SgrMouse(const std::string& params, bool release, Event* ev) {
    int b = 0, x = 0, y = 0;
    if (std::sscanf(params.c_str(), "%d;%d;%d", &b, &x, &y) != 3) return false;
    unsigned char mods = static_cast<unsigned char>(((b & 4) ? kModShift : 0) | ((b & 8) ? kModAlt : 0) |
                                                    ((b & 16) ? kModCtrl : 0));
    int button = b & 3;
    Btn what;
    if (b & 64) what = button == 0 ? kWheelUp : kWheelDown;
    else if (b & 32) what = kMove;
    else if (button == 0) what = release ? kLeftUp : kLeftDown;
    else if (button == 1) what = release ? kMiddleUp : kMiddleDown;
    else if (button == 2) what = release ? kRightUp : kRightDown;
    else return false;
    return Mouse(what, y - 1, x - 1, mods, ev);
  }

  bool CharKey(wint_t ch, Event* ev) {
    *ev = Event{};
    switch (ch) {
      case 27: {
        // ESC alone, or the prefix the terminal sends for Alt+key.
        wtimeout(stdscr, 0);
        wint_t next = 0;
        int r = wget_wch(stdscr, &next);
        if (r == OK && next < 128 && AltKey(static_cast<char>(next))) {
          ev->key = AltKey(static_cast<char>(next));
          ev->mods = kModAlt;
          return true;
        }
        if (r == OK && next == 13) { ev->key = K_ALT_ENTER; ev->mods = kModAlt; return true; }
        if (r == OK && (next == 8 || next == 127)) { ev->key = K_ALT_BS; ev->mods = kModAlt; return true; }
        if (r == OK && next == 27) { ev->key = K_ALT_ESC; ev->mods = kModAlt; return true; }
        if (r == OK && (next == '[' || next == 'O')) return EscapeSequence(next, ev);
        if (r == OK) {
          Event later;
          if (CharKey(next, &later)) pending_.push_back(later);
        } else if (r == KEY_CODE_YES) {
          Event later;
          if (SpecialKey(static_cast<int>(next), &later)) {
            later.mods |= kModAlt;
            pending_.push_back(later);
          }
        }
        ev->key = K_ESC;
        return true;
      }
      case 13: ev->key = K_ENTER; return true;
      case 10: ev->key = K_CTRL_ENTER; ev->mods = kModCtrl; return true;
      case 9: ev->key = K_TAB; return true;
      case 8: case 127: ev->key = K_BS; return true;
      default: break;
    }
    if (ch >= 1 && ch <= 26) {
      ev->key = static_cast<int>(ch);
      ev->mods = kModCtrl;
      return true;
    }
    if (ch < 32) return false;  // Ctrl+\ and the like would read as other keys (28 is F1)
    if (ch < 128) {
      ev->key = static_cast<int>(ch);
      return true;
    }
    int b = ByteOf(static_cast<char32_t>(ch));
    if (b < 0) return false;
    ev->key = b;
    return true;
  }

  // The code page 852 byte of a character typed, -1 when it has none.
  int ByteOf(char32_t cp) {
    if (reverse_.empty())
      for (int b = 128; b < 256; ++b) reverse_[GlyphOf(static_cast<unsigned char>(b))] = b;
    auto it = reverse_.find(cp);
    return it == reverse_.end() ? -1 : it->second;
  }

  struct Press {
    double time = -1;
    int row = -1, col = -1;
    bool down = false;
  };

  SCREEN* scr_;
  FILE* out_;
  bool xterm_;
  bool pairs16_ = false;
  bool blink_ = false;
  int rows_ = 25, cols_ = 80;
  int caret_row_ = 0, caret_col_ = 0, caret_shape_ = -1;
  std::vector<cchar_t> line_;
  std::vector<Span> spans_;
  std::vector<cchar_t> glyphs_;
  std::vector<bool> glyph_ready_;
  std::map<int, Event> modified_;
  std::map<char32_t, int> reverse_;
  std::deque<Event> pending_;
  Press left_, right_, middle_;
};

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend(FILE* out, FILE* in) {
  EnsureUtf8Locale();
  const char* term = std::getenv("TERM");
  if (!term || !*term) return nullptr;
  if (!out) {
    if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) return nullptr;
    out = stdout;
    in = stdin;
  }
  if (!in) in = stdin;
  // A screenful of output in one write rather than many small ones.
  std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
  SCREEN* scr = newterm(term, out, in);
  if (!scr) return nullptr;
  return std::make_unique<TerminalBackend>(scr, out, XtermLike(term));
}

}  // namespace xb::con

namespace xb::con {
namespace {

void RestoreTerminalAtExit() { ShutdownConsole(); }

extern "C" void RestoreTerminalOnSignal(int sig) {
  // Gives the terminal back before the signal ends the program.
  endwin();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

bool UseTerminal() {
  auto backend = MakeTerminalBackend();
  // Started with its standard input or output taken (a launcher writes its
  // greeting into a pipe): the controlling terminal is still the user's.
  if (!backend && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    if (FILE* tty = std::fopen("/dev/tty", "r+")) {
      backend = MakeTerminalBackend(tty, tty);
      if (!backend) std::fclose(tty);
    }
  }
  if (!backend) return false;
  InstallBackend(std::move(backend));
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(RestoreTerminalAtExit);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE})
      std::signal(sig, RestoreTerminalOnSignal);
  }
  return true;
}

}  // namespace xb::con
