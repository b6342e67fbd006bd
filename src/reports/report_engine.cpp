// The print destination menu, the record loop, page breaks, the page header
// and the end line.
#include "reports/report_engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/printdev.h"
#include "console/screen.h"
#include "printing/printer_drivers.h"
#include "reports/preview.h"
#include "reports/report_context.h"
#include "reports/report_options.h"
#include "reports/report_util.h"
#include "registers/line_register.h"
#include "tables/areas.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "xbase/clock.h"
#include "xbase/expr.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;
namespace con = xb::con;

// --- The printers' side, reached by name -------------------------------------
// The printer configuration, the printer objects and the output switch are
// the printing subsystem's; these are the calls the engine makes.

namespace prn {

// Fields of the current PrinterRecord.
constexpr int kOutput = 1;
// Field numbers of the current PrinterRecord, passed to PRNCONFGET. SprStrony reads kPageLength
// and falls back to 66 lines when the field is not a finite number.
constexpr int kPageLength = 3;
constexpr int kAutoFeed = 5;
constexpr int kDirect = 17;
// The new-page entry of the ControlCodeTable.
constexpr int kCodeNewPage = 6;

// A one-argument PRNCONFGET call answers field n. SetField passes the value as a second argument,
// which is the form the engine uses to store a field.
Value Field(int n) { return xb::CallFunction("PRNCONFGET", {Value(n)}); }
void SetField(int n, const Value& v) { xb::CallFunction("PRNCONFGET", {Value(n), v}); }
bool Logical(const char* name, std::initializer_list<Value> args = {}) {
  return xb::CallFunction(name, args).AsLogical();
}
// Any non-numeric answer reads as 0. So when WINCHOICEPRNPROPERTY fails, Wydruk treats it as "no
// printer picked".
int Number(const char* name, std::initializer_list<Value> args = {}) {
  Value v = xb::CallFunction(name, args);
  return v.IsNumber() ? static_cast<int>(v.AsNumber()) : 0;
}
// Any non-text answer reads as "". For example, with no default printer GETDEFPRINTERNAME gives
// "", and PrintToFile then never tries WININITPRN.
std::string Text(const char* name, std::initializer_list<Value> args = {}) {
  Value v = xb::CallFunction(name, args);
  return v.IsText() ? v.AsText() : std::string();
}

void DevOut(const std::string& text) { xb::CallFunction("WINDEVOUT", {Value(text)}); }
void SetPrc(int row, int col) { xb::CallFunction("WINSETPRC", {Value(row), Value(col)}); }

// A printer object is open (WININITPRN made one and WINENDPRN has not closed it).
bool PrinterObjectOpen() { return xb::CallFunction("GETDEFPRINTER", {}).IsObject(); }

}  // namespace prn

// Null when the current work area has no table open. Every caller tests the pointer before using
// it.
xb::WorkArea* Area() { return xb::WorkAreas::Get().CurrentArea(); }

int Int(const Value& v, int fallback) {
  if (!v.IsNumber() || !std::isfinite(v.AsNumber())) return fallback;
  return static_cast<int>(v.AsNumber());
}

std::string Digits(int n) { return std::to_string(n); }

std::string Today() { return xb::DateToText(xb::Now().day); }
std::string NowTime() {
  Value t = xb::CallFunction("TIME", {});
  return t.IsText() ? t.AsText() : std::string();
}

// --- KTOREIND's module state -----------------------------------------------------

struct KeptIndexes {
  // Only KtoreInd(false) sets this. A restore finds it false and returns at once, so restoring
  // without an earlier keep does nothing.
  bool kept = false;
  int area = 0;
  int order = 0;
  Value list;
};

// Allocated once and never deleted, so it stays valid for any caller until the program ends.
KeptIndexes& Kept() {
  static auto* k = new KeptIndexes;
  return *k;
}

// --- The table as the menu found it ------------------------------------------------

