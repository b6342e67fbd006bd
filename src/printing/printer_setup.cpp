// The printer setup dialog "Parametry wydruków", the parameter forms of a
// standard and a dot-matrix printer, the margin check and assistant, and the
// test page and test form.
#include <cmath>

#include "console/get.h"
#include "console/printdev.h"
#include "printing/control_codes.h"
#include "printing/output_switch.h"
#include "printing/print_files.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/dialog.h"
#include "util/codepage.h"
#include "util/text_trim.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// Passes a UTF-8 literal through xb::Cp852. Every prompt, label and test-page line in this file
// goes through it, so the dialog and the printer get the same converted bytes, including the
// Polish letters and the radio-button mark.
std::string C(const char* utf8) { return xb::Cp852(utf8); }

// Wraps a C++ callable as a native code block Value. That lets it be handed to the dialog
// functions wherever they take a caption, action, when or valid block.
Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

// Truncates a numeric Value toward zero, so 3.9 gives 3. Any non-number, including an empty Value,
// gives def instead.
int IntOf(const Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

// Sends _PROMPT with the one prompt argument to the field object. A Value that is not an object is
// skipped without error.
void SetPrompt(const Value& f, const std::string& prompt) {
  if (xb::Object* o = f.AsObject()) {
    xb::ArgList l({Value(prompt)});
    xb::Args a = l.View();
    o->Send("_PROMPT", a);
  }
}

// A control of a dialog form. An action that answers true closes the form
// (as Esc does; the caller knows which action it was).
Value Control(const Value& caption, std::function<bool()> action, int row, int col, int kind,
              const std::string& prompt = {}, const Value& when = {}, const Value& valid = {}) {
  // The dialog calls this block with the Get as its first argument. When the C++ action answers
  // true, the Get's exit state becomes GE_ESCAPE, so the form ends as on Esc. A null action does
  // nothing, and the block always answers true.
  Value act = Block([action](Args& a) {
    if (action && action()) {
      if (xb::con::Get* g = xb::con::AsGet(a[0])) g->set_exit_state(xb::con::GE_ESCAPE);
    }
    return Value(true);
  });
  // The kind argument (push button, check box, display item, radio, OK) decides how the dialog
  // treats the control. The same builder serves every button of this file.
  Value f = ButtonNew(caption, act, Value(""), row, col, kind, when, valid);
  // An empty prompt leaves the control without one.
  if (!prompt.empty()) SetPrompt(f, prompt);
  return f;
}

Value CheckBoxOn(int field, int row, int col, const std::string& prompt, const Value& when = {},
                 const Value& valid = {}) {
  // The caption block re-reads the record field on every display, so the box follows the field.
  // The action flips the field and answers false, so toggling never closes the form.
  return Control(Block([field](Args&) { return Value(PrnFieldBool(field) ? "[X]" : "[ ]"); }),
                 [field] {
                   SetPrnField(field, Value(!PrnFieldBool(field)));
                   return false;
                 },
                 row, col, kCheckBox, prompt, when, valid);
}

// A drop-down list over labels and values bound to a record field.
Value DropDownOn(int field, const std::vector<std::string>& labels, const std::vector<Value>& values, int row,
                 int col, const std::string& prompt, const Value& when = {}) {
  // Labels and values are paired by position, and the loop stops at the shorter vector. For
  // example, three labels and two values give two entries.
  Value dd = xb::CallFunction("DDARNEW", {});
  for (size_t i = 0; i < labels.size() && i < values.size(); ++i)
    xb::CallFunction("DDARADD", {dd, Value(labels[i]), values[i]});
  // A getter/setter over the record field. With an argument it writes the field first, then
  // returns the field's value either way. The dialog therefore edits the current record directly,
  // with no copy.
  Value var = Block([field](Args& a) {
    if (a.Count() > 0) SetPrnField(field, a[0]);
    return PrnField(field);
  });
  // The caption is recomputed from the list and the bound value on each display. A change made
  // through the setter shows on the next redraw.
  Value caption = Block([dd, var](Args&) { return Value(DdarDisplay(dd, var)); });
  Value action = Block([dd, var](Args& a) {
    if (xb::con::Get* g = xb::con::AsGet(a[0])) DdarEdit(*g, dd, var);
    return Value();
  });
  Value f = ButtonNew(caption, action, Value(""), row, col, kDropDownList, when);
  SetPrompt(f, prompt);
  return f;
}

// A plain field bound to a record field.
// descript is written after the field.
Value FieldOn(int field, const std::string& picture, int row, int col, const std::string& prompt,
              const Value& valid = {}, const std::string& help = {}, const std::string& descript = {}) {
  // The same getter/setter pattern as the drop-down. ALERTGET takes its arguments by position, so
  // empty Values fill the slots this form does not use.
  Value var = Block([field](Args& a) {
    if (a.Count() > 0) SetPrnField(field, a[0]);
    return PrnField(field);
  });
  return xb::CallFunction("ALERTGET", {var, Value("prnConfig"), Value(picture), Value(), valid, Value(prompt),
                                       Value(descript), Value(help), Value(), Value(row), Value(col)});
}

// Pads with spaces to at least n characters and never truncates. "A4" padded to 17 becomes 17
// characters, while a longer name is kept whole.
std::string Padded(std::string s, size_t n) {
  s.resize(std::max(s.size(), n), ' ');
  return s;
}

// --- Choice lists ----------------------------------------------------------------------

struct CharSetName {
  const char* name;
  int value;
};
// Windows character-set names and numbers. HANGEUL and HANGUL share 129, so a search by value
// always finds HANGEUL first.
const CharSetName kCharSets[] = {
    {"ANSI", 0},      {"DEFAULT", 1},    {"SYMBOL", 2},      {"MAC", 77},         {"SHIFTJIS", 128},
    {"HANGEUL", 129}, {"HANGUL", 129},   {"JOHAB", 130},     {"GB2312", 134},     {"CHINESEBIG5", 136},
    {"GREEK", 161},   {"TURKISH", 162},  {"VIETNAMESE", 163}, {"HEBREW", 177},    {"ARABIC", 178},
    {"BALTIC", 186},  {"RUSSIAN", 204},  {"THAI", 222},      {"EASTEUROPE", 238}, {"OEM", 255},
};

// Returns the first name with the value plus "_CHARSET", so 238 gives "EASTEUROPE_CHARSET". A
// number not in the table gives a row of asterisks.
std::string CharSetLabel(int value) {
  for (const auto& c : kCharSets)
    if (c.value == value) return std::string(c.name) + "_CHARSET";
  return "*****************";
}

// The fonts a font field offers: those of the printer's list, and the
// record's own font when the list lacks it (a name chosen on another
// workstation or left at its default shows by name and is kept).
struct FontChoices {
  // Labels and values hold the same font names in the same order, ready for DropDownOn.
  std::vector<std::string> labels;
  std::vector<Value> values;
  // The list function is called with the printer name. The first element of its result must be an
  // array of names; anything else yields no names from the list. Non-text and empty entries are
  // skipped.
  FontChoices(int field, const char* list_function, const std::string& printer) {
    Value list = xb::CallFunction(list_function, {Value(printer)});
    if (const xb::Array* names = list.At(1) ? list.At(1)->AsArray() : nullptr)
      for (const Value& n : names->items)
        if (n.IsText() && !n.AsText().empty()) Add(n.AsText());
    // The record's font is added when it is non-blank after trimming. It is added untrimmed, so it
    // matches the list only when the texts are identical.
    Value own = PrnField(field);
    if (own.IsText() && !Trim(own.AsText()).empty()) Add(own.AsText());
  }
  // A linear duplicate check on the exact text, so a name already offered is not added twice. The
  // order is list names first, then the record's own name.
  void Add(const std::string& name) {
    for (const Value& v : values)
      if (v.AsText() == name) return;
    labels.push_back(name);
    values.emplace_back(name);
  }
};

// Turns the integers into numeric Values in the same order, for use as drop-down values.
std::vector<Value> NumberValues(std::initializer_list<int> v) {
  std::vector<Value> out;
  for (int n : v) out.emplace_back(n);
  return out;
}

// --- Dialog state ---------------------------------------------------------------------

struct SetupState {
  // index is the 1-based list position of the record being edited. is_std mirrors that record's
  // kind. action is the code of the button that closed the form, or 0 when none did.
  int index = 1;
  bool is_std = true;
  int action = 0;  // the action button that closed the dialog
};

// A function-local static, so the selection and kind survive between calls of the setup form.
// WinPrnsSet puts index back to 1 before its loop.
SetupState& St() {
  static SetupState s;
  return s;
}

// A printer list value that is not an array is replaced by a new empty array. Callers therefore
// always get a usable array pointer.
xb::Array* List() {
  if (!PrinterListValue().IsArray()) PrinterListValue() = Value::NewArray();
  return PrinterListValue().AsArray();
}

// Treats anything that is not an array, or an empty array, as no record.
bool RecordEmpty(const Value& r) { return !r.IsArray() || r.Len() == 0; }

// True only for a 1-based position inside the current list. For example, 0, or 4 in a list of 3,
// is out.
bool InList(int index) { return index >= 1 && index <= static_cast<int>(List()->items.size()); }

// Writes a deep copy of the current record into slot index, so later edits of the current record
// do not reach the list entry. An out-of-range index or an empty current record leaves the list
// untouched.
void StoreCurrentAt(int index) {
  xb::Array* l = List();
  if (index >= 1 && index <= static_cast<int>(l->items.size()) && !RecordEmpty(CurrentPrinterRecord()))
    l->items[static_cast<size_t>(index - 1)] = CurrentPrinterRecord().DeepCopy();
}

// Makes the current record a padded copy of list slot index and recomputes is_std from its kind.
// An out-of-range index changes neither.
void LoadCurrentFrom(int index) {
  xb::Array* l = List();
  if (index >= 1 && index <= static_cast<int>(l->items.size())) {
    CurrentPrinterRecord() = PaddedPrinterRecord(l->items[static_cast<size_t>(index - 1)]);
    St().is_std = PrnFieldInt(kPrnKind, 0) == kStandardPrinter;
  }
}

// Whether the record's printer name is known as a device, that is, IsPrnDevice answers more than
// 0.
bool Installed() { return IsPrnDevice(PrnFieldText(kPrnName)) > 0; }

// --- Margins ----------------------------------------------------------------------------

// CHKMARGINS on a probe: the flagged margins' names, and the question when asked.
bool ChkMargins(StdPrinter& p, bool ask, const std::string& letters) {
  // For each margin: the letter that selects it from letters, the record field holding it in mm,
  // and the name used in the warning.
  struct M {
    char letter;
    int field;
    const char* name;
  } const ms[] = {{'L', kPrnMarginLeft, "lewy"},
                  {'R', kPrnMarginRight, "prawy"},
                  {'T', kPrnMarginTop, "górny"},
                  {'B', kPrnMarginBottom, "dolny"}};
  // The probe's pixel margins before any change, so the first answer of the question can put all
  // four back.
  double kept[4] = {p.LeftMargin(), p.RightMargin(), p.TopMargin(), p.BottomMargin()};
  std::vector<std::string> flagged;
  for (const M& m : ms) {
    if (letters.find(m.letter) == std::string::npos) continue;
    // The record's millimetres, read as an integer; a missing field counts as 0.
    double mm = PrnFieldInt(m.field, 0);
    bool out = false;
    switch (m.letter) {
      // Left and top are flagged when their pixel position falls before the first printable pixel.
      // Right and bottom are stored as positions from the left or top edge and flagged when beyond
      // the last printable one.
      case 'L': out = p.SetLeftMarginMM(mm) < p.MinLeftMargin(); break;
      case 'R': p.SetRightMargin(p.SetMarginMM(2, mm)); out = p.RightMargin() > p.MaxRightMargin(); break;
      case 'T': out = p.SetTopMarginMM(mm) < p.MinTopMargin(); break;
      case 'B': p.SetBottomMargin(p.SetMarginMM(4, mm)); out = p.BottomMargin() > p.MaxBottomMargin(); break;
    }
    if (out) flagged.push_back(C(m.name));
  }
  // Without the question, or with nothing flagged, the answer is true. The margins set above stay
  // on the probe even when some were flagged.
  if (!ask || flagged.empty()) return true;
  std::string names;
  // The flagged names are joined by commas in L, R, T, B order.
  for (const auto& n : flagged) names += (names.empty() ? "" : ",") + n;
  // Chooses the singular or plural sentence by the number of flagged margins.
  std::string text = (flagged.size() == 1 ? C("Margines ") + names + C(" może") : C("Marginesy ") + names + C(" mogą")) +
                     C(" leżeć poza obszarem drukowania.");
  // The first answer restores the saved pixels and fails the check. The second moves all four
  // margins to the printable area's edges. Any other answer keeps what was set and passes.
  int c = MyAlertButtons(text, {C("Powrót"), C("Domyślny"), C("Zatwierdź")}, 3);
  if (c == 1) {
    p.SetLeftMargin(kept[0]);
    p.SetRightMargin(kept[1]);
    p.SetTopMargin(kept[2]);
    p.SetBottomMargin(kept[3]);
    return false;
  }
  if (c == 2) {
    p.SetLeftMargin(p.MinLeftMargin());
    p.SetRightMargin(p.MaxRightMargin());
    p.SetTopMargin(p.MinTopMargin());
    p.SetBottomMargin(p.MaxBottomMargin());
    // PixelsToMM rounds up to whole mm. Right and bottom are stored as distances from the page's
    // far edge, hence the page size minus the limit. For example, 2480 − 2400 = 80 px at 300 ppi
    // gives 6.77 mm, stored as 7.
    auto mm = [&p](double px) { return Value(static_cast<int>(p.PixelsToMM(px))); };
    SetPrnField(kPrnMarginLeft, mm(p.MinLeftMargin()));
    SetPrnField(kPrnMarginRight, mm(p.PageWidth() - p.MaxRightMargin()));
    SetPrnField(kPrnMarginTop, mm(p.MinTopMargin()));
    SetPrnField(kPrnMarginBottom, mm(p.PageHeight() - p.MaxBottomMargin()));
  }
  return true;
}

// One probe standard printer shared by the font and margin checks of the parameter form. It is
// reset when that form closes.
std::shared_ptr<StdPrinter>& Probe() {
  static auto* p = new std::shared_ptr<StdPrinter>;
  return *p;
}

// WINREFRESHFONT: the figures of the page for the record's font.
bool WinRefreshFont(bool ask, const std::string& name, int row, int col, const std::string& margins) {
  auto& probe = Probe();
  // A new probe is made only when paper, orientation or quality differ from the record's (defaults
  // 9, false, 300). Repeated field checks therefore reuse one created printer.
  if (!probe || probe->Paper() != PrnFieldInt(kPrnPaper, 9) || probe->Landscape() != PrnFieldBool(kPrnLandscape) ||
      probe->Quality() != PrnFieldInt(kPrnQuality, 300))
    probe = ProbeStdPrinter(name);
  // Without a probe printer the check passes, so the field's valid block never blocks input.
  if (!probe) return true;
  // The record's font goes to the probe with defaults of 14 points and 10 cpi, at weight 0 with no
  // underline or italic.
  probe->SetFont(PrnFieldText(kPrnFont), PrnFieldInt(kPrnFontSize, 14), PrnFieldInt(kPrnFontWidth, 10), 0, false,
                 false, PrnFieldInt(kPrnCharSet, 238));
  // An empty letter list skips the margin check entirely.
  bool ok = margins.empty() || ChkMargins(*probe, ask, margins);
  if (ok) {
    // The line height becomes the character height, so MaxRow follows the font size. For example,
    // 14 pt at 300 ppi is 14×300/72 ≈ 58.3 px per line.
    probe->SetLineHeight(probe->CharHeight());
    char buf[64];
    // Counts are shown as MaxRow+1 and MaxCol+1, zero-padded to three digits, so 65 is shown as
    // "065".
    std::snprintf(buf, sizeof buf, "%03d", probe->MaxRow() + 1);
    WinDevPos(row, col);
    WinDevOut(Value(C(" wyliczona wys. str. w znakach:") + buf));
    std::snprintf(buf, sizeof buf, "%03d", probe->MaxCol() + 1);
    WinDevPos(row + 1, col);
    WinDevOut(Value(C("wyliczona szer. str. w znakach:") + buf));
  }
  return ok;
}

}  // namespace

