// The lookup table: a framed pick list over a table, drawn and moved by the
// line register's functions, with an optional incremental search by the
// index key (SZUKLIT).
#include <algorithm>
#include <memory>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/line_register.h"
#include "registers/line_register_internal.h"
#include "registers/register_vars.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;
using lr::InSet;
using lr::SaveMarkCells;
using lr::SetInt;
using lr::Table;
using lr::V;

namespace {

// The frame set-up (USTAWRAMKE): the page geometry, the frame, the header,
// the search field and the start line. False when the set is empty.
bool SetUpFrame() {
  xb::WorkArea& t = Table();
  const uint32_t former = t.RecNo();
  // When the current record lies outside the set, the pointer first goes to the set's start as
  // ScopeHome computes it from the scope in S_F.
  if (!InSet()) ScopeHome(rv::Var(rv::S_F));
  const int lines = std::max(1, V(rv::X_LIN));
  int il = lr::SetPageLines();
  // Still outside the set means the set is empty: a notice is shown and the record the caller had
  // is restored before false is returned.
  if (!InSet()) {
    static const std::string kNone = "Brak pozycji.";
    xb::CallFunction("UWAGA", {Value(kNone)});
    t.GoTo(former);
    return false;
  }
  const bool frame = rv::Logical(rv::F_RAM);
  // With a frame, the page shrinks to the number of records in the set so the box hugs them: X_WP
  // 5, X_LIN 2, il 10 and only three records give il 3 and X_WK 5+3*2-1 = 10.
  if (frame) {
    const uint32_t here = t.RecNo();
    ScopeHome(rv::Var(rv::S_F));
    int count = 0;
    // Counting stops at il, so a long set costs at most one page of skips.
    for (; count < il && InSet(); ++count) t.Skip(1);
    t.GoTo(here);
    if (count < il) {
      il = count;
      SetInt(rv::X_IL, il);
      SetInt(rv::X_WK, V(rv::X_WP) + il * lines - 1);
      SetInt(rv::X_WKL, V(rv::X_WK));
    }
  }
  const int top = V(rv::X_WP), left = V(rv::X_KP), bottom = V(rv::X_WK), right = V(rv::X_KK);
  con::Scroll(top, left, bottom, right);
  const std::string header = rv::Text(rv::NAGL);
  const bool has_header = !header.empty();
  if (has_header) con::WriteAt(top - 1, left, header, con::StandardAttr());
  // With a header the box's top edge goes one row higher so the header row (top-1) sits inside it:
  // top 5 puts the header on row 4 and the edge on row 3.
  if (frame) {
    con::DispBox(top - 1 - (has_header ? 1 : 0), left - 1, bottom + 1, right + 1, con::FrameSingle().substr(0, 8),
                 con::StandardAttr());
  }
  // The search field sits on the row under the window, or under the frame's bottom edge. The strip
  // it will cover (LEN_S plus the prefix length, from column X_KI+1) is kept in EKR90 so
  // ShowSearchText and Ewidtab can put it back.
  if (rv::Logical(rv::FL_SZ)) {
    SetInt(rv::X_WI, bottom + 1 + (frame ? 1 : 0));
    const Value* prefix = rv::Find(rv::ZM_SS);
    int width = V(rv::LEN_S) + (prefix && prefix->IsText() ? static_cast<int>(prefix->Len()) : 0);
    int col = V(rv::X_KI);
    rv::Set(rv::EKR90, Value(con::SaveScreen(V(rv::X_WI), col + 1, V(rv::X_WI), col + std::max(1, width))));
  }
  // The start line: the current record as low on the page as the records
  // after it in the set require.
  int after = 0;
  const uint32_t here = t.RecNo();
  while (after < il) {
    ++after;
    t.Skip(1);
    if (!InSet()) break;
  }
  t.GoTo(here);
  SetInt(rv::PR, after >= il ? 0 : il - after);
  return true;
}

// Puts the search field back to the text typed (or to what lay there).
void ShowSearchText() {
  const int row = V(rv::X_WI), col = V(rv::X_KI) + 1;
  const std::string text = rv::Text(rv::ZM_S);
  const Value* prefix_value = rv::Find(rv::ZM_SS);
  const std::string prefix = prefix_value && prefix_value->IsText() ? prefix_value->AsText() : std::string();
  const int width = V(rv::LEN_S) + static_cast<int>(prefix.size());
  // An empty search text puts back the strip saved by SetUpFrame. The restored columns
  // col..col+width-1 are the same ones that were saved.
  if (text.empty()) {
    const Value& saved = rv::Var(rv::EKR90);
    if (saved.IsText()) con::RestScreen(row, col, row, col + std::max(1, width) - 1, saved.AsText());
    return;
  }
  std::string shown = prefix + text;
  // Padding to the field width blanks what a longer, earlier text left behind.
  shown.resize(std::max<size_t>(shown.size(), static_cast<size_t>(width)), ' ');
  con::WriteAt(row, col, shown, RoleAttr("C_I", "n/w"));
}

// The key of the current record cut to the length of the sought text.
std::string KeyPrefix(size_t len) {
  xb::Order* order = Table().Controlling();
  // Without a controlling order, or when the key is not text, the prefix is empty.
  if (!order) return {};
  Value key = lr::EvalCached(order->KeyText());
  std::string k = key.IsText() ? key.AsText() : std::string();
  if (k.size() > len) k.resize(len);
  return k;
}

// Moves one record within the set without a message; false at its edge.
bool QuietStep(int direction) {
  xb::WorkArea& t = Table();
  const uint32_t here = t.RecNo();
  t.Skip(direction);
  // On BOF or outside the set the pointer returns to the record it left. PR is kept equal to the
  // screen line of the current record; its bounds are left to the caller.
  if (t.Bof() || !InSet()) {
    t.GoTo(here);
    return false;
  }
  SetInt(rv::PR, V(rv::PR) + direction);
  return true;
}

// SZUKLIT: the incremental search, for the key in ZN.
int SzukLit() {
  const int key = V(rv::ZN);
  // The results follow KeyLoop's use of FUN_U: 2 keeps the loop going, and 1 or 0 end it with that
  // result. KeyLoop has already moved for the navigation keys, so here they only clear the typed
  // text.
  switch (key) {
    case con::K_ENTER: return 1;
    case con::K_ESC: return 0;
    case con::K_HOME: case con::K_PGDN: case con::K_UP: case con::K_END: case con::K_PGUP: case con::K_DOWN:
      rv::Set(rv::ZM_S, Value(""));
      ShowSearchText();
      return 2;
    default: break;
  }
  std::string text = rv::Text(rv::ZM_S);
  // Backspace on an empty text does nothing. Typed bytes stop at LEN_S, and they are upper-cased
  // unless UPPER holds a logical value.
  if (key == con::K_BS) {
    if (text.empty()) return 2;
    text.pop_back();
  } else if (key >= 32 && key <= 228) {
    if (static_cast<int>(text.size()) >= V(rv::LEN_S)) return 2;
    unsigned char c = static_cast<unsigned char>(key);
    const Value* upper = rv::Find(rv::UPPER);
    if (!upper || !upper->IsLogical()) c = xb::UpperByte(c);
    text += static_cast<char>(c);
  } else {
    return 2;
  }
  rv::Set(rv::ZM_S, Value(text));
  ShowSearchText();
  if (text.empty()) return 2;

  std::string sought = text;
  const Value& scope = rv::Var(rv::S_F);
  // A scope that is a block or non-blank text is evaluated and put in front of the typed text, so
  // the comparison runs against whole keys: scope "01" and typed "AB" seek "01AB".
  if (!(scope.IsText() && Trim(scope.AsText()).empty()) && !scope.IsNil()) {
    Value sv = scope.IsBlock() ? xb::EvalBlock(scope) : lr::EvalCached(scope.AsText());
    if (sv.IsText()) sought = sv.AsText() + text;
  }
  xb::WorkArea& t = Table();
  const uint32_t former = t.RecNo();
  const int former_line = V(rv::PR);
  const int il = V(rv::X_IL);
  // The first try stays on the visible page: up while the key sorts after the sought text and the
  // line is above 0, then down while it sorts before and the line is above il-1.
  while (xb::CompareText(KeyPrefix(sought.size()), sought) > 0 && V(rv::PR) > 0)
    if (!QuietStep(-1)) break;
  while (xb::CompareText(KeyPrefix(sought.size()), sought) < 0 && V(rv::PR) < il - 1)
    if (!QuietStep(1)) break;
  // A match on the page needs no redraw.
  if (KeyPrefix(sought.size()) == sought) return 2;
  // The record and PR are restored before seeking, so Wyscal redraws the page with the found
  // record on the former line.
  t.GoTo(former);
  SetInt(rv::PR, former_line);
  if (t.Seek(Value(sought), false) && InSet()) {
    Czpol();
    Wyscal(-V(rv::PR), V(rv::X_WP), il);
    return 2;
  }
  // Nothing found: the last typed byte is dropped and the record is restored, so the text shown
  // always has a match.
  con::Tone(100, 1);
  text.pop_back();
  rv::Set(rv::ZM_S, Value(text));
  ShowSearchText();
  t.GoTo(former);
  return 2;
}

// The key loop (POMTAB) over the variables declared by EWIDTAB or POMTAB.
int KeyLoop(const Value& help_id, const Value& tab_block) {
  lr::CargoKeeper cargo;
  // The screen saved here is put back at the loop's end on every exit.
  const Value saved = SScreen();
  Value help_item;
  // The help item is fetched once, and only through the help functions that exist.
  if (help_id.IsText() && !help_id.AsText().empty()) {
    help_item = xb::CallIfThere("GETHELPITEM", {help_id});
    xb::CallIfThere("DISPHELPLINE", {help_item});
  }
  const std::string function = rv::Text(rv::FUN_U);
  if (InSet()) {
    Czpol();
    Wyscal(-V(rv::PR), V(rv::X_WP), V(rv::X_IL));
  } else {
    LHome();
  }
  // The mouse codes can be replaced through public variables; the given constants are the
  // defaults.
  const int click = static_cast<int>(NumberVar("DODMOUSEBTN", con::K_LBUTTONDOWN));
  const int dbl = static_cast<int>(NumberVar("DODMOUSEDBL", con::K_LDBLCLK));
  const int dbl_rev = static_cast<int>(NumberVar("DODMOUSEDBLREV", con::K_RDBLCLK));
  int result = 0;
  for (;;) {
    if (V(rv::ZN) != con::K_MOUSEMOVE) ZaplRek();
    int key = con::Inkey(0.0, con::INKEY_ALL);
    SetInt(rv::ZN, key);
    ZgasRek();
    const int top = V(rv::X_WP), left = V(rv::X_KP), bottom = V(rv::X_WK), right = V(rv::X_KK);
    const int mrow = con::MRow(), mcol = con::MCol();
    const bool in_window = mrow >= top && mrow <= bottom && mcol >= left && mcol <= right;
    if (key == click || key == dbl) {
      // Clicks one column right of the window act as scroll arrows: on the bottom row one step
      // down, on the top row one step up.
      if (mrow == bottom && mcol == right + 1) {
        LDown();
      } else if (mrow == top && mcol == right + 1) {
        LUp();
      } else if (in_window) {
        int lines = std::max(1, V(rv::X_LIN));
        int n = (mrow - top) / lines - V(rv::PR);
        for (; n > 0 && InSet(); --n) LDown();
        for (; n < 0 && InSet(); ++n) LUp();
        if (key == dbl) {
          key = con::K_ENTER;
          SetInt(rv::ZN, key);
        }
      }
    } else if (key == con::K_HOME) {
      LHome();
    } else if (key == con::K_PGDN) {
      LPgDn();
    } else if (key == con::K_UP || key == con::K_MWFORWARD) {
      LUp();
    } else if (key == con::K_END) {
      LEnd();
    } else if (key == con::K_PGUP) {
      LPgUp();
    } else if (key == con::K_DOWN || key == con::K_MWBACKWARD) {
      LDown();
    } else if (key == con::K_F1) {
      xb::CallIfThere("DISPHELPTEXT", {help_item});
    } else if (key == con::K_SH_F1 && help_id.IsText() && !help_id.AsText().empty()) {
      xb::CallIfThere("EDITHELP", {help_id});
      help_item = xb::CallIfThere("GETHELPITEM", {help_id});
      xb::CallIfThere("DISPHELPLINE", {help_item});
    }
    // Tab and Alt-F1 call the function Tab_<NT> when PODTAB exists. Otherwise the block gets
    // references to fifteen variables, each declared first if missing, so it can change the
    // geometry, scope, line or search state in place.
    if (key == con::K_TAB || key == con::K_ALT_F1) {
      if (rv::Exists(rv::PODTAB)) {
        xb::CallFunction("Tab_" + rv::Text(rv::NT), {});
      } else if (tab_block.IsBlock()) {
        static const rv::Name kRefs[] = {rv::X_WP, rv::X_KP, rv::X_WK, rv::X_KK, rv::S_F, rv::E_F, rv::NT, rv::FUN_U,
                                          rv::PR, rv::X_LIN, rv::LEN_S, rv::X_KI, rv::EKR90, rv::ZM_S, rv::ZM_SS};
        xb::ArgList args;
        for (rv::Name n : kRefs) {
          if (!rv::Exists(n)) rv::Declare(n);
          args.AddRef(&rv::Var(n));
        }
        Args v = args.View();
        xb::EvalBlock(tab_block, v);
      }
    }
    if (key == dbl_rev && in_window) {
      result = 1;
      break;
    }
    // When FUN_U is set it is evaluated with PR after every key. A numeric 2 continues; any other
    // value ends the loop with its integer, and a non-number gives 0. The Enter and Esc checks
    // below run only when FUN_U is empty.
    if (!function.empty()) {
      Value r = lr::EvalCached(function + "(Pr)");
      if (r.IsNumber() && IntOr(r, 0) == 2) continue;
      result = IntOr(r, 0);
      break;
    }
    if (key == con::K_ENTER) {
      result = 1;
      break;
    }
    if (key == con::K_ESC) {
      result = 0;
      break;
    }
  }
  RScreen(saved);
  return result;
}

// The lookup table's own variables, with those both functions set.
void DeclareLookup(Args& a, int scope_arg) {
  for (rv::Name n : {rv::X_WP, rv::X_KP, rv::X_WK, rv::X_KK, rv::S_F, rv::E_F, rv::NT, rv::PR, rv::X_LIN, rv::FUN_U,
                     rv::F_RAM, rv::NAGL, rv::MEN, rv::FL_SZ, rv::LEN_S, rv::X_KI, rv::X_WI, rv::EKR90, rv::ZM_S,
                     rv::ZN, rv::WYJ, rv::N_WEJ, rv::IL_REK, rv::X_IL, rv::X_WKL, rv::PEL_STR, rv::POD_S1,
                     rv::POD_S2, rv::WS_WYS, rv::AM_P})
    rv::Declare(n);
  // The four window coordinates come from arguments 0 to 3, relying on X_WP, X_KP, X_WK and X_KK
  // following one another in rv::Name.
  for (int i = 0; i < 4; ++i) rv::Set(static_cast<rv::Name>(rv::X_WP + i), Value(lr::IntArg(a, i, 0)));
  rv::Set(rv::S_F, a[scope_arg].IsNil() ? Value("") : a[scope_arg]);
  std::string problem;
  // The filter is kept only when its expression type is "L"; otherwise it is ".T.".
  rv::Set(rv::E_F, util::ExpressionType(a[scope_arg + 1], &problem) == "L" ? a[scope_arg + 1] : Value(".T."));
  rv::Set(rv::NT, a[scope_arg + 2].IsText() ? a[scope_arg + 2] : Value(""));
  rv::Set(rv::AM_P, Value::FromItems({Value("Ds_" + rv::Text(rv::NT))}));
  SetInt(rv::PR, 0);
  SetInt(rv::ZN, 0);
  SetInt(rv::WYJ, 2);
  SetInt(rv::IL_REK, 0);
  SetInt(rv::PEL_STR, 0);
  rv::Set(rv::WS_WYS, Value(false));
  rv::Set(rv::ZM_S, Value(""));
}

}  // namespace

