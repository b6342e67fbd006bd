// The report options menu OBWYDR and its steps: the report standards
// (".DEW" memory files), the filter editor and its conditions, the order
// and type lists, the information panel, and the execution that sets the
// order and the filter on the current work area.
//
// The filter a user builds becomes an expression text that the ordinary
// compiler runs on every record (the work area's filter). Column
// expressions come from the report's own description; typed values enter
// it only as literals that read back as exactly their bytes
// (FilterTextLiteral), so a value is always data.
#include <algorithm>
#include <functional>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "printing/printer_config.h"
#include "reports/report_options.h"
#include "reports/report_util.h"
#include "ui/bget.h"
#include "ui/dialog.h"
#include "ui/menus.h"
#include "ui/read.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/arrayfile.h"
#include "util/errorsys.h"
#include "util/guarded.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// --- Literals and the saved layout of a condition -------------------------

namespace {

// One piece without "&" between the first delimiter it does not contain;
// a piece holding all three has its double quotes written as CHR(34).
std::string QuotePiece(const std::string& s) {
  // The first delimiter the text lacks wins. For example, a"b becomes 'a"b'. A piece holding all
  // three is split at its double quotes: x"y'z] becomes "x"+CHR(34)+"y'z]". The parts hold no
  // double quote, so the recursion ends after one level.
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  if (s.find(']') == std::string::npos) return "[" + s + "]";
  std::string out;
  size_t at = 0;
  while (true) {
    size_t q = s.find('"', at);
    std::string part = s.substr(at, q == std::string::npos ? std::string::npos : q - at);
    if (!part.empty()) out += (out.empty() ? "" : "+") + QuotePiece(part);
    if (q == std::string::npos) break;
    out += (out.empty() ? "" : "+") + std::string("CHR(34)");
    at = q + 1;
  }
  return out;
}

}  // namespace

// Every "&" becomes its own CHR(38) token. For example, A&B becomes "A"+CHR(38)+"B", a lone &
// becomes CHR(38), and an empty text becomes "".
std::string FilterTextLiteral(const std::string& text) {
  std::vector<std::string> tokens;
  size_t at = 0;
  while (true) {
    size_t amp = text.find('&', at);
    std::string piece = text.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    if (!piece.empty()) tokens.push_back(QuotePiece(piece));
    if (amp == std::string::npos) break;
    tokens.push_back("CHR(38)");
    at = amp + 1;
  }
  if (tokens.empty()) return "\"\"";
  std::string out = tokens[0];
  for (size_t i = 1; i < tokens.size(); ++i) out += "+" + tokens[i];
  return out;
}

// Only a text containing all three delimiters is refused, because QuotePiece would otherwise need
// CHR(34) pieces for it.
bool FilterValueTypable(const std::string& text) {
  return text.find('"') == std::string::npos || text.find('\'') == std::string::npos ||
         text.find(']') == std::string::npos;
}

// Fixed layout: columns 0-1 left parentheses, 2-3 right parentheses, 4-5 the column number, 6 the
// connector, 7-8 the relation, 9 the type letter and 10 on the value. For example, one "(", column
// 3, "&", "= " and the text AB give "(    3&= CAB".
std::string EncodeCondition(const FilterCondition& c) {
  std::string out = rep::PadTo(std::string(std::clamp(c.left, 0, 2), '('), 2);
  out += rep::PadTo(std::string(std::clamp(c.right, 0, 2), ')'), 2);
  out += xb::StrNumber(c.column, 2, 0);
  out += c.connector.empty() ? std::string(" ") : c.connector.substr(0, 1);
  out += rep::PadTo(c.relation, 2);
  if (c.value.IsNumber()) {
    out += "N" + xb::StrNumber(c.value);
  } else if (c.value.IsDate()) {
    out += "D" + xb::DateToText(c.value.AsDate());
  } else {
    out += "C" + c.value.AsText();
  }
  return out;
}

// Reads the layout that EncodeCondition writes. A non-digit column field reads as 0, which DefWyd
// then rejects. Any type letter other than N or D is read as text.
bool DecodeCondition(const std::string& text, FilterCondition* c) {
  if (text.size() < 10) return false;
  *c = FilterCondition{};
  // Only the parentheses inside each two-character field are counted, so padding spaces do not
  // matter.
  c->left = static_cast<int>(std::count(text.begin(), text.begin() + 2, '('));
  c->right = static_cast<int>(std::count(text.begin() + 2, text.begin() + 4, ')'));
  std::string col = Trim(text.substr(4, 2));
  c->column = col.empty() || !std::all_of(col.begin(), col.end(), [](char ch) { return ch >= '0' && ch <= '9'; })
                  ? 0
                  : std::stoi(col);
  c->connector = text.substr(6, 1);
  c->relation = text.substr(7, 2);
  std::string v = text.substr(10);
  switch (text[9]) {
    case 'N': c->value = xb::CallFunction("VAL", {Value(v)}); break;
    case 'D': c->value = Value::Date(xb::TextToDate(v)); break;
    default: c->value = Value(v); break;
  }
  return true;
}

