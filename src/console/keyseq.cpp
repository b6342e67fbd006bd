// The terminal's escape sequences turned into keys and mouse reports.
#include "console/keyseq.h"

#include <algorithm>

#include <vector>

#include "console/keys.h"

namespace xb::con {
namespace {

constexpr char kEsc = '\x1b';

// The modifier bits of xterm's parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
unsigned char ModsOfParam(int m) {
  // The parameter is 1 plus the modifier bits, so 0, 1 or a missing value mean none. Meta (8) is
  // read as Alt. Example: 6 gives b=5, Shift|Ctrl.
  if (m < 2) return 0;
  int b = m - 1;
  return static_cast<unsigned char>(((b & 1) ? kModShift : 0) | ((b & (2 | 8)) ? kModAlt : 0) |
                                    ((b & 4) ? kModCtrl : 0));
}

// The number of a function key's plain code (F1 28, F2 -1 .. F10 -9, F11 -40, F12 -41), 0 for others.
int FunctionNumber(int code) {
  if (code == K_F1) return 1;
  // F2..F10 are -1..-9, so 1 - code gives the number: -4 gives 5.
  if (code <= K_F2 && code >= K_F10) return 1 - code;
  if (code == K_F11) return 11;
  if (code == K_F12) return 12;
  return 0;
}

// Splits on ';' or ':'; an empty field becomes -1, so "" gives {-1} and ";2" gives {-1, 2}. Any
// other character gives an empty vector, which callers read as "not ours". Values are capped at
// 100000 so that long digit runs cannot overflow.
std::vector<int> Params(std::string_view p) {
  std::vector<int> out;
  int n = -1;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      n = (n < 0 ? 0 : n * 10) + (c - '0');
      if (n > 100000) n = 100000;
    } else if (c == ';' || c == ':') {
      out.push_back(n);
      n = -1;
    } else {
      return {};
    }
  }
  out.push_back(n);
  return out;
}

// Declared ahead so that TildeKey can hand its key over before SetKey's definition.
void SetKey(DecodedInput* out, int plain, unsigned char mods, size_t used);

// ESC [ n ~ of the VT220 editing keypad (and rxvt's Home and End).
int EditingKey(int n) {
  // Unknown n gives 0, which SetKey turns into a dropped sequence.
  switch (n) {
    case 1: case 7: return K_HOME;   // VT220 Find (PuTTY, tmux, screen, Linux); rxvt
    case 2: return K_INS;
    case 3: return K_DEL;
    case 4: case 8: return K_END;    // VT220 Select; rxvt
    case 5: return K_PGUP;
    case 6: return K_PGDN;
    default: return 0;
  }
}

// The VT220 function key of ESC [ n ~: F1 11 .. F5 15, F6 17 .. F10 21,
// F11 23 .. F14 26, F15 28, F16 29, F17 31 .. F20 34; 0 for another n.
int Vt220Function(int n) {
  // The index plus one is the function number; 16, 22, 27 and 30 are gaps. Example: 25 is at index
  // 12, so F13.
  static constexpr int kCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 20; ++i)
    if (kCodes[i] == n) return i + 1;
  return 0;
}

// ESC [ n ~ (and rxvt's $, ^ and @ in place of ~) with the modifiers the
// form carries: an editing key, or a function key where F13-F20 are shifted
// keys as the terminal numbers them (see keyseq.h).
void TildeKey(int n, unsigned char mods, bool linux_fkeys, size_t used, DecodedInput* out) {
  int plain = EditingKey(n);
  if (int f = Vt220Function(n)) {
    // F13-F20 become shifted keys: ESC [25~ gives Shift+F1 under linux (13-12) and Shift+F3
    // elsewhere (13-10). F11 and F12 (23, 24) never take this path.
    if (f > 12) {
      f -= linux_fkeys ? 12 : 10;
      mods |= kModShift;
    }
    // The key is built plain; the modifiers go to SetKey separately, so ModifiedKey chooses the
    // final code.
    plain = FunctionKey(f);
  }
  SetKey(out, plain, mods, used);
}

