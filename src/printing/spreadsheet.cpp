// Spreadsheet output: the Excel 2003 XML file and the .xlsx workbook.
#include "printing/spreadsheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "console/output.h"
#include "console/printdev.h"
#include "platform/printers.h"
#include "platform/xlsx_book.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "util/codepage.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/output_file.h"
#include "xbase/paths.h"
#include "xbase/settings.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

std::string C(const char* utf8) { return xb::Cp852(utf8); }

// TXMLDrvr.
struct XmlDriver {
  bool init = false;
  int curr_row = 1;
  bool hide = false;
  bool open_row = false;
  std::string old_print_file;
};

// The workbook in place of the spreadsheet application's.
struct WorkbookDriver {
  plat::XlsxBook book;
  int row = 1;
  bool saved = false;
};

std::unique_ptr<XmlDriver>& Xml() {
  static auto* p = new std::unique_ptr<XmlDriver>;
  return *p;
}
std::unique_ptr<WorkbookDriver>& Book() {
  static auto* p = new std::unique_ptr<WorkbookDriver>;
  return *p;
}

void TmpAlert() { MyAlert(C("Obiekt XML nie został zainicjowany")); }

// WriteLn: one line of the file through the output switch into the print file.
void WriteLn(const std::string& line) {
  XmlDriver& d = *Xml();
  Value old_device = xb::GetSetting(xb::_SET_DEVICE);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  ++d.curr_row;
  xb::con::SetPrc(d.curr_row, 0);
  d.hide = true;
  WinDevOut(Value(line + "\r\n"));
  d.hide = false;
  xb::SetSetting(xb::_SET_DEVICE, old_device);
}

void NewRow() {
  if (!Xml() || !Xml()->init) return TmpAlert();
  if (Xml()->open_row) WriteLn("</Row>");
  WriteLn("<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">");
  Xml()->open_row = true;
}

void EndRow() {
  if (!Xml() || !Xml()->init) return TmpAlert();
  if (Xml()->open_row) WriteLn("</Row>");
  Xml()->open_row = false;
}

// A number cell's text as the file and the workbook take it: trimmed, its
// decimal comma (when it has one, it has no point) swapped for a point.
std::string NumberText(std::string_view text) {
  std::string t = TrimBlanksAndTabs(text);
  return t.find(',') == std::string::npos ? t : ComaDot(t);
}

// The value of a number cell's text, whatever the locale's decimal mark.
double NumberOf(const std::string& t) {
  const char* first = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  double v = 0;
  std::from_chars(first, t.data() + t.size(), v);
  return v;
}

void SetXmlCell(const std::string& utf8, bool as_text = false) {
  if (!Xml() || !Xml()->init) return TmpAlert();
  WriteLn("<Cell>");
  if (!as_text && IsValueNumeric(utf8)) WriteLn("<Data ss:Type=\"Number\">" + NumberText(utf8) + "</Data>");
  else WriteLn("<Data ss:Type=\"String\">" + PredefEnt(utf8) + "</Data>");
  WriteLn("</Cell>");
}

std::string CellText(const Value& v) { return xb::con::DisplayText(v); }

}  // namespace

bool IsExcel() { return Book() || Xml(); }
bool IsPureExcel() { return static_cast<bool>(Book()); }
bool IsXml() { return static_cast<bool>(Xml()); }
bool IsActiveXml() { return Xml() && !Xml()->hide; }
bool IsPrnExcel() { return (Book() || IsActiveXml()) && DeviceIsPrinterExactly(); }

namespace {

// The cells of one output call into the current row (a row of the sheet
// file is started when none is open); a text line's cell is always a text.
void PutCells(const Value& cells) {
  if (Xml() && Xml()->init && !Xml()->open_row) NewRow();
  auto put = [](int col, std::string text, bool as_text) {
    if (Book()) {
      // A cell that would start a formula does not: its "=" becomes a blank.
      if (!text.empty() && text[0] == '=') text[0] = ' ';
      if (!as_text && IsValueNumeric(text))
        Book()->book.SetNumber(Book()->row, col, NumberOf(NumberText(text)));
      else Book()->book.SetText(Book()->row, col, text);
    } else if (Xml()) {
      SetXmlCell(text, as_text);
    }
  };
  if (const xb::Array* a = cells.AsArray()) {
    int col = 0;
    for (const Value& v : a->items) put(++col, xb::ToUtf8(CellText(v)), false);
  } else if (!cells.IsNil()) {
    // A line of a text report: the whole line as one text cell, so that the
    // sheet reads as the printout does; a blank line stays an empty row.
    std::string line = CellText(cells);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) put(1, xb::ToUtf8(line), true);
  }
}

}  // namespace

