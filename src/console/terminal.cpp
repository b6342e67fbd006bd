// The ncurses back end.
#include "console/terminal.h"

#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "console/input.h"
#include "console/screen.h"
#include "console/keys.h"
#include "console/stderr_log.h"
#include "console/keyseq.h"
#include "xbase/cp852.h"
#include "xbase/runtime.h"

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

// The terminal's state for the handler of the signals that end the program
// (see RestoreTerminalOnSignal): filled before `armed` is set, read only
// while it is.
struct SignalRestore {
  std::atomic<bool> armed{false};
  bool modes_known = false;
  termios modes{};
  int in_fd = -1, out_fd = -1;
  char reset[256] = {};
  size_t len = 0;
};
SignalRestore g_signal_restore;
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is read in a signal handler");

// The string the Linux console's keymap gives F`n` (1-12), with Shift or
// without; "" when `fd` is no Linux console (a pseudo-terminal answers the
// requests with ENOTTY) or the key sends no function-key string.
std::string ConsoleKeymapString(int fd, int n, bool shift) {
  static constexpr unsigned char kKeycodes[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};  // F1..F12
  constexpr int kFunctionType = 1;  // the keymap's value type of a function-key string
  kbentry entry{};
  entry.kb_table = shift ? K_SHIFTTAB : K_NORMTAB;
  entry.kb_index = kKeycodes[n - 1];
  if (ioctl(fd, KDGKBENT, &entry) != 0 || (entry.kb_value >> 8 & 0xff) != kFunctionType) return {};
  kbsentry text{};
  text.kb_func = static_cast<unsigned char>(entry.kb_value & 0xff);
  if (ioctl(fd, KDGKBSENT, &text) != 0) return {};
  text.kb_string[sizeof text.kb_string - 1] = 0;
  return reinterpret_cast<const char*>(text.kb_string);
}

class TerminalBackend : public Backend {
 public:
  // `shell_modes`: the terminal's modes before ncurses had it (nullptr: unknown).
  TerminalBackend(SCREEN* scr, FILE* out, int in_fd, const char* term, const termios* shell_modes)
      : scr_(scr), out_(out), xterm_(XtermLike(term)), in_fd_(in_fd) {
    set_term(scr_);
    raw();
    noecho();
    nonl();
    // The keys' sequences reach us as bytes and the decoder of keyseq.h reads
    // them, so that the usual forms of every common terminal are keys
    // whatever TERM says (ncurses would know only the entry's own).
    keypad(stdscr, FALSE);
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
    decoder_ = KeyDecoder(term);
    decoder_.AddTerminfoKeys(TerminfoString);
    decoder_.AddConsoleKeymap([in_fd](int n, bool shift) { return ConsoleKeymapString(in_fd, n, shift); });
    getmaxyx(stdscr, rows_, cols_);
    ArmSignalRestore(shell_modes);
    DivertStderr();
  }