// --- Test page ------------------------------------------------------------------------------

namespace {

// Writes "NNN) text" at column 0 of the row in the private LW (default 1), then moves LW one row
// on. Without LW every line goes to row 1. For example, 7 is printed as "007)".
void TstDevOut(int n, const std::string& text) {
  Value* lw = xb::FindVar("LW");
  int row = lw ? IntOf(*lw, 1) : 1;
  char num[16];
  std::snprintf(num, sizeof num, "%03d", n);
  WinDevPos(row, 0);
  WinDevOut(Value(std::string(num) + ") " + text));
  if (lw) *lw = Value(row + 1);
}

// WINTSTPRNWIDTH: the ruler of the page's width, two lines.
void WinTstPrnWidth(int* counter) {
  // The width comes from the active printer sink's MaxCol+1. Without a sink it comes from the
  // record's page width, default 80.
  PrinterDevice* p = PrinterSink();
  int width = p ? p->MaxCol() + 1 : PrnFieldInt(kPrnPageWidth, 80);
  std::string tens, units;
  for (int c = 1; c <= width; ++c) {
    // The tens digit appears at column 1 and at every multiple of 10; the units line has a digit
    // in every column. For width 25: tens "0", nine blanks, "1", nine blanks, "2", five blanks;
    // units "1234567890123456789012345".
    tens += (c == 1 || c % 10 == 0) ? static_cast<char>('0' + (c / 10) % 10) : ' ';
    units += static_cast<char>('0' + c % 10);
  }
  // Each ruler uses two line numbers from the counter.
  TstDevOut((*counter)++, tens);
  TstDevOut((*counter)++, units);
}

// The row TstDevOut writes next, read from LW, or 1 when LW is absent.
int RowNow() {
  Value* lw = xb::FindVar("LW");
  return lw ? IntOf(*lw, 1) : 1;
}

}  // namespace