void ExcelDevOut(const Value& cells) {
  PutCells(cells);
  if (Book()) ++Book()->row;
  else if (Xml()) NewRow();
}

void ExcelDevOutRow(const Value& cells) {
  PutCells(cells);
  if (Book()) ++Book()->row;
  else if (Xml()) EndRow();
}

bool IsValueNumeric(std::string_view text) {
  // A plain decimal number only: an optional sign, digits without a leading
  // zero (but for a lone 0 before the separator), an optional decimal point
  // or comma with digits, at most 15 digits in all. Anything else (grouped
  // thousands, account numbers with leading zeros or too long for a number,
  // dates) stays a text.
  std::string t = TrimBlanksAndTabs(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  size_t whole_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  size_t whole = i - whole_start;
  if (whole == 0) return false;
  if (whole > 1 && t[whole_start] == '0') return false;
  size_t frac = 0;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    size_t fs = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    frac = i - fs;
    if (frac == 0) return false;
  }
  return i == t.size() && whole + frac <= 15;
}

std::string ComaDot(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
    else if (c == '.') c = ',';
  }
  return s;
}

std::string PredefEnt(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool CreateXmlDriver(const std::string& file) {
  Xml() = std::make_unique<XmlDriver>();
  XmlDriver& d = *Xml();
  if (TrimBlanksAndTabs(file).empty()) {
    MyAlert(C("Nieokreślono zbioru wyjściowego"));
    return false;
  }
  auto path = xb::MapPath(file);
  if (path && ::access(path->c_str(), F_OK) == 0 && ::access(path->c_str(), W_OK) != 0) {
    MyAlert(C("Brak dostępu do zbioru: ") + file + ";" + xb::Cp852(std::strerror(errno)));
    return false;
  }
  const Value& old = xb::GetSetting(xb::_SET_PRINTFILE);
  d.old_print_file = old.IsText() ? old.AsText() : std::string();
  if (!xb::con::SetPrinterFile(file, false)) {
    if (xb::con::PrinterFileRefused()) MyAlert(xb::OutputRefusalText(file));
    else MyAlert(C("Brak dostępu do zbioru: ") + file + ";" + xb::Cp852(std::strerror(errno)));
    xb::con::SetPrinterFile(d.old_print_file, true);
    return false;
  }
  d.init = true;
  d.curr_row = 0;
  static const char* const kHeader[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      "<?mso-application progid=\"Excel.Sheet\" ?>",
      "<Workbook",
      "xmlns:c=\"urn:schemas-microsoft-com:office:component:spreadsheet\"",
      "xmlns:html=\"http://www.w3.org/TR/REC-html40\"",
      "xmlns:o=\"urn:schemas-microsoft-com:office:office\"",
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
      "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"",
      "xmlns:x2=\"http://schemas.microsoft.com/office/excel/2003/xml\"",
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"",
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">",
      "<o:OfficeDocumentSettings />",
      "<x:ExcelWorkbook />",
      "<ss:Worksheet ss:Name=\"Arkusz1\">",
      "<Table ss:StyleID=\"ta1\">",
  };
  for (const char* line : kHeader) WriteLn(line);
  NewRow();
  return true;
}

void DestroyXmlDriver() {
  if (!Xml()) return;
  if (Xml()->init) {
    EndRow();
    WriteLn("</Table>");
    WriteLn("</ss:Worksheet>");
    WriteLn("</Workbook>");
    xb::con::SetPrinterFile(Xml()->old_print_file, true);
  }
  Xml().reset();
}

bool CreateWorkbookDriver() {
  Book() = std::make_unique<WorkbookDriver>();
  return true;
}

const plat::XlsxBook* CurrentWorkbook() { return Book() ? &Book()->book : nullptr; }

bool SaveWorkbook(const std::string& file, std::string* error, bool* refused) {
  if (refused) *refused = false;
  if (!Book()) return false;
  bool ok = Book()->book.Save(file, "Arkusz1", error, refused);
  if (ok) Book()->saved = true;
  return ok;
}

void DestroyWorkbookDriver() { Book().reset(); }

namespace {

// A file name typed into a one-field form; "" for Esc.
std::string AskFileName(const std::string& title, std::string proposal, const std::string& ext) {
  for (;;) {
    Value var(proposal.size() < 60 ? proposal + std::string(60 - proposal.size(), ' ') : proposal);
    Value block(xb::MakeNativeBlock([&var](Args& a) {
      if (a.Count() > 0) var = a[0];
      return var;
    }));
    Value field = xb::CallFunction("ALERTGET", {block, Value("cFile"), Value("@S40"), Value(), Value(),
                                                Value(C("Nazwa zbioru: ")), Value(""), Value("")});
    Value r = xb::CallFunction("MYALERT", {Value(title), Value::FromItems({field})});
    if (r.AsNumber() != 1) return {};
    std::string name = TrimBlanksAndTabs(var.AsText());
    if (name.empty()) continue;
    name = xb::WithDefaultExtension(name, ext);
    auto path = xb::MapPath(name);
    if (!path) {
      MyAlert(C("Brak dostępu do zbioru: ") + name);
      proposal = name;
      continue;
    }
    // Asked before the overwrite question: the writer would refuse it anyway.
    if (xb::CheckOutputFile(*path) != xb::OutputRefusal::kNone) {
      MyAlert(xb::OutputRefusalText(name));
      proposal = name;
      continue;
    }
    if (::access(path->c_str(), F_OK) == 0) {
      if (::access(path->c_str(), W_OK) != 0) {
        MyAlert(C("Brak dostępu do zbioru: ") + name + ";" + xb::Cp852(std::strerror(errno)));
        proposal = name;
        continue;
      }
      // Starts on "Nie": two Enters must not replace a file by accident.
      if (MyAlertButtons(C("Zbiór ") + name + C(" istnieje. Zastąpić ?"), {C("Tak"), C("Nie")}, 2) != 1) {
        proposal = name;
        continue;
      }
    }
    return name;
  }
}

std::string ModuleCode() {
  if (xb::FindFunction("TCFGNS")) {
    Value v = xb::CallFunction("TCFGNS");
    if (v.IsText()) return TrimBlanksAndTabs(v.AsText());
  }
  return "QORADM";
}

void CallIfDefined(const char* name, std::initializer_list<Value> args = {}) {
  if (xb::FindFunction(name)) xb::CallFunction(name, args);
}

// The message on a workbook that could not be written, with its cause.
void SaveFailed(const std::string& name, const std::string& error, bool refused) {
  MyAlert(refused          ? xb::OutputRefusalText(name)
          : error.empty() ? C("Brak dostępu do zbioru: ") + name
                          : C("Brak dostępu do zbioru: ") + name + ";" + xb::Cp852(error));
}

// The workbook written to a new file (in DODEXCDIR when set) named after the
// document; the file's name, "" when it could not be written (said so).
std::string SaveNewWorkbook(const std::string& document) {
  std::string dir;
  if (Value* v = xb::FindVar("DODEXCDIR"); v && v->IsText()) dir = TrimBlanksAndTabs(v->AsText());
  std::string stem = plat::SafeFileStem(xb::ToUtf8(document.empty() ? ModuleCode() + "_raport" : document));
  std::string base = dir.empty() ? std::string() : dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\");
  std::string name;
  for (int n = 0; n < 1000; ++n) {
    name = base + stem + (n ? "_" + std::to_string(n) : std::string()) + ".xlsx";
    auto p = xb::MapPath(name);
    if (p && ::access(p->c_str(), F_OK) != 0) break;
  }
  auto path = xb::MapPath(name);
  std::string err;
  bool refused = false;
  if (!path || !SaveWorkbook(*path, &err, &refused)) {
    SaveFailed(name, err, refused);
    return {};
  }
  return name;
}

// A written workbook opened with the desktop's program; when that fails, a
// message of ours naming the file.
void OpenSavedWorkbook(const std::string& name) {
  auto path = xb::MapPath(name);
  std::string err;
  bool no_program = false;
  if (path && plat::OpenWithDesktop(*path, &err, &no_program)) return;
  std::string program = xb::Cp852(plat::DesktopOpener());
  MyAlert((no_program ? C("Brak programu do otwierania arkuszy: ") + program
                      : C("Nie udało się otworzyć arkusza programem ") + program) +
          C(";Arkusz zapisano w zbiorze: ") + name);
}

// The workbook kept in a new file and opened with the desktop's program.
void OpenWorkbook(const std::string& document) {
  std::string name = SaveNewWorkbook(document);
  if (!name.empty()) OpenSavedWorkbook(name);
}

// The workbook driver's Quit: the book is saved, opened or dropped.
void QuitWorkbook(const std::string& document) {
  while (Book() && !Book()->saved) {
    int c = MyAlertButtons(C("Arkusz nie został zapamiętany."),
                           {C("Otwarcie MS Excel"), C("Zapis"), C("Porzucenie zmian")});
    if (c == 1) {
      OpenWorkbook(document);
      break;
    }
    if (c == 2) {
      std::string name = AskFileName(C("Zapis arkusza"), document.empty() ? ModuleCode() + "_raport" : document,
                                     ".xlsx");
      if (name.empty()) continue;
      std::string err;
      bool refused = false;
      auto path = xb::MapPath(name);
      if (!path || !SaveWorkbook(*path, &err, &refused)) SaveFailed(name, err, refused);
      continue;
    }
    break;
  }
  DestroyWorkbookDriver();
}

}  // namespace

void PrnToXml(const Value& document_name) {
  CallIfDefined("XMLRAPWRITE");
  std::string proposal = document_name.IsText() ? TrimBlanksAndTabs(document_name.AsText()) : ModuleCode() + "_raport";
  std::string file = AskFileName(C("Wybór pliku XML"), proposal, ".XML");
  CallIfDefined("XMLRAPWRITE");
  if (file.empty()) return;
  Value direct = PrnField(kPrnDirect);
  SetPrnField(kPrnDirect, Value(true));
  if (CreateXmlDriver(file)) {
    Cmt(Value());
    CallIfDefined("WYDRUK0", {document_name});
  }
  DestroyXmlDriver();
  SetPrnField(kPrnDirect, direct);
  CallIfDefined("XMLRAPWRITE");
}

bool PrnToExcel(const Value& document_name) {
  Value direct = PrnField(kPrnDirect);
  SetPrnField(kPrnDirect, Value(true));
  Cmt(Value(C("Proszę czekać, trwa przygotowanie arkusza...")));
  CreateWorkbookDriver();
  Cmt(Value());
  Book()->row = 1;
  CallIfDefined("WYDRUK0", {document_name});
  std::string doc = document_name.IsText() ? TrimBlanksAndTabs(document_name.AsText()) : std::string();
  Value* open = xb::FindVar("DODEXCOPEN");
  // The sheet is written before the question says it was; one that could
  // not be written goes to the question of an unsaved sheet.
  std::string name = open && open->AsLogical() ? SaveNewWorkbook(doc) : std::string();
  if (!name.empty()) {
    if (MyAlertButtons(C("Raport został zapisany do arkusza.;Otworzyć MS Excel ?"), {C("Tak"), C("Nie")}) == 1) {
      OpenSavedWorkbook(name);
    } else {
      std::string note = C("Arkusz zapisano w zbiorze: ") + name;
      Koment(Value(note));
      NoteForNextDialog(note);
    }
    DestroyWorkbookDriver();
  } else {
    QuitWorkbook(doc);
  }
  SetPrnField(kPrnDirect, direct);
  return true;
}

namespace {

Value AliasesFn(Args&) {
  std::string out;
  for (int area = 1; area <= 255; ++area) {
    Value alias = xb::CallFunction("ALIAS", {Value(area)});
    if (alias.IsText() && !alias.AsText().empty()) out += alias.AsText() + ";";
  }
  return Value(out);
}

Value VexaParsExcFn(Args&) {
  Value* open = &xb::DeclarePublic("DODEXCOPEN");
  if (!open->IsLogical()) *open = Value(false);
  Value* dir = &xb::DeclarePublic("DODEXCDIR");
  if (!dir->IsText()) *dir = Value("");
  Value folder(dir->AsText() + std::string(dir->AsText().size() < 60 ? 60 - dir->AsText().size() : 0, ' '));
  bool opened = open->AsLogical();
  Value check = xb::CallFunction(
      "BUTTONNEW", {Value(xb::MakeNativeBlock([&opened](Args&) { return Value(opened ? "[X]" : "[ ]"); })),
                    Value(xb::MakeNativeBlock([&opened](Args&) { opened = !opened; return Value(true); })), Value(""),
                    Value(0), Value(30), Value(3)});
  Value field = xb::CallFunction(
      "ALERTGET", {Value(xb::MakeNativeBlock([&folder](Args& a) {
                     if (a.Count() > 0) folder = a[0];
                     return folder;
                   })),
                   Value("cDir"), Value("@S40"), Value(), Value(), Value(C("Domyślny folder dla arkuszy: ")), Value(""),
                   Value(""), Value(), Value(1), Value(0)});
  if (xb::Object* o = check.AsObject()) {
    xb::ArgList l({Value(C(" Otwierać arkusz po wydruku: "))});
    xb::Args la = l.View();
    o->Send("_PROMPT", la);
  }
  Value r = xb::CallFunction("MYALERT", {Value(C("Parametry wydruków do Excela")), Value::FromItems({check, field})});
  if (r.AsNumber() != 1) return Value();
  *open = Value(opened);
  *dir = Value(TrimBlanksAndTabs(folder.AsText()));
  xb::PrivateScope scope;
  for (const char* p : {"BELL", "PRZER", "TF", "TR"}) {
    Value* src = xb::FindVar(std::string("PRN") + p);
    xb::DeclarePrivate(std::string("DOD") + p) = src ? *src : Value();
  }
  xb::CallFunction("__MVSAVE", {Value("DODPAR.MEM"), Value("Dod*"), Value(true)});
  return Value();
}

const xb::FunctionRegistrar kSheet(
    {
        {"ISEXCEL", [](Args&) -> Value { return Value(IsExcel()); }},
        {"ISPRNEXCEL", [](Args&) -> Value { return Value(IsPrnExcel()); }},
        {"ISPUREEXCEL", [](Args&) -> Value { return Value(IsPureExcel()); }},
        {"ISXML", [](Args&) -> Value { return Value(IsXml()); }},
        {"ISACTIVEXML", [](Args&) -> Value { return Value(IsActiveXml()); }},
        {"GETPRNEXCEL", [](Args&) -> Value { return Value(IsPureExcel()); }},
        {"GETPRNXML", [](Args&) -> Value { return Value(IsXml()); }},
        {"EXCELDEVOUT", [](Args& a) -> Value { ExcelDevOut(a[0]); return Value(); }},
        {"PRNTOEXCEL", [](Args& a) -> Value { return Value(PrnToExcel(a[0])); }},
        {"PRNTOXML", [](Args& a) -> Value { PrnToXml(a[0]); return Value(); }},
        {"GETFILETOSAVE", [](Args& a) -> Value {
           std::string p = a[0].IsText() ? TrimBlanksAndTabs(a[0].AsText()) : ModuleCode() + "_raport";
           return Value(AskFileName(C("Wybór pliku XML"), p, ".XML"));
         }},
        {"ISVALUENUMERIC", [](Args& a) -> Value { return Value(IsValueNumeric(a[0].AsText())); }},
        {"COMADOT", [](Args& a) -> Value { return Value(ComaDot(a[0].AsText())); }},
        {"PREDEFENT", [](Args& a) -> Value { return Value(PredefEnt(a[0].AsText())); }},
        {"VEXAPARSEXC", VexaParsExcFn},
        {"ALIASES", AliasesFn},
    },
    true);

}  // namespace
}  // namespace qor