  ~TerminalBackend() override {
    g_signal_restore.armed.store(false, std::memory_order_release);
    set_term(scr_);
    if (xterm_) {
      Raw(kMouseMovesOff);
      Raw("\033[0 q");  // the terminal's own cursor shape again
    }
    endwin();
    delscreen(scr_);
    RestoreStderr();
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

  bool Suspend(bool clear, std::string_view text) override {
    g_signal_restore.armed.store(false, std::memory_order_release);
    set_term(scr_);
    if (xterm_) {
      Raw(kMouseMovesOff);
      Raw("\033[0 q");
    }
    endwin();
    RestoreStderr();  // the program run on the terminal writes its errors there
    if (clear && clear_screen) {
      static FILE* to;
      to = out_;
      tputs(clear_screen, 1, [](int c) { return std::fputc(c, to); });
      std::fflush(out_);
    }
    WriteText(text);
    return true;
  }

  void PauseForKey(std::string_view text) override {
    WriteText(text);
    // One key, without waiting for Enter or echoing it; the rest of a key's
    // sequence goes too.
    struct termios saved {};
    bool modes = tcgetattr(in_fd_, &saved) == 0;
    if (modes) {
      struct termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(in_fd_, TCSANOW, &raw);
    }
    char c;
    while (read(in_fd_, &c, 1) < 0 && errno == EINTR) {
    }
    struct pollfd p {in_fd_, POLLIN, 0};
    while (poll(&p, 1, 30) > 0 && read(in_fd_, &c, 1) > 0) {
    }
    if (modes) tcsetattr(in_fd_, TCSANOW, &saved);
    Raw("\r\n");
  }

  void Resume() override {
    set_term(scr_);
    DivertStderr();
    reset_prog_mode();
    if (xterm_) Raw(kMouseMovesOn);
    // The other program may have left any cursor shape and the terminal any size.
    caret_shape_ = -1;
    getmaxyx(stdscr, rows_, cols_);
    EnsureLines();
    clearok(curscr, TRUE);
    pending_.clear();
    unread_.clear();
    g_signal_restore.armed.store(true, std::memory_order_release);
  }

  void DiscardInput() override {
    flushinp();
    pending_.clear();
    unread_.clear();
  }

  bool ReadEvent(double timeout, Event* ev) override {
    if (!pending_.empty()) {
      *ev = pending_.front();
      pending_.pop_front();
      return true;
    }
    RawIn in;
    if (!WaitRaw(timeout, &in)) return false;
    if (in.special) return SpecialKey(static_cast<int>(in.ch), ev);
    if (in.ch == 27) return EscapeInput(ev);
    return CharKey(in.ch, ev);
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

  // What a signal that ends the program needs to give the terminal back: the
  // modes from before ncurses and the bytes that undo ours (attributes off,
  // the cursor shown, the mouse reports off, the alternate screen left),
  // written once here; the handler only reads them.
  void ArmSignalRestore(const termios* shell_modes) {
    SignalRestore& r = g_signal_restore;
    r.armed.store(false, std::memory_order_release);
    r.len = 0;
    auto append = [&r](const char* bytes) {
      if (!bytes || bytes == reinterpret_cast<char*>(-1)) return;
      size_t n = std::strlen(bytes);
      if (n > sizeof r.reset - r.len) return;
      std::memcpy(r.reset + r.len, bytes, n);
      r.len += n;
    };
    append(tigetstr(const_cast<char*>("sgr0")));
    append(tigetstr(const_cast<char*>("cnorm")));
    if (xterm_) {
      append(kMouseMovesOff);
      append("\033[?1006l\033[?1002l\033[?1000l\033[0 q");
    }
    append(tigetstr(const_cast<char*>("rmcup")));
    r.in_fd = in_fd_;
    r.out_fd = fileno(out_);
    r.modes_known = shell_modes != nullptr;
    if (shell_modes) r.modes = *shell_modes;
    r.armed.store(true, std::memory_order_release);
  }

  static std::string TerminfoString(const char* cap) {
    const char* s = tigetstr(const_cast<char*>(cap));
    return s && s != reinterpret_cast<char*>(-1) ? s : "";
  }

  static short Ansi16(int c) { return static_cast<short>(kAnsi[c & 7] + (c & 8 ? 8 : 0)); }

  void Raw(const char* s) {
    std::fputs(s, out_);
    std::fflush(out_);
  }

  // Code page 852 text on the terminal in its shell mode, lines apart.
  void WriteText(std::string_view cp852) {
    if (cp852.empty()) return;
    std::string t;
    for (char c : ToUtf8(cp852)) {
      if (c == '\n') t += '\r';
      t += c;
    }
    Raw(t.c_str());
  }

  // One read from the terminal: a character, or a key ncurses made (the
  // resize), bytes given back by the escape decoder first.
  struct RawIn {
    wint_t ch = 0;
    bool special = false;
  };
  // What was read ahead or can be read at once, then a wait on the terminal
  // and on the runtime's end signal together, so that a hang-up or a
  // terminate signal ends the wait and a terminal that is gone does not make
  // it spin.
  bool WaitRaw(double timeout, RawIn* in) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(std::max(timeout, 0.0));
    for (int idle = 0;; ++idle) {
      if (ReadRaw(0, in)) return true;
      if (timeout == 0 || gone_ || EndAsked()) return false;
      int ms = -1;
      if (timeout > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        ms = static_cast<int>(std::min<long long>(left, 1 << 30));
      }
      // Readable with nothing read: the end of the input, or bytes that made
      // no key (then a pause, so that this never spins).
      if (idle > 0) {
        if (TerminalGone()) {
          Gone();
          return false;
        }
        if (idle > 2) usleep(20 * 1000);
      }
      pollfd fds[2] = {{in_fd_, POLLIN, 0}, {EndWakeFd(), POLLIN, 0}};
      int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, ms);
      if (n < 0) {
        if (errno != EINTR) return false;
        idle = -1;  // a signal (a resize comes through ncurses)
        continue;
      }
      if (n == 0 || fds[1].revents) return false;
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        Gone();
        return false;
      }
    }
  }

  bool ReadRaw(int ms, RawIn* in) {
    if (!unread_.empty()) {
      *in = unread_.front();
      unread_.pop_front();
      return true;
    }
    wtimeout(stdscr, ms);
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) return false;
    *in = RawIn{ch, r == KEY_CODE_YES};
    return true;
  }

  // ESC and what follows it: a key's sequence, a mouse report, Alt+key or
  // Esc alone. The bytes of a sequence come together; a lone Esc is told
  // from one by a short wait for the next byte.
  bool EscapeInput(Event* ev) {
    static constexpr int kAfterEscMs = 25, kInSequenceMs = 50;
    std::string bytes(1, '\x1b');
    DecodedInput d;
    std::deque<RawIn> back;
    while (decoder_.Decode(bytes, true, &d) == KeyDecoder::kNeedMore) {
      RawIn in;
      if (ReadRaw(bytes.size() == 1 ? kAfterEscMs : kInSequenceMs, &in)) {
        if (!in.special && in.ch < 0x80) {
          bytes.push_back(static_cast<char>(in.ch));
          continue;
        }
        back.push_back(in);  // no part of a sequence: read again after it
      }
      decoder_.Decode(bytes, false, &d);
      break;
    }
    // What the decoder did not take is read again, before anything later.
    for (size_t i = bytes.size(); i > d.used; --i) back.push_front(RawIn{static_cast<unsigned char>(bytes[i - 1]), false});
    unread_.insert(unread_.begin(), back.begin(), back.end());
    switch (d.kind) {
      case DecodedInput::kKey:
        *ev = d.event;
        return true;
      case DecodedInput::kMouse:
        return Mouse(static_cast<Btn>(d.mouse), d.event.row, d.event.col, d.event.mods, ev);
      case DecodedInput::kDropped:
        return false;
    }
    return false;
  }

  bool SpecialKey(int k, Event* ev) {
    *ev = Event{};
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
  static_assert(static_cast<int>(MouseAction::kMove) == kMove && static_cast<int>(MouseAction::kWheelUp) == kWheelUp,
                "the decoder's mouse actions in the order of Btn");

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

  bool CharKey(wint_t ch, Event* ev) {
    *ev = Event{};
    switch (ch) {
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
  // The terminal gone (hung up, or its input at an end): the run is asked to
  // end as on a hang-up, and no wait waits on it again.
  bool TerminalGone() const {
    termios t;
    return tcgetattr(in_fd_, &t) != 0 && errno != EINTR;
  }
  void Gone() {
    gone_ = true;
    AskToEnd(SIGHUP);
  }

  bool xterm_;
  int in_fd_ = 0;
  bool gone_ = false;
  bool pairs16_ = false;
  bool blink_ = false;
  int rows_ = 25, cols_ = 80;
  int caret_row_ = 0, caret_col_ = 0, caret_shape_ = -1;
  std::vector<cchar_t> line_;
  std::vector<Span> spans_;
  std::vector<cchar_t> glyphs_;
  std::vector<bool> glyph_ready_;
  KeyDecoder decoder_;
  std::deque<RawIn> unread_;
  std::map<char32_t, int> reverse_;
  std::deque<Event> pending_;
  Press left_, right_, middle_;
};

// Whether the terminal of that name can place the cursor (a full-screen
// terminal); false for one that only prints lines (TERM=dumb). A name
// terminfo does not know is left for newterm to refuse.
thread_local bool g_no_cursor_addressing = false;

bool CursorAddressing(const char* term, FILE* out) {
  g_no_cursor_addressing = false;
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(const_cast<char*>(term), fileno(out), &err) != OK) {
    set_curterm(before);
    return true;
  }
  char* cup = tigetstr(const_cast<char*>("cup"));
  bool ok = cup && cup != reinterpret_cast<char*>(-1);
  TERMINAL* probe = set_curterm(before);
  if (probe && probe != before) del_curterm(probe);
  g_no_cursor_addressing = !ok;
  return ok;
}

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
  if (!CursorAddressing(term, out)) return nullptr;
  // A screenful of output in one write rather than many small ones.
  std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
  termios shell_modes{};
  const bool modes_known = tcgetattr(fileno(in), &shell_modes) == 0;
  SCREEN* scr = newterm(term, out, in);
  if (!scr) return nullptr;
  return std::make_unique<TerminalBackend>(scr, out, fileno(in), term, modes_known ? &shell_modes : nullptr);
}

