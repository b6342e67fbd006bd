// Print forms: a layout of fixed lines, fields evaluated over up to four
// data tables, control codes at given columns and bitmaps under or over the
// text, kept in three files beside each other: "{name.mem" (the template
// variables), "{name.dbf" (the lines) and "[name.dbf" with "[name.ntx" (the
// bitmaps). W_FORM prints a form through the output switch; GETDEFHEADER
// gives it as text lines; READFORM picks a form of a directory.
//
// Field expressions, relation keys and pictures are stored texts, run by the
// evaluator as index keys are; a field that fails prints its own text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/printdev.h"
#include "printing/control_codes.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "reports/report_engine.h"
#include "reports/report_util.h"
#include "tables/descriptors.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/guarded.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memfile.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// Work areas the form keeps to itself: the lines table sits in 10, 11 is selected after fields
// taken from ZM, and the bitmaps table is opened under 248; GOUSE refuses to put a data table in
// 10 or 11.
constexpr int kLinesArea = 10;
constexpr int kSpareArea = 11;
constexpr int kBitmapsCode = 248;

xb::WorkAreas& Areas() { return xb::WorkAreas::Get(); }
xb::WorkArea* Current() { return Areas().CurrentArea(); }

std::string VarText(std::string_view name) { return rep::VarText(name); }
int VarInt(std::string_view name, int fallback) { return rep::VarInt(name, fallback); }
void Set(std::string_view name, Value v) { xb::AssignVar(name, std::move(v)); }

// A form path: its directory (with the separator) and its name.
struct FormPath {
  std::string dir, name;
  std::string With(char lead, const char* ext) const { return dir + lead + name + ext; }
};
// Cuts at the last backslash, slash or colon, keeping the separator in dir, and drops a leading
// "{" or "[" so either file of the pair names the form: " C:\FORMS\{FAKT " gives dir "C:\FORMS\"
// and name "FAKT".
FormPath SplitPath(std::string_view path) {
  std::string p = Trim(path);
  size_t cut = p.find_last_of("\\/:");
  FormPath f;
  f.dir = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
  f.name = cut == std::string::npos ? p : p.substr(cut + 1);
  if (!f.name.empty() && (f.name[0] == '{' || f.name[0] == '[')) f.name.erase(0, 1);
  return f;
}

// Gives an empty Value when no area is current or the current table has no such field.
Value FieldGet(const char* name) {
  xb::WorkArea* a = Current();
  if (!a) return Value();
  int i = a->FieldIndex(name);
  return i >= 0 ? a->GetField(i) : Value();
}

// The template variables a form printout declares.
const char* const kTemplateVars[] = {"F_ZMMAX", "F_ZM",    "F_PI",    "F_WI",    "F_KO",    "F_DR",   "F_ZB1",
                                     "F_ZB2",   "F_ZB3",   "F_ZB4",   "F_IND1",  "F_IND2",  "F_IND3", "F_IND4",
                                     "F_KREL1", "F_KREL2", "F_KREL3", "F_KREL4", "F_REL1",  "F_REL2", "F_REL3",
                                     "F_SZER",  "F_MAR",   "F_WYS",   "F_LW",    "F_STRK"};

// Declares every template variable private and empty, so a restored "{name.mem" fills the caller's
// private scope.
void DeclareTemplate() {
  for (const char* n : kTemplateVars) xb::DeclarePrivate(n) = Value();
}

// The parsed fields of a form.
struct Fields {
  std::vector<std::string> expr, pict, kind;
  std::vector<int> line, col;
  size_t Count() const { return expr.size(); }
};

// Splits on byte 1. An empty text gives no pieces, a trailing separator adds no empty piece, and
// "a\x01\x01b" gives "a", "" and "b".
std::vector<std::string> SplitOnOne(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\x01', at);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Reads the i-th 3-character slot of a packed number list, so "  5 12" at i=1 gives 12; a text too
// short or a blank slot gives 0.
int Digits3(const std::string& s, size_t i) {
  if (s.size() < (i + 1) * 3) return 0;
  std::string d = Trim(s.substr(i * 3, 3));
  return d.empty() ? 0 : std::atoi(d.c_str());
}

// FORMDEFK / SETDEFFORM: the field variables parsed; F_ZM and F_PI emptied.
Fields ParseFields() {
  Fields f;
  // F_ZMMAX alone sets the field count; a negative count becomes 0, and fields beyond the packed
  // lists get an empty expression and picture.
  int count = std::atoi(Trim(VarText("F_ZMMAX")).c_str());
  if (count < 0) count = 0;
  std::vector<std::string> expr = SplitOnOne(VarText("F_ZM")), pict = SplitOnOne(VarText("F_PI"));
  std::string wi = VarText("F_WI"), ko = VarText("F_KO"), dr = VarText("F_DR");
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    f.expr.push_back(i < expr.size() ? expr[i] : std::string());
    f.pict.push_back(i < pict.size() ? pict[i] : std::string());
    f.line.push_back(Digits3(wi, i));
    f.col.push_back(Digits3(ko, i));
    // A missing kind is three spaces, so it matches neither "SPE" nor "EMP".
    f.kind.push_back(dr.size() >= (i + 1) * 3 ? dr.substr(i * 3, 3) : std::string("   "));
  }
  // Once parsed, the packed lists are emptied, so a second parse yields empty expressions for
  // every field.
  Set("F_ZM", Value(""));
  Set("F_PI", Value(""));
  return f;
}