// The final letter of a cursor key, Home, End or F1-F4 (CSI or SS3).
int LetterKey(char f) {
  switch (f) {
    case 'A': return K_UP;
    case 'B': return K_DOWN;
    case 'C': return K_RIGHT;
    case 'D': return K_LEFT;
    case 'H': return K_HOME;
    case 'F': return K_END;
    case 'P': return K_F1;
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return 0;
  }
}

// rxvt: lower-case cursor letters, Shift (CSI) or Ctrl (SS3).
int RxvtArrow(char f) {
  switch (f) {
    case 'a': return K_UP;
    case 'b': return K_DOWN;
    case 'c': return K_RIGHT;
    case 'd': return K_LEFT;
    default: return 0;
  }
}

// The numeric keypad in application mode (SS3): the characters it stands for.
int KeypadKey(char f) {
  // 'p'..'y' are the digits: 'r' gives '2'.
  if (f >= 'p' && f <= 'y') return '0' + (f - 'p');
  switch (f) {
    case 'M': return K_ENTER;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return 0;
  }
}

// A zero key still sets used, so the bytes of an unknown sequence are swallowed rather than read
// again. plain is kept so that an ESC prefix can add Alt later.
void SetKey(DecodedInput* out, int plain, unsigned char mods, size_t used) {
  out->used = used;
  if (plain == 0) {
    out->kind = DecodedInput::kDropped;
    return;
  }
  out->kind = DecodedInput::kKey;
  out->plain = plain;
  out->event = ModifiedKey(plain, mods);
}

void Drop(DecodedInput* out, size_t used) {
  out->kind = DecodedInput::kDropped;
  out->used = used;
}

// x and y arrive 1-based and are made 0-based. b carries Shift 4, Alt 8, Ctrl 16, motion 32 and
// wheel 64, with the button in its low two bits.
bool Mouse(DecodedInput* out, int b, int x, int y, bool release, size_t used, bool sgr) {
  out->used = used;
  out->kind = DecodedInput::kMouse;
  out->event = Event{};
  out->event.row = y - 1;
  out->event.col = x - 1;
  out->event.mods = static_cast<unsigned char>(((b & 4) ? kModShift : 0) | ((b & 8) ? kModAlt : 0) |
                                               ((b & 16) ? kModCtrl : 0));
  int button = b & 3;
  if (b & 64) {
    // Wheel button 0 is up; every other button number is read as down.
    out->mouse = button == 0 ? MouseAction::kWheelUp : MouseAction::kWheelDown;
  } else if (b & 32) {
    out->mouse = MouseAction::kMove;
  } else if (!sgr && button == 3) {
    out->mouse = MouseAction::kLeftUp;  // X10 reports every release as button 3
  } else if (button == 0) {
    out->mouse = release ? MouseAction::kLeftUp : MouseAction::kLeftDown;
  } else if (button == 1) {
    out->mouse = release ? MouseAction::kMiddleUp : MouseAction::kMiddleDown;
  } else if (button == 2) {
    out->mouse = release ? MouseAction::kRightUp : MouseAction::kRightDown;
  } else {
    // An SGR button number of 3 without motion or wheel matches no action and is dropped.
    Drop(out, used);
    return false;
  }
  // A coordinate of 0 (an X10 byte of 32) would give a negative cell, so the report is dropped;
  // used still covers it.
  if (out->event.row < 0 || out->event.col < 0) Drop(out, used);
  return true;
}