namespace {

// There are 20 slots, but standards and the filter text use at most 19 conditions. In a saved
// standard, the slot after the last condition holds the "!" end mark.
constexpr int kSlots = 20;           // condition slots
constexpr int kSavedConditions = 19;  // conditions a standard and the filter take
constexpr int kEditorLines = 15;      // lines of the filter editor
constexpr int kValueEnd = 38;         // last column of a condition's value field

std::string C(const char* utf8) { return rep::C(utf8); }

// --- The caller's description and the option variables -------------------

Value Var(std::string_view name) { return rep::VarValue(name); }
// Indexes are 1-based. An index out of range, or a value that is not an array, gives NIL.
int ArrayLen(const Value& a) { return a.IsArray() ? static_cast<int>(a.Len()) : 0; }
Value Elem(const Value& a, int i) { return i >= 1 && i <= ArrayLen(a) ? *a.At(i) : Value(); }
std::string ElemText(const Value& a, int i) {
  Value v = Elem(a, i);
  return v.IsText() ? v.AsText() : std::string();
}
std::string VarText(std::string_view name) { return rep::VarText(name); }
bool PrintedReport() { return VarText("T") == "D"; }
std::string Prefix() { return VarText("ZBD"); }
bool CaseSensitive() { return Var("DEW_FCASE").AsLogical(); }
// A standard stores DEW_SORT as text, while the menu stores a number. Both forms read as an int
// here, and anything else reads as 0.
int SortNumber() {
  Value s = Var("DEW_SORT");
  if (s.IsText()) return static_cast<int>(xb::CallFunction("VAL", {s}).AsNumber());
  return s.IsNumber() ? static_cast<int>(s.AsNumber()) : 0;
}
void Set(std::string_view name, Value v) { xb::AssignVar(name, std::move(v)); }

// --- The condition arrays ---------------------------------------------------

const char* const kArrays[] = {"TKOL", "TREL", "TFIL", "TLUB", "TNAWL", "TNAWP"};

// The six arrays are read in parallel. Reading stops at the first slot whose column is not a
// number of at least 1. Parenthesis counts are the lengths of the TNAWL/TNAWP texts.
std::vector<FilterCondition> Conditions() {
  std::vector<FilterCondition> out;
  Value kol = Var("TKOL"), rel = Var("TREL"), fil = Var("TFIL"), lub = Var("TLUB"), nl = Var("TNAWL"),
        np = Var("TNAWP");
  for (int i = 1; i <= std::min(kSlots, ArrayLen(kol)); ++i) {
    Value k = Elem(kol, i);
    if (!k.IsNumber() || k.AsNumber() < 1) break;
    FilterCondition c;
    c.column = static_cast<int>(k.AsNumber());
    c.relation = rep::PadTo(ElemText(rel, i), 2);
    c.value = Elem(fil, i);
    c.connector = rep::PadTo(ElemText(lub, i), 1);
    c.left = static_cast<int>(ElemText(nl, i).size());
    c.right = static_cast<int>(ElemText(np, i).size());
    out.push_back(c);
  }
  return out;
}

// Always writes all 20 slots. Unused slots get column 0, which ends the list for Conditions.
void SetConditions(const std::vector<FilterCondition>& conds) {
  std::vector<Value> kol, rel, fil, lub, nl, np;
  for (int i = 0; i < kSlots; ++i) {
    FilterCondition c = i < static_cast<int>(conds.size()) ? conds[i] : FilterCondition{};
    kol.emplace_back(c.column);
    rel.emplace_back(rep::PadTo(c.relation, 2));
    fil.push_back(c.value);
    lub.emplace_back(rep::PadTo(c.connector, 1));
    nl.emplace_back(std::string(std::clamp(c.left, 0, 2), '('));
    np.emplace_back(std::string(std::clamp(c.right, 0, 2), ')'));
  }
  Set("TKOL", Value::FromItems(std::move(kol)));
  Set("TREL", Value::FromItems(std::move(rel)));
  Set("TFIL", Value::FromItems(std::move(fil)));
  Set("TLUB", Value::FromItems(std::move(lub)));
  Set("TNAWL", Value::FromItems(std::move(nl)));
  Set("TNAWP", Value::FromItems(std::move(np)));
}

// The column number indexes TNAZ, TNAE and TPIK alike. An unknown column gives "".
std::string ColumnExpr(int col) { return ElemText(Var("TNAZ"), col); }
std::string ColumnCaption(int col) { return ElemText(Var("TNAE"), col); }
std::string ColumnPicture(int col) { return ElemText(Var("TPIK"), col); }
// The type of the column's value on the current record (XTYPE).
std::string ColumnType(int col) {
  // Evaluated on the current record. It answers "U" when XTYPE is not there or does not answer a
  // text.
  Value t = xb::CallIfThere("XTYPE", {Value(ColumnExpr(col))});
  return t.IsText() ? t.AsText() : std::string("U");
}
// A "$ " relation with a number is a month test on a date column. With a text it means "contains".
bool MonthCondition(const FilterCondition& c) { return c.relation == "$ " && c.value.IsNumber(); }

// --- Defaults (ZERODEF, ZEROTAB, ZEROSTAND) ---------------------------------

void ZeroDef() {
  // The printout type is the first TTYP code, or ZBS when there is none. The order is the current
  // index order, at least 1.
  Value ttyp = Var("TTYP");
  Value first = Elem(ttyp, 1);
  Set("DEW_WERS", first.IsText() ? first : Var("ZBS"));
  int order = static_cast<int>(xb::CallIfThere("INDEXORD", {}).AsNumber());
  Set("DEW_SORT", Value(std::max(order, 1)));
  Set("DEW_FILTR", Value(""));
  Set("DEW_FCASE", Value(false));
  Set("DEW_SUM", Value("NIE"));
}

void ZeroTab() { SetConditions({}); }

// Six spaces in ZBIOR means no standard is loaded. Both the info panel and StandardName read it
// that way.
void ZeroStand() {
  ZeroDef();
  ZeroTab();
  Set("ZBIOR", Value(std::string(6, ' ')));
}

// --- Bottom rows ----------------------------------------------------------------

// The status text goes to the bottom row (CMT), as every status of the
// system; the keys of a step are listed on the row above it, so that both
// stand on a text screen at once.
void Status(const std::string& text) { Cmt(Value(text)); }
// A key line on the row above the status, padded to the screen width.
void KeyLine(const std::string& keys, const std::string& active = {}) {
  // The active part uses the C_S colour, and the keys fill the rest of the row to the screen's
  // end, so an older key line leaves nothing behind.
  int row = con::MaxRow() - 1;
  std::string a = active;
  con::WriteAt(row, 0, a, RoleAttr("C_S", "w/n"));
  con::WriteAt(row, static_cast<int>(a.size()),
               rep::PadTo(keys, static_cast<size_t>(std::max(0, con::MaxCol() + 1 - static_cast<int>(a.size())))),
               RoleAttr("C_1", "w/n"));
}

// --- A list in a box ---------------------------------------------------------------

struct ListBox {
  int top = 0, left = 0, rows = 6;
  int width = 0;  // inside the frame; 0: the longest item
  std::vector<std::string> items;
  int current = 1;
  std::function<void(int)> moved;                 // after each move
  std::function<bool(int key, ListBox&)> on_key;  // a key of the caller; true when taken
};

// The list until Enter (the chosen position) or Esc (0).
int RunList(ListBox& b) {
  // The box stays above the last two rows, which hold the key line and the status.
  const int bottom_limit = con::MaxRow() - 2;
  int width = std::max(1, b.width);
  if (b.width <= 0)
    for (const std::string& s : b.items) width = std::max(width, static_cast<int>(s.size()));
  // The area under the box is restored before every redraw, so a list that shrinks (Del in
  // DefWydS) leaves no old rows.
  const std::string kept = con::SaveScreen(b.top, b.left, bottom_limit, std::min(con::MaxCol(), b.left + width + 1));
  int first = 1;
  int result = 0;
  while (true) {
    int n = static_cast<int>(b.items.size());
    // An empty list answers 0, just like Esc.
    if (n == 0) break;
    // For example, rows 6 with 3 items, top 7 and a 25-row screen (limit 22) shows min(6, 3, 14) =
    // 3 rows.
    int shown = std::max(1, std::min({b.rows, n, bottom_limit - b.top - 1}));
    b.current = std::clamp(b.current, 1, n);
    if (b.current < first) first = b.current;
    // The window scrolls just enough to keep the current item visible, then is clamped so it never
    // runs past the last item.
    if (b.current >= first + shown) first = b.current - shown + 1;
    first = std::clamp(first, 1, std::max(1, n - shown + 1));
    con::RestScreen(b.top, b.left, bottom_limit, std::min(con::MaxCol(), b.left + width + 1), kept);
    std::string colour = RoleColour("C_K", "w/n,n/w");
    con::Attr normal = con::AttrOfColourString(colour, con::kStandard);
    con::Attr bright = con::AttrOfColourString(colour, con::kEnhanced);
    con::DispBox(b.top, b.left, b.top + shown + 1, b.left + width + 1, con::FrameSingle(), normal);
    for (int i = 0; i < shown; ++i) {
      int k = first + i;
      con::WriteAt(b.top + 1 + i, b.left + 1, rep::PadTo(b.items[k - 1], width), k == b.current ? bright : normal);
    }
    if (b.moved) b.moved(b.current);
    int key = con::WaitKey(0.0);
    // The caller's key handler runs before the built-in keys. A key it takes is not processed
    // again, and its changes to the list show on the next redraw.
    if (b.on_key && b.on_key(key, b)) continue;
    if (key == con::K_ESC) break;
    if (key == con::K_ENTER) {
      result = b.current;
      break;
    }
    switch (key) {
      case con::K_UP: --b.current; break;
      case con::K_DOWN: ++b.current; break;
      case con::K_HOME: case con::K_CTRL_PGUP: b.current = 1; break;
      case con::K_END: case con::K_CTRL_PGDN: b.current = n; break;
      // Moves by one window. The clamp at the top of the loop keeps the result inside 1..n.
      case con::K_PGUP: b.current -= shown; break;
      case con::K_PGDN: b.current += shown; break;
      default: break;
    }
  }
  con::RestScreen(b.top, b.left, bottom_limit, std::min(con::MaxCol(), b.left + width + 1), kept);
  return result;
}

std::vector<std::string> Texts(const Value& a) {
  std::vector<std::string> out;
  for (int i = 1; i <= ArrayLen(a); ++i) out.push_back(ElemText(a, i));
  return out;
}

// --- The filter text and its description ------------------------------------------

std::string ValueLiteral(const Value& v) {
  // Numbers appear as trimmed digits. A date becomes ctod() of its text, so both writing and
  // evaluating use the session's date format. A text goes through FilterTextLiteral.
  if (v.IsNumber()) return Trim(xb::StrNumber(v));
  if (v.IsDate()) return "ctod(" + FilterTextLiteral(xb::DateToText(v.AsDate())) + ")";
  return FilterTextLiteral(v.AsText());
}

// Without case sensitivity, both sides of a text test are wrapped in upper(). For example, column
// NAZWA, "= " and Kow give upper(NAZWA)= upper("Kow"). A month test of 3 gives 3= month(DATA), on
// the column itself.
std::string Comparison(const FilterCondition& c, bool case_sensitive) {
  std::string expr = ColumnExpr(c.column);
  std::string value = ValueLiteral(c.value);
  if (c.value.IsText() && !case_sensitive) {
    expr = "upper(" + expr + ")";
    value = "upper(" + value + ")";
  }
  if (MonthCondition(c)) return value + "= month(" + ColumnExpr(c.column) + ")";
  if (c.relation == "$ ") return value + "$ " + expr;
  return expr + c.relation + value;
}

// Conditions are joined in list order. "&" adds .and., "U" adds .or., and the last condition's " "
// adds nothing. For example: (A= 1.and.B= 2). The result is also stored in DEW_FILTR.
std::string SynFiltr() {
  std::vector<FilterCondition> conds = Conditions();
  if (conds.size() > kSavedConditions) conds.resize(kSavedConditions);
  std::string out;
  for (const FilterCondition& c : conds) {
    out += std::string(c.left, '(') + Comparison(c, CaseSensitive()) + std::string(c.right, ')');
    if (c.connector == "&") out += ".and.";
    else if (c.connector == "U") out += ".or.";
  }
  Set("DEW_FILTR", Value(out));
  return out;
}

// The value formatted with the column's picture ("99" for a month).
std::string ShownValue(const FilterCondition& c) {
  // The value is formatted as the user sees it: with the column's picture, or "99" for a month.
  std::string pic = MonthCondition(c) ? std::string("99") : ColumnPicture(c.column);
  return RTrim(xb::TransformValue(c.value, pic));
}

// The readable version of the filter for the header box of a printed report. Captions replace
// expressions, text values are quoted, and connectors read " i " or " lub ".
Value Flt2NPocz() {
  std::vector<Value> lines;
  for (const FilterCondition& c : Conditions()) {
    std::string v = ShownValue(c);
    if (c.value.IsText()) v = "\"" + v + "\"";
    std::string line = std::string(c.left, '(') + " " + ColumnCaption(c.column) + c.relation + v + " " +
                       std::string(c.right, ')');
    if (c.connector == "&") line += " i ";
    else if (c.connector == "U") line += " lub ";
    lines.emplace_back(line);
  }
  return Value::FromItems(std::move(lines));
}

// --- The checks on leaving the editor (SPRNAW, SPRLUB) ---------------------

// Messages and questions go through the dialogs by name.
void Warn(const std::string& text) { xb::CallFunction("KOMUWAGA", {Value(text), Value(0)}); }
void Message(const std::string& text) { xb::CallFunction("MYALERT", {Value(text)}); }
// The buttons go to MYALERT as an array, with def as the default button. A non-numeric answer
// reads as 0.
int Ask(const std::string& text, std::initializer_list<const char*> buttons, int def) {
  std::vector<Value> items;
  for (const char* b : buttons) items.emplace_back(b);
  Value answer = xb::CallFunction("MYALERT", {Value(text), Value::FromItems(std::move(items)), Value(), Value(def)});
  return answer.IsNumber() ? static_cast<int>(answer.AsNumber()) : 0;
}

// Parentheses on the same condition cancel first: left 2 and right 1 become left 1 and right 0.
// Then the running count must never go negative and must end at zero. The reduced counts are
// written back even when the check fails.
bool SprNaw() {
  std::vector<FilterCondition> conds = Conditions();
  int open = 0;
  bool ok = true;
  for (FilterCondition& c : conds) {
    int both = std::min(c.left, c.right);
    c.left -= both;
    c.right -= both;
    open += c.left;
    open -= c.right;
    if (open < 0) ok = false;
  }
  SetConditions(conds);
  if (ok && open == 0) return true;
  Warn(C("Błędne ustawienie nawiasów !!"));
  return false;
}

// An empty relation fails the check. Otherwise a missing connector becomes "&", and the last
// condition always gets " ", as SynFiltr expects.
bool SprLub() {
  std::vector<FilterCondition> conds = Conditions();
  for (const FilterCondition& c : conds) {
    if (Trim(c.relation).empty()) {
      Warn(C("Błędnie zdefiniowane relacje !"));
      return false;
    }
  }
  for (FilterCondition& c : conds)
    if (c.connector != "&" && c.connector != "U") c.connector = "&";
  if (!conds.empty()) conds.back().connector = " ";
  SetConditions(conds);
  return true;
}

// --- The information panel (PINFORM, RAMFIL, FILC) ---------------------------

constexpr int kFilterTop = 4, kFilterLeft = 2, kFilterRight = 43;

// The filter box, as high as its lines (at least `lines` condition rows).
void RamFil(int lines) {
  // The box is as tall as the larger of the conditions and the requested lines, but never taller
  // than the 15 editor lines.
  int n = std::max(static_cast<int>(Conditions().size()), lines);
  n = std::min(n, kEditorLines);
  con::Attr a = RoleAttr("C_S", "w/n");
  // Rows 4 to 22 of the left panel are cleared first, so a shorter list leaves no old condition
  // lines.
  con::Fill(kFilterTop, kFilterLeft, 22, kFilterRight, con::Cell{' ', a});
  con::DispBox(kFilterTop, kFilterLeft, 6 + n + 1, kFilterRight, con::FrameSingle(), a);
  con::WriteAt(5, 17, "F I L T R", a);
}

void Filc() {
  con::Attr a = RoleAttr("C_S", "w/n");
  con::WriteAt(6, 4, std::string(CaseSensitive() ? "[X]" : "[ ]") + C(" rozróżnianie wielkich i małych liter"), a);
  std::vector<FilterCondition> conds = Conditions();
  for (int i = 0; i < static_cast<int>(conds.size()) && i < kEditorLines; ++i) {
    const FilterCondition& c = conds[i];
    int row = 7 + i;
    con::WriteAt(row, 4, rep::PadTo(std::string(c.left, '('), 2), a);
    con::WriteAt(row, 6, rep::PadTo(ColumnCaption(c.column) + c.relation + ShownValue(c), 34), a);
    con::WriteAt(row, 40, rep::PadTo(std::string(c.right, ')'), 2), a);
    con::WriteAt(row, 42, rep::PadTo(c.connector, 1), a);
  }
}

// The place of the printout type wers among TTYP's codes, 0 when not there.
int TypeIndex(const Value& wers) {
  Value ttyp = Var("TTYP");
  for (int i = 1; wers.IsText() && i <= ArrayLen(ttyp); ++i)
    if (Elem(ttyp, i).IsText() && Elem(ttyp, i).AsText() == wers.AsText()) return i;
  return 0;
}

// The caption of the code from TOPTYP at the same place, or the code itself when TTYP does not
// list it.
std::string TypeCaption() {
  Value wers = Var("DEW_WERS");
  if (const int i = TypeIndex(wers)) return xb::Upper(ElemText(Var("TOPTYP"), i));
  return xb::Upper(wers.IsText() ? wers.AsText() : std::string());
}

// Three-row boxes in the right column, stacked at offsets 0, 3, …, 15.
void PinfDisp(int offset, const std::string& text) {
  con::Attr a = RoleAttr("C_S", "w/n");
  con::DispBox(4 + offset, 44, 6 + offset, 78, con::FrameSingle(), a);
  con::WriteAt(5 + offset, 46, rep::PadTo(text, 31), RoleAttr("C_1", "w/n"));
}

// Item 0 draws everything. A menu choice redraws only the panels it can change; for example, 2
// (Standard) redraws the filter, standard, type, order and file or summary panels.
void PInform(int item) {
  auto any = [item](std::initializer_list<int> items) {
    return std::find(items.begin(), items.end(), item) != items.end();
  };
  if (any({0, 2, 3})) {
    RamFil(0);
    Filc();
  }
  if (item == 0) PinfDisp(0, C("Skierowanie: ") + (PrintedReport() ? "DRUKARKA" : "EKRAN"));
  if (any({0, 2, 6})) PinfDisp(3, "Standard: " + VarText("ZBIOR"));
  if (any({0, 2, 5})) PinfDisp(6, "Typ: " + TypeCaption());
  if (any({0, 2, 4})) PinfDisp(9, C("Uporządk.wg.: ") + ElemText(Var("TSORT"), SortNumber()));
  if (any({0, 2, 5, 7})) {
    if (PrintedReport()) PinfDisp(12, C("Zbiór: ") + PrnFieldText(kPrnOutput));
    else PinfDisp(12, "Podsumowanie: " + VarText("DEW_SUM"));
  }
  if (any({0, 8})) {
    Value w = xb::CallIfThere("WALWYDRUKU", {});
    PinfDisp(15, "Waluta: " + (w.IsText() ? w.AsText() : std::string()));
  }
}

// --- Loading and saving a standard (DEFWYD, DEFWYDZ) ------------------------

// Whether the filter text raises no error on the current record.
bool FilterRuns(const std::string& text) {
  // The text is run on the current record under a guard, and any error counts as failure. A blank
  // filter always passes.
  if (Trim(text).empty()) return true;
  return util::RunGuarded([&] { return xb::EvalText(text); }).ok;
}

// The variables a standard holds: DEW_WERS, DEW_SORT, DEW_FILTR, DEW_FCASE,
// DEW_SUM and DEW_FIL1 .. DEW_FIL20.
bool IsOption(const std::string& name) {
  for (const char* n : {"DEW_WERS", "DEW_SORT", "DEW_FILTR", "DEW_FCASE", "DEW_SUM"})
    if (name == n) return true;
  for (int i = 1; i <= kSlots; ++i)
    if (name == "DEW_FIL" + std::to_string(i)) return true;
  return false;
}

// When there is no TTYP array, any non-blank code is accepted.
bool TypeKnown(const Value& wers) {
  if (!wers.IsText() || Trim(wers.AsText()).empty()) return false;
  if (!Var("TTYP").IsArray()) return true;
  return TypeIndex(wers) > 0;
}

void DefWyd() {
  std::string file = Trim(VarText("ZBIOR"));
  Status(C("Wczytywanie zbioru ") + file + "...");
  // Defaults are set before reading, so options missing from the file fall back to them, and no
  // conditions from an earlier standard remain.
  Set("DEW_SORT", Value("0"));
  Set("DEW_FCASE", Value(false));
  for (int i = 1; i <= kSlots; ++i) Set("DEW_FIL" + std::to_string(i), Value());
  // Only the options the menu declares are taken from the file: a file
  // cannot set the caller's variables.
  std::vector<xb::MemVariable> vars;
  // The read itself is guarded. A file that cannot be read, or that raises an error, leads to
  // ZeroStand below.
  xb::GuardResult read = util::RunGuarded([&] { return Value(xb::ReadMemFile(file, &vars)); });
  bool ok = read.ok && read.value.AsLogical();
  if (ok) {
    for (xb::MemVariable& v : vars)
      if (IsOption(v.name)) Set(v.name, v.value);
    // Converts a text DEW_SORT from the file to a number.
    Set("DEW_SORT", Value(SortNumber()));
    Value filter = Var("DEW_FILTR");
    // A filter that is not text, fails on the current record, or comes with an unknown printout
    // type rejects the whole standard.
    if (!filter.IsText() || !FilterRuns(filter.AsText()) || !TypeKnown(Var("DEW_WERS"))) ok = false;
    if (!Var("DEW_FCASE").IsLogical()) Set("DEW_FCASE", Value(false));
    Value sum = Var("DEW_SUM");
    if (!sum.IsText() || (sum.AsText() != "TAK" && sum.AsText() != "NIE")) Set("DEW_SUM", Value("NIE"));
  }
  std::vector<FilterCondition> conds;
  if (ok) {
    const int columns = ArrayLen(Var("TNAZ"));
    for (int i = 1; i <= kSlots; ++i) {
      Value v = Var("DEW_FIL" + std::to_string(i));
      // The first slot that is not text, or that holds "!", ends the saved list.
      if (!v.IsText() || v.AsText() == "!") break;
      FilterCondition c;
      // A condition that cannot be decoded, or whose column is outside TNAZ, rejects the whole
      // standard.
      if (!DecodeCondition(v.AsText(), &c) || c.column < 1 || c.column > columns) {
        ok = false;
        break;
      }
      conds.push_back(c);
    }
  }
  // On any failure all options return to their defaults, including ZBIOR, so no half-loaded
  // standard remains.
  if (!ok) {
    ZeroStand();
    Status("");
    return;
  }
  SetConditions(conds);
  Status("");
}

// The name of the current standard (without the prefix and ".DEW").
std::string StandardName() {
  // For example, prefix KS and file KSMIES.DEW give MIES. The prefix is compared without case. A
  // name that does not start with it gives "".
  std::string file = Trim(VarText("ZBIOR"));
  std::string prefix = Prefix();
  if (file.size() >= prefix.size() + 4 && xb::Upper(file.substr(0, prefix.size())) == xb::Upper(prefix))
    return file.substr(prefix.size(), file.size() - prefix.size() - 4);
  return {};
}

// Writes the standard; false (the file as it was) after a message.
bool WriteStandard(const std::string& file) {
  // Slots DEW_FIL1..n get the encoded conditions, slot n+1 gets "!", and the rest are NIL. Only
  // slots up to n+1 go into the file.
  Status("Zapisywanie zbioru...");
  std::vector<FilterCondition> conds = Conditions();
  if (conds.size() > kSavedConditions) conds.resize(kSavedConditions);
  for (int i = 1; i <= kSlots; ++i) {
    std::string name = "DEW_FIL" + std::to_string(i);
    int k = i - 1;
    if (k < static_cast<int>(conds.size())) Set(name, Value(EncodeCondition(conds[k])));
    else if (k == static_cast<int>(conds.size())) Set(name, Value("!"));
    else Set(name, Value());
  }
  std::vector<xb::MemVariable> vars;
  vars.push_back({"DEW_WERS", Var("DEW_WERS")});
  // Written as text, the form DefWyd converts back with SortNumber.
  vars.push_back({"DEW_SORT", Value(std::to_string(SortNumber()))});
  vars.push_back({"DEW_FILTR", Var("DEW_FILTR")});
  vars.push_back({"DEW_FCASE", Value(CaseSensitive())});
  vars.push_back({"DEW_SUM", Var("DEW_SUM")});
  for (int i = 1; i <= static_cast<int>(conds.size()) + 1; ++i) {
    std::string name = "DEW_FIL" + std::to_string(i);
    vars.push_back({name, Var(name)});
  }
  std::string image, error;
  int err = 0;
  // An encoding error message is preferred. Otherwise the system error of the file write is
  // described.
  bool ok = xb::EncodeMemFile(vars, &image, &error) && util::ReplaceFileContents(file, image, &err);
  Status("");
  if (!ok) {
    std::string why = error.empty() ? ErrDosDesc(xb::WinErrorFromErrno(err)) : error;
    Message(C("Błąd zapisu zbioru ") + file + ";" + why);
  }
  return ok;
}

// A text argument skips the name window. OBWYDR's Wykonaj passes "", which writes Prefix() +
// ".DEW", the standard OBWYDR loads on start.
void DefWydZ(const Value& name_arg) {
  std::string name;
  if (name_arg.IsText()) {
    name = Trim(name_arg.AsText());
  } else {
    const std::string under = con::SaveScreen(7, 44, 9, 78);
    con::DispBox(7, 44, 9, 78, con::FrameSingle(), RoleAttr("C_S", "w/n"));
    con::WriteAt(8, 56, Prefix(), RoleAttr("C_I", "n/w"));
    Status(C("Wprowadź nową nazwę zbioru"));
    // The window offers the current standard's name. The picture takes at most six characters,
    // upper-cased.
    Value text(rep::PadTo(StandardName(), 6));
    Value fields = Value::NewArray();
    con::GetRef g = con::NewGet(8, 58, rep::VarBlock(&text), "ZBIOR", "@! NNNNNN");
    if (g) {
      PrepareCargo(*g, Value("_WO_ZBIOR"), Value(), Value(), Value(), Value());
      fields.AsArray()->items.push_back(Value(xb::ObjectRef(g)));
      ReadModal(fields);
    }
    con::RestScreen(7, 44, 9, 78, under);
    Status("");
    // Esc, or a field that could not be made, leaves the standard unwritten.
    if (!g || con::LastKey() == con::K_ESC) return;
    name = Trim(text.AsText());
  }
  std::string file = Prefix() + xb::Upper(name) + ".DEW";
  if (WriteStandard(file)) Set("ZBIOR", Value(file));
}

// --- The standards list (DEFWYDS) -----------------------------------------------

void DefWydS() {
  // Item 1 resets the conditions. The rest are the prefix's .dew files in name order.
  Status(C("Wczytywanie zdefiniowanych standardów..."));
  std::vector<std::string> files;
  for (const xb::DirEntry& e : xb::Directory(Prefix() + "*.dew")) files.push_back(e.name);
  std::sort(files.begin(), files.end());
  Status("");
  ListBox b;
  b.top = 7;
  b.left = 56;
  b.rows = 6;
  b.items.push_back(C("Zerowanie warunków"));
  for (const std::string& f : files) b.items.push_back(f);
  auto keys = [] {
    KeyLine(C("Strzałki Enter  Esc "));
    con::WriteAt(con::MaxRow() - 1, 30, "Del", RoleAttr("C_I", "n/w"));
  };
  keys();
  // Del on item 1 is ignored. A deletion needs "TAK" (1). Del is always reported as taken, so the
  // list never handles it as a move.
  b.on_key = [&keys](int key, ListBox& list) {
    if (key != con::K_DEL) return false;
    if (list.current > 1) {
      if (Ask(C("Kasować?"), {"TAK", "NIE"}, 2) == 1) {
        xb::FErase(list.items[list.current - 1]);
        list.items.erase(list.items.begin() + (list.current - 1));
      }
      keys();
    }
    return true;
  };
  int choice = RunList(b);
  KeyLine("");
  // Choosing item 1 resets to defaults. A file sets ZBIOR and loads it, and falls back to defaults
  // if it is rejected.
  if (choice == 1) {
    ZeroStand();
  } else if (choice > 1) {
    Set("ZBIOR", Value(b.items[choice - 1]));
    DefWyd();
  }
}

// --- The order and type lists (DEFWYDU, DEFWYDT) ------------------------------

void DefWydU() {
  ListBox b;
  b.top = 14;
  b.left = 60;
  b.rows = 8;
  b.items = Texts(Var("TSORT"));
  // The cursor starts on the current order. Enter stores its position as the new DEW_SORT.
  b.current = SortNumber();
  KeyLine(C("Strzałki Enter  Esc "));
  int choice = RunList(b);
  KeyLine("");
  if (choice > 0) Set("DEW_SORT", Value(choice));
}

void DefWydT() {
  ListBox b;
  b.top = 11;
  b.left = 51;
  b.rows = 10;
  b.items = Texts(Var("TOPTYP"));
  Value ttyp = Var("TTYP");
  for (int i = 1; i <= ArrayLen(ttyp); ++i)
    if (Elem(ttyp, i).IsText() && Var("DEW_WERS").IsText() && Elem(ttyp, i).AsText() == VarText("DEW_WERS"))
      b.current = i;
  const std::string under = con::SaveScreen(11, 20, 21, 42);
  // After each move, the description from TINF for that type is wrapped to 23 columns and shown,
  // at most 11 lines, over the restored area.
  b.moved = [&under](int i) {
    con::RestScreen(11, 20, 21, 42, under);
    std::vector<std::string> lines = WrapWords(ElemText(Var("TINF"), i), 23);
    for (int k = 0; k < static_cast<int>(lines.size()) && k < 11; ++k)
      con::WriteAt(11 + k, 20, lines[k], RoleAttr("C_S", "w/n"));
  };
  KeyLine(C("Strzałki Enter  Esc "));
  int choice = RunList(b);
  KeyLine("");
  con::RestScreen(11, 20, 21, 42, under);
  // Only a text code from TTYP at the chosen place becomes DEW_WERS.
  if (choice > 0 && Elem(ttyp, choice).IsText()) Set("DEW_WERS", Elem(ttyp, choice));
}

// --- Defining a condition (DEFWYDF1) -------------------------------------------

const char* const kRelations[] = {"=  równe  ", "#  nierówne      ", ">  większe    ", "<  mniejsze   ",
                                  ">= większe równe         ", "<= mniejsze równe        "};

// The value field; false after Esc.
bool ReadValue(int line, const FilterCondition& c, Value* value) {
  // The field starts two columns after caption and relation, and never past column 38. For
  // example, caption "Nazwa" gives column 13 and room 26.
  const std::string caption = ColumnCaption(c.column);
  const int row = 6 + line;
  const int col = std::min(6 + static_cast<int>(caption.size()) + 2, kValueEnd);
  const int room = kValueEnd - col + 1;
  std::string picture;
  size_t text_width = 0;
  std::string type = ColumnType(c.column);
  if (MonthCondition(c)) {
    picture = "99";
  } else if (value->IsText()) {
    // The field width comes from the current record's value formatted with the column's picture. A
    // memo gets 50.
    Value here = util::RunGuarded([&] { return xb::EvalText(ColumnExpr(c.column)); }).value;
    int width = type == "M" ? 50 : static_cast<int>(xb::TransformValue(here, ColumnPicture(c.column)).size());
    width = std::max(width, 1);
    picture = ColumnPicture(c.column).empty() ? std::string(width, 'X') : ColumnPicture(c.column);
    // A field too wide for the room scrolls: the picture becomes @, its first function letter, S
    // and the room. For example, "@!" with room 26 gives "@!S26".
    if (col + width - 1 > kValueEnd) {
      char first = picture[0];
      if (first == '@' && picture.size() > 1) first = picture[1];
      picture = std::string("@") + first + "S" + std::to_string(room);
    }
    // The text is padded to the field width so the entry field offers the whole width.
    text_width = static_cast<size_t>(width);
    *value = Value(rep::PadTo(value->AsText(), text_width));
  } else if (value->IsNumber()) {
    picture = ColumnPicture(c.column);
    // A number column without a picture gets nines for the digits of the current value (10 when it
    // is not a number), capped at the room.
    if (picture.empty()) {
      Value here = util::RunGuarded([&] { return xb::EvalText(ColumnExpr(c.column)); }).value;
      int width = here.IsNumber() ? static_cast<int>(xb::StrNumber(here).size()) : 10;
      picture = std::string(static_cast<size_t>(std::min(width, room)), '9');
    }
  }
  // Dates are typed in the session's date format.
  con::WriteAt(row, 6, rep::PadTo(caption + c.relation, static_cast<size_t>(col - 6)), RoleAttr("C_S", "w/n"));
  while (true) {
    Status(C("Wprowadź zawartość pola i zatwierdź klawiszem Enter."));
    KeyLine(C("Strzałki Home End Del Backsp Ins ^Y ^U PgUp PgDn Enter Esc"));
    Value fields = Value::NewArray();
    con::GetRef g = con::NewGet(row, col, rep::VarBlock(value), "TFIL", picture);
    if (!g) return false;
    PrepareCargo(*g, Value("_WO_WARUNE"), Value(), Value(), Value(), Value());
    fields.AsArray()->items.push_back(Value(xb::ObjectRef(g)));
    ReadModal(fields);
    KeyLine("");
    Status("");
    if (con::LastKey() == con::K_ESC) return false;
    // Text is trimmed. A value with all three delimiters is refused, padded again and asked for
    // again.
    if (value->IsText()) {
      *value = Value(Trim(value->AsText()));
      if (!FilterValueTypable(value->AsText())) {
        Message(C("Wartość nie może zawierać jednocześnie znaków \" ' i ]"));
        *value = Value(rep::PadTo(value->AsText(), text_width));
        continue;
      }
    }
    return true;
  }
}

// A line after the last condition adds a new one, but only while fewer than 20 slots are used.
void DefWydF1(int line) {
  std::vector<FilterCondition> conds = Conditions();
  const bool is_new = line > static_cast<int>(conds.size());
  if (is_new && (line > kSlots || static_cast<int>(conds.size()) >= kSlots)) return;
  FilterCondition c = is_new ? FilterCondition{} : conds[line - 1];
  Status(C("Wybierz właściwą pozycję i zatwierdź klawiszem Enter."));
  KeyLine(C("Strzałki Enter  Esc "));
  ListBox cols;
  cols.top = 4;
  cols.left = 44;
  cols.rows = 10;
  cols.width = 27;
  cols.items = Texts(Var("TNAE"));
  // The column list starts on the condition's column, or on the first column for a new condition.
  cols.current = std::max(c.column, 1);
  int column = RunList(cols);
  if (column == 0) {
    KeyLine("");
    Status("");
    return;
  }
  std::string type = ColumnType(column);
  ListBox rels;
  rels.top = 4;
  rels.left = 44;
  rels.rows = 10;
  rels.width = 27;
  for (const char* r : kRelations) rels.items.push_back(C(r));
  // The extra "$" relation depends on the type: "contains" for character and memo columns, "month
  // equals" for date columns.
  if (type == "C" || type == "M") rels.items.push_back("$  zawiera ");
  else if (type == "D") rels.items.push_back(C("$  miesiąc równy"));
  // The old relation is preselected only when the column did not change.
  if (column == c.column)
    for (size_t i = 0; i < rels.items.size(); ++i)
      if (rels.items[i].compare(0, 2, c.relation) == 0) rels.current = static_cast<int>(i) + 1;
  int r = RunList(rels);
  KeyLine("");
  Status("");
  if (r == 0) return;
  FilterCondition next = c;
  next.relation = rels.items[r - 1].substr(0, 2);
  const bool month = type == "D" && next.relation == "$ ";
  Value value;
  // A new or changed column starts from an empty value of its kind: 0 for a month or a number, an
  // empty date for a date, "" for text.
  if (column != c.column || is_new) {
    if (month || type == "N") value = Value(0);
    else if (type == "D") value = Value::Date(0);
    else value = Value("");
  } else {
    value = c.value;
    // Changing a date test to a month test keeps the date's month (an empty date gives 0). Going
    // back from a month to a date gives an empty date.
    if (month && value.IsDate()) value = value.AsDate() ? xb::CallFunction("MONTH", {value}) : Value(0);
    else if (!month && type == "D" && value.IsNumber()) value = Value::Date(0);
  }
  next.column = column;
  next.value = value;
  // Esc in the value field drops the whole edit, including the chosen column and relation.
  if (!ReadValue(line, next, &value)) return;
  next.value = value;
  if (is_new) conds.push_back(next);
  else conds[line - 1] = next;
  SetConditions(conds);
}

// --- The filter editor (DEFWYDF, DEFWYDF2) ------------------------------------

void EditorScreen(int cur) {
  RamFil(std::max(static_cast<int>(Conditions().size()), cur));
  Filc();
  con::WriteAt(6 + cur, 3, ">", RoleAttr("C_S", "w/n"));
  KeyLine(C("F2 Strzałki ( ) 9 0 & + F6 End  Esc "), "Aktywne:     ");
  Status(C("Strzałki pionowe-wybór pozycji. Strzałka w prawo-aktualizacja. F2-rozróżnianie"));
}

// Applies one of the connector and parenthesis keys to a condition.
void ApplyKey(FilterCondition& c, int key) {
  switch (key) {
    case '(': if (c.left < 2) ++c.left; break;
    case '9': if (c.left > 0) --c.left; break;
    case ')': if (c.right < 2) ++c.right; break;
    case '0': if (c.right > 0) --c.right; break;
    case '&': c.connector = "&"; break;
    case '+': c.connector = "U"; break;
    default: break;
  }
}

// The menu's row is at most 14. Its items map to the same keys the editor takes directly.
void DefWydF2(int line) {
  static const char* const kItems[] = {"& łączone przez I",  "U łączone przez LUB",        "( Lewy nawias",
                                       "  Kasowanie lewego nawiasu", ") Prawy nawias", "  Kasowanie prawego nawiasu"};
  static const int kKeys[] = {'&', '+', '(', '9', ')', '0'};
  std::vector<Value> items;
  for (const char* s : kItems) items.emplace_back(C(s));
  int choice = VAChoice(std::min(6 + line, 14), 44, Value::FromItems(std::move(items)));
  if (choice < 1) return;
  std::vector<FilterCondition> conds = Conditions();
  ApplyKey(conds[line - 1], kKeys[choice - 1]);
  SetConditions(conds);
}

// The conditions and the case switch are kept so Esc can put them back. An empty list opens the
// condition definition at once.
void DefWydF() {
  const std::vector<FilterCondition> kept = Conditions();
  const bool kept_case = CaseSensitive();
  const std::string under = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  int cur = 1;
  if (kept.empty()) DefWydF1(1);
  while (true) {
    std::vector<FilterCondition> conds = Conditions();
    const int n = static_cast<int>(conds.size());
    cur = std::clamp(cur, 1, std::max(1, std::min(n + 1, kEditorLines)));
    EditorScreen(cur);
    int key = con::WaitKey(0.0);
    const bool on_condition = cur <= n;
    if (key == con::K_ESC) {
      SetConditions(kept);
      Set("DEW_FCASE", Value(kept_case));
      break;
    }
    // End with no conditions clears the filter. Otherwise both checks must pass; on failure the
    // editor stays open with the corrected parentheses and connectors.
    if (key == con::K_END) {
      if (n == 0) {
        Set("DEW_FILTR", Value(""));
        break;
      }
      if (SprNaw() && SprLub()) {
        SynFiltr();
        break;
      }
      continue;
    }
    switch (key) {
      case con::K_F2: Set("DEW_FCASE", Value(!CaseSensitive())); break;
      case con::K_UP: --cur; break;
      case con::K_DOWN: ++cur; break;
      case '(': case '9': case ')': case '0': case '&': case '+':
        if (on_condition) {
          ApplyKey(conds[cur - 1], key);
          SetConditions(conds);
        }
        break;
      case con::K_DEL:
        if (on_condition) {
          conds.erase(conds.begin() + (cur - 1));
          SetConditions(conds);
          cur = std::max(1, cur - 1);
        }
        break;
      // Right on the line after the last condition adds a new one, and on a condition edits it.
      case con::K_RIGHT: DefWydF1(cur); break;
      case con::K_F6:
        if (on_condition) DefWydF2(cur);
        break;
      default: break;
    }
  }
  con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), under);
}