void WinTstRpt() {
  // The current printer name is put back on every way out of the test.
  std::string kept_name = CurrentPrinterName();
  // LS and LW are private variables visible to xbase code while the test runs. They are released
  // with the scope, and LW is the row that TstDevOut uses.
  xb::PrivateScope scope;
  xb::DeclarePrivate("LS") = Value(1);
  xb::DeclarePrivate("LW") = Value(1);
  // The record's output field takes precedence, and the printer name is used when it is empty.
  SetCurrentPrinterName(PrnFieldText(kPrnOutput).empty() ? PrnFieldText(kPrnName) : PrnFieldText(kPrnOutput));
  WinChng2Prn();
  // If the printer cannot be opened, the name is restored and nothing is printed.
  if (!WinInitPrn()) {
    SetCurrentPrinterName(kept_name);
    return;
  }
  const PrinterRef& obj = CurrentPrinterObject();
  // At most one of the two casts succeeds. When neither does, only the common lines are printed.
  auto* std_prn = dynamic_cast<StdPrinter*>(obj.get());
  auto* dot = dynamic_cast<DotPrinter*>(obj.get());
  // Device output goes to PRINTER for WinDevOut during the test. The previous setting is restored
  // before the printer is closed.
  Value device = xb::GetSetting(xb::_SET_DEVICE);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  // The top margin is zeroed so the numbered lines start at the page's first row. It is put back
  // before the top-margin marker is placed.
  double kept_top = std_prn ? std_prn->TopMargin() : 0;
  if (std_prn) std_prn->SetTopMargin(0);
  StartPrintDoc(C("Strona testowa"));
  int n = 1;
  xb::ClockNow now = xb::Now();
  // Seconds since midnight become hh:mm:ss, so 45296 becomes 12:34:56.
  int secs = static_cast<int>(now.seconds);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
  // USER_IDENT is called only when it is defined; otherwise the user part stays empty.
  std::string user = xb::FindFunction("USER_IDENT") ? xb::CallFunction("USER_IDENT").AsText() : std::string();
  // The COMPUTERNAME environment variable is used; when it is unset, an empty name is printed.
  const char* host = std::getenv("COMPUTERNAME");
  TstDevOut(n++, C("Początek testu"));
  TstDevOut(n++, C("Data i godzina: ") + xb::DateToText(now.day) + " " + time);
  TstDevOut(n++, C("Drukarka: ") + CurrentPrinterName() + C(", użytkownik: ") + user + C(", stanowisko: ") +
                     (host ? host : ""));
  // Remembered so the four margin values can be printed at column 40 beside the four font lines.
  int first_font_row = RowNow();
  TstDevOut(n++, C("Zestaw znaków: ") + CharSetLabel(PrnFieldInt(kPrnCharSet, 238)));
  TstDevOut(n++, C("     Czcionka: ") + PrnFieldText(kPrnFont));
  TstDevOut(n++, C("     Wielkość: ") + std::to_string(PrnFieldInt(kPrnFontSize, 14)));
  TstDevOut(n++, C("    Szerokość: ") + std::to_string(PrnFieldInt(kPrnFontWidth, 10)));
  int cpis[] = {10, 12, 17, 20};
  if (std_prn) {
    const char* labels[] = {" Margines lewy: ", "Margines prawy: ", "Margines górny: ", "Margines dolny: "};
    // LW is set back to the row after the font lines, so numbering continues below them after the
    // side writes.
    int after = RowNow();
    for (int i = 0; i < 4; ++i) {
      WinSetPrc(first_font_row + i, 40);  // beside lines already printed
      // kPrnMarginLeft + i relies on the four margin fields being consecutive in left, right, top,
      // bottom order, matching the labels.
      WinDevOut(Value(C(labels[i]) + std::to_string(PrnFieldInt(kPrnMarginLeft + i, 0))));
    }
    *xb::FindVar("LW") = Value(after);
    for (int cpi : cpis) {
      // Each of the four widths is switched on before its line. The line carries the bold and
      // italic on/off tokens, so both show at every width.
      std_prn->Act(TokenAction::kFontWidth, cpi);
      TstDevOut(n++, C("symulacja wydruku w ~~BON    pogrubionym ~~ION   oraz pochylonym~~IOFF   trybie ") +
                         std::to_string(cpi) + C(" CPI~~BOFF  "));
    }
    // Returns to the record's width, default 10 cpi.
    std_prn->Act(TokenAction::kFontWidth, PrnFieldInt(kPrnFontWidth, 10));
  } else if (dot) {
    // The dot-matrix printer sends each mode's control code before its line. kCode10Cpi + i relies
    // on the 10, 12, 17 and 20 cpi codes following one another in that order, and the 10 cpi code
    // is sent again afterwards.
    TstDevOut(n++, C("Sterownik: ") + dot->Code(kCodeDriverKey));
    for (int i = 0; i < 4; ++i) {
      WinDevOut(Value(dot->Code(kCode10Cpi + i)));
      TstDevOut(n++, C("wydruk w trybie ") + std::to_string(cpis[i]) + " CPI");
    }
    WinDevOut(Value(dot->Code(kCode10Cpi)));
  }
  // The page size is taken at the record's width, before the width loop changes it, and is used to
  // fill the page later.
  int last_col = obj->MaxCol(), last_row = obj->MaxRow();
  TstDevOut(n++, C("Wyliczona maksymalna szerokość strony: ") + std::to_string(last_col + 1));
  TstDevOut(n++, C(" Wyliczona maksymalna wysokość strony: ") + std::to_string(last_row + 1));
  TstDevOut(n++, C(" Poniżej widoczna jest szerokość strony dla zdefiniowanych parametrów"));
  WinTstPrnWidth(&n);
  // The separator is MaxCol−4 characters long, never shorter than 1.
  TstDevOut(n++, std::string(static_cast<size_t>(std::max(1, last_col - 4)), '='));
  for (int i = 0; i < 4; ++i) {
    if (std_prn) std_prn->Act(TokenAction::kFontWidth, cpis[i]);
    else if (dot) WinDevOut(Value(dot->Code(kCode10Cpi + i)));
    TstDevOut(n++, C(" Szerokość strony dla trybu ") + std::to_string(cpis[i]) + " CPI");
    WinTstPrnWidth(&n);
    // There is no separator after the last (20 cpi) ruler.
    if (cpis[i] != 20) TstDevOut(n++, std::string(static_cast<size_t>(std::max(1, obj->MaxCol() - 4)), '-'));
  }
  if (std_prn) std_prn->Act(TokenAction::kFontWidth, PrnFieldInt(kPrnFontWidth, 10));
  else if (dot) WinDevOut(Value(dot->Code(kCode10Cpi)));
  TstDevOut(n++, std::string(40, '-'));
  TstDevOut(n++, C(" Polskie czcionki, tabulacja i wyrównanie"));
  TstDevOut(n++, std::string(40, '='));
  // Lowercase and uppercase Polish letters, digits and bar-separated columns, so conversion and
  // alignment can be checked on paper.
  TstDevOut(n++, C("|ąćęłńóśżź   |ĄĆĘŁŃÓŚŻŹ   |01234567890 |"));
  TstDevOut(n++, C("| 123.123,123|     123,123|       0,123|"));
  TstDevOut(n++, std::string(40, '='));
  if (std_prn) {
    TstDevOut(n++, C("Poniżej znajduje się fragment wydrukowany bez marginesów (prawy=lewy=0)."));
    // With the left margin at 0 and the right at the page width, the ruler spans the whole page.
    // Both margins are restored right after.
    double l = std_prn->LeftMargin(), r = std_prn->RightMargin();
    std_prn->SetLeftMargin(0);
    std_prn->SetRightMargin(std_prn->PageWidth());
    WinTstPrnWidth(&n);
    TstDevOut(n++, std::string(static_cast<size_t>(std::max(1, std_prn->MaxCol() - 4)), '='));
    std_prn->SetLeftMargin(l);
    std_prn->SetRightMargin(r);
  }
  // Numbered empty lines to the page's last row, which the end line takes.
  while (RowNow() < last_row) TstDevOut(n++, "");
  if (std_prn) {
    double bottom = std_prn->BottomMargin();
    // Whether the record sets a bottom margin above 0 mm.
    bool has_bottom = PrnFieldInt(kPrnMarginBottom, 0) > 0;
    if (has_bottom) {
      // With the bottom moved to the page height, MaxRow reaches the paper's end. The marker line
      // then shows where the set margin ended, and the filler runs to the new last row.
      std_prn->SetBottomMargin(std_prn->PageHeight());
      if (RowNow() <= std_prn->MaxRow()) {
        TstDevOut(n++, C(">>>Ustawiony dolny margines"));
        while (RowNow() < std_prn->MaxRow()) TstDevOut(n++, "");
        TstDevOut(n++, C("Koniec testu"));
      } else {
        TstDevOut(n++, C("Koniec testu >>> Ustawiony dolny margines"));
      }
    } else {
      TstDevOut(n++, C("Koniec testu >>> Ustawiony dolny margines"));
    }
    // Both margins are restored before the marker, so the row-1 placement falls where the set top
    // margin begins.
    std_prn->SetBottomMargin(bottom);
    std_prn->SetTopMargin(kept_top);
    // Back up the same page: placed, not positioned forward.
    WinSetPrc(1, 40);
    WinDevOut(Value(C(">>>Ustawiony górny margines")));
  } else {
    TstDevOut(n++, C("Koniec testu"));
  }
  // The document ends before the device, name and printer are restored, so the page is finished on
  // the test printer.
  EndPrintDoc();
  xb::SetSetting(xb::_SET_DEVICE, device);
  SetCurrentPrinterName(kept_name);
  WinEndPrn();
}