KeyDecoder::Status Csi(std::string_view s, bool more, bool linux_fkeys, DecodedInput* out) {
  const size_t n = s.size();
  // Only "ESC [" so far: wait when more may come, otherwise Esc alone.
  if (n == 2) {
    if (more) return KeyDecoder::kNeedMore;
    out->kind = DecodedInput::kKey;  // Esc alone, and '[' read again
    out->event = Event{K_ESC};
    out->used = 1;
    return KeyDecoder::kDone;
  }
  // The Linux console's F1-F5: ESC [ [ A .. E.
  if (s[2] == '[') {
    if (n == 3) {
      if (more) return KeyDecoder::kNeedMore;
      Drop(out, 3);
      return KeyDecoder::kDone;
    }
    // A letter outside A..E gives 0, so all four bytes are dropped.
    SetKey(out, s[3] >= 'A' && s[3] <= 'E' ? FunctionKey(s[3] - 'A' + 1) : 0, 0, 4);
    return KeyDecoder::kDone;
  }
  // X10 mouse: ESC [ M and three bytes (button, column, row, each + 32).
  if (s[2] == 'M') {
    // X10 needs all six bytes; a short report without more input is swallowed.
    if (n < 6) {
      if (more) return KeyDecoder::kNeedMore;
      Drop(out, n);
      return KeyDecoder::kDone;
    }
    // Each byte carries its value plus 32, leaving the 1-based coordinates that Mouse expects.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]) - 32; };
    Mouse(out, byte(3), byte(4), byte(5), false, 6, false);
    return KeyDecoder::kDone;
  }
  size_t j = 2;
  bool digits = true;  // only digits so far
  // Parameter and intermediate bytes (0x20-0x3F) are skipped up to the final byte.
  for (; j < n && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x3F; ++j) {
    // rxvt's Shift form ESC [ n $ ends at the '$' (elsewhere an intermediate byte).
    if (s[j] == '$' && digits && j > 2) {
      TildeKey(Params(s.substr(2, j - 2))[0], kModShift, linux_fkeys, j + 1, out);
      return KeyDecoder::kDone;
    }
    if (s[j] < '0' || s[j] > '9') digits = false;
  }
  if (j == n) {
    // An unfinished sequence is waited for only up to 32 bytes; past that, or with nothing more,
    // it is swallowed whole.
    if (more && n < 32) return KeyDecoder::kNeedMore;
    Drop(out, n);
    return KeyDecoder::kDone;
  }
  const unsigned char f = static_cast<unsigned char>(s[j]);
  // A control or high byte ends the scan: the bytes before it are dropped and it is decoded again.
  if (f < 0x40 || f > 0x7E) {  // not a sequence after all: what broke it is read again
    Drop(out, j);
    return KeyDecoder::kDone;
  }
  const size_t used = j + 1;
  std::string_view p = s.substr(2, j - 2);
  // Example: ESC [<0;10;5M gives a left press at row 4, column 9; a final 'm' makes it a release.
  if (!p.empty() && p[0] == '<') {  // SGR mouse: ESC [ < b ; x ; y M|m
    std::vector<int> v = Params(p.substr(1));
    if ((f == 'M' || f == 'm') && v.size() == 3 && v[0] >= 0 && v[1] > 0 && v[2] > 0)
      Mouse(out, v[0], v[1], v[2], f == 'm', used, true);
    else
      Drop(out, used);
    return KeyDecoder::kDone;
  }
  std::vector<int> v = Params(p);
  // Private markers such as '?' make Params empty. An empty parameter list instead gives {-1} and
  // goes on.
  if (v.empty()) {  // private parameters (?, >, =) or intermediates: no key of ours
    Drop(out, used);
    return KeyDecoder::kDone;
  }
  // A missing or empty field answers the default.
  auto param = [&](size_t i, int def) { return i < v.size() && v[i] >= 0 ? v[i] : def; };
  switch (f) {
    case '~':
      // Example: ESC [3;5~ is Del with Ctrl, so K_CTRL_DEL 403.
      TildeKey(param(0, 0), ModsOfParam(param(1, 1)), linux_fkeys, used, out);
      break;
    case '^':
      TildeKey(param(0, 0), kModCtrl, linux_fkeys, used, out);
      break;
    case '@':
      TildeKey(param(0, 0), kModCtrl | kModShift, linux_fkeys, used, out);
      break;
    case 'Z':
      SetKey(out, K_TAB, kModShift, used);
      break;
    case 'a': case 'b': case 'c': case 'd':
      // ModifiedKey has no Shift code for the arrows, so Shift+Up keeps K_UP and shows Shift only
      // in the event's mods.
      SetKey(out, RxvtArrow(static_cast<char>(f)), kModShift, used);
      break;
    default: {
      // ESC [ A, ESC [ 1 ; 5 A (xterm), ESC [ 5 A (older forms).
      int m = v.size() >= 2 ? param(1, 1) : param(0, 1);
      SetKey(out, LetterKey(static_cast<char>(f)), ModsOfParam(m), used);
      break;
    }
  }
  return KeyDecoder::kDone;
}