// --- The menu (OBWYDR) ------------------------------------------------------------

void DeclareOptions() {
  // Declared in OBWYDR's private scope, so the options and condition arrays vanish when OBWYDR
  // returns.
  for (const char* n : {"DEW_WERS", "DEW_SORT", "DEW_FILTR", "DEW_FCASE", "DEW_SUM", "ZBIOR"}) xb::DeclarePrivate(n);
  for (int i = 1; i <= kSlots; ++i) xb::DeclarePrivate("DEW_FIL" + std::to_string(i));
  for (const char* n : kArrays) xb::DeclarePrivate(n);
}

// Step 4: the order, the filter and the summary on the current work area.
void Execute() {
  // The chosen printout type becomes NZ, which the report engine uses as the callback name suffix.
  xb::AssignVar("NZ", Var("DEW_WERS"));
  int order = SortNumber();
  // An order is set only if TSORT has a caption for it.
  if (!ElemText(Var("TSORT"), order).empty()) xb::CallIfThere("DBSETORDER", {Value(order)});
  Status(C("Zakładanie filtra..."));
  std::string filter = VarText("DEW_FILTR");
  std::string master = Trim(VarText("MASTER_FILTR"));
  // The master filter always applies. For example, master A>1 and filter B=2 give (A>1).and.(B=2),
  // which is also stored back in DEW_FILTR.
  if (!master.empty()) {
    std::string combined = "(" + master + ")";
    if (!Trim(filter).empty()) combined += ".and.(" + filter + ")";
    filter = combined;
    Set("DEW_FILTR", Value(filter));
  }
  if (Trim(filter).empty()) {
    xb::CallIfThere("DBCLEARFILTER", {});
  } else {
    Value error;
    // A filter text that does not compile leaves no filter on the area and shows the compiler's
    // error.
    Value block = S2B(Value(filter), Value(), &error);
    if (block.IsBlock()) {
      xb::CallFunction("DBSETFILTER", {block, Value(filter)});
    } else {
      xb::CallIfThere("DBCLEARFILTER", {});
      Message(C("Błędny filtr: ") + filter + ";" + util::ErrorText(error));
    }
  }
  // A printed report gets the readable filter lines for the first page's header box.
  if (PrintedReport()) JakiFiltr(Flt2NPocz());
  xb::CallIfThere("DBGOTOP", {});
  Status("");
  // Summing runs only for a screen report with DEW_SUM "TAK". It starts PROGSUMA and then returns
  // to the top, because summing moves through the records.
  if (!PrintedReport() && VarText("DEW_SUM") == "TAK") {
    WydLibSum(Value(true));
    Status("Sumowanie...");
    xb::CallFunction("PROGSUMA", {});
    xb::CallIfThere("DBGOTOP", {});
    Status("");
  } else {
    WydLibSum(Value(false));
  }
  if (!PrintedReport()) xb::CallIfThere("RAMA", {});
}