class TablePlace {
 public:
  // The area number is always recorded. The table's order, filter and position are recorded only
  // when a table is open there (used_).
  TablePlace() : area_no_(xb::WorkAreas::Get().Current()) {
    if (xb::WorkArea* a = Area()) {
      used_ = true;
      order_ = a->ControllingOrder();
      filter_ = a->FilterBlock();
      filter_text_ = a->FilterText();
      recno_ = a->RecNo();
      eof_ = a->Eof();
    }
  }
  // The area is reselected before the used_ test. So even with no table open, the menu leaves the
  // same area selected as it found.
  void Restore() const {
    xb::WorkAreas::Get().Select(area_no_);
    xb::WorkArea* a = Area();
    if (!used_ || !a) return;
    a->SetControllingOrder(order_);
    // A filter block is set again as it was. A filter known only by its text is recompiled. If
    // that text no longer compiles, the filter is cleared rather than left as the destinations set
    // it.
    if (filter_.IsBlock()) {
      a->SetFilter(filter_, filter_text_);
    } else if (!Trim(filter_text_).empty()) {
      if (xb::BlockRef b = xb::CompileBlock(filter_text_)) a->SetFilter(Value(b), filter_text_);
      else a->ClearFilter();
    } else {
      a->ClearFilter();
    }
    // An end-of-file position is rebuilt by moving past the last record: GoBottom, then Skip(1).
    // On an empty table GoBottom already ends at Eof, and the Skip is not made.
    if (eof_) {
      a->GoBottom();
      if (!a->Eof()) a->Skip(1);
    } else {
      a->GoTo(recno_);
    }
  }

 private:
  int area_no_;
  bool used_ = false;
  int order_ = 0;
  Value filter_;
  std::string filter_text_;
  uint32_t recno_ = 0;
  bool eof_ = false;
};

// The size of a file of the machine; -1 when there is none.
int64_t FileSize(const std::string& path) {
  // An empty path answers -1 without touching the file system. Errors come back through the
  // error_code, so a missing file also gives -1 instead of an exception.
  std::error_code ec;
  auto size = path.empty() ? std::uintmax_t(-1) : std::filesystem::file_size(path, ec);
  return ec || path.empty() ? -1 : static_cast<int64_t>(size);
}

// --- "Zbiór" -----------------------------------------------------------------------

// The print file as the destination for one printout. The printer is opened
// first only to take its page from it (its page length paginates the file);
// the file is written whether or not a printer can be opened, whatever was
// opened is closed again, also when the file-name window is left with Esc,
// and the destination from before comes back: the print file it was, or
// the printer (never a print file named after an empty name).
//
// The result is the machine's path of the file when the printout wrote to
// it, else "". The name typed in the window is never the file written as it
// stands: the window keeps letters and digits only, the name gets ".PRN" and
// lands in the working directory, so the menu says where the printout went.
std::string PrintToFile(const std::string& kept_print_file, const Value& document) {
  // The output field is kept before PRNSETOUTFILE changes it. The printer branch below puts it
  // back when there was no print file before.
  Value kept_output = prn::Field(prn::kOutput);
  // Short-circuit: WININITPRN is tried only when a default printer name exists. Its page length is
  // what paginates the file.
  bool opened = !prn::Text("GETDEFPRINTERNAME").empty() && prn::Logical("WININITPRN");
  // When PRNSETOUTFILE answers false, nothing is printed. The opened printer is still closed on
  // the next line, and "" is returned.
  bool chosen = prn::Logical("PRNSETOUTFILE");
  // The printer object is closed before the printout, so Wydruk0's output goes only to the chosen
  // file.
  if (opened) xb::CallFunction("WINENDPRN", {});
  if (!chosen) return {};
  // The path is read after PRNSETOUTFILE and before printing; its size now is the base for the
  // growth test.
  const std::string written = con::PrinterFilePath();
  const int64_t size_before = FileSize(written);
  Wydruk0(document);
  con::FlushPrinter();
  // The printout counts as written only if the file grew. For example, 1200 bytes before and 1800
  // after counts as written. A file that did not exist (-1) and now holds 0 bytes also counts.
  const bool reached = !written.empty() && FileSize(written) > size_before;
  // The earlier destination comes back: the kept print file when there was one, else the printer
  // with the output field as it was.
  std::string file = Trim(kept_print_file);
  if (!file.empty()) {
    prn::SetField(prn::kOutput, Value(file));
    xb::CallFunction("USTAW_SETPRN", {Value(file), Value(true)});
  } else {
    con::SetPrinterFile("", true);
    xb::CallFunction("WINCHNG2PRN", {});
    prn::SetField(prn::kOutput, kept_output);
  }
  return reached ? written : std::string();
}