// Prints the test form through W_FORM when the form file exists, with device output on PRINTER
// around the call. W_FORM is skipped if it is not defined, and a missing file is reported in an
// alert.
void WinTstFrm() {
  std::string kept_name = CurrentPrinterName();
  SetCurrentPrinterName(PrnFieldText(kPrnOutput).empty() ? PrnFieldText(kPrnName) : PrnFieldText(kPrnOutput));
  WinChng2Prn();
  if (xb::FileExists("\\ZQ\\INSTAL\\{frmtest.DBF")) {
    Value device = xb::GetSetting(xb::_SET_DEVICE);
    xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
    // The print forms of the report engine.
    if (xb::FindFunction("W_FORM")) xb::CallFunction("W_FORM", {Value("\\ZQ\\INSTAL\\frmtest")});
    xb::SetSetting(xb::_SET_DEVICE, device);
  } else {
    MyAlert(C("Brak testowego formularza \\ZQ\\INSTAL\\{frmtest.DBF"));
  }
  SetCurrentPrinterName(kept_name);
}

namespace {

// WINASSISTRPT: margins from what the user reads off the test page.
void WinAssistRpt(const std::string& name) {
  // The test page is printed first, opening and closing the printer itself. The named printer is
  // then opened again to read its figures.
  WinTstRpt();
  std::string kept_name = CurrentPrinterName();
  SetCurrentPrinterName(name);
  WinChng2Prn();
  if (!WinInitPrn()) {
    SetCurrentPrinterName(kept_name);
    return;
  }
  auto* p = dynamic_cast<StdPrinter*>(CurrentPrinterObject().get());
  // Only a standard printer has pixel figures, so any other kind is closed without the dialog.
  if (!p) {
    WinEndPrn();
    SetCurrentPrinterName(kept_name);
    return;
  }
  // The defaults describe the whole page as readable: column 1 to the last column, row 1 to the
  // last row.
  Value lcol(1), rcol(p->MaxCol() + 1), trow(1), brow(p->MaxRow() + 1);
  Value fields = Value::FromItems({FormField(&lcol, "999", C(" Lewa kolumna: "), 0, 0),
                                   FormField(&rcol, "999", C("Prawa kolumna: "), 1, 0),
                                   FormField(&trow, "999", C(" Górny wiersz: "), 2, 0),
                                   FormField(&brow, "999", C(" Dolny wiersz: "), 3, 0)});
  Value r = xb::CallFunction(
      "MYALERT", {Value(C("Proszę spojrzeć na wydruk strony testowej i podać numery kolumn,;oraz wierszy, które są "
                          "wyraźnie wydrukowane na stronie.")),
                  fields});
  // Only the first answer (confirm) computes suggestions.
  if (r.AsNumber() == 1) {
    double cw = p->CharWidth(), lh = p->LineHeight(), ppi = p->PixelsPerInch();
    // Rounds up to whole mm, with a 1e-9 allowance so float error just above a whole number does
    // not add a millimetre. For example, 5.0000000001 stays 5.
    auto up = [](double v) { return Value(static_cast<int>(std::ceil(v - 1e-9))); };
    // The columns before the first readable one, times the character width, converted to inches
    // and then mm. For example, at 10 cpi and 300 ppi cw is 30 px, so column 3 gives 60 px, 5.08
    // mm, and 6 after rounding up.
    Value left = up((IntOf(lcol, 1) - 1) * cw / ppi * 25.4);
    Value top = up((IntOf(trow, 1) - 1) * lh / ppi * 25.4);
    // The whole columns on the page minus the last readable column, in mm. For width 2480,
    // floor(2481/30) is 82; column 78 leaves 4 columns, 120 px, 10.16 mm, and 11 after rounding
    // up.
    Value right = up((std::floor((p->PageWidth() + 1) / cw) - IntOf(rcol, 1)) * cw / ppi * 25.4);
    // The same computation as the right margin, using line height instead of character width.
    Value bottom = up((std::floor((p->PageHeight() + 1) / lh) - IntOf(brow, 1)) * lh / ppi * 25.4);
    Value shown = Value::FromItems({FormField(&left, "9999", C(" Lewy margines: "), 0, 0),
                                    FormField(&right, "9999", C("Prawy margines: "), 1, 0),
                                    FormField(&top, "9999", C("Górny margines: "), 2, 0),
                                    FormField(&bottom, "9999", C("Dolny margines: "), 3, 0)});
    Value ok = xb::CallFunction(
        "MYALERT", {Value(C("Sugerowane wartości marginesów,;Po zatwierdzeniu proszę zignorować ewentualne ostrzeżenia.")),
                    shown});
    // On confirm the four suggestions go into the record, then ChkMargins asks about them on the
    // opened printer. Its answer is not used here.
    if (ok.AsNumber() == 1) {
      SetPrnField(kPrnMarginLeft, left);
      SetPrnField(kPrnMarginRight, right);
      SetPrnField(kPrnMarginTop, top);
      SetPrnField(kPrnMarginBottom, bottom);
      ChkMargins(*p, true, "LRTB");
    }
  }
  WinEndPrn();
  SetCurrentPrinterName(kept_name);
}

// WINPRNSETPARAM: the parameter form of the printer's kind.
void WinPrnSetParam(int index, const std::string& name, int row) {
  // Needs a listed position and a loaded record; otherwise it shows an alert and returns.
  if (!InList(index) || RecordEmpty(CurrentPrinterRecord())) {
    MyAlert(C("Brak parametrów drukarki."));
    return;
  }
  // A deep copy of the record on entry, from which a cancelled form restores fields.
  Value kept = CurrentPrinterRecord().DeepCopy();
  std::vector<Value> f;
  Value r;
  if (St().is_std) {
    std::vector<std::string> cs_labels;
    std::vector<Value> cs_values;
    for (const auto& c : kCharSets) {
      // The names are padded to a common width so the drop-down column stays even.
      cs_labels.push_back(Padded(std::string(c.name) + "_CHARSET", 19));
      cs_values.emplace_back(c.value);
    }
    std::vector<std::string> papers;
    std::vector<Value> paper_values;
    for (const auto& p : PaperSizes()) {
      papers.push_back(Padded(p.name, 17));
      paper_values.emplace_back(p.number);
    }
    // The valid block of the size and width fields reprints the page figures at row 12, column 40
    // without a margin check. It always accepts.
    Value refresh = Block([name](Args&) {
      WinRefreshFont(false, name, 12, 40, "");
      return Value(true);
    });
    f.push_back(DropDownOn(kPrnCharSet, cs_labels, cs_values, 1, 0, C("                    Zestaw znaków: ")));
    // Font choices come from WINFONTSLIST, form-font choices from WINOEMFONTSLIST, and each list
    // includes the record's own font.
    FontChoices fonts(kPrnFont, "WINFONTSLIST", name), form_fonts(kPrnFormFont, "WINOEMFONTSLIST", name);
    f.push_back(DropDownOn(kPrnFont, fonts.labels, fonts.values, 2, 0, C("                         Czcionka: ")));
    f.push_back(DropDownOn(kPrnFormFont, form_fonts.labels, form_fonts.values, 3, 0,
                           C("  Czcionka dla wydruku formularzy: ")));
    f.push_back(FieldOn(kPrnFontSize, "99", 4, 0, C("   Wielkość czcionki (w punktach): "), refresh));
    f.push_back(FieldOn(kPrnFontWidth, "99", 5, 0, C("Szerokość czcionki (znaki na cal): "), refresh));
    f.push_back(DropDownOn(kPrnPaper, papers, paper_values, 6, 0, C("                   Rodzaj papieru: ")));
    f.push_back(DropDownOn(kPrnLandscape, {C("Pionowo"), C("Poziomo")}, {Value(false), Value(true)}, 7, 0,
                           C("                       Orientacja: ")));
    f.push_back(DropDownOn(kPrnQuality, {C("Szybki (300)"), C("Normalny (600)"), C("Lepszy (720)"), C("Najlepszy (1200)")},
                           NumberValues({300, 600, 720, 1200}), 8, 0, C("                   Jakość wydruku: ")));
    f.push_back(CheckBoxOn(kPrnEject, 9, 0, C("     Wysunięcie strony po wydruku: ")));
    // The left margin's valid block checks all four margins, asking only when its second argument
    // is true. The others check their own margin without asking.
    Value check_all = Block([name](Args& a) { return Value(WinRefreshFont(a[1].AsLogical(), name, 12, 40, "LRTB")); });
    auto check_one = [name](const char* letter) {
      std::string l(letter);
      return Block([name, l](Args&) { return Value(WinRefreshFont(false, name, 12, 40, l)); });
    };
    // A display-only label with an empty caption that heads the margin row.
    f.push_back(Control(Block([](Args&) { return Value(""); }), nullptr, 10, 0, kDisplayItem, C("Marginesy (w mm)")));
    f.push_back(FieldOn(kPrnMarginLeft, "9999", 10, 16, C(" Lewy: "), check_all));
    f.push_back(FieldOn(kPrnMarginRight, "9999", 10, 28, C("Prawy: "), check_one("R")));
    f.push_back(FieldOn(kPrnMarginTop, "9999", 10, 40, C("Górny: "), check_one("T")));
    f.push_back(FieldOn(kPrnMarginBottom, "9999", 10, 52, C("Dolny: "), check_one("B")));
    // Runs the margin assistant and answers false, so the form stays open afterwards.
    f.push_back(Control(Value(C("Test raportu")), [name] { WinAssistRpt(name); return false; }, 11, 0, kPushButton));
    f.push_back(Control(Value(C("Test formularza")), [] { WinTstFrm(); return false; }, 11, 15, kPushButton));
    f.push_back(Control(Value("OK"), nullptr, 11, 35, kOkButton));
    r = xb::CallFunction("MYALERT", {Value(C("Drukarka standardowa: ") + name + ";" + std::string(70, '-')),
                                     Value::FromItems(std::move(f))});
    // Any answer other than 1 puts the fields in this list back from the entry copy, indexed by
    // field number.
    if (r.AsNumber() != 1) {
      for (int n : {kPrnCharSet, kPrnFont, kPrnFormFont, kPrnPaper, kPrnLandscape, kPrnQuality, kPrnEject,
                    kPrnMarginLeft, kPrnMarginRight, kPrnMarginTop, kPrnMarginBottom})
        SetPrnField(n, *kept.At(static_cast<size_t>(n)));
    }
  } else {
    // The first element holds driver labels, and the second holds values paired by position (At is
    // 1-based, hence i+1).
    Value drivers = xb::CallFunction("WINDOTDRVRSLIST");
    std::vector<std::string> dl;
    std::vector<Value> dv;
    if (const xb::Array* labels = drivers.At(1) ? drivers.At(1)->AsArray() : nullptr) {
      for (size_t i = 0; i < labels->items.size(); ++i) {
        dl.push_back(labels->items[i].AsText());
        dv.push_back(*drivers.At(2)->At(i + 1));
      }
    }
    // The row counter moves on only for the controls shown. Without drivers, every row below moves
    // up by one.
    int r0 = 1;
    if (!dl.empty()) f.push_back(DropDownOn(kPrnDriver, dl, dv, r0++, 0, C("                     Sterownik: ")));
    f.push_back(DropDownOn(kPrnCharSet, {C("EASTEUROPE_CHARSET "), C("OEM_CHARSET        ")}, NumberValues({238, 255}),
                           r0++, 0, C("                 Zestaw znaków: ")));
    // Width must exceed 30 and length must exceed 5 for the field to be accepted.
    Value width_ok = Block([](Args&) { return Value(PrnFieldInt(kPrnPageWidth, 0) > 30); });
    Value length_ok = Block([](Args&) { return Value(PrnFieldInt(kPrnPageLength, 0) > 5); });
    f.push_back(FieldOn(kPrnPageWidth, "999", r0++, 0, C("              Szerokość strony: "), width_ok, "_PRNWIDTH",
                        C(" znaków trybu podstawowego")));
    f.push_back(FieldOn(kPrnPageLength, "99999", r0++, 0, C("                Długość strony: "), length_ok,
                        "_PRNLENGTH", " linii"));
    // For a printer not known as a device, automatic feed is forced on and its check box is made
    // unavailable.
    bool installed = IsPrnDevice(PrnFieldText(kPrnOutput)) > 0;
    if (!installed) SetPrnField(kPrnAutoFeed, Value(true));
    f.push_back(CheckBoxOn(kPrnAutoFeed, r0++, 0, C("Automatyczne podawanie papieru: "),
                           Block([installed](Args&) { return Value(installed); })));
    f.push_back(CheckBoxOn(kPrnEject, r0++, 0, C("  Wysunięcie strony po wydruku: ")));
    // The buttons sit one row below the last field, leaving a blank row.
    f.push_back(Control(Value(C("Test raportu")), [] { WinTstRpt(); return false; }, r0 + 1, 0, kPushButton));
    f.push_back(Control(Value(C("Test formularza")), [] { WinTstFrm(); return false; }, r0 + 1, 15, kPushButton));
    f.push_back(Control(Value("OK"), nullptr, r0 + 1, 35, kOkButton));
    r = xb::CallFunction("MYALERT", {Value(C("Drukarka igłowa: ") + name + ";" + std::string(67, '-')),
                                     Value::FromItems(std::move(f))});
    if (r.AsNumber() != 1) {
      for (int n : {kPrnCharSet, kPrnDriver, kPrnPageWidth, kPrnPageLength, kPrnAutoFeed, kPrnEject})
        SetPrnField(n, *kept.At(static_cast<size_t>(n)));
    }
  }
  // Dropped so the next form builds a probe for the record as it is then.
  Probe().reset();
  (void)row;
}

// "Dopisz": a machine printer not configured yet.
void WinAddPrn() {
  // The first element of WINNEWPRNS's result lists printers not configured yet; an empty list is
  // reported in an alert.
  Value news = xb::CallFunction("WINNEWPRNS");
  const xb::Array* labels = news.At(1) ? news.At(1)->AsArray() : nullptr;
  if (!labels || labels->items.empty()) {
    MyAlert(C("Brak drukarek do dodania."));
    return;
  }
  Value dd = xb::CallFunction("DDARNEW", {});
  // Each entry's label and value are the same name.
  for (const Value& n : labels->items) xb::CallFunction("DDARADD", {dd, n, n});
  Value chosen = labels->items[0];
  Value r = xb::CallFunction("MYALERT", {Value(C("Nowa drukarka")),
                                         Value::FromItems({DropDownField(&chosen, dd, 0, 0,
                                                                         C("                         Drukarka: "))})});
  if (r.AsNumber() != 1) return;
  // The new record starts from the default record and is filled for the chosen printer. If that
  // fails, the list and current record are unchanged.
  Value rec = DefaultPrinterRecord();
  if (!WinPrnInitConfig(chosen.AsText(), &rec)) return;
  xb::Array* l = List();
  int i = St().index;
  Value edited = CurrentPrinterRecord().DeepCopy();
  // With a valid index, the new record takes that slot and the edited record moves to the end. For
  // example, with 2 printers at index 2, slot 2 becomes the new printer and the old one becomes
  // slot 3.
  if (i >= 1 && i <= static_cast<int>(l->items.size())) {
    l->items[static_cast<size_t>(i - 1)] = rec;
    l->items.push_back(edited);
  } else {
    l->items.push_back(rec);
    St().index = static_cast<int>(l->items.size());
  }
  // The new printer becomes the record being edited, with its kind in is_std.
  CurrentPrinterRecord() = PaddedPrinterRecord(rec);
  St().is_std = PrnFieldInt(kPrnKind, 0) == kStandardPrinter;
}

// "Usuń".
void WinDelPrn() {
  xb::Array* l = List();
  int i = St().index;
  if (i < 1 || i > static_cast<int>(l->items.size())) return;
  // Deleting the default printer also clears the current printer name and reports it in an alert.
  if (l->items[static_cast<size_t>(i - 1)].At(kPrnDefault) &&
      l->items[static_cast<size_t>(i - 1)].At(kPrnDefault)->AsLogical()) {
    SetCurrentPrinterName("");
    MyAlert(C("Usunięto drukarkę domyślną systemu ZQ-VEXA."));
  }
  // The entry is erased and the selection moves one up, never below 1. Deleting 3 of 3 selects 2;
  // deleting 1 of 3 selects the former second printer.
  if (l->items.size() > 1) {
    l->items.erase(l->items.begin() + (i - 1));
    St().index = std::max(1, i - 1);
    LoadCurrentFrom(St().index);
  } else {
    // Deleting the last printer empties the list and the current record and sets index to 0.
    l->items.clear();
    CurrentPrinterRecord() = Value::NewArray();
    St().index = 0;
    MyAlert(C("W systemie brak zdefiniowanych drukarek."));
  }
}

}  // namespace

