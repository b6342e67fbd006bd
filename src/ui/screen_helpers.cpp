// Screen helpers: regions, header, bottom-line messages, progress boxes,
// scroll bar, the error signal, key bindings, file-name checks.
#include "ui/screen_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "console/backend.h"
#include "console/colour.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/text_util.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"

namespace qor {

using xb::Value;
namespace con = xb::con;

// --- Colour roles --------------------------------------------------------

std::string RoleColour(std::string_view role, std::string_view fallback) {
  // Only a text variable counts as a colour; a missing or non-text variable gives the fallback.
  const Value* v = xb::FindVar(role);
  if (v && v->IsText()) return v->AsText();
  return std::string(fallback);
}

bool RoleIsText(std::string_view role) {
  const Value* v = xb::FindVar(role);
  return v && v->IsText();
}

unsigned char RoleAttr(std::string_view role, std::string_view fallback) {
  // The role's colour string, or the fallback, is turned into one screen attribute.
  return con::AttrOfColourString(RoleColour(role, fallback));
}

double NumberVar(std::string_view name, double fallback) {
  const Value* v = xb::FindVar(name);
  // Same rule as the colour roles: a missing or non-numeric variable gives the fallback.
  return v && v->IsNumber() ? v->AsNumber() : fallback;
}

namespace {

// The current standard colour as a colour string (the fallback of "the current colour").
std::string CurrentPair() { return con::ColourPairText(con::StandardAttr()); }

// Blanks a whole row of the current window in attribute a.
void ClearRow(int row, con::Attr a) {
  // Fills columns 0 to MaxCol of that row with blanks in the given attribute.
  con::Fill(row, 0, row, con::MaxCol(), con::Cell{' ', a});
}

std::string PadRight(std::string_view s, size_t width) {
  // Cuts or pads to exactly width: PadRight("abc", 5) is "abc  " and PadRight("abcdef", 3) is
  // "abc".
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(s) + std::string(width - s.size(), ' ');
}


}  // namespace

// --- Screen regions ------------------------------------------------------

Value SScreen(int top, int left, int bottom, int right) {
  // A negative bottom or right means the last row or column of the window.
  if (bottom < 0) bottom = con::MaxRow();
  if (right < 0) right = con::MaxCol();
  // The layout {top, left, bottom, right, cells} is the one RScreen checks for.
  return Value::FromItems({Value(top), Value(left), Value(bottom), Value(right),
                           Value(con::SaveScreen(top, left, bottom, right))});
}

bool RScreen(const Value& region) {
  const xb::Array* a = region.AsArray();
  // Anything not of that shape is refused with false and nothing drawn.
  if (!a || a->items.size() < 5) return false;
  for (int i = 0; i < 4; ++i)
    if (!a->items[i].IsNumber()) return false;
  if (!a->items[4].IsText()) return false;
  auto n = [&](int i) { return static_cast<int>(a->items[i].AsNumber()); };
  con::RestScreen(n(0), n(1), n(2), n(3), a->items[4].AsText());
  return true;
}

// --- Header --------------------------------------------------------------

int NCenter(std::string_view text) {
  // With MaxCol 79 and a 10-character text the column is (80 - 10) / 2 = 35; a text wider than the
  // window gives a negative column.
  return static_cast<int>((con::MaxCol() + 1 - static_cast<int>(text.size())) / 2);
}

std::string HeaderText() {
  const Value* s = xb::FindVar("S");
  std::string company = s && s->IsText() ? s->AsText() : std::string();
  const Value* memo = xb::FindVar("MEMMEMO");
  // Without a true MEMMEMO the header is the S variable, or empty when S is not text.
  if (!memo || !memo->AsLogical()) return company;
  long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // Pages are divided by 1024 before the multiplication; 262144 free pages of 4096 bytes give
  // "1024k", and 0 is shown when sysconf fails.
  std::string k = std::to_string(pages > 0 && page > 0 ? pages / 1024 * page / 1024 : 0) + "k";
  // The figure is padded on the left to the company's length, so the right-aligned header keeps
  // its width.
  if (k.size() < company.size()) k.insert(0, company.size() - k.size(), ' ');
  return k;
}

void DispMemo() {
  std::string h = HeaderText();
  // Right-aligns the header on row 0, ending at the last column.
  con::WriteAt(0, con::MaxCol() + 1 - static_cast<int>(h.size()), h, RoleAttr("C_K", "w/n"));
}

void Rama(const Value& title, const Value& suffix) {
  con::Attr s = RoleAttr("C_S", CurrentPair());
  con::Attr k = RoleAttr("C_K", CurrentPair());
  con::DispBegin();
  // The frame runs from row 3 down to the row above the last, leaving the last row for messages.
  con::DispBox(3, 0, con::MaxRow() - 1, con::MaxCol(), con::FrameSingle(), s);
  std::string head = TextOf(xb::CallIfThere("TCFGNSS", {}));
  // A text suffix takes the place of the TCFGNSSSS part of the head.
  if (suffix.IsText()) {
    head += " " + suffix.AsText();
  } else {
    std::string more = TextOf(xb::CallIfThere("TCFGNSSSS", {}));
    if (!Trim(more).empty()) head += " " + more;
  }
  std::string h = HeaderText();
  // The title is centred in the room left: head 20 and header 10 give width 48, and with the two
  // spaces row 0 has 80 cells.
  int width = std::max(0, 78 - static_cast<int>(head.size()) - static_cast<int>(h.size()));
  std::string row0 = head + " " + PadCenter(TextOf(title), width) + " " + h;
  ClearRow(0, k);
  con::WriteAt(0, 0, row0, k);
  std::string name = Trim(TextOf(xb::CallIfThere("SETDRVRPAR", {Value(2)})));
  std::string branch = Trim(TextOf(xb::CallIfThere("SETDRVRPAR", {Value(3)})));
  std::string row1(80, ' ');
  if (!name.empty() || !branch.empty()) {
    static const std::string kSet = xb::Cp852("Zestaw danych:");
    static const std::string kBranch = xb::Cp852(" Oddział:");
    std::string right = branch.empty() ? std::string() : kBranch + branch;
    std::string left;
    if (!name.empty()) {
      while (name.find("  ") != std::string::npos) name.replace(name.find("  "), 2, " ");
      left = kSet + name;
    }
    // The left part is padded or cut to 80 minus the branch part, so the branch ends at column 79.
    row1 = PadRight(left, right.size() < 80 ? 80 - right.size() : 0) + right;
  }
  con::WriteAt(1, 0, row1, k);
  xb::CallIfThere("MW_LINIA", {Value(2)});
  con::DispEnd();
}

void Rama1(const Value& title) {
  con::Attr k = RoleAttr("C_K", CurrentPair());
  std::string h = HeaderText();
  // Same row 0 layout as Rama, without the head, and row 1 blank.
  int width = std::max(0, 78 - static_cast<int>(h.size()));
  con::DispBegin();
  con::WriteAt(0, 0, PadRight(" " + PadCenter(TextOf(title), width) + " " + h, 80), k);
  con::WriteAt(1, 0, std::string(80, ' '), k);
  xb::CallIfThere("MW_LINIA", {Value(2)});
  con::DispEnd();
}

// --- The bottom line -----------------------------------------------------

Value Koment(const Value& text, const Value& wait, bool bell, int row, int col) {
  Value device = xb::GetSetting(xb::_SET_DEVICE);
  // Output is sent to the screen while the message is written; the previous device is set back and
  // also returned.
  xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
  std::string t = TextOf(text);
  if (row < 0) row = con::MaxRow();
  if (col < 0) col = NCenter(t);
  con::Attr k = RoleAttr("C_K", CurrentPair());
  ClearRow(row, k);
  con::WriteAt(row, col, t, k);
  // The cursor stays just after the text, where Uwaga writes the preselected letter.
  con::SetPos(row, col + static_cast<int>(t.size()));
  if (bell) Bell();
  // Only a numeric wait pauses: the keyboard is cleared so typed-ahead keys do not end it, a zero
  // or negative wait is passed to Inkey as 0, and the message row is blanked afterwards.
  if (wait.IsNumber()) {
    con::ClearKeyboard();
    con::SetCursor(con::SC_NORMAL);
    double secs = wait.AsNumber();
    con::Inkey(secs > 0 ? std::optional<double>(secs) : std::optional<double>(0.0));
    con::SetCursor(con::SC_NONE);
    ClearRow(row, k);
  }
  xb::SetSetting(xb::_SET_DEVICE, device);
  return device;
}

void Cmt(const Value& text) {
  // The cursor position is kept, so a message does not move the place of input.
  int row = con::Row(), col = con::Col();
  con::Attr k = RoleAttr("C_K", "w/n");
  con::DispBegin();
  ClearRow(con::MaxRow(), k);
  // A non-text argument only blanks the last row.
  if (text.IsText()) con::WriteAt(con::MaxRow(), NCenter(text.AsText()), text.AsText(), k);
  con::SetPos(row, col);
  con::DispEnd();
}

void Czekaj(const Value& text, bool bell) {
  static const std::string kAnyKey = xb::Cp852("Naciśnij dowolny klawisz...");
  std::string t = text.IsText() ? text.AsText() + " - " + kAnyKey : kAnyKey;
  Koment(Value(t), Value(0), bell);
}

std::string Uwaga(const Value& text, bool bell, Value* answer) {
  // The last row is saved first and given back before returning, whatever the answer.
  Value saved = SScreen(con::MaxRow(), 0, con::MaxRow(), con::MaxCol());
  Koment(text);
  std::string result;
  if (bell) {
    Bell();
    Przerwa();
  } else {
    con::ClearKeyboard();
    std::string cur = answer && answer->IsText() ? Upper(Trim(answer->AsText())) : std::string();
    // A preselection counts only as one letter A to Z after trimming and upper-casing; anything
    // else means none.
    if (cur.size() != 1 || cur[0] < 'A' || cur[0] > 'Z') cur.clear();
    int row = con::Row(), col = con::Col();
    if (!cur.empty()) con::WriteAt(row, col + 1, cur, RoleAttr("C_I", "n/w"));
    while (result.empty()) {
      int key = con::Inkey(0.0);
      // Enter accepts only a preselected T or N, Esc means N, and any other key is ignored, so the
      // loop runs until T or N is chosen.
      if (key == con::K_ENTER && (cur == "T" || cur == "N")) result = cur;
      else if (key == con::K_ESC) result = "N";
      else if (key == 'T' || key == 't') result = "T";
      else if (key == 'N' || key == 'n') result = "N";
    }
    if (answer) *answer = Value(result);
  }
  RScreen(saved);
  return result;
}

void KomUwaga(int row, const Value& text, double wait) {
  static const std::string kDefault = "U W A G A  !!!";
  std::string t = text.IsText() ? text.AsText() : kDefault;
  if (row < 0) row = con::MaxRow();
  // Lines are wrapped to MaxCol - 1 and kept to at most MaxRow - 2.
  std::vector<std::string> lines = WrapWords(t, std::max(1, con::MaxCol() - 1));
  if (static_cast<int>(lines.size()) > con::MaxRow() - 2) lines.resize(std::max(0, con::MaxRow() - 2));
  int k = static_cast<int>(lines.size());
  int bottom = std::min(row + k, con::MaxRow() - 1);
  // Row 20, two lines and MaxRow 24 give bottom min(22, 23) = 22 and top max(22 - 3, 0) = 19:
  // rules on rows 19 and 22, text on 20 and 21.
  int top = std::max(bottom - k - 1, 0);
  Value band = SScreen(top, 0, bottom, con::MaxCol());
  con::Attr ka = RoleAttr("C_K", CurrentPair());
  static const std::string kRule = xb::Cp852("─");
  std::string rule;
  for (int i = 0; i <= con::MaxCol(); ++i) rule += kRule;
  con::DispBegin();
  con::Fill(top, 0, bottom, con::MaxCol(), con::Cell{' ', ka});
  con::WriteAt(top, 0, rule, ka);
  con::WriteAt(bottom, 0, rule, ka);
  // The column comes from the whole text's length, not each line's, and is at least 2.
  int col = std::max(2, (con::MaxCol() - static_cast<int>(t.size())) / 2);
  for (int i = 0; i < k && top + 1 + i < bottom; ++i)
    SwitchOut(top + 1 + i, col, Trim(lines[i]), RoleColour("C_K", CurrentPair()));
  con::DispEnd();
  if (RoleIsText("C_S")) con::SetColour(RoleColour("C_S", ""));
  con::ClearKeyboard();
  Bell();
  // The cursor shape is kept and restored; the normal cursor shows only for a zero wait.
  int shape = con::CursorShapeNow();
  if (wait == 0) con::SetCursor(con::SC_NORMAL);
  con::Inkey(wait > 0 ? std::optional<double>(wait) : std::optional<double>(0.0));
  con::SetCursor(shape);
  RScreen(band);
}

// --- Progress ------------------------------------------------------------

namespace {

constexpr int kBoxWidth = 61;    // the outer blank box
constexpr int kLineWidth = 53;   // the lines inside it

unsigned spin_wiatrak = 0;
unsigned spin_smiglo = 0;

// While a box object lives, the colours are saved and switched to C_K and drawing is buffered
// between DispBegin and DispEnd; the destructor ends the buffering and restores the colours, so
// each Odometer shows its whole box at once.
struct ProgressBox {
  int top, left;
  std::string previous;
  explicit ProgressBox(int h) {
    // Centred: MaxRow 24 and h 7 give top floor(12 - 3.5) = 8; MaxCol 79 gives left floor(39.5 -
    // 30) = 9, so the box spans columns 9 to 69.
    top = static_cast<int>(std::floor(con::MaxRow() / 2.0 - h / 2.0));
    left = static_cast<int>(std::floor(con::MaxCol() / 2.0 - 30));
    previous = con::ColourString(con::Colours());
    if (RoleIsText("C_K")) con::SetColour(RoleColour("C_K", ""));
    con::DispBegin();
    con::Attr a = con::StandardAttr();
    con::Fill(top, left, top + h, left + kBoxWidth - 1, con::Cell{' ', a});
    // The double frame sits one row and two columns inside the blank area of h + 1 rows.
    con::DispBox(top + 1, left + 2, top + h - 1, left + kBoxWidth - 3, con::FrameDouble(), a);
  }
  ~ProgressBox() {
    con::DispEnd();
    con::SetColour(previous);
  }
  void Line(int offset, std::string_view text) const {
    // Lines start four columns in and are padded or cut to 53 cells, overwriting what was there
    // before.
    con::WriteAt(top + offset, left + 4, PadRight(text, kLineWidth), con::StandardAttr());
  }
  void Bar(int offset, double total, double done) const {
    con::SetPos(top + offset, left + 4);
    DispBar(total, done, kLineWidth);
  }
};

std::string TitleLine(const Value& title, const Value& spinner) {
  std::string t = TextOf(title);
  // A non-empty spinner argument adds the next spinner frame, so each call turns it one step.
  if (!IsEmptyValue(spinner)) t += " " + Wiatrak();
  return PadCenter(t, kLineWidth);
}

}  // namespace

void Odometer0(const Value& text) {
  ProgressBox box(4);
  box.Line(2, PadCenter(TextOf(text) + " " + Wiatrak(), kLineWidth));
}

void Odometer1(const Value& title, const Value& text, double total, double done, const Value& spinner) {
  ProgressBox box(7);
  box.Line(2, TitleLine(title, spinner));
  box.Line(4, TextOf(text));
  box.Bar(5, total, done);
}

void Odometer2(const Value& title, const Value& text1, double total1, double done1, const Value& text2,
               double total2, double done2, const Value& spinner) {
  ProgressBox box(9);
  box.Line(2, TitleLine(title, spinner));
  box.Line(4, TextOf(text1));
  box.Bar(5, total1, done1);
  box.Line(6, TextOf(text2));
  box.Bar(7, total2, done2);
}

void OdometerYY(int row, double total, double done, const Value& text) {
  static const std::string kDefault = "Przetwarzanie";
  // The text width matches where the box lines start, floor(MaxCol / 2 - 30) + 4, which is 13 at
  // MaxCol 79, and the bar follows it.
  int width = static_cast<int>(std::floor(con::MaxCol() / 2.0 - 30)) + 4;
  std::string t = PadRight(text.IsText() ? text.AsText() : kDefault, width);
  con::DispBegin();
  con::WriteAt(row, 0, t, con::StandardAttr());
  con::SetPos(row, width);
  DispBar(total, done, kLineWidth);
  con::DispEnd();
}

void DispBar(double total, double done, int width) {
  width = std::min(width, con::MaxCol() + 1);  // nothing shows past the window's edge
  if (width <= 0) return;
  // A total of zero or less gives an empty bar.
  double f = total > 0 ? done / total : 0;
  if (!(f > 0)) f = 0;  // also a NaN from a damaged counter
  if (f > 1) f = 1;
  static const std::string kShade = xb::Cp852("░");
  // The first byte of the converted shade character fills each cell.
  std::string bar(width, kShade[0]);
  std::string pct = std::to_string(static_cast<long>(std::floor(f * 100 + 0.5))) + "%";
  size_t at = static_cast<size_t>(width / 2);
  // The percentage starts at the middle cell: width 53 and f 0.5 put "50%" on cells 26 to 28, and
  // done_cells is floor(26.5) = 26.
  for (size_t i = 0; i < pct.size() && at + i < bar.size(); ++i) bar[at + i] = pct[i];
  int done_cells = static_cast<int>(std::floor(f * width));
  // The filled part uses C_I1 when that role is set, otherwise C_I.
  con::Attr on = RoleIsText("C_I1") ? RoleAttr("C_I1", "") : RoleAttr("C_I", "n/w");
  con::Attr off = RoleAttr("C_S", CurrentPair());
  int row = con::Row(), col = con::Col();
  con::DispBegin();
  con::WriteAt(row, col, bar.substr(0, done_cells), on);
  con::WriteAt(row, col + done_cells, bar.substr(done_cells), off);
  // The cursor is left just after the bar.
  con::SetPos(row, col + width);
  con::DispEnd();
}

std::string Wiatrak() {
  static const char* kTurns[] = {"|", "/", "-", "\\"};
  // Four frames in turn; the counter is shared by all callers until ResetSpinners sets it back to
  // 0.
  return kTurns[spin_wiatrak++ % 4];
}

void Smiglo(int row, int col) {
  static const std::string kTurns[] = {"\\", "|", "/", xb::Cp852("─")};
  con::WriteAt(row, col, kTurns[spin_smiglo++ % 4], RoleAttr("C_K", CurrentPair()));
}

void ResetSpinners() { spin_wiatrak = spin_smiglo = 0; }

void VScrollBar(int top, int col, int bottom, double total, double current, double first_row) {
  // Any non-finite number draws nothing.
  if (!std::isfinite(total) || !std::isfinite(current) || !std::isfinite(first_row)) return;
  top = std::max(top, 0);
  bottom = std::min(bottom, con::MaxRow());
  int h = bottom - top + 1;
  if (h <= 0) return;
  int row = con::Row(), cur_col = con::Col();
  con::Attr a = con::StandardAttr();
  con::DispBegin();
  // The bar is drawn only when there are more rows than fit; otherwise the column is blanked.
  if (total > h) {
    static const std::string kUp = xb::Cp852("«"), kDown = xb::Cp852("»"), kShade = xb::Cp852("░"),
                             kThumb = xb::Cp852("█");
    // The arrows show more rows above or below; a "*" marks an end that is reached.
    con::WriteAt(top, col, current > first_row + 1 ? kUp : "*", a);
    con::WriteAt(bottom, col, total > (bottom - top - first_row) + current ? kDown : "*", a);
    for (int r = top + 1; r < bottom; ++r) con::WriteAt(r, col, kShade, a);
    double at = std::clamp(current / total, 0.0, 1.0);
    // h 10 and current / total 0.5 put the thumb at top + 1 + floor(0.5 * 7) = top + 4.
    int thumb = top + 1 + static_cast<int>(std::floor(at * (h - 3)));
    if (thumb > top && thumb < bottom) con::WriteAt(thumb, col, kThumb, a);
  } else {
    for (int r = top; r <= bottom; ++r) con::WriteAt(r, col, " ", a);
  }
  con::SetPos(row, cur_col);
  con::DispEnd();
}

// --- The error signal ----------------------------------------------------

void Bell() {
  const Value* n = xb::FindVar("PRNBELL");
  // PRNBELL sets how many tones sound, 1 when it is not a number; each is followed by a pause of
  // about one clock tick.
  int times = n && n->IsNumber() ? static_cast<int>(n->AsNumber()) : 1;
  for (int i = 0; i < times; ++i) {
    con::Tone(100, 2);
    xb::Sleep(1 / 18.2);
  }
}

void Przerwa() {
  con::ClearKeyboard();
  double pause = NumberVar("PRNPRZER", 0);
  // Only a positive PRNPRZER pauses, and the key pressed is stored in ZN; then the last row is
  // blanked and the cursor put at its start.
  if (pause > 0) xb::AssignVar("ZN", Value(con::Inkey(pause)));
  con::Scroll(con::MaxRow(), 0, con::MaxRow(), con::MaxCol());
  con::SetPos(con::MaxRow(), 0);
}

void Blad() {
  Bell();
  Przerwa();
  // The BLAD variable is set to 1 after the signal.
  xb::AssignVar("BLAD", Value(1));
}

// --- Key bindings --------------------------------------------------------

Value SaveSetKey(const Value& keys, const Value& block) {
  Value saved = Value::NewArray();
  const xb::Array* a = keys.AsArray();
  // A non-array gives an empty list, and non-numeric entries are skipped.
  if (!a) return saved;
  for (const Value& k : a->items) {
    if (!k.IsNumber()) continue;
    int code = static_cast<int>(k.AsNumber());
    Value previous = con::SetKey(code, block);
    // Each entry is {code, previous block}, the pair RestSetKey puts back.
    saved.AsArray()->items.push_back(Value::FromItems({Value(code), previous}));
  }
  return saved;
}

void RestSetKey(const Value& saved) {
  const xb::Array* a = saved.AsArray();
  if (!a) return;
  // Last saved first, so that a key listed twice gets its first binding back.
  for (auto it = a->items.rbegin(); it != a->items.rend(); ++it) {
    const Value* code = it->At(1);
    const Value* block = it->At(2);
    if (code && code->IsNumber()) con::SetKey(static_cast<int>(code->AsNumber()), block ? *block : Value());
  }
}

// --- File names ----------------------------------------------------------

namespace {

bool HasExtension(std::string_view name) {
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  // A dot counts only after the last \, / or :, so "dir.x/file" has no extension.
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

}  // namespace

int CheckFileName(std::string* name, std::string_view ext, bool required, int mode, size_t width) {
  std::string n = Trim(*name);
  // An empty name is an error only when required.
  if (n.empty()) return required ? kFileEmpty : kFileOk;
  if (n.find_first_of("?*") != std::string::npos) return kFileWildcard;
  if (!ext.empty() && !HasExtension(n)) {
    std::string e(Trim(ext));
    // "DBF" and ".DBF" both end up as ".DBF".
    if (!e.empty() && e[0] != '.') e.insert(0, ".");
    n += e;
  }
  *name = width > n.size() ? n + std::string(width - n.size(), ' ') : n;
  // Mode 0 does no disk check; otherwise an existing file is fine, mode 2 reports it missing, and
  // the other modes try creating it, with mode 1 erasing the test file.
  if (mode == 0 || xb::FileExists(n)) return kFileOk;
  if (mode == 2) return kFileMissing;
  int h = xb::FCreate(n);
  if (h < 0) return kFileCannotCreate;
  xb::FClose(h);
  if (mode == 1) xb::FErase(n);
  return kFileOk;
}

std::string ChkGenFName(const Value& name, const Value& repl) {
  if (!name.IsText() || name.AsText().empty()) return "";
  // The replacement is the first character of repl, or '_' when none is given.
  char r = repl.IsText() && !repl.AsText().empty() ? repl.AsText()[0] : '_';
  std::string out = name.AsText();
  for (char& c : out)
    if (std::string_view("*?/\\:\"<>|").find(c) != std::string_view::npos) c = r;
  return out;
}

}  // namespace qor