// Decides whether the print-file manager item appears in the menu.
bool PrnFilesHere() { return !xb::Directory("*.PRN").empty(); }

std::string CurrentPrintFile() {
  Value v = xb::GetSetting(xb::_SET_PRINTFILE);
  return v.IsText() ? v.AsText() : std::string();
}

}  // namespace

// --- The menu ---------------------------------------------------------------------

std::vector<DestinationItem> DestinationItems(const std::string& export_label) {
  // Each item is left out while its switch variable exists. CZY_EXCEL hides both XML and Excel,
  // and CZY_DRUK hides both the printer and the printer choice. The export item has no switch. The
  // file manager also needs at least one .PRN file in the current directory.
  std::vector<DestinationItem> items;
  auto add = [&](const char* utf8, int code, const char* unless) {
    if (!unless || !rep::VarExists(unless)) items.push_back({rep::C(utf8), code});
  };
  add("Ekran", kDestScreen, "CZY_EKR");
  add("Drukarka", kDestPrinter, "CZY_DRUK");
  add("Zbiór", kDestFile, "CZY_ZB");
  add("Zbiór XML", kDestXml, "CZY_EXCEL");
  add("Excel", kDestExcel, "CZY_EXCEL");
  add("Drukarki...", kDestPrinterChoice, "CZY_DRUK");
  if (!export_label.empty()) items.push_back({export_label, kDestExport});
  if (!rep::VarExists("CZY_PRN") && PrnFilesHere()) add("Obsługa zbiorów wydrukowych", kDestFileManager, nullptr);
  return items;
}

void Wydruk(const Value& export_block, const Value& export_label, const Value& document) {
  // The table's place is taken once, before the menu, and put back only after the menu is left.
  // Individual destinations do not restore it.
  TablePlace place;
  // The whole screen is saved once and restored after every destination, so each run of the menu
  // starts from the same screen.
  std::string screen = con::SaveScreen(0, 0, con::MaxRow(), con::MaxCol());
  bool picked = false;
  int last_code = 0;
  std::string label;
  if (export_block.IsBlock())
    label = export_label.IsText() && !export_label.AsText().empty() ? export_label.AsText() : std::string("Eksport");

  while (true) {
    // Read again on every pass, since a file destination run on an earlier pass could have changed
    // the print-file setting.
    std::string kept_print_file = CurrentPrintFile();
    std::vector<DestinationItem> items = DestinationItems(label);
    std::vector<std::string> labels;
    // The cursor returns to the item last chosen. If that item is gone now (for example, the last
    // .PRN file was removed), the cursor starts at item 1.
    int current = 1;
    for (size_t i = 0; i < items.size(); ++i) {
      labels.push_back(items[i].label);
      if (items[i].code == last_code) current = static_cast<int>(i) + 1;
    }
    int chosen = MyAlertList(prn::Text("GETDEFPRINTERNAME"), labels, current);
    // Esc (0) or any answer outside the list leaves the menu.
    if (chosen <= 0 || chosen > static_cast<int>(items.size())) break;
    int code = items[static_cast<size_t>(chosen - 1)].code;
    last_code = code;
    std::string written;
    switch (code) {
      case kDestPrinter:
        // Once a printer was chosen with the printer-choice item, PRNSCHOICE is skipped on later
        // printer runs.
        if (!picked) xb::CallFunction("PRNSCHOICE", {});
        if (prn::Logical("WININITPRN")) {
          prn::SetField(prn::kDirect, Value(true));
          Wydruk0(document);
          xb::CallFunction("WINENDPRN", {});
        }
        break;
      case kDestPrinterChoice:
        // Only a positive answer from the property dialog counts as a choice.
        if (prn::Number("WINCHOICEPRNPROPERTY") > 0) picked = true;
        break;
      case kDestFile: written = PrintToFile(kept_print_file, document); break;
      case kDestScreen: Ekran0(); break;
      case kDestFileManager: xb::CallFunction("PRNVIEWPRN", {Value("*.PRN")}); break;
      case kDestExport: xb::EvalBlock(export_block); break;
      case kDestExcel: xb::CallFunction("PRNTOEXCEL", {document}); break;
      case kDestXml:
        xb::CallFunction("PRNTOXML", {document});
        xb::CallIfThere("XMLRAPWRITE");
        break;
      default: break;
    }
    con::RestScreen(0, 0, con::MaxRow(), con::MaxCol(), screen);
    if (!written.empty()) NoteFileWritten(written);
    // Restores whatever KTOREIND kept during the report, after every destination. It does nothing
    // when nothing was kept.
    KtoreInd(true);
    prn::SetField(prn::kDirect, Value(false));
  }

  // After the menu closes, the default printer is re-read, the filter description is cleared
  // (JakiFiltr with a logical), and the table is put back in place.
  xb::CallFunction("PRNSGETDEFAULT", {});
  JakiFiltr(Value(true));
  place.Restore();
}