// WINPRNSET: 0 an action (shown again), 1 saved, 2 cancelled.
int WinPrnSet(int form) {
  xb::Array* l = List();
  if (l->items.empty()) {
    // With no printers, the first button copies the system's printers and any other answer cancels
    // (2). If the copy still leaves the list empty, the result is 1.
    int c = MyAlertButtons(C("Brak zdefiniowanych drukarek."), {C("Przepisz z Windows"), C("Rezygnacja")});
    if (c != 1) return 2;
    xb::CallFunction("WINPRNFROMWIN");
    l = List();
    if (l->items.empty()) {
      MyAlert(C("Brak zainstalowanych drukarek"));
      return 1;
    }
  }
  // An index outside the list falls back to the first printer.
  if (St().index < 1 || St().index > static_cast<int>(l->items.size())) St().index = 1;
  LoadCurrentFrom(St().index);
  RefreshSystemPrinters();
  St().action = 0;
  std::vector<Value> fields;
  // The printers of the list.
  Value dd = xb::CallFunction("DDARNEW", {});
  // Labels are printer names and values are 1-based positions; a record without a name shows as
  // empty.
  for (size_t i = 0; i < l->items.size(); ++i) {
    const Value* n = l->items[i].At(kPrnName);
    xb::CallFunction("DDARADD", {dd, Value(n ? n->AsText() : ""), Value(static_cast<int>(i) + 1)});
  }
  // Choosing another printer stores the edited record back and loads the chosen one. An invalid
  // choice shows an alert and keeps the current index.
  Value index_var = Block([](Args& a) {
    if (a.Count() > 0 && IntOf(a[0], 0) != St().index) {
      if (!InList(IntOf(a[0], 0))) {
        MyAlert(C("Brak parametrów drukarki."));
        return Value(St().index);
      }
      // Another printer: the edited record goes back, the chosen one is edited.
      StoreCurrentAt(St().index);
      St().index = IntOf(a[0], 1);
      LoadCurrentFrom(St().index);
    }
    return Value(St().index);
  });
  // Shared by the blocks so they can redraw every field; it is filled only after all fields are
  // built.
  std::shared_ptr<std::vector<Value>> all = std::make_shared<std::vector<Value>>();
  Value caption = Block([dd, index_var](Args&) { return Value(DdarDisplay(dd, index_var)); });
  // After a new printer is chosen every field shows another record, so all are redrawn.
  Value pick = Block([dd, index_var, all](Args& a) {
    if (xb::con::Get* g = xb::con::AsGet(a[0])) DdarEdit(*g, dd, index_var);
    for (const Value& f : *all)
      if (xb::con::Get* g = xb::con::AsGet(f)) g->Display();
    return Value();
  });
  Value chooser = ButtonNew(caption, pick, Value("TEST"), 0, 0, kDropDownList);
  SetPrompt(chooser, C("                         Drukarka: "));
  fields.push_back(chooser);
  Value shown = Control(Block([](Args&) { return Value(Installed() ? "[X]" : "[ ]"); }), nullptr, 1, 0, kDisplayItem,
                        C("         Zainstalowana w systemie: "));
  fields.push_back(shown);
  // The default check box's valid block clears the default flag in every list record and always
  // accepts.
  Value clear_def = Block([](Args&) {
    for (Value& r : List()->items)
      if (Value* f = r.At(kPrnDefault)) *f = Value(false);
    return Value(true);
  });
  fields.push_back(CheckBoxOn(kPrnDefault, 2, 0, C("              Domyślna w Win VEXA: "), Value(), clear_def));
  // Switching kind sets the character set to 238 for a standard printer or 255 for a dot-matrix
  // one, and updates is_std. Choosing the current kind only redraws.
  auto radio = [&](int kind, int row, const char* prompt) {
    return Control(Block([kind](Args&) { return Value(PrnFieldInt(kPrnKind, 0) == kind ? C("(■)") : C("( )")); }),
                   [kind, all] {
                     if (PrnFieldInt(kPrnKind, 0) != kind) {
                       SetPrnField(kPrnKind, Value(kind));
                       SetPrnField(kPrnCharSet, Value(kind == kStandardPrinter ? 238 : 255));
                       St().is_std = kind == kStandardPrinter;
                     }
                     for (const Value& f : *all)
                       if (xb::con::Get* g = xb::con::AsGet(f)) g->Display();
                     return false;
                   },
                   row, 0, kRadioButton, C(prompt));
  };
  fields.push_back(radio(kStandardPrinter, 3, "             Drukarka standardowa: "));
  fields.push_back(radio(kDotMatrixPrinter, 4, "                  Drukarka igłowa: "));
  // Each button records its code and answers true, which closes the form. The action itself runs
  // after MYALERT returns.
  auto action = [](int code) {
    return [code] {
      St().action = code;
      return true;
    };
  };
  // Configuration and both tests are available only for a printer known as a device.
  Value when_installed = Block([](Args&) { return Value(Installed()); });
  int save_row = 6;
  // Form 2 offers only the chooser, the flags, the kind and Zapisz, which sits at row 6.
  if (form != 2) {
    fields.push_back(Control(Value("Konfiguracja"), action(1), 6, 0, kPushButton, {}, when_installed));
    fields.push_back(Control(Value(C("Test raportu")), action(2), 6, 21, kPushButton, {}, when_installed));
    fields.push_back(Control(Value(C("Test formularza")), action(3), 6, 36, kPushButton, {}, when_installed));
    fields.push_back(Control(Value(C("Zastąp systemowymi")), action(4), 8, 0, kPushButton));
    fields.push_back(Control(Value("Dopisz"), action(5), 8, 21, kPushButton));
    fields.push_back(Control(Value(C("Usuń")), action(6), 8, 30, kPushButton));
    save_row = 8;
  }
  fields.push_back(Control(Value("Zapisz"), nullptr, save_row, 38, kOkButton));
  *all = fields;
  Value r = xb::CallFunction("MYALERT", {Value(C("Parametry wydruków")), Value::FromItems(fields)});
  // The fields' blocks hold this list of the fields: emptied, the form can go.
  all->clear();
  // The result is 1 when saved and 0 when an action button closed the form, so the caller shows it
  // again. Otherwise it is 2 (cancelled).
  int result = r.AsNumber() == 1 ? 1 : St().action ? 0 : 2;
  std::string name = PrnFieldText(kPrnName);
  // The actions run on the record loaded when the form closed, using its name taken just before.
  switch (St().action) {
    case 1: WinPrnSetParam(St().index, name, 6); break;
    case 2: WinTstRpt(); break;
    case 3: WinTstFrm(); break;
    // The list is replaced by the system's printers and the first one is loaded.
    case 4:
      xb::CallFunction("WINPRNFROMWIN");
      St().index = 1;
      LoadCurrentFrom(1);
      break;
    case 5: WinAddPrn(); break;
    case 6:
      WinDelPrn();
      // Deleting the last printer makes the result 2, but the save path below still runs for it.
      if (List()->items.empty()) result = 2;
      break;
  }
  // A cancel, other than after a delete, re-reads the stored list, dropping all edits.
  if (result == 2 && St().action != 6) {
    // Cancelled: the list as it is stored.
    ReadPrinterListFromRegistry();
    return 2;
  }
  // A non-empty record is stored back and the list saved. With no records left, the change is
  // saved only on confirmation; otherwise the stored list is re-read.
  if (!RecordEmpty(CurrentPrinterRecord()) ||
      MyAlertButtons(C("Usunięto wszystkie drukarki. Zatwierdzić zmiany ?"), {C("Zatwierdzenie"), C("Rezygnacja")}) == 1) {
    StoreCurrentAt(St().index);
    PrnsSaveConfig();
  } else {
    ReadPrinterListFromRegistry();
  }
  return result;
}