KeyDecoder TerminalKeyDecoder(const char* term) {
  KeyDecoder d(term);
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &err) != OK) {
    set_curterm(before);
    return d;
  }
  d.AddTerminfoKeys([](const char* cap) {
    const char* s = tigetstr(const_cast<char*>(cap));
    return std::string(s && s != reinterpret_cast<char*>(-1) ? s : "");
  });
  TERMINAL* probe = set_curterm(before);
  if (probe && probe != before) del_curterm(probe);
  return d;
}

}  // namespace xb::con

namespace xb::con {
namespace {

void RestoreTerminalAtExit() { ShutdownConsole(); }

// Gives the terminal back before the signal ends the program, with what may
// be called in a handler (no ncurses: it may lock or allocate): the modes
// from before the program through tcsetattr, the bytes that undo ours
// through write, nothing that could wait on the terminal. errno is kept for
// the code the signal interrupted. The signal's own action is set back and
// the signal raised again: it ends the program once the handler returns.
extern "C" void RestoreTerminalOnSignal(int sig) {
  const int saved_errno = errno;
  SignalRestore& r = g_signal_restore;
  if (r.armed.exchange(false, std::memory_order_acquire)) {
    for (size_t done = 0; done < r.len;) {
      ssize_t n = write(r.out_fd, r.reset + done, r.len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (r.modes_known) {
      while (tcsetattr(r.in_fd, TCSANOW, &r.modes) != 0 && errno == EINTR) {
      }
    }
  }
  RestoreStderrInSignal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved_errno;
}

}  // namespace

bool UseTerminal() { return StartTerminal() == TerminalStart::kReady; }

TerminalStart StartTerminal() {
  auto backend = MakeTerminalBackend();
  // Started with its standard input or output taken (a launcher writes its
  // greeting into a pipe): the controlling terminal is still the user's.
  if (!backend && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    if (FILE* tty = std::fopen("/dev/tty", "r+")) {
      backend = MakeTerminalBackend(tty, tty);
      if (!backend) std::fclose(tty);
    }
  }
  if (!backend) return g_no_cursor_addressing ? TerminalStart::kNoCursorAddressing : TerminalStart::kNoTerminal;
  InstallBackend(std::move(backend));
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(RestoreTerminalAtExit);
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalOnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) sigaction(sig, &sa, nullptr);
  }
  return TerminalStart::kReady;
}

bool WaitForTerminalSize(int rows, int cols,
                         const std::function<std::vector<std::string>(int rows_now, int cols_now)>& text) {
  Backend* b = CurrentBackend();
  if (!b) return true;
  int shown_rows = -1, shown_cols = -1;
  while (b->Rows() < rows || b->Cols() < cols) {
    if (b->Rows() != shown_rows || b->Cols() != shown_cols) {
      shown_rows = b->Rows();
      shown_cols = b->Cols();
      // The lines folded at blanks to the width, from the top left.
      const int width = std::max(1, shown_cols);
      std::vector<std::string> folded;
      for (const std::string& l : text(shown_rows, shown_cols)) {
        std::string rest = l;
        while (static_cast<int>(rest.size()) > width) {
          size_t cut = rest.rfind(' ', static_cast<size_t>(width));
          if (cut == std::string::npos || cut == 0) cut = static_cast<size_t>(width);
          folded.push_back(rest.substr(0, cut));
          rest = rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
        }
        folded.push_back(rest);
      }
      ClearWindow();
      for (int r = 0; r < static_cast<int>(folded.size()); ++r) WriteAt(r, 0, folded[static_cast<size_t>(r)], StandardAttr());
      SetCursor(SC_NONE);
    }
    int key = Inkey(0.5, INKEY_ALL);
    if (key == K_ESC) return false;
  }
  if (shown_rows >= 0) ClearWindow();
  return true;
}

}  // namespace xb::con