// Arguments: 0-3 window, 4-6 scope, filter and table name, 7 function, 9 frame, 10 header, 11 hint
// line, 12 search, 13 search length, 14 search column, 15 lines per record, 16 help id, 17 Tab
// block, 18 dialog.
int Ewidtab(Args& a) {
  xb::PrivateScope frame;
  DeclareLookup(a, 4);
  const bool search = a[12].IsLogical() && a[12].AsLogical();
  // A search without its own function uses Szuklit. The frame is on unless argument 9 is a logical
  // false.
  rv::Set(rv::FUN_U, a[7].IsText() ? a[7] : Value(search ? "Szuklit" : ""));
  rv::Set(rv::F_RAM, Value(!a[9].IsLogical() || a[9].AsLogical()));
  rv::Set(rv::NAGL, a[10].IsText() ? a[10] : Value(""));
  rv::Set(rv::MEN, Value(a[11].IsLogical() && a[11].AsLogical()));
  rv::Set(rv::FL_SZ, Value(search));
  SetInt(rv::LEN_S, lr::IntArg(a, 13, 0));
  SetInt(rv::X_KI, lr::IntArg(a, 14, 0));
  SetInt(rv::X_LIN, std::max(1, lr::IntArg(a, 15, 1)));
  const bool dialog = a[18].IsLogical() && a[18].AsLogical();
  if (dialog) {
    // The list in a dialog window of its own: the frame and the header
    // inside it, the coordinates counted from the window's corner.
    const bool framed = rv::Logical(rv::F_RAM);
    // Example with a frame and a header, top 5, left 10, bottom 14, right 40: the prolog opens at
    // row 3, column 9, with height 12 (13 with search) and width 32. The window then becomes 2, 1,
    // 11, 31, and X_KI shifts left by 9.
    const int pad = framed ? 1 : 0, head = rv::Text(rv::NAGL).empty() ? 0 : 1;
    const int top = V(rv::X_WP), left = V(rv::X_KP), bottom = V(rv::X_WK), right = V(rv::X_KK);
    std::string before = con::ColourString(con::Colours());
    lr::UseRole("C_S");
    xb::CallFunction("DLGALERTPROLOG", {Value(top - pad - head), Value(left - pad),
                                        Value(bottom - top + 2 * pad + head + (search ? 1 : 0)),
                                        Value(right - left + 2 * pad), Value(before)});
    SetInt(rv::X_WP, pad + head);
    SetInt(rv::X_KP, pad);
    SetInt(rv::X_WK, pad + head + bottom - top);
    SetInt(rv::X_KK, pad + right - left);
    SetInt(rv::X_KI, V(rv::X_KI) - (left - pad));
  } else {
    lr::UseRole("C_S");
  }
  struct CloseDialog {
    bool open;
    // The destructor closes the dialog on every return, including the early return 0 when the set
    // is empty.
    ~CloseDialog() {
      if (open) xb::CallFunction("DLGALERTEPILOG", {});
    }
  } close{dialog};
  if (rv::Logical(rv::MEN)) {
    static const std::string kHint = "Strzałki, Home, End, PgUp ,PgDn - przeglądanie    Esc - koniec przeglądania";
    const int row = MwLinia();
    // The hint row is blanked across columns 0 to 79 before writing.
    con::Scroll(row, 0, row, 79);
    con::WriteAt(row, 0, xb::Cp852(kHint), con::StandardAttr());
  }
  SaveMarkCells();
  if (!SetUpFrame()) return 0;
  // Called again because SetUpFrame may have changed X_IL and X_WK.
  SaveMarkCells();
  int result = Pomtab(a);
  // The search strip saved in EKR90 goes back once the loop ends.
  if (search) {
    const Value& saved = rv::Var(rv::EKR90);
    const Value* prefix = rv::Find(rv::ZM_SS);
    int width = V(rv::LEN_S) + (prefix && prefix->IsText() ? static_cast<int>(prefix->Len()) : 0);
    if (saved.IsText())
      con::RestScreen(V(rv::X_WI), V(rv::X_KI) + 1, V(rv::X_WI), V(rv::X_KI) + std::max(1, width), saved.AsText());
  }
  return result;
}