// --- Paper printouts ------------------------------------------------------------------

void Wydruk0(const Value& document) {
  // The ReportContext is declared inside this scope. It disappears on every return, including a
  // cancel by the start hook.
  xb::PrivateScope privates;
  DeclareReportContext("D");
  // The first record is made current before STARTWYDR, so the hook and the record loop both start
  // at the top.
  if (xb::WorkArea* a = Area()) a->GoTop();
  CallHook("STARTWYDR");
  // A cancel from the start hook also skips ENDWYDR.
  if (CancelledByStartHook()) return;
  // CZYM_DRUK, as a function name or a block, replaces the record loop. When it is neither, the
  // loop runs over the whole table with no scope.
  if (!CallNamedOrBlock(rep::VarValue("CZYM_DRUK"))) Wydrukuj(Value(), document);
  CallHook("ENDWYDR");
}

void Wydrukuj(const Value& scope, const Value& document) {
  // Whatever the report's callbacks do to the cargo, it is restored when Wydrukuj returns.
  CargoKeeper cargo;
  // When the paper prompt is refused, nothing is printed: no STARTPRINTDOC, no ENDPRINTDOC and no
  // end line.
  if (!PoczDr()) return;
  CallNamed(rep::VarValue("POCZWYDR"));
  xb::CallFunction("STARTPRINTDOC", {document});
  ReportCallback("WGLO", {}, /*required=*/false);
  ReportCallback("WNAG", {Value(), Value(), Value()});
  bool scoped = !scope.IsNil();
  if (scoped) ScopeHome(scope);

  bool completed = true;
  // Translated once and then kept for every Esc check.
  static const std::string kQuestion = rep::C("Wciśnięto klawisz ESC;Przerwać wydruk ?");
  while (true) {
    xb::WorkArea* a = Area();
    if (!a || a->Eof() || (scoped && !IsInScope(scope))) break;
    // Esc is polled once per record. Only the second button ("Tak") stops the printout, and the
    // end line then reports it as interrupted.
    if (con::Inkey() == con::K_ESC && MyAlertButtons(kQuestion, {"Nie", "Tak"}) == 2) {
      completed = false;
      break;
    }
    // LP counts the current record before the page check, so a header printed for a new page
    // receives a count that includes it.
    SetContextInt("LP", ContextInt("LP") + 1);
    // With more = 0, a new page starts only when LW has already passed the page length.
    if (!SprStrony(0, ContextInt("LW"))) {
      completed = false;
      break;
    }
    ReportCallback("WLIN", {});
    // A SKIPWYDR function, when one is named, moves the record itself. Otherwise the loop advances
    // with Skip(1).
    if (!CallNamed(rep::VarValue("SKIPWYDR"))) {
      if (xb::WorkArea* now = Area()) now->Skip(1);
    }
  }
  // WKON runs only on a completed printout and only when the cargo is not NIL. KONWYDR also runs
  // only on completion. Kondr runs in both cases and chooses which line to print.
  if (completed) {
    if (!ReportCargo().IsNil()) ReportCallback("WKON", {}, /*required=*/false);
    CallHook("KONWYDR");
  }
  Kondr(Value(completed));
  xb::CallFunction("ENDPRINTDOC", {});
  con::FlushPrinter();  // a print file holds the whole printout once it has ended
  // The output switch is turned off again after the end line and the flush.
  con::SetDevicePrinter(false);
}