// FORMDEFK: the fields parsed into the printout's PO, PI, WI, KO and DR,
// where the form's hooks and expressions see them; F_ZM and F_PI emptied.
void FormDefK() {
  Fields f = ParseFields();
  // The lists go out as arrays that FormFields reads back from index 1.
  auto list = [](const auto& v) {
    std::vector<Value> out;
    for (const auto& x : v) out.emplace_back(x);
    return Value::FromItems(std::move(out));
  };
  Set("PO", list(f.expr));
  Set("PI", list(f.pict));
  Set("WI", list(f.line));
  Set("KO", list(f.col));
  Set("DR", list(f.kind));
}

// The fields as FORMDEFK left them in PO, PI, WI, KO and DR (a hook may
// have changed them); a printout that did not run it parses the field
// variables itself.
Fields FormFields() {
  // Without a PO array the field variables are parsed directly, which also empties F_ZM and F_PI.
  const Value po = rep::VarValue("PO");
  if (!po.IsArray()) return ParseFields();
  const Value pi = rep::VarValue("PI"), wi = rep::VarValue("WI"), ko = rep::VarValue("KO"), dr = rep::VarValue("DR");
  // Missing or non-text entries read as empty text, and missing or non-number entries read as 0,
  // so PI, WI, KO or DR shorter than PO do not stop the read.
  auto text = [](const Value& list, size_t i) {
    const Value* v = list.IsArray() ? list.At(i) : nullptr;
    return v && v->IsText() ? v->AsText() : std::string();
  };
  auto number = [](const Value& list, size_t i) {
    const Value* v = list.IsArray() ? list.At(i) : nullptr;
    return v && v->IsNumber() ? static_cast<int>(v->AsNumber()) : 0;
  };
  Fields f;
  // PO's length alone sets the field count.
  for (size_t i = 1; i <= po.Len(); ++i) {
    f.expr.push_back(text(po, i));
    f.pict.push_back(text(pi, i));
    f.line.push_back(number(wi, i));
    f.col.push_back(number(ko, i));
    std::string kind = text(dr, i);
    f.kind.push_back(kind.empty() ? std::string("   ") : kind);
  }
  return f;
}

// The picture of a field: a picture that is an expression giving a text is
// evaluated first.
std::string PictureOf(const std::string& picture) {
  // A blank picture yields empty text. When evaluation fails or gives no text, the picture is used
  // as stored, untrimmed.
  std::string p = Trim(picture);
  if (p.empty()) return p;
  xb::GuardResult r = util::RunGuarded([&] { return xb::EvalText(p); });
  return r.ok && r.value.IsText() ? r.value.AsText() : picture;
}

// One field's text: the expression evaluated and formatted, or its own text
// formatted when it fails.
std::string FieldText(const std::string& expr, const std::string& picture) {
  // A blank expression gives empty text, so the line keeps its stored characters at that column.
  std::string e = Trim(expr);
  if (e.empty()) return {};
  std::string pict = PictureOf(picture);
  // The expression is evaluated under a guard. On failure the untrimmed expression text itself
  // goes through the picture.
  xb::GuardResult r = util::RunGuarded([&] { return Value(xb::TransformValue(xb::EvalText(e), pict)); });
  if (r.ok && r.value.IsText()) return r.value.AsText();
  return xb::TransformValue(Value(expr), pict);
}

// col is 1-based, and 0 or below counts as 1. A short line is padded with spaces: "AB", col 5,
// "XY" gives "AB  XY".
std::string Overwrite(std::string line, int col, const std::string& value) {
  size_t at = col > 0 ? static_cast<size_t>(col - 1) : 0;
  if (line.size() < at + value.size()) line.resize(at + value.size(), ' ');
  line.replace(at, value.size(), value);
  return line;
}