// Shows the setup form until it is saved (1) or cancelled (2). Every pass without a default
// printer shows an alert and makes the answer false.
bool WinPrnsSet(int form) {
  bool ok = true;
  St().index = 1;
  for (;;) {
    int r = WinPrnSet(form);
    if (WinIsPrnDefault() == 0) {
      MyAlert(C("Nie zdefiniowano drukarki domyślnej dla systemu ZQ-VEXA"));
      ok = false;
    }
    if (r == 1 || r == 2) break;
  }
  // Runs after both saving and cancelling, and the default printer is then looked up again.
  PrnsSaveConfig();
  PrnsGetDefault();
  return ok;
}

namespace {

const xb::FunctionRegistrar kSetup(
    {
        {"PRNSETCONFIG", [](Args&) -> Value { return Value(WinPrnsSet(1)); }},
        {"WINPRNSSET", [](Args& a) -> Value { return Value(WinPrnsSet(IntOf(a[0], 1))); }},
        {"WINPRNSET", [](Args& a) -> Value { return Value(WinPrnSet(IntOf(a[0], 1))); }},
        {"WINPRNSETPARAM", [](Args& a) -> Value {
           // The index defaults to the record being edited; the row argument is passed along.
           WinPrnSetParam(IntOf(a[0], St().index), a[1].AsText(), IntOf(a[2], 0));
           return Value();
         }},
        {"WINTSTRPT", [](Args&) -> Value { WinTstRpt(); return Value(); }},
        {"WINTSTFRM", [](Args&) -> Value { WinTstFrm(); return Value(); }},
        {"TSTDEVOUT", [](Args& a) -> Value { TstDevOut(IntOf(a[0], 0), a[1].AsText()); return Value(); }},
        {"WINTSTPRNWIDTH", [](Args& a) -> Value {
           // The counter is passed by reference: the advanced number is stored back into the first
           // argument, so 5 becomes 7.
           int n = IntOf(a[0], 1);
           WinTstPrnWidth(&n);
           a.Store(0, Value(n));
           return Value();
         }},
        {"WINASSISTRPT", [](Args& a) -> Value { WinAssistRpt(a[0].AsText()); return Value(); }},
        {"WINUPDATEPRN", [](Args& a) -> Value {
           // A number stores the edited record into that slot and saves when the second argument
           // is 1. Anything else re-reads the stored list.
           if (a[0].IsNumber()) {
             StoreCurrentAt(IntOf(a[0], 0));
             if (IntOf(a[1], 0) == 1) PrnsSaveConfig();
           } else {
             ReadPrinterListFromRegistry();
           }
           return Value(true);
         }},
        {"WINREFRESHFONT", [](Args& a) -> Value {
           return Value(WinRefreshFont(a[0].AsLogical(), a[1].AsText(), IntOf(a[2], 0), IntOf(a[3], 0), a[4].AsText()));
         }},
        {"OKFONT", [](Args& a) -> Value {
           // False when the name is already in the list; otherwise true only for the cell font
           // family.
           const xb::Array* list = a[1].AsArray();
           std::string name = a[0].AsText();
           if (list)
             for (const Value& v : list->items)
               if (v.AsText() == name) return Value(false);
           return Value(name == plat::kCellFontFamily);
         }},
        {"WINFONTSLIST", [](Args&) -> Value {
           // Both font lists hold only the cell font family, as a pair of label and value arrays,
           // the second a deep copy.
           Value names = Value::FromItems({Value(std::string(plat::kCellFontFamily))});
           return Value::FromItems({names, names.DeepCopy()});
         }},
        {"WINOEMFONTSLIST", [](Args&) -> Value {
           Value names = Value::FromItems({Value(std::string(plat::kCellFontFamily))});
           return Value::FromItems({names, names.DeepCopy()});
         }},
    },
    true);

}  // namespace
}  // namespace qor