int Pomtab(Args& a) {
  // Called from EWIDTAB, the variables are there; alone, it declares them
  // from its own arguments.
  const bool alone = !rv::Exists(rv::FUN_U);
  std::unique_ptr<xb::PrivateScope> frame;
  // The help id and Tab block positions differ: 10 and 11 alone, 16 and 17 under EWIDTAB.
  Value help_id = alone ? a[10] : a[16];
  Value tab_block = alone ? a[11] : a[17];
  if (alone) {
    frame = std::make_unique<xb::PrivateScope>();
    DeclareLookup(a, 4);
    rv::Set(rv::FUN_U, a[7].IsText() ? a[7] : Value(""));
    SetInt(rv::X_LIN, std::max(1, lr::IntArg(a, 9, 1)));
    const int il = lr::SetPageLines();
    SetInt(rv::PR, std::clamp(lr::IntArg(a, 8, 0), 0, il - 1));
    SaveMarkCells();
  }
  return KeyLoop(help_id, tab_block);
}

namespace {

// The four functions are registered as system functions.
const xb::FunctionRegistrar kRegistrar(
    {
        {"EWIDTAB", [](Args& a) { return Value(Ewidtab(a)); }},
        {"POMTAB", [](Args& a) { return Value(Pomtab(a)); }},
        {"USTAWRAMKE", [](Args&) { return Value(SetUpFrame()); }},
        {"SZUKLIT", [](Args&) { return Value(SzukLit()); }},
    },
    true);

}  // namespace
}  // namespace qor