// The text of the current line record with its fields (from expressions, or
// ZM when fields_from_expr is false). *dropped: an "EMP" field was empty.
std::string LineWithFields(const Fields& f, const std::string& base, int width, bool fields_from_expr, int sel1,
                           int back_area, bool* dropped) {
  *dropped = false;
  // A field belongs to the lines record whose record number equals its WI line number.
  xb::WorkArea* lines = Current();
  const int recno = lines ? static_cast<int>(lines->RecNo()) : 0;
  std::string line = base;
  // The data area SEL1 is selected so expressions see the data tables; back_area is selected again
  // before returning.
  Areas().Select(sel1);
  for (size_t i = 0; i < f.Count(); ++i) {
    if (f.line[i] != recno) continue;
    std::string value;
    if (fields_from_expr) {
      // Each "SPE" field advances the NR_SP counter. LSPEC receives the record number, the 1-based
      // field number and that counter, and its result is converted with TextOf.
      if (f.kind[i] == "SPE") {
        int n = VarInt("NR_SP", 0) + 1;
        Set("NR_SP", Value(n));
        value = TextOf(xb::CallFunction("LSPEC", {Value(recno), Value(static_cast<int>(i + 1)), Value(n)}));
      } else {
        value = FieldText(f.expr[i], f.pict[i]);
        // A blank "EMP" field only marks the line; WLinFr then skips the row when the whole line
        // also comes out empty.
        if (f.kind[i] == "EMP" && Trim(value).empty()) *dropped = true;
      }
    } else if (const Value* zm = xb::FindVar("ZM"); zm && zm->IsArray() && zm->At(i + 1)) {
      value = TextOf(*zm->At(i + 1));
    }
    line = Overwrite(line, f.col[i], value);
  }
  // Fields that run past the width are cut off at the form width.
  if (width > 0 && line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
  Areas().Select(back_area);
  return line;
}

// ZNAKI: up to six insertions of a 3-digit column and a 4-character code.
// as_printer: codes naming a control-code entry become the printer's code
// (a new page ends the page instead); otherwise the codes go in as stored.
std::string InsertCodes(std::string line, const std::string& znaki, bool as_printer, bool* new_page) {
  // Each inserted code lengthens the line, so later columns are moved by the length inserted so
  // far. With codes as stored, "003ab  010cd  " puts "ab" at index 2 and "cd" at 9+2=11.
  size_t shift = 0;
  // Entries are 7 characters (3 column digits, 4 code characters). At most six are read, and a
  // column of 0 or non-digits ends the list.
  for (size_t i = 0; i + 7 <= znaki.size() && i < 42; i += 7) {
    int col = std::atoi(znaki.substr(i, 3).c_str());
    if (col == 0) break;
    std::string raw = znaki.substr(i + 3, 4);
    std::string code = Trim(raw);
    // In printer mode, an entry whose first two characters are spaces names a control-code entry
    // by its third byte, and that entry's printer code replaces the stored text.
    if (as_printer && raw.compare(0, 2, "  ") == 0 && raw.size() >= 3) {
      int entry = static_cast<unsigned char>(raw[2]);
      code = PrnParGet(entry);
      // A new-page entry, or a code equal to the new-page code, is not inserted. It only reports
      // that the page ends.
      if (entry == kCodeNewPage || (!code.empty() && code == PrnParGet(kCodeNewPage))) {
        if (new_page) *new_page = true;
        continue;
      }
    }
    size_t at = static_cast<size_t>(col - 1) + shift;
    // A column past the end pads the line with spaces before the code goes in.
    if (line.size() < at) line.resize(at, ' ');
    line.insert(at, code);
    shift += code.size();
  }
  return line;
}

// OTWZB: opens a table in the current area, asking again after each failure.
bool OtwZb(const std::string& file, const std::string& alias, bool exclusive, const Value& index = {}) {
  // Opens shared unless exclusive is asked, adding the index when one is given. The loop repeats
  // until the open succeeds with an area current or the user picks anything but the first button.
  while (true) {
    xb::GuardResult r = util::RunGuarded([&] {
      xb::CallFunction("DBUSEAREA", {Value(false), Value(), Value(file), alias.empty() ? Value() : Value(alias),
                                     Value(!exclusive), Value(false)});
      if (index.IsText()) xb::CallFunction("ORDLISTADD", {index});
      return Value(true);
    });
    if (r.ok && Current()) return true;
    if (MyAlertButtons(rep::C("Brak dostępu do zbioru ") + file + rep::C(".;Próbować ponownie ?"), {"Tak", "Nie"}) !=
        1)
      return false;
  }
}

// KORZMEM: restores "{name.mem" into the visible variables; a missing or
// damaged file prints nothing and says which file.
bool KorzMem(const std::string& mem_path) {
  // F_DR is made empty text when the template leaves it absent or of another type, so every field
  // then gets the blank kind.
  std::string file = mem_path + ".mem";
  if (!xb::FileExists(file)) {
    Koment(Value("Brak zbioru " + mem_path + ".mem!"));
    return false;
  }
  xb::GuardResult r = util::RunGuarded([&] { return Value(xb::RestoreMemFile(file, true)); });
  if (!r.ok || !r.value.AsLogical()) {
    Koment(Value(rep::C("Uszkodzony zbiór ") + file));
    return false;
  }
  if (!xb::FindVar("F_DR") || !xb::FindVar("F_DR")->IsText()) Set("F_DR", Value(""));
  return true;
}

// KORZDBF: the lines table in area 10.
bool KorzDbf(const std::string& dbf_path, const std::string& alias) {
  // Area 10 is cleared and made current before the check, so it is current and empty even when the
  // file is missing.
  Areas().Close(kLinesArea);
  Areas().Select(kLinesArea);
  if (!xb::FileExists(dbf_path + ".dbf")) {
    Koment(Value("Brak zbioru " + dbf_path + ".dbf!"));
    return false;
  }
  if (!OtwZb(dbf_path, alias, false)) return false;
  xb::WorkArea* a = Current();
  // A lines table without a LINIA field is closed again and reported as damaged.
  if (!a || a->FieldIndex("LINIA") < 0) {
    Areas().Close(kLinesArea);
    Koment(Value(rep::C("Uszkodzony zbiór ") + dbf_path + ".dbf"));
    return false;
  }
  return true;
}

// The bitmaps table of the form, when there is one (area 248).
void OpenFormBmp(const FormPath& f) {
  // The bitmaps of any earlier form are closed first. A new table opens only when "[name.dbf"
  // exists, its failures are swallowed by the guard, and the caller's area is current again
  // afterwards.
  int was = Areas().Current();
  Areas().Close(kBitmapsCode);
  if (xb::FileExists(f.With('[', ".dbf"))) {
    Value names = Value::FromItems({Value("[" + f.name + ".dbf"), Value::FromItems({Value("[" + f.name + ".ntx")})});
    util::RunGuarded([&] { return Value(VexaOpen(Value(kBitmapsCode), Value(), Value(""), names, Value(f.dir))); });
  }
  Areas().Select(was);
}

bool BitmapsOpen() { return Areas().Area(kBitmapsCode) != nullptr; }

// Bitmaps are drawn only on a standard printer that is inside a document with direct printing on.
bool StdPrinterInDoc() {
  const PrinterRef& p = CurrentPrinterObject();
  return p && p->IsStd() && p->InDoc() && PrnFieldBool(kPrnDirect);
}

void DrawBitmap(const std::string& file, int col, int line, int w, int h) {
  xb::CallFunction("PRNDRAWBMP", {Value(Trim(file)), Value(col), Value(line), Value(w), Value(h)});
}

// RECALCBMP: one bitmap at its line of the page.
void RecalcBmp(const std::string& file, int col, int line, int w, int h, int first, int page_length) {
  (void)first;
  int row = ((line - 1) % (page_length + 1)) + 1;
  DrawBitmap(file, col, row, w, h);
}

// GRAPHPRINT: the bitmaps of one page under (or over) the text.
void GraphPrint(int first, int page_length, bool under) {
  // Returns without drawing when no bitmaps table is open or the printer cannot draw.
  if (!BitmapsOpen() || !StdPrinterInDoc()) return;
  int was = Areas().Current();
  Areas().Select(kBitmapsCode);
  xb::WorkArea* a = Current();
  uint32_t kept = a->RecNo();
  for (a->GoTop(); !a->Eof(); a->Skip(1)) {
    if (FieldGet("UNDER_TXT").AsLogical() != under) continue;
    int top = static_cast<int>(FieldGet("TOP").AsNumber());
    // Only bitmaps whose TOP lies from first to first+page_length inclusive belong to this page.
    // The bitmaps record pointer and the area are restored afterwards.
    if (top < first || top > first + page_length) continue;
    RecalcBmp(TextOf(FieldGet("PATHF")), static_cast<int>(FieldGet("LEFT").AsNumber()), top,
              static_cast<int>(FieldGet("WIDTH_CH").AsNumber()), static_cast<int>(FieldGet("HEIGHT_CH").AsNumber()),
              first, page_length);
  }
  a->GoTo(kept);
  Areas().Select(was);
}

void CodeOut(int entry) { WinDevOut(Value(PrnParGet(entry))); }

// WNAGFR: the page's first line.
void WNagFr() {
  // LW starts one row below the printer's row, lowered by F_WYS: row 0 with F_WYS 2 gives LW 3.
  Value row = WinPRow();
  int lw = (row.IsNumber() ? static_cast<int>(row.AsNumber()) : 0) + 1 + VarInt("F_WYS", 0);
  // With F_STR "T" the page number LS is printed at column F_STRK, and that row is taken.
  if (VarText("F_STR") == "T") {
    WinDevPos(lw, VarInt("F_STRK", 0));
    WinDevOut(Value(std::to_string(VarInt("LS", 1))));
    ++lw;
  }
  Set("LW", Value(lw));
}

// WLINFR: one form line at LW.
void WLinFr(const Fields& f) {
  // S_PCH "1" puts fields on the stored line and "2" puts them on a blank line of SZER spaces. Any
  // other mode, such as the "3" KRUS1 sets without data tables, prints only the stored line with
  // its codes.
  const std::string mode = VarText("S_PCH");
  const bool fields_from_expr = rep::VarValue("S_FPR").AsLogical();
  const int width = VarInt("SZER", 0);
  std::string base = mode == "2" ? std::string(static_cast<size_t>(std::max(0, width)), ' ') : TextOf(FieldGet("LINIA"));
  std::string znaki = TextOf(FieldGet("ZNAKI"));
  bool dropped = false;
  std::string line = base;
  if (mode == "1" || mode == "2")
    line = LineWithFields(f, base, width, fields_from_expr, VarInt("SEL1", 1),
                          fields_from_expr ? kLinesArea : kSpareArea, &dropped);
  bool new_page = false;
  // Trailing spaces are dropped after the codes go in. A line left empty is not printed.
  line = RTrim(InsertCodes(line, znaki, true, &new_page));
  int lw = VarInt("LW", 1);
  if (!line.empty()) {
    WinDevPos(lw, VarInt("F_MAR", 0));
    WinDevOut(Value(line));
  }
  // A line that is empty because of a blank "EMP" field takes no row.
  if (!(line.empty() && dropped)) ++lw;
  // Raising LW above F_LW+1 makes WYDRFOR start a new page before the next record.
  if (new_page) lw = std::max(lw, VarInt("F_LW", 66) + 2);
  Set("LW", Value(lw));
}

// WYDRFOR: the print loop over the lines table (the current area).
bool WydrFor() {
  // The fields are read once for the whole printout.
  const Fields fields = FormFields();
  xb::WorkArea* lines = Current();
  if (!lines) return false;
  uint32_t kept = lines->RecNo();
  xb::PrivateScope scope;
  // The counters live only for this printout. They are private, so hooks and expressions see them.
  xb::DeclarePrivate("NZ") = Value("FR");
  xb::DeclarePrivate("ZBS") = Value("FR");
  xb::DeclarePrivate("LW") = Value(1);
  xb::DeclarePrivate("LS") = Value(1);
  xb::DeclarePrivate("LP") = Value(0);
  xb::DeclarePrivate("ZN") = Value(0);
  xb::DeclarePrivate("NR_SP") = Value(0);
  // Printing straight to the printer (output equal to its name) turns direct printing on and opens
  // a document that finish closes again.
  const bool to_printer = Upper(Trim(PrnFieldText(kPrnOutput))) == Upper(Trim(PrnFieldText(kPrnName)));
  if (to_printer) SetPrnField(kPrnDirect, Value(true));
  const bool direct = PrnFieldBool(kPrnDirect);
  if (direct) StartPrintDoc("Formularze");
  lines->GoTop();
  con::SetDevicePrinter(false);
  // NRLINII of the first record is the line the page begins at, and it picks the page's bitmaps.
  int first = static_cast<int>(FieldGet("NRLINII").AsNumber());
  bool interrupted = false;
  // Every exit goes through finish. It turns the printer device off, restores the lines record
  // pointer, clears the comment line, and ends the document and direct printing when they were
  // started.
  auto finish = [&](bool ok) {
    con::SetDevicePrinter(false);
    if (xb::WorkArea* l = Areas().Area(kLinesArea)) l->GoTo(kept);
    Cmt(Value());
    if (direct) {
      EndPrintDoc();
      SetPrnField(kPrnDirect, Value(false));
    }
    return ok;
  };
  if (!PrnReady(VarText("FOPRN")) || !Papier()) return finish(false);
  KomEsc();
  con::SetDevicePrinter(true);
  CodeOut(kCodeInit);
  WinSetPrc(0, 0);
  WNagFr();
  const int page_length = VarInt("F_LW", 66);
  GraphPrint(first, page_length, true);
  static const std::string kQuestion = rep::C("Wciśnięto klawisz ESC;Przerwać wydruk ?");
  // The loop runs over area 10, whatever area a hook or field has left current.
  for (lines = Areas().Area(kLinesArea); lines && !lines->Eof(); lines->Skip(1)) {
    int key = con::Inkey();
    // ZN keeps the ESC key code even when the user chooses to go on.
    if (key == con::K_ESC) {
      Set("ZN", Value(key));
      if (MyAlertButtons(kQuestion, {"Nie", "Tak"}) == 2) {
        interrupted = true;
        break;
      }
    }
    // Page break: bitmaps over the text, the new-page code, the row reset, the next page's first
    // line from the current record, bitmaps under the text, then LW 1 and LS+1. Paper is asked for
    // with the device off.
    if (VarInt("LW", 1) > page_length + 1) {
      GraphPrint(first, page_length, false);
      CodeOut(kCodeNewPage);
      WinSetPrc(0, 0);
      first = static_cast<int>(FieldGet("NRLINII").AsNumber());
      GraphPrint(first, page_length, true);
      Set("LW", Value(1));
      Set("LS", Value(VarInt("LS", 1) + 1));
      con::SetDevicePrinter(false);
      if (!Papier()) {
        interrupted = true;
        break;
      }
      KomEsc();
      con::SetDevicePrinter(true);
      WNagFr();
    }
    // Area 10 is selected again because fields taken from ZM leave area 11 current.
    Areas().Select(kLinesArea);
    WLinFr(fields);
  }
  GraphPrint(first, page_length, false);
  if (Value* u = xb::FindVar("UCIECZKA"); u && u->IsLogical()) *u = Value(interrupted);
  // STWYDR is set when the printout was broken off, or when ESC was pressed at all.
  if (interrupted || VarInt("ZN", 0) == 27) Set("STWYDR", Value(true));
  // Unless FOSER is "N", the page is ejected when FODSTR is "T" or another form would not fit. LW
  // 40, DLUG 30, F_WYS 0 and page length 66 give 70 > 66, so it ejects; otherwise a new line ends
  // the printout.
  bool eject = VarText("FOSER") != "N" &&
               (VarText("FODSTR") == "T" || VarInt("LW", 1) + VarInt("DLUG", 0) + VarInt("F_WYS", 0) > page_length);
  WinDevOut(Value(PrnParGet(kCodeReset) + PrnParGet(eject ? kCodeNewPage : kCodeNewLine)));
  return finish(!interrupted);
}

// STKOR: the template and its lines table.
bool StKor(const FormPath& f) {
  // DLUG is the line count of the form. SZER comes from F_SZER as a number or a text, or from the
  // LINIA field's length when that gives 0 or less.
  if (!KorzMem(f.dir + "{" + f.name)) return false;
  if (!KorzDbf(f.dir + "{" + f.name, "FORM_IN")) return false;
  xb::WorkArea* a = Current();
  Set("ZMMAX", Value(std::atoi(Trim(VarText("F_ZMMAX")).c_str())));
  Set("DLUG", Value(static_cast<int>(a ? a->LastRec() : 0)));
  Value szer = rep::VarValue("F_SZER");
  int width = szer.IsNumber() ? static_cast<int>(szer.AsNumber()) : std::atoi(Trim(TextOf(szer)).c_str());
  if (width <= 0 && a) width = a->Field(a->FieldIndex("LINIA")).len;
  Set("SZER", Value(width));
  return true;
}

// GOUSE: the data tables in the areas from SEL1 on; false empties ZBF.
bool GoUse() {
  // Without F_ZB1 the form has no data tables: OTW becomes false and the call succeeds.
  Set("OTW", Value(true));
  std::string first = Trim(VarText("F_ZB1"));
  if (first.empty()) {
    Set("OTW", Value(false));
    return true;
  }
  const int sel1 = VarInt("SEL1", 1);
  for (int k = 1; k <= 4; ++k) {
    std::string table = Trim(VarText("F_ZB" + std::to_string(k)));
    if (table.empty()) continue;
    std::string index = Trim(VarText("F_IND" + std::to_string(k)));
    // Table k goes to area SEL1+k-1, so with SEL1 7 the second table would land in the refused
    // area 8.
    int area = sel1 + k - 1;
    // Both the table and its index must exist.
    bool there = xb::FileExists(table + ".dbf") && xb::FileExists(index + ".ntx");
    // Area 8 takes the scratch copy of every structure upgrade; 10 and 11
    // are the form's own.
    bool allowed = area != 8 && area != kLinesArea && area != kSpareArea;
    bool opened = false;
    if (there && allowed) {
      Areas().Close(area);
      Areas().Select(area);
      opened = OtwZb(table, "", false, Value(index + ".ntx"));
    }
    // Any table that fails empties ZBF and stops the opening. The message appears only when a file
    // was missing or the area refused, since a declined retry has already asked the user.
    if (!opened) {
      if (!there || !allowed) {
        Koment(Value(Upper("Brak zbioru " + table + ".DBF lub " + index + ".NTX.")));
        con::Tone(300, 1);
      }
      Set("ZBF", Value(""));
      return false;
    }
  }
  // Area 11 is left current.
  Areas().Select(kSpareArea);
  return true;
}

// For tables 1 to 3, F_KRELk is compiled and used as the relation key from area SEL1+k-1 to the
// area of alias F_RELk. Earlier relations are cleared first, and a blank key, missing area,
// unknown alias or uncompilable key is skipped.
void SynchrBaz() {
  const int sel1 = VarInt("SEL1", 1);
  for (int k = 1; k <= 3; ++k) {
    std::string key = Trim(VarText("F_KREL" + std::to_string(k)));
    if (key.empty()) continue;
    xb::WorkArea* a = Areas().Area(sel1 + k - 1);
    int target = Areas().AreaOfAlias(Trim(VarText("F_REL" + std::to_string(k))));
    if (!a || !target) continue;
    xb::BlockRef b = xb::CompileBlock(key);
    if (!b) continue;
    a->ClearRelations();
    a->SetRelation(target, Value(b), key);
  }
}

// KRUS1: the data tables opened, related and positioned on CODRUK.
bool Krus1() {
  // Also fails when ZBF is already empty.
  if (!GoUse() || Trim(VarText("ZBF")).empty()) return false;
  SynchrBaz();
  Areas().Select(VarInt("SEL1", 1));
  if (rep::VarValue("OTW").AsLogical()) {
    xb::WorkArea* a = Current();
    Value key = rep::VarValue("CODRUK");
    if (a && key.IsText()) {
      // CODRUK is sought in the first data table; a key that is not found leaves the table at its
      // top.
      a->Seek(key, false);
      if (a->Eof()) a->GoTop();
    }
  } else {
    Set("S_PCH", Value("3"));
  }
  return true;
}

// EMIFORM: WYDRFOR in area 10 with S_PCH := mode, then the previous area.
void EmiForm(const Value& mode) {
  int was = Areas().Current();
  Set("S_PCH", mode);
  Areas().Select(kLinesArea);
  WydrFor();
  Areas().Select(was);
}

// EMFRM: prints to the destination kept at the start.
void EmFrm(const Value& mode) {
  // Prints only when the output is still FOPRN or can be switched back to it. With P_SER defined,
  // EMIFORM applies the mode to S_PCH first.
  std::string foprn = VarText("FOPRN");
  if (PrnFieldText(kPrnOutput) == foprn || UstawSetPrn(foprn, false)) {
    if (rep::VarExists("P_SER")) {
      EmiForm(mode);
    } else {
      Areas().Select(kLinesArea);
      WydrFor();
    }
  }
  if (PrnFieldText(kPrnOutput) != foprn) UstawSetPrn(PrnFieldText(kPrnOutput), true);
}

}  // namespace