KeyDecoder::Status Ss3(std::string_view s, bool more, DecodedInput* out) {
  const size_t n = s.size();
  if (n == 2) {
    if (more) return KeyDecoder::kNeedMore;
    SetKey(out, 'O', kModAlt, 2);  // Alt+Shift+O
    return KeyDecoder::kDone;
  }
  size_t j = 2;
  while (j < n && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
  if (j == n) {
    // Waits for at most 16 bytes, a tighter limit than CSI's.
    if (more && n < 16) return KeyDecoder::kNeedMore;
    Drop(out, n);
    return KeyDecoder::kDone;
  }
  const unsigned char f = static_cast<unsigned char>(s[j]);
  if (f < 0x40 || f > 0x7E) {
    Drop(out, j);
    return KeyDecoder::kDone;
  }
  std::vector<int> v = Params(s.substr(2, j - 2));
  // The last field is the modifier: ESC O 1;2 P is Shift+F1 (-10). No field, or an empty one,
  // means none.
  int m = v.empty() ? 1 : v.back() < 0 ? 1 : v.back();
  const char c = static_cast<char>(f);
  int plain = LetterKey(c);
  unsigned char mods = ModsOfParam(m);
  // rxvt's lower-case SS3 letters are Ctrl arrows: ESC O a gives Ctrl+Up, 397.
  if (!plain && RxvtArrow(c)) {
    plain = RxvtArrow(c);
    mods |= kModCtrl;
  }
  // Only if neither letter form matched is the keypad tried; 0 from there drops the sequence.
  if (!plain) plain = KeypadKey(c);
  SetKey(out, plain, mods, j + 1);
  return KeyDecoder::kDone;
}

}  // namespace

Event ModifiedKey(int plain, unsigned char mods) {
  Event e;
  e.mods = mods;
  const bool shift = mods & kModShift, ctrl = mods & kModCtrl, alt = mods & kModAlt;
  if (int fn = FunctionNumber(plain)) {
    // Ctrl masks Shift and Alt for function keys, then FunctionKey prefers Alt to Shift:
    // Ctrl+Shift+F5 gives -24, Shift+Alt+F5 gives -34.
    e.key = FunctionKey(fn, shift && !ctrl, ctrl, alt && !ctrl);
    return e;
  }
  struct Named {
    int plain, ctrl, alt;
  };
  static constexpr Named kNamed[] = {
      {K_UP, K_CTRL_UP, K_ALT_UP},       {K_DOWN, K_CTRL_DOWN, K_ALT_DOWN}, {K_LEFT, K_CTRL_LEFT, K_ALT_LEFT},
      {K_RIGHT, K_CTRL_RIGHT, K_ALT_RIGHT}, {K_HOME, K_CTRL_HOME, K_ALT_HOME}, {K_END, K_CTRL_END, K_ALT_END},
      {K_PGUP, K_CTRL_PGUP, K_ALT_PGUP}, {K_PGDN, K_CTRL_PGDN, K_ALT_PGDN}, {K_DEL, K_CTRL_DEL, K_ALT_DEL},
      {K_INS, K_CTRL_INS, K_ALT_INS},
  };
  for (const Named& n : kNamed)
    if (n.plain == plain) {
      // Ctrl wins over Alt. These keys have no Shift code, so Shift stays only in e.mods.
      e.key = ctrl ? n.ctrl : alt ? n.alt : n.plain;
      return e;
    }
  if (plain == K_TAB) {
    e.key = ctrl ? K_CTRL_TAB : alt ? K_ALT_TAB : shift ? K_SH_TAB : K_TAB;
    return e;
  }
  // Only Alt changes Enter here; Ctrl and Shift leave 13.
  if (plain == K_ENTER && alt) {
    e.key = K_ALT_ENTER;
    return e;
  }
  // Alt with a letter or digit gives its Alt code; other characters keep their plain byte with Alt
  // in mods.
  if (alt && plain > 0 && plain < 128) {
    if (int k = AltKey(static_cast<char>(plain))) {
      e.key = k;
      return e;
    }
  }
  e.key = plain;
  return e;
}