bool SprStrony(int more, int line) {
  if (xb::CallFunction("ISPRNEXCEL", {}).AsLogical()) return true;
  if (line + more <= Int(prn::Field(prn::kPageLength), 66)) return true;
  // The page is ejected through the printer object only when one is open and output goes to the
  // printer. Otherwise the new-page control code is written and the position is reset to row 1.
  if (prn::PrinterObjectOpen() && con::DeviceIsPrinter()) {
    xb::CallFunction("WINEJECT", {});
  } else {
    prn::DevOut(prn::Text("PRNPARGET", {Value(prn::kCodeNewPage)}));
    prn::SetPrc(1, 0);
  }
  // LS and LW advance before the paper prompt. A refusal makes the caller stop and print the
  // interrupted line.
  SetContextInt("LS", ContextInt("LS") + 1);
  SetContextInt("LW", 1);
  if (!Papier()) return false;
  KomEsc();
  ReportCallback("WNAG", {Value(ContextInt("LP")), Value(ContextInt("LS")), Value(ContextInt("LW"))});
  return true;
}

// The device is switched off during the paper prompt and the status line, so neither reaches the
// printout. It is switched on again and positioned at 0,0 only after the prompt is accepted.
bool PoczDr() {
  con::SetDevicePrinter(false);
  if (!Papier()) return false;
  KomEsc();
  con::SetDevicePrinter(true);
  prn::SetPrc(0, 0);
  return true;
}

// With automatic feed there is no prompt. Otherwise any answer except the second button continues.
bool Papier() {
  if (prn::Field(prn::kAutoFeed).AsLogical()) return true;
  return MyAlertButtons(rep::C("Proszę założyć papier na drukarkę"), {"Kontynuacja", "Rezygnacja"}) != 2;
}

void KomEsc() {
  std::string text = "Trwa wydruk - klawisz Esc przerywa drukowanie";
  Value ls = rep::VarValue("LS");
  // The page number is added only when LS holds a number and CZYNRSTR is not declared.
  if (ls.IsNumber() && !rep::VarExists("CZYNRSTR")) text += ",  strona: " + Digits(Int(ls, 0));
  Koment(Value(text));
}

void Kondr(const Value& completed) {
  if (rep::VarExists("NIEDRUKKOM")) return;
  NextReportLine();
  // Only a logical false prints the interrupted line. NIL (for example, KONDR called without a
  // third argument) prints the normal end line.
  std::string text = completed.IsLogical() && !completed.AsLogical() ? "***** WYDRUK PRZERWANY !!! *****"
                                                                     : "KONIEC ZESTAWIENIA   DATA: " + Today();
  std::string user = RTrim(TextOf(xb::CallIfThere("USER_NAME")));
  text += " GODZ:" + NowTime() + rep::C("  WYKONAŁ: ") + user;
  prn::DevOut(text);
}

void NPocz(int width, const Value& head1, const Value& head2, const Value& head3) {
  // The header is at least 38 wider than head1 (the right box column plus its bars). For example,
  // width 80 with a 50-character head1 gives 88.
  const int w = std::max(width, static_cast<int>(TextOf(head1).size()) + 38);
  const int page = ContextInt("LS");
  std::string date_part = "DATA " + Today() + " ";
  std::string page_part = " Str. " + Digits(page);
  std::string name = Trim(TextOf(xb::CallIfThere("TCFGNSSS")));
  // Room left for the centred name. For example, w = 80, with a 10-character date (date_part 16)
  // and page 1 (page_part 7), leaves 57.
  int middle = std::max(0, w - static_cast<int>(date_part.size() + page_part.size()));
  NextReportLine();
  prn::DevOut(prn::Text("PRNWIDTH", {Value(w)}) + date_part + rep::CentreIn(name, static_cast<size_t>(middle)) +
              page_part);
  // The ruled box with the headings and the filter is printed only on page 1. Later pages get the
  // top line and the dashed line.
  if (page == 1) {
    NextReportLine();
    prn::DevOut(std::string(static_cast<size_t>(w), '='));
    std::vector<std::string> left, right;
    for (int n : {7, 8, 9}) right.push_back(TextOf(xb::CallIfThere("SETDRVRPAR", {Value(n)})));
    const Value& filter = FilterDescription();
    // With a filter description, only the non-empty headings come first, followed by one line for
    // each filter condition. Without one, all three headings keep their rows, even when empty, and
    // the right column is trimmed.
    if (filter.IsArray()) {
      for (const Value* h : {&head1, &head2, &head3})
        if (!TextOf(*h).empty()) left.push_back(TextOf(*h));
      for (const Value& line : filter.AsArray()->items) left.push_back(TextOf(line));
    } else {
      for (const Value* h : {&head1, &head2, &head3}) left.push_back(TextOf(*h));
      for (std::string& r : right) r = Trim(r);
    }
    while (left.size() < 3) left.emplace_back();
    size_t rows = std::max(left.size(), right.size());
    left.resize(rows);
    right.resize(rows);
    for (size_t i = 0; i < rows; ++i) {
      NextReportLine();
      // Inner widths w-38 and 35 plus three bars add up to exactly w, so every box row lines up
      // with the rules.
      prn::DevOut("|" + rep::CentreIn(left[i], static_cast<size_t>(std::max(0, w - 38))) + "|" +
                  rep::CentreIn(right[i], 35) + "|");
    }
  }
  NextReportLine();
  prn::DevOut(std::string(static_cast<size_t>(w), '-'));
}