// W_FORM: prints the form at path (the data positioned on key).
void WForm(const Value& path, const Value& key) {
  // Everything declared below lives in this scope and is gone when the call returns.
  xb::PrivateScope scope;
  DeclareTemplate();
  const FormPath f = SplitPath(TextOf(path));
  xb::DeclarePrivate("ZBF") = Value(TextOf(path));
  xb::DeclarePrivate("CODRUK") = key;
  // SEL1 is the caller's area, or 1 when no area is current, and the caller's area is made current
  // again at the end.
  xb::DeclarePrivate("SEL1") = Value(Areas().Current() > 0 ? Areas().Current() : 1);
  const char* headers[] = {"MEMUZYTA", "MEMUZYTB", "MEMUZYTC", "MEMUZYTD", "MEMUZYTE", "MEMUZYTF", "MEMUZYTG"};
  const int header_numbers[] = {16, 17, 18, 19, 20, 25, 26};
  // Each MEMUZYT variable takes SETDRVRPAR's result for its number, when that function exists.
  for (int i = 0; i < 7; ++i) xb::DeclarePrivate(headers[i]) = xb::CallIfThere("SETDRVRPAR", {Value(header_numbers[i])});
  for (const char* n : {"ZMMAX", "SZER", "DLUG", "FOPRN", "FOSER", "FODSTR", "F_STR", "OTW", "S_FPR", "S_PCH", "PO",
                        "PI", "WI", "KO", "DR"})
    xb::DeclarePrivate(n) = Value();
  // The printer is prepared only when printing to it. If that fails, nothing is printed.
  const bool to_file = Upper(Trim(PrnFieldText(kPrnOutput))) != Upper(Trim(PrnFieldText(kPrnName)));
  if (!to_file && !FrmWinInitPrn()) return;
  Set("F_MAR", Value(0));
  Set("F_WYS", Value(0));
  // F_LW is set before the template is restored, and set again when the template leaves it no
  // number.
  Set("F_LW", PrnField(kPrnPageLength));
  bool ok = StKor(f);
  if (ok) {
    if (Value* w = xb::FindVar("P_WYSUW"); w && w->IsNumber()) Set("F_WYS", *w);
    // Without a number from the template, the page number goes at half the form width.
    if (!rep::VarValue("F_STRK").IsNumber()) Set("F_STRK", Value(VarInt("SZER", 0) / 2));
    if (!rep::VarValue("F_LW").IsNumber()) Set("F_LW", PrnField(kPrnPageLength));
    Set("FOPRN", Value(PrnFieldText(kPrnOutput)));
    Set("FOSER", Value("N"));
    Set("FODSTR", Value("N"));
    Set("F_STR", Value("N"));
    Set("OTW", Value(true));
    Set("S_FPR", Value(true));
    Set("S_PCH", Value("1"));
    // The fields must be in PO and the others before W_FORM1 runs, so the hook can change them.
    FormDefK();
    OpenFormBmp(f);
    // Data tables are opened only when P_USE is defined.
    bool tables = !rep::VarExists("P_USE") || Krus1();
    if (tables) {
      xb::CallFunction("W_FORM1", {});
      EmFrm(rep::VarValue("S_PCH"));
    }
  }
  // With P_USE every table is closed; otherwise only the lines and bitmaps the form opened.
  if (rep::VarExists("P_USE")) {
    xb::CallFunction("DBCLOSEANY", {});
  } else {
    Areas().Close(kLinesArea);
    VexaClose(Value(kBitmapsCode));
  }
  // The caller's area is current again.
  Areas().Select(VarInt("SEL1", 1));
  if (!to_file) WinEndPrn();
}