void ObWydr(const Value& prefix, const Value& master) {
  xb::PrivateScope scope;
  // The prefix and master filter live as privates for the menu's lifetime. A non-text master reads
  // as "".
  xb::DeclarePrivate("ZBD") = Value(prefix.IsText() ? prefix.AsText() : std::string());
  xb::DeclarePrivate("MASTER_FILTR") = master.IsText() ? master : Value("");
  DeclareOptions();
  xb::AssignVar("KONIEC", Value(false));
  ZeroStand();
  // The prefix's default standard is loaded if it exists.
  std::string standard = Prefix() + ".DEW";
  if (xb::FileExists(standard)) {
    Set("ZBIOR", Value(standard));
    DefWyd();
  }
  // The frame, keeping the caller's row 2 after the module's code.
  Value code = xb::CallIfThere("TCFGNS", {});
  // For example, a 2-character code keeps columns 2 to 71 of row 2 across the RAMA redraw.
  int from = std::min(71, code.IsText() ? static_cast<int>(code.AsText().size()) : 0);
  const std::string row2 = con::SaveScreen(2, from, 2, 71);
  xb::CallIfThere("RAMA", {});
  con::RestScreen(2, from, 2, 71, row2);
  PInform(0);
  Status("");

  std::vector<Value> items, helps;
  for (const char* s : {"Wykonaj", "Standard", "Filtr", "Uporządkowanie", "Typ", "Zapis"}) items.emplace_back(C(s));
  items.emplace_back(PrintedReport() ? "Parametry" : "Podsumowanie");
  items.emplace_back("Waluta");
  items.emplace_back("Rezygnacja");
  for (const char* s : {"_WO_WYKONA", "_WO_STANDA", "_WO_FILTR", "_WO_PORZĄD", "_WO_TYP", "_WO_ZAPIS"})
    helps.emplace_back(C(s));
  helps.emplace_back(PrintedReport() ? "_WO_PARAME" : "_WO_PODSUM");
  helps.emplace_back("_WO_WALUTA");
  helps.emplace_back("_WO_REZYGN");
  const Value menu = Value::FromItems(std::move(items));
  const Value help = Value::FromItems(std::move(helps));
  int last = 1;
  while (true) {
    int row = rep::MenuRow();
    int choice = HAChoice(row, 0, 1, menu, Value(last), help);
    if (choice > 0) last = choice;
    switch (choice) {
      // Wykonaj first saves the options as the default standard, then applies them and ends with
      // KONIEC false.
      case 1:
        DefWydZ(Value(""));
        Execute();
        return;
      case 2: DefWydS(); break;
      case 3: DefWydF(); break;
      case 4: DefWydU(); break;
      case 5: DefWydT(); break;
      case 6: DefWydZ(Value()); break;
      case 7:
        if (PrintedReport()) xb::CallIfThere("PRNSETCONFIG", {});
        else Set("DEW_SUM", Value(VarText("DEW_SUM") == "TAK" ? "NIE" : "TAK"));
        break;
      // The list answers captions and codes. The cursor starts on the current currency, and only a
      // choice changes it.
      case 8: {
        Value list = xb::CallIfThere("WALUTYLISTA", {xb::CallIfThere("WALWYDRUKU", {})});
        Value captions = Elem(list, 1), codes = Elem(list, 2);
        Value now = xb::CallIfThere("WALWYDRUKU", {});
        int current = 1;
        for (int i = 1; i <= ArrayLen(codes); ++i)
          if (now.IsText() && Trim(ElemText(codes, i)) == Trim(now.AsText())) current = i;
        int pick = MyAlertList(C("Wybierz walutę wydruku:"), Texts(captions), current);
        if (pick > 0) xb::CallIfThere("WALWYDRUKU", {Elem(codes, pick)});
        break;
      }
      // Esc (0) and Rezygnacja (9) end the menu with KONIEC true.
      default:
        xb::AssignVar("KONIEC", Value(true));
        return;
    }
    // Redraws only the panels the step could change.
    PInform(choice);
  }
}