// Any TERM starting with "linux" reads F13-F20 as Shift+F1..F8.
KeyDecoder::KeyDecoder(std::string_view term) : linux_fkeys_(term.substr(0, 5) == "linux") {}

void KeyDecoder::AddSequence(std::string bytes, Event key) {
  // Empty strings from missing capabilities, and anything not starting with ESC, are ignored.
  // Adding the same bytes again replaces the key.
  if (bytes.size() >= 2 && bytes[0] == kEsc) extra_[std::move(bytes)] = key;
}

void KeyDecoder::AddTerminfoKeys(const std::function<std::string(const char* cap)>& cap) {
  auto add = [&](const std::string& name, int plain, unsigned char mods) {
    AddSequence(cap(name.c_str()), ModifiedKey(plain, mods));
  };
  static constexpr struct {
    const char* cap;
    int key;
  } kPlain[] = {{"kcuu1", K_UP}, {"kcud1", K_DOWN}, {"kcub1", K_LEFT}, {"kcuf1", K_RIGHT}, {"khome", K_HOME},
                {"kend", K_END}, {"kpp", K_PGUP},   {"knp", K_PGDN},   {"kich1", K_INS},   {"kdch1", K_DEL}};
  for (const auto& p : kPlain) add(p.cap, p.key, 0);
  add("kcbt", K_TAB, kModShift);
  for (int n = 1; n <= 12; ++n) add("kf" + std::to_string(n), FunctionKey(n), 0);
  static constexpr struct {
    const char* base;
    int key;
  } kNamed[] = {{"kUP", K_UP},   {"kDN", K_DOWN}, {"kLFT", K_LEFT}, {"kRIT", K_RIGHT}, {"kHOM", K_HOME},
                {"kEND", K_END}, {"kPRV", K_PGUP}, {"kNXT", K_PGDN}, {"kDC", K_DEL},    {"kIC", K_INS}};
  static constexpr struct {
    int suffix;
    unsigned char mods;
  } kLevels[] = {{2, kModShift}, {3, kModAlt}, {4, kModAlt | kModShift}, {5, kModCtrl},
                 {6, kModCtrl | kModShift}, {7, kModCtrl | kModAlt}};
  for (const auto& n : kNamed)
    for (const auto& l : kLevels) add(n.base + std::to_string(l.suffix), n.key, l.mods);
  for (int n = 13; n <= 24; ++n) {
    std::string s = cap(("kf" + std::to_string(n)).c_str());
    DecodedInput d;
    if (s.size() < 2 || s[0] != kEsc) continue;
    // A string the built-in forms already read fully as one key, such as ESC [25~, is skipped, so
    // the TERM-based reading stays.
    if (BuiltIn(s, false, &d) == kDone && d.kind == DecodedInput::kKey && d.used == s.size()) continue;
    // kf13 is Shift+F1, kf24 Shift+F12.
    AddSequence(std::move(s), ModifiedKey(FunctionKey(n - 12), kModShift));
  }
}

void KeyDecoder::AddConsoleKeymap(const std::function<std::string(int n, bool shift)>& sent) {
  std::string plain[13];
  for (int n = 1; n <= 12; ++n) plain[n] = sent(n, false);
  for (int n = 1; n <= 12; ++n) {
    std::string s = sent(n, true);
    // Index 0 of plain is unused. A shifted string equal to any plain key's string is left to that
    // key.
    if (s.size() < 2 || s[0] != kEsc || std::find(plain + 1, plain + 13, s) != plain + 13) continue;
    AddSequence(std::move(s), ModifiedKey(FunctionKey(n), kModShift));
  }
}