// GETDEFHEADER: the form at path as text lines (fields from their
// expressions, codes as stored); empty when the form cannot be read.
Value GetDefHeader(const Value& path) {
  xb::PrivateScope scope;
  DeclareTemplate();
  const FormPath f = SplitPath(TextOf(path));
  // Only the template's ".mem" is checked here; KORZMEM and KORZDBF report their own failures.
  const std::string mem = f.dir + "{" + f.name;
  if (!xb::FileExists(mem + ".mem")) {
    MyAlert("Brak zbioru " + mem + rep::C(".mem.;Dalsze przetwarzanie niemożliwe."));
    return Value::NewArray();
  }
  int was = Areas().Current();
  bool ok = KorzMem(mem) && KorzDbf(mem, "FORM_IN");
  // The caller's area is current again at once; the lines are read through their area pointer.
  Areas().Select(was);
  std::vector<Value> out;
  if (!ok) return Value::NewArray();
  Fields fields = ParseFields();
  xb::WorkArea* lines = Areas().Area(kLinesArea);
  int width = 0;
  {
    Value szer = rep::VarValue("F_SZER");
    width = szer.IsNumber() ? static_cast<int>(szer.AsNumber()) : std::atoi(Trim(TextOf(szer)).c_str());
    if (width <= 0) width = lines->Field(lines->FieldIndex("LINIA")).len;
  }
  // NR_SP is declared when missing, so "SPE" fields have a counter to advance.
  if (!xb::FindVar("NR_SP")) xb::DeclarePrivate("NR_SP") = Value(0);
  for (lines->GoTop(); !lines->Eof(); lines->Skip(1)) {
    Areas().Select(kLinesArea);
    std::string base = TextOf(FieldGet("LINIA"));
    std::string znaki = TextOf(FieldGet("ZNAKI"));
    bool dropped = false;
    // Expressions run in the caller's area, and area 10 is selected again afterwards.
    std::string line = LineWithFields(fields, base, width, true, was, kLinesArea, &dropped);
    // Codes go in as stored, and the line is cut to the width only after they lengthen it.
    line = InsertCodes(line, znaki, false, nullptr);
    if (width > 0 && line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
    out.emplace_back(RTrim(line));
  }
  Areas().Close(kLinesArea);
  Areas().Select(was);
  return Value::FromItems(std::move(out));
}

// READFORM: the forms of dir matching mask; the chosen name without its
// first character, at most 8 characters; "" when none.
std::string ReadForm(const std::string& dir, const std::string& mask) {
  // Names lose their extension and are kept once, so "{FAKT.mem" and "{FAKT.dbf" give one entry,
  // and they are sorted.
  std::vector<std::string> names;
  for (const auto& entry : xb::Directory(dir + mask)) {
    std::string n = entry.name;
    size_t dot = n.rfind('.');
    if (dot != std::string::npos) n.erase(dot);
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  if (names.empty()) return {};
  std::sort(names.begin(), names.end());
  size_t chosen = 0;
  // A single name is taken without asking; a list choice of 0 or less returns "".
  if (names.size() > 1) {
    int c = MyAlertList(rep::C("Wybierz:"), names, 1);
    if (c <= 0) return {};
    chosen = static_cast<size_t>(c - 1);
  }
  // "{FAKTURA" gives "FAKTURA", and longer names are cut to 8 characters.
  std::string n = names[chosen].size() > 1 ? names[chosen].substr(1) : std::string();
  return n.substr(0, 8);
}

namespace {

// A missing or non-number argument gives the fallback.
Value IntArgs(Args& a, size_t i, int fallback) {
  return Value(a[i].IsNumber() ? static_cast<int>(a[i].AsNumber()) : fallback);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"W_FORM",
         [](Args& a) {
           WForm(a[0], a[1]);
           return Value();
         }},
        {"STKOR", [](Args&) { return Value(StKor(SplitPath(VarText("ZBF")))); }},
        {"KORZMEM", [](Args& a) { return Value(KorzMem(TextOf(a[0]))); }},
        {"KORZDBF", [](Args& a) { return Value(KorzDbf(TextOf(a[0]), TextOf(a[1]))); }},
        {"OTWZB", [](Args& a) { return Value(OtwZb(TextOf(a[0]), TextOf(a[1]), a[2].AsLogical())); }},
        {"FORMDEFK",
         [](Args&) {
           FormDefK();
           return Value();
         }},
        {"OPENFORMBMP",
         [](Args& a) {
           OpenFormBmp(SplitPath(TextOf(a[0])));
           return Value();
         }},
        {"KRUS", [](Args&) { return Value(!rep::VarExists("P_USE") || Krus1()); }},
        {"KRUS1", [](Args&) { return Value(Krus1()); }},
        {"GOUSE", [](Args&) { return Value(GoUse()); }},
        {"SYNCHRBAZ",
         [](Args&) {
           SynchrBaz();
           return Value();
         }},
        {"EMFRM",
         [](Args& a) {
           EmFrm(a[0]);
           return Value();
         }},
        {"EMIFORM",
         [](Args& a) {
           EmiForm(a[0]);
           return Value();
         }},
        {"WYDRFOR", [](Args&) { return Value(WydrFor()); }},
        {"WNAGFR",
         [](Args&) {
           WNagFr();
           return Value();
         }},
        {"WLINFR",
         [](Args&) {
           WLinFr(FormFields());
           return Value();
         }},
        {"GRAPHPRINT",
         [](Args& a) {
           GraphPrint(IntArgs(a, 0, 1).AsNumber(), IntArgs(a, 1, 66).AsNumber(), a[2].AsLogical());
           return Value();
         }},
        {"RECALCBMP",
         [](Args& a) {
           RecalcBmp(TextOf(a[0]), IntArgs(a, 1, 1).AsNumber(), IntArgs(a, 2, 1).AsNumber(),
                     IntArgs(a, 3, 1).AsNumber(), IntArgs(a, 4, 1).AsNumber(), IntArgs(a, 5, 1).AsNumber(),
                     IntArgs(a, 6, 66).AsNumber());
           return Value();
         }},
        {"ZERF_ZM",
         [](Args&) {
           // Empties the packed field lists, so a later parse finds no fields.
           for (const char* n : {"F_ZMMAX", "F_ZM", "F_PI", "F_WI", "F_KO", "F_DR"}) Set(n, Value(""));
           return Value();
         }},
        {"GETDEFHEADER", [](Args& a) { return GetDefHeader(a[0]); }},
        {"READFORM", [](Args& a) { return Value(ReadForm(TextOf(a[0]), TextOf(a[1]))); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