bool PrnReady(const std::string& device) {
  // Only a device whose trimmed, upper-cased name starts with LPT1 is polled. Any other device
  // counts as ready at once.
  if (Upper(Trim(device)).rfind("LPT1", 0) != 0) return true;
  while (!con::PortReady()) {
    if (MyAlertButtons(rep::C("Proszę przygotować drukarkę"), {"Kontynuacja", "Rezygnacja"}) == 2) return false;
  }
  return true;
}

void KtoreInd(bool restore) {
  KeptIndexes& k = Kept();
  if (!restore) {
    k.kept = true;
    k.area = xb::WorkAreas::Get().Current();
    // Keeping records the area, its controlling order and its index list (InfoInd). Restoring
    // needs all three.
    k.order = Area() ? Area()->ControllingOrder() : 0;
    k.list = InfoInd();
    return;
  }
  if (!k.kept) return;
  // The area selected now is put back after the restore, so the caller's selection does not
  // change.
  int was = xb::WorkAreas::Get().Current();
  xb::WorkAreas::Get().Select(k.area);
  if (Area()) {
    RestInd(k.list);
    Area()->SetControllingOrder(k.order);
  }
  xb::WorkAreas::Get().Select(was);
  // Cleared after a restore, so a second restore with no new keep does nothing.
  k = KeptIndexes{};
  xb::FErase("TMPfhs.NTX");
}

namespace {

// SPR_STRONY takes its line from LW when the second argument is not a number. KONDR reads its
// third argument. KTOREIND restores when given any argument and keeps when given none.
const xb::FunctionRegistrar kRegistrar(
    {
        {"WYDRUK",
         [](Args& a) {
           Wydruk(a[0], a[1], a[2]);
           return Value();
         }},
        {"WYDRUK0",
         [](Args& a) {
           Wydruk0(a[0]);
           return Value();
         }},
        {"WYDRUKUJ",
         [](Args& a) {
           Wydrukuj(a[0], a[1]);
           return Value();
         }},
        {"SPR_STRONY",
         [](Args& a) { return Value(SprStrony(Int(a[0], 0), a[1].IsNumber() ? Int(a[1], 0) : ContextInt("LW"))); }},
        {"POCZDR", [](Args&) { return Value(PoczDr()); }},
        {"PAPIER", [](Args&) { return Value(Papier()); }},
        {"KOMESC",
         [](Args&) {
           KomEsc();
           return Value();
         }},
        {"KONDR",
         [](Args& a) {
           Kondr(a[2]);
           return Value();
         }},
        {"N_POCZ",
         [](Args& a) {
           NPocz(Int(a[0], 0), a[1], a[2], a[3]);
           return Value();
         }},
        {"PRNREADY", [](Args& a) { return Value(PrnReady(TextOf(a[0]))); }},
        {"KTOREIND",
         [](Args& a) {
           KtoreInd(a.Count() > 0);
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