KeyDecoder::Status KeyDecoder::Decode(std::string_view s, bool more, DecodedInput* out) const {
  *out = DecodedInput{};
  // A byte that is not ESC is dropped alone so that it can be handled as ordinary input; empty
  // input takes nothing.
  if (s.empty() || s[0] != kEsc) {
    Drop(out, s.empty() ? 0 : 1);
    return kDone;
  }
  // The terminal's own strings first.
  if (!extra_.empty() && s.size() >= 2) {
    // Keys sharing the prefix s sort together starting at lower_bound. So the first key found is
    // either s itself or, when a longer key begins with s, that key. The key after an exact match
    // tells whether a longer one exists.
    auto it = extra_.lower_bound(s);
    const bool longer = it != extra_.end() && it->first.size() > s.size() && it->first.compare(0, s.size(), s) == 0;
    const bool exact = it != extra_.end() && it->first == s;
    const bool longer_after_exact = exact && std::next(it) != extra_.end() &&
                                    std::next(it)->first.compare(0, s.size(), s) == 0;
    if (exact && !(more && longer_after_exact)) {
      out->kind = DecodedInput::kKey;
      out->event = it->second;
      out->used = s.size();
      return kDone;
    }
    // Example: with ESC [1~ in the table and s being ESC [1, the decoder waits when more may come;
    // otherwise the built-in forms decide.
    if (more && (longer || longer_after_exact)) return kNeedMore;
  }
  return BuiltIn(s, more, out);
}

KeyDecoder::Status KeyDecoder::BuiltIn(std::string_view s, bool more, DecodedInput* out) const {
  *out = DecodedInput{};
  if (s.empty() || s[0] != kEsc) {
    Drop(out, s.empty() ? 0 : 1);
    return kDone;
  }
  // A lone ESC may be the start of a sequence, so it is waited for first.
  if (s.size() == 1) {
    if (more) return kNeedMore;
    out->kind = DecodedInput::kKey;
    out->event = Event{K_ESC};
    out->used = 1;
    return kDone;
  }
  const unsigned char c = static_cast<unsigned char>(s[1]);
  if (c == '[') return Csi(s, more, linux_fkeys_, out);
  if (c == 'O') return Ss3(s, more, out);
  if (c == kEsc) {
    // ESC ESC: Alt+Esc, or a terminal's Alt+key as an ESC before the key's sequence.
    if (s.size() == 2) {
      if (more) return kNeedMore;
      out->kind = DecodedInput::kKey;
      out->event = Event{K_ALT_ESC, kModAlt};
      out->used = 2;
      return kDone;
    }
    if (s[2] == '[' || s[2] == 'O') {
      // Decode is used again, so table strings also get the Alt prefix. Their plain is 0, so such
      // a key keeps its table code. A mouse report or dropped sequence keeps its kind.
      Status st = Decode(s.substr(1), more, out);
      if (st == kNeedMore) return st;
      // The prefix ESC is counted. Example: ESC ESC [A gives Up with Alt, K_ALT_UP 411. If the
      // inner part was only Esc, it becomes Alt+Esc and the rest is read again.
      out->used += 1;
      if (out->kind == DecodedInput::kKey && out->event.key == K_ESC) out->event = Event{K_ALT_ESC, kModAlt};
      else if (out->kind == DecodedInput::kKey && out->plain != 0)
        out->event = ModifiedKey(out->plain, static_cast<unsigned char>(out->event.mods | kModAlt));
      return kDone;
    }
    // ESC ESC and another byte: Alt+Esc, with the byte read again.
    out->kind = DecodedInput::kKey;
    out->event = Event{K_ALT_ESC, kModAlt};
    out->used = 2;
    return kDone;
  }
  out->kind = DecodedInput::kKey;
  out->used = 2;
  if (c == 13) {
    out->event = Event{K_ALT_ENTER, kModAlt};
  } else if (c == 8 || c == 127) {
    out->event = Event{K_ALT_BS, kModAlt};
  } else if (c < 128 && AltKey(static_cast<char>(c))) {
    out->event = Event{AltKey(static_cast<char>(c)), kModAlt};
  } else {
    // Esc, and the byte after it read again on its own.
    out->event = Event{K_ESC};
    out->used = 1;
  }
  return kDone;
}

}  // namespace xb::con