// Starts as "N". NIL only reads it. Any other non-text value sets it to "". The answer is always
// the value from before the call.
Value SetFont(const Value& v) {
  static std::string* font = new std::string("N");
  Value before(*font);
  if (!v.IsNil()) *font = v.IsText() ? v.AsText() : std::string();
  return before;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"OBWYDR", [](Args& a) { ObWydr(a[0], a[1]); return Value(); }},
        {"SETFONT", [](Args& a) { return SetFont(a[0]); }},
        {"DEFWYD", [](Args&) { DefWyd(); return Value(); }},
        {"DEFWYDZ", [](Args& a) { DefWydZ(a[0]); return Value(); }},
        {"DEFWYDS", [](Args&) { DefWydS(); return Value(); }},
        {"DEFWYDF", [](Args&) { DefWydF(); return Value(); }},
        {"DEFWYDF1", [](Args& a) { DefWydF1(a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 1); return Value(); }},
        {"DEFWYDU", [](Args&) { DefWydU(); return Value(); }},
        {"DEFWYDT", [](Args&) { DefWydT(); return Value(); }},
        {"SYNFILTR", [](Args&) { SynFiltr(); return Value(); }},
        {"FLT2NPOCZ", [](Args&) { return Flt2NPocz(); }},
        {"SPRNAW", [](Args&) { return Value(SprNaw()); }},
        {"SPRLUB", [](Args&) { return Value(SprLub()); }},
        {"PINFORM", [](Args& a) { PInform(a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0); return Value(); }},
        {"ZERODEF", [](Args&) { ZeroDef(); return Value(); }},
        {"ZEROTAB", [](Args&) { ZeroTab(); return Value(); }},
        {"ZEROSTAND", [](Args&) { ZeroStand(); return Value(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
