// The printer configuration: records, the list in the registry, the current
// printer and the output destination.
#include "printing/printer_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "console/printdev.h"
#include "platform/printers.h"
#include "printing/control_codes.h"
#include "printing/printer_drivers.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "util/guarded.h"
#include "util/text_trim.h"
#include "util/valuetext.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/output_file.h"
#include "xbase/paths.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

// All module state lives in one ConfigState reached through S(). `record` is the current printer's
// record and `name` its name. `list` holds the configured printers, addressed by 1-based
// positions. `system_names` and `system_default` describe the machine's printers as last
// refreshed. The `saved_*` fields keep the open standard printer's font settings between
// SYSTEMPRNSTORE and SYSTEMPRNRESTORE.
struct ConfigState {
  Value record = DefaultPrinterRecord();
  std::string name;
  Value list = Value::FromItems({DefaultPrinterRecord()});
  std::vector<std::string> system_names;
  std::string system_default;
  int page_inches = 0;
  bool change_prn = false;
  bool choice_scrn = false;
  // Saved settings of the open standard printer.
  bool saved = false;
  std::string saved_font;
  int saved_charset = 238;
  double saved_points = 0, saved_cpi = 0;
  int saved_quality = 300;
};

// The state is allocated once and never deleted, so it is never destroyed, even at program exit;
// ResetPrinterConfig replaces its contents by assignment, not the object itself.
ConfigState& S() {
  static ConfigState* s = new ConfigState;
  return *s;
}

// Converts UTF-8 source literals to code page 852, the encoding in which all names and messages
// here are kept.
std::string C(const char* utf8) { return xb::Cp852(utf8); }

// Numbers are truncated toward zero by the cast; any non-number, including NIL from a missing
// argument, gives def, so IntArg(Value("3"), 0) is 0.
int IntArg(const Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

// Every indexed access goes through here, so list is an array before it is read; any other value
// is replaced by an empty array.
xb::Array* ListArray() {
  if (!S().list.IsArray()) S().list = Value::NewArray();
  return S().list.AsArray();
}

// n is 1-based; 0, negatives or a position past the end give NIL, so with three records
// RecordAt(4) is NIL.
Value RecordAt(int n) {
  xb::Array* a = ListArray();
  return n >= 1 && n <= static_cast<int>(a->items.size()) ? a->items[static_cast<size_t>(n - 1)] : Value();
}

// Field numbers are 1-based as At takes them; when At finds no slot the result is NIL.
Value FieldOf(const Value& rec, int n) {
  const Value* v = rec.At(static_cast<size_t>(n));
  return v ? *v : Value();
}

std::string SystemErrorText(int err) { return xb::Cp852(std::strerror(err)); }

// Whether a configured printer name starts the name of one of the machine's printers.
bool InstalledOnMachine(const std::string& name) {
  // An empty name would prefix-match every machine printer, so it counts as not installed.
  if (name.empty()) return false;
  // rfind(name, 0) == 0 is a case-sensitive prefix test: configured "HP" matches a machine printer
  // "HP LaserJet".
  for (const auto& s : S().system_names)
    if (s.rfind(name, 0) == 0) return true;
  return false;
}

// The messages of USTAW_SETPRN and its error trap.
const std::string& SetErrText() {
  // Built once on first use, so the code page conversion is not repeated for each error.
  static const std::string t = C("Wystąpił błąd podczas próby ustawienia zbioru wydrukowego.");
  return t;
}

// The print file of the console printer device (additive); false when it cannot be opened.
bool UsePrintFile(const std::string& file) {
  // The second argument true asks the device to append; WinChng2File is called only after the
  // device has accepted the file.
  if (!xb::con::SetPrinterFile(file, true)) return false;
  WinChng2File();
  return true;
}

// The name of an existing file as it is on disk: stored names find files
// without regard to letter case, so the last part of the name takes the
// case of the file found.
std::string NameAsOnDisk(const std::string& file, const std::string& host) {
  // cut is the last separator of the stored name (backslash, slash or drive colon); host_cut is
  // the last slash of the mapped host path.
  size_t cut = file.find_last_of("\\/:");
  size_t host_cut = host.rfind('/');
  std::string last = file.substr(cut == std::string::npos ? 0 : cut + 1);
  std::string on_disk = xb::Cp852(host.substr(host_cut == std::string::npos ? 0 : host_cut + 1));
  // Only the last component is compared, without regard to case: stored "C:\DOC\wydruk.prn" mapped
  // to "/data/doc/WYDRUK.PRN" returns "C:\DOC\WYDRUK.PRN", while differing last parts keep the
  // stored name.
  if (xb::Upper(last) != xb::Upper(on_disk)) return file;
  return file.substr(0, cut == std::string::npos ? 0 : cut + 1) + on_disk;
}

// Makes file the console printer's output. The name is mapped, takes its on-disk case, and is
// refused when CheckOutputFile rejects it. An existing file is erased or appended to, a missing
// one created, then attached and recorded as the output field. Every failure shows one message and
// returns false.
bool SetFileDestination(std::string file, bool silent) {
  auto path = xb::MapPath(file);
  // MapPath gives nothing when the name cannot become a host path; this is reported as missing
  // access.
  if (!path) {
    MyAlert(C("Brak praw dostępu do ") + file);
    return false;
  }
  // This existence test only fixes the name's case; the test is repeated below after the refusal
  // check.
  if (::access(path->c_str(), F_OK) == 0) file = NameAsOnDisk(file, *path);
  // Before "Kasowanie" could erase it: the printer device would refuse the file anyway.
  if (xb::CheckOutputFile(*path) != xb::OutputRefusal::kNone) {
    MyAlert(xb::OutputRefusalText(file));
    return false;
  }
  if (::access(path->c_str(), F_OK) == 0) {
    // Choice starts at 2, so a silent call appends to an existing file without asking.
    int choice = 2;
    if (!silent) {
      choice = MyAlertButtons(C("Zbiór wydruków ") + file + C(" istnieje"),
                              {C("Kasowanie"), C("Dopisywanie"), C("Rezygnacja")});
    }
    if (choice == 3) return false;
    // Choice 1 erases the file; the block below then creates it afresh because access now fails.
    if (choice == 1) {
      if (::unlink(path->c_str()) != 0) {
        MyAlert(C("Nie udało się skasować zbioru ") + file);
        return false;
      }
    } else {
      // For appending, the file is opened read-write and closed again only to prove it can be
      // written.
      int fd = ::open(path->c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        MyAlert(C("Brak praw dostępu do ") + file);
        return false;
      }
      ::close(fd);
    }
  }
  // Reached for a file that never existed and for one just erased, so UsePrintFile always gets an
  // existing file.
  if (::access(path->c_str(), F_OK) != 0) {
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      MyAlert(C("Brak praw dostępu do ") + file);
      return false;
    }
    ::close(fd);
  }
  if (!UsePrintFile(file)) {
    // PrinterFileRefused separates a file the device's rules reject from a plain open failure, so
    // each gets its own message.
    MyAlert(xb::con::PrinterFileRefused() ? xb::OutputRefusalText(file) : C("Brak praw dostępu do ") + file);
    return false;
  }
  // The output field keeps the stored name in its on-disk case, not the host path.
  SetPrnField(kPrnOutput, Value(file));
  return true;
}

// The file name a destination name gives: trimmed, upper-cased, ".prn" added
// unless it holds a dot.
std::string FileNameOf(std::string_view name) {
  // " wydruk " gives "WYDRUK.prn", because the suffix is added after upper-casing; "a.b" stays
  // "A.B".
  std::string f = xb::Upper(Trim(name));
  if (f.find('.') == std::string::npos) f += ".prn";
  return f;
}

// Runs body under an error trap: an error gives the message and false.
bool Trapped(const std::function<bool()>& body) {
  // The body's bool is wrapped in a Value for RunGuarded; any trapped error shows the same
  // settings message, whatever failed.
  auto r = util::RunGuarded([&] { return Value(body()); });
  if (!r.ok) {
    MyAlert(SetErrText());
    return false;
  }
  return r.value.AsLogical();
}

}  // namespace

// --- Records -------------------------------------------------------------------------

Value DefaultPrinterRecord() {
  // Slots are set by 0-based index while PrnField and At use 1-based numbers, so r[2] is field 3;
  // slots 7 to 9 are left default-constructed.
  std::vector<Value> r(kPrinterRecordSize);
  r[0] = Value("");
  r[1] = Value("");
  r[2] = Value(66);
  r[3] = Value(80);
  r[4] = Value(true);
  r[5] = Value(true);
  r[6] = Value(true);
  r[10] = Value("");
  r[11] = Value(true);
  r[12] = Value("Courier New CE");
  r[13] = Value(238);
  r[14] = Value(14);
  r[15] = Value(10);
  r[16] = Value(false);
  r[17] = Value(9);
  r[18] = Value(false);
  r[19] = Value(300);
  r[20] = Value("Courier New");
  r[21] = Value(0);
  for (int i = 22; i < 26; ++i) r[static_cast<size_t>(i)] = Value(0);
  return Value::FromItems(std::move(r));
}

// Works on a DeepCopy of record and appends defaults for the fields it lacks. A record longer than
// kPrinterRecordSize keeps its extra items, and a non-array gives the whole default record.
Value PaddedPrinterRecord(const Value& record) {
  Value def = DefaultPrinterRecord();
  if (!record.IsArray()) return def;
  std::vector<Value> items = record.DeepCopy().AsArray()->items;
  // At is 1-based, so 0-based slot i is filled from default field i + 1; a 20-item record gains
  // default fields 21 up to kPrinterRecordSize.
  for (size_t i = items.size(); i < static_cast<size_t>(kPrinterRecordSize); ++i) items.push_back(*def.At(i + 1));
  return Value::FromItems(std::move(items));
}

Value PrnField(int n) { return FieldOf(S().record, n); }

// A non-array record is first replaced by the default one; a field number that At does not find is
// ignored without a message.
void SetPrnField(int n, Value v) {
  if (!S().record.IsArray()) S().record = DefaultPrinterRecord();
  if (Value* slot = S().record.At(static_cast<size_t>(n))) *slot = std::move(v);
}

// fallback is returned whenever the field is not a number.
int PrnFieldInt(int n, int fallback) { return IntArg(PrnField(n), fallback); }
std::string PrnFieldText(int n) { return PrnField(n).AsText(); }
bool PrnFieldBool(int n) { return PrnField(n).AsLogical(); }
Value& CurrentPrinterRecord() { return S().record; }
const std::string& CurrentPrinterName() { return S().name; }
void SetCurrentPrinterName(std::string name) { S().name = std::move(name); }
int PageWidthInches() { return S().page_inches; }
void SetPageWidthInches(int inches) { S().page_inches = inches; }
Value& PrinterListValue() { return S().list; }

// --- The list ------------------------------------------------------------------------

bool CheckName(std::string_view configured, std::string_view name) {
  // Both names are trimmed and upper-cased, and an empty configured name never matches. Configured
  // "wydruk" matches "WYDRUK" and "WYDRUK.PRN", but configured "WYDRUK.PRN" does not match
  // "WYDRUK".
  std::string a = xb::Upper(Trim(configured)), b = xb::Upper(Trim(name));
  return !a.empty() && (a == b || a + ".PRN" == b);
}

// Returns the 1-based position of the first record whose name passes CheckName, or 0.
int WinPrnsScan(std::string_view name) {
  xb::Array* a = ListArray();
  for (size_t i = 0; i < a->items.size(); ++i)
    if (CheckName(FieldOf(a->items[i], kPrnName).AsText(), name)) return static_cast<int>(i) + 1;
  return 0;
}

int WinIsPrnDefault() {
  xb::Array* a = ListArray();
  // A single-record list has that record flagged default in place, so a lone printer is always the
  // default.
  if (a->items.size() == 1) {
    if (Value* f = a->items[0].At(kPrnDefault)) *f = Value(true);
    return 1;
  }
  // With several records, the first one flagged default wins; 0 means none is.
  for (size_t i = 0; i < a->items.size(); ++i)
    if (FieldOf(a->items[i], kPrnDefault).AsLogical()) return static_cast<int>(i) + 1;
  return 0;
}

// Loads the default record, padded to full size, as the current record and takes its name from it;
// with no default, the current record and name stay as they were.
int PrnsGetDefault() {
  int n = WinIsPrnDefault();
  if (n > 0) {
    S().record = PaddedPrinterRecord(RecordAt(n));
    S().name = PrnFieldText(kPrnName);
  }
  return n;
}

// Serializes the whole list to text for the script-level REGADDPRINTERS; false when that function
// is not defined.
bool PrnsSaveConfig() {
  std::string text = util::ValueToText(S().list);
  if (!xb::FindFunction("REGADDPRINTERS")) return false;
  return xb::CallFunction("REGADDPRINTERS", {Value(text)}).AsLogical();
}

// Replaces the list only when REGREADPRINTERS exists and returns non-empty text that parses to a
// non-empty array; each record is padded, so shorter stored records gain default fields.
bool ReadPrinterListFromRegistry() {
  if (!xb::FindFunction("REGREADPRINTERS")) return false;
  Value text = xb::CallFunction("REGREADPRINTERS");
  if (!text.IsText() || text.AsText().empty()) return false;
  std::string_view t = text.AsText();
  Value list = util::ValueFromText(t);
  if (!list.IsArray() || list.Len() == 0) return false;
  std::vector<Value> padded;
  for (const Value& r : list.AsArray()->items) padded.push_back(PaddedPrinterRecord(r));
  S().list = Value::FromItems(std::move(padded));
  return true;
}

// --- The machine's printers ---------------------------------------------------------

void RefreshSystemPrinters() {
  // Names are converted to code page 852; if several printers report default, the last one wins.
  std::vector<std::string> names;
  std::string def;
  for (const auto& p : plat::ListPrinters()) {
    names.push_back(xb::Cp852(p.name));
    if (p.is_default) def = names.back();
  }
  // When the machine reports no printers, the names are cleared but the previous system_default is
  // kept.
  if (names.empty()) {
    S().system_names.clear();
    return;
  }
  S().system_names = std::move(names);
  S().system_default = def;
}

const std::vector<std::string>& SystemPrinterNames() { return S().system_names; }
const std::string& SystemDefaultPrinter() { return S().system_default; }

// An exact, trimmed, case-insensitive match against the machine's names as last refreshed; returns
// a 1-based index or 0.
int IsPrnDevice(std::string_view name) {
  std::string n = xb::Upper(Trim(name));
  const auto& names = S().system_names;
  for (size_t i = 0; i < names.size(); ++i)
    if (xb::Upper(Trim(names[i])) == n) return static_cast<int>(i) + 1;
  return 0;
}

// Names containing ';' or starting with LPT1-LPT6 or COM1-COM4 are rejected before the platform is
// asked; "lpt1:" upper-cases to "LPT1:" and gives false.
bool WinPrinterExists(std::string_view name) {
  if (name.find(';') != std::string_view::npos) return false;
  std::string up = xb::Upper(name);
  for (const char* port : {"LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "COM1", "COM2", "COM3", "COM4"})
    if (up.rfind(port, 0) == 0) return false;
  plat::SystemPrinter p;
  return !name.empty() && plat::FindPrinter(xb::ToUtf8(name), &p);
}

// --- Loading -------------------------------------------------------------------------

bool WinPrnInitConfig(std::string_view name, Value* record) {
  // Fills *record from a probe of the named printer inside an error trap. A thrown error shows the
  // read-error message and gives false; a printer that cannot be probed gives false with no
  // message.
  auto r = util::RunGuarded([&] {
    auto probe = ProbeStdPrinter(std::string(name));
    if (!probe) return Value(false);
    // A non-array record is reset to defaults; otherwise fields not set below keep their old
    // values, which matters because callers reuse one work record for every printer.
    if (!record->IsArray()) *record = DefaultPrinterRecord();
    auto set = [&](int n, Value v) {
      if (Value* slot = record->At(static_cast<size_t>(n))) *slot = std::move(v);
    };
    set(kPrnOutput, Value(std::string(name)));
    set(kPrnName, Value(std::string(name)));
    bool courier = false;
    // A font whose upper-cased name starts with "COURIER NEW CE" is preferred when the printer
    // offers one; otherwise the probe's current font is kept.
    for (const auto& f : probe->Fonts()) courier = courier || xb::Upper(f).rfind("COURIER NEW CE", 0) == 0;
    set(kPrnFont, Value(courier ? std::string("Courier New CE") : probe->FontName()));
    set(kPrnCharSet, Value(238));
    set(kPrnFontSize, Value(14));
    set(kPrnFontWidth, Value(10));
    set(kPrnPaper, Value(probe->Paper()));
    set(kPrnLandscape, Value(probe->Landscape()));
    // Pixels are converted to millimetres and truncated to int; the right and bottom margins are
    // the distance from the printable maximum to the page edge.
    auto mm = [&](double px) { return Value(static_cast<int>(probe->PixelsToMM(px))); };
    set(kPrnMarginLeft, mm(probe->MinLeftMargin()));
    set(kPrnMarginRight, mm(probe->PageWidth() - probe->MaxRightMargin()));
    set(kPrnMarginTop, mm(probe->MinTopMargin()));
    set(kPrnMarginBottom, mm(probe->PageHeight() - probe->MaxBottomMargin()));
    // Qualities other than 300, 600, 720 or 1200 are stored as 600, so a probe reporting 360 gives
    // 600.
    int q = probe->Quality();
    set(kPrnQuality, Value(q == 300 || q == 600 || q == 720 || q == 1200 ? q : 600));
    set(kPrnEject, Value(false));
    set(kPrnDefault, Value(S().name.empty() ? std::string(name) == S().system_default : false));
    // The default flag set above is true only when no current printer name is loaded and this
    // printer is the machine's default.
    return Value(true);
  });
  if (!r.ok) {
    MyAlert(C("Błąd w trakcie odczytu danych z drukarki"));
    return false;
  }
  return r.value.AsLogical();
}

namespace {

// Rebuilds the list from the machine's printers, showing progress, then saves it and restores the
// screen. Returns the machine's printer count, including printers whose probe failed. Returns 0
// without touching the list when the machine has none.
int WinPrnsRead() {
  RefreshSystemPrinters();
  const auto& names = S().system_names;
  if (names.empty()) return 0;
  Value screen = SScreen();
  S().list = Value::NewArray();
  Koment(Value(C("Trwa odczytywanie danych o zainstalowanych drukarkach...")), Value(), false, 6, -1);
  // One work record is reused; each accepted printer is pushed as a DeepCopy of it, since the next
  // probe overwrites the work record.
  Value work = DefaultPrinterRecord();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string shown = names[i];
    // Each name is padded or cut to 40 characters for the progress line.
    shown.resize(40, ' ');
    Odometer1(Value(), Value(shown), static_cast<double>(names.size()), static_cast<double>(i + 1), Value());
    if (!names[i].empty() && WinPrnInitConfig(names[i], &work)) ListArray()->items.push_back(work.DeepCopy());
  }
  Koment(Value(C("Zapis danych o zainstalowanych drukarkach...")), Value(), false, 6, -1);
  PrnsSaveConfig();
  Koment(Value(C("Koniec instalacji drukarkach systemowych.")), Value(), false, 6, -1);
  RScreen(screen);
  return static_cast<int>(names.size());
}

// WINNEWPRNS: the machine's printers not configured yet.
std::vector<std::string> NewSystemPrinters() {
  // The machine list is refreshed first; a machine printer is kept only when WinPrnsScan finds no
  // record for it.
  RefreshSystemPrinters();
  std::vector<std::string> out;
  for (const auto& n : S().system_names)
    if (WinPrnsScan(n) == 0) out.push_back(n);
  return out;
}

// Appends probed records for printers not yet configured to the existing list; nothing is saved
// here.
void WinPrnAddWin() {
  Value work = DefaultPrinterRecord();
  for (const auto& n : NewSystemPrinters())
    if (WinPrnInitConfig(n, &work)) ListArray()->items.push_back(work.DeepCopy());
}

void WinPrnFromWin() {
  // The list is reset to a single default record first; if the machine has no printers, that
  // placeholder remains.
  S().list = Value::FromItems({DefaultPrinterRecord()});
  WinPrnsRead();
}

int WinPrnsCheckDef() {
  // A third button is offered only when the machine's default printer is already configured.
  // Choice 2 calls the script WINPRNSSET with 2, and choice 3 probes that printer straight into
  // the current record. Any other answer, including a cancelled dialog, clears the current
  // printer.
  int n = WinPrnsScan(S().system_default);
  std::string text = C("Nie zdefiniowano drukarki domyślnej dla systemu ZQ-VEXA");
  std::vector<std::string> buttons = {C("Kontynuacja"), C("Parametry wydruków")};
  if (n > 0) {
    text += C(";Przyjąć domyślną drukarkę z systemu Windows ?");
    buttons.push_back(C("Z Windows"));
  }
  int choice = MyAlertButtons(text, buttons);
  if (choice == 2) {
    xb::CallFunction("WINPRNSSET", {Value(2)});
  } else if (choice == 3) {
    WinPrnInitConfig(S().system_default, &S().record);
  } else {
    WinPrnClearDef();
  }
  return 1;
}

}  // namespace

void WinPrnClearDef() {
  S().record = DefaultPrinterRecord();
  S().name.clear();
  WinEndPrn();
}

// Flags are reset, the machine's printers refreshed, and the list read from the registry. If that
// fails, the list is built from the machine and read back, with a message when it still cannot be
// read. The default is loaded last, and the user is asked when there is none.
void PrnGetConfig() {
  S().saved = false;
  S().change_prn = true;
  S().choice_scrn = false;
  RefreshSystemPrinters();
  UseTokenTableWithLabels();
  if (!ReadPrinterListFromRegistry()) {
    WinPrnsRead();
    if (!ReadPrinterListFromRegistry()) {
      MyAlert(C("Brak drukarek zainstalowanych w systemie.;Wydruki z systemu nie będą możliwe do uzyskania."));
    }
  }
  // PrnsGetDefault also flags a lone record as default, so WinPrnsCheckDef runs only for an empty
  // list or for several records with none flagged.
  PrnsGetDefault();
  if (WinIsPrnDefault() == 0) WinPrnsCheckDef();
}

// --- The destination -----------------------------------------------------------------

bool UstawSetPrn(std::string_view name, bool silent) {
  // A configured printer name or the literal "LPT1" selects the printer and detaches any print
  // file. Anything else is taken as a file name, so "wydruk" becomes "WYDRUK.prn". Errors in
  // either path become the settings message and false.
  return Trapped([&] {
    std::string trimmed = Trim(name);
    int n = WinPrnsScan(trimmed);
    if (n > 0 || trimmed == "LPT1") {
      WinChng2Prn();
      xb::con::SetPrinterFile("", true);
      // A printer's destination is its queue name, which the print forms,
      // the test pages and the scan of names all accept.
      SetPrnField(kPrnOutput, Value(n > 0 ? FieldOf(RecordAt(n), kPrnName).AsText() : trimmed));
      return true;
    }
    return SetFileDestination(FileNameOf(trimmed), silent);
  });
}

// Always takes the file path, even when the name matches a configured printer.
bool SetPrintFileDestination(std::string_view name, bool silent) {
  return Trapped([&] { return SetFileDestination(FileNameOf(name), silent); });
}

namespace {

// VALIDDEVICE on a name: the message when it is not usable; the name may get ".PRN".
bool ValidDevice(std::string* name) {
  // The name is trimmed first; an empty name is refused with a message.
  std::string n = Trim(*name);
  if (n.empty()) {
    MyAlert(C("Zbiór wyjściowy musi zostać podany !"));
    return false;
  }
  size_t dot = n.rfind('.');
  // ".PRN" is added when there is no dot or more than three characters follow the last one:
  // "raport.tekst" becomes "raport.tekst.PRN", while "raport.txt" is kept.
  if (dot == std::string::npos || n.size() - dot - 1 > 3) n += ".PRN";
  *name = n;
  auto path = xb::MapPath(n);
  // err starts at EACCES, so a name that cannot be mapped reports a permission error.
  int err = EACCES;
  bool ok = false;
  if (path) {
    if (::access(path->c_str(), F_OK) == 0) {
      int fd = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
      ok = fd >= 0;
      if (!ok) err = errno;
      else ::close(fd);
    } else {
      // A missing file is created exclusively and removed again, so checking leaves no file
      // behind; an existing file is only opened for writing.
      int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ok = fd >= 0;
      if (!ok) {
        err = errno;
      } else {
        ::close(fd);
        ::unlink(path->c_str());
      }
    }
  }
  if (!ok) MyAlert(C("Brak dostępu do zbioru: ") + n + ";" + SystemErrorText(err));
  return ok;
}

}  // namespace

// Asks for an output file name in a one-field alert, checks it as typed, and switches output to
// that file; false on cancel, on an empty name or when the switch fails.
bool PrnSetOutFile() {
  // The initial value is eight characters wide, matching the "@! NNNNNNNN" picture.
  Value var(std::string("WYDRUK  "));
  // var is captured by reference, so both blocks are valid only while this function runs.
  Value block(xb::MakeNativeBlock([&var](Args& a) {
    if (a.Count() > 0) var = a[0];
    return var;
  }));
  Value valid(xb::MakeNativeBlock([&var](Args& a) -> Value {
    xb::Object* g = a[0].AsObject();
    std::string entered = var.AsText();
    std::string name = entered;
    // On failure the typed text is put back unchanged, and false keeps the user in the field.
    if (!ValidDevice(&name)) {
      var = Value(entered);
      return Value(false);
    }
    // A valid name, possibly extended by ".PRN", is padded to at least 12 characters and redrawn
    // through the field object's DISPLAY.
    name.resize(std::max<size_t>(name.size(), 12), ' ');
    var = Value(name);
    if (g) {
      xb::ArgList none;
      xb::Args na = none.View();
      g->Send("DISPLAY", na);
    }
    return Value(true);
  }));
  Value field = xb::CallFunction(
      "ALERTGET", {block, Value("cFile"), Value("@! NNNNNNNN"), Value(), valid, Value(""), Value(""), Value("_PRNFILE")});
  Value fields = Value::FromItems({field});
  Value r = xb::CallFunction("MYALERT", {Value(C("Podaj nazwę zbioru do którego;chcesz skierować wydruk:")), fields});
  // Only the first button, 1, accepts.
  if (r.AsNumber() != 1) return false;
  std::string name = Trim(var.AsText());
  if (name.empty()) return false;
  // The file the user named, even when a printer is called the same.
  if (!SetPrintFileDestination(name, false)) return false;
  // Replaces the output field, which SetFileDestination set from the upper-cased on-disk form,
  // with the name as checked and typed.
  SetPrnField(kPrnOutput, Value(name));
  return true;
}

// Lists configured printers whose names start one of the machine's printers, loads the chosen one
// as current and sets its destination silently. Returns the position in the shown list, not in the
// configuration, or 0.
int PrnsList(bool mark_default) {
  // Configured printers that the machine has.
  RefreshSystemPrinters();
  std::vector<std::string> items;
  std::vector<int> indexes;
  xb::Array* a = ListArray();
  // With mark_default, PrnsGetDefault also loads the default record, and its position picks the
  // item highlighted first.
  int def = mark_default ? PrnsGetDefault() : 0;
  int current = 1;
  for (size_t i = 0; i < a->items.size(); ++i) {
    std::string n = FieldOf(a->items[i], kPrnName).AsText();
    if (!InstalledOnMachine(n)) continue;
    if (mark_default) {
      if (static_cast<int>(i) + 1 == def) current = static_cast<int>(items.size()) + 1;
      // The marked names carry a two-character prefix ("■ " or two spaces), which is cut off again
      // when the chosen name is stored.
      n = (static_cast<int>(i) + 1 == def ? C("■ ") : std::string("  ")) + n;
    }
    items.push_back(n);
    // indexes maps each shown item to its list position; if record 2 is skipped, shown item 2 is
    // record 3.
    indexes.push_back(static_cast<int>(i) + 1);
  }
  if (items.empty()) return 0;
  int chosen = MyAlertList(C("Proszę wybrać drukarkę."), items, current);
  if (chosen <= 0) return 0;
  S().record = PaddedPrinterRecord(RecordAt(indexes[static_cast<size_t>(chosen - 1)]));
  S().name = mark_default ? items[static_cast<size_t>(chosen - 1)].substr(2) : items[static_cast<size_t>(chosen - 1)];
  // An empty output field falls back to the printer's own name as destination.
  UstawSetPrn(PrnFieldText(kPrnOutput).empty() ? S().name : PrnFieldText(kPrnOutput), true);
  return chosen;
}

// Assigning a fresh ConfigState resets every field, including the flags and the saved font
// settings.
void ResetPrinterConfig() {
  S() = ConfigState{};
  UseTokenTableWithLabels();
  WinEndPrn();
}

namespace {

// Returns field n of the current record, and stores the second argument in it when one is given;
// an n outside 1 to the record's length gives "" and stores nothing.
Value PrnConfGetFn(Args& a) {
  int n = IntArg(a[0], 0);
  if (n < 1 || n > static_cast<int>(S().record.Len())) return Value("");
  Value old = PrnField(n);
  if (a.Count() > 1) SetPrnField(n, a[1]);
  return old;
}

// An array argument replaces the current record with a DeepCopy of it; the call always returns a
// DeepCopy of the current record.
Value PrnConfSgFn(Args& a) {
  if (a[0].IsArray()) S().record = a[0].DeepCopy();
  return S().record.DeepCopy();
}

// Moves the default flag to record n, reloads it as current and sets its destination silently,
// returning the previous default's position. A list of one record or an n out of range gives 0 and
// changes nothing.
Value PrnsSetDefaultFn(Args& a) {
  int n = IntArg(a[0], 0);
  xb::Array* l = ListArray();
  if (l->items.size() <= 1 || n < 1 || n > static_cast<int>(l->items.size())) return Value(0);
  int prev = WinIsPrnDefault();
  if (prev > 0)
    if (Value* f = l->items[static_cast<size_t>(prev - 1)].At(kPrnDefault)) *f = Value(false);
  if (Value* f = l->items[static_cast<size_t>(n - 1)].At(kPrnDefault)) *f = Value(true);
  PrnsGetDefault();
  UstawSetPrn(PrnFieldText(kPrnOutput), true);
  return Value(prev);
}

// Returns names and positions as two parallel arrays; with a true argument, only printers found on
// the machine are listed.
Value PrnsListConfigFn(Args& a) {
  bool installed_only = a[0].AsLogical();
  std::vector<Value> names, idx;
  xb::Array* l = ListArray();
  for (size_t i = 0; i < l->items.size(); ++i) {
    std::string n = FieldOf(l->items[i], kPrnName).AsText();
    if (installed_only && !InstalledOnMachine(n)) continue;
    names.emplace_back(n);
    idx.emplace_back(static_cast<int>(i) + 1);
  }
  return Value::FromItems({Value::FromItems(std::move(names)), Value::FromItems(std::move(idx))});
}

// Both arrays hold the same names, in the same two-array shape that PRNSLISTCONFIG returns.
Value WinNewPrnsFn(Args&) {
  std::vector<Value> a, b;
  for (const auto& n : NewSystemPrinters()) {
    a.emplace_back(n);
    b.emplace_back(n);
  }
  return Value::FromItems({Value::FromItems(std::move(a)), Value::FromItems(std::move(b))});
}

// Button 1 opens the printer choice with the default marked and returns its result; button 2 runs
// PRNSETCONFIG; any other answer returns 0.
Value WinChoicePrnPropertyFn(Args&) {
  int c = MyAlertButtons("", {C("Wybór drukarki"), C("Zmiana właściwości")});
  if (c == 1) return Value(PrnsList(true));
  if (c == 2) xb::CallFunction("PRNSETCONFIG");
  return Value(0);
}

Value SystemPrnStoreFn(Args&) {
  // Settings are saved only when the current printer object is a StdPrinter; otherwise NIL is
  // returned and the saved state is left alone.
  auto* p = dynamic_cast<StdPrinter*>(CurrentPrinterObject().get());
  if (!p) return Value();
  auto& s = S();
  s.saved_font = p->FontName();
  s.saved_charset = p->CharSet();
  s.saved_points = p->FontPointSize();
  s.saved_cpi = p->FontWidth();
  s.saved_quality = p->Quality();
  s.saved = true;
  return Value();
}

Value SystemPrnRestoreFn(Args&) {
  auto* p = dynamic_cast<StdPrinter*>(CurrentPrinterObject().get());
  auto& s = S();
  // Restores once per store, since saved is cleared afterwards; weight, underline and italic keep
  // the printer's present values.
  if (!p || !s.saved) return Value();
  p->SetQuality(s.saved_quality);
  p->SetFont(s.saved_font, s.saved_points, s.saved_cpi, p->Weight(), p->Underline(), p->Italic(), s.saved_charset);
  s.saved = false;
  return Value();
}

// Returns the old value; only a logical argument changes the flag, so a call with no argument just
// reads it.
Value FlagFn(Args& a, bool* flag) {
  bool old = *flag;
  if (a[0].IsLogical()) *flag = a[0].AsLogical();
  return Value(old);
}

// Reads the field object's value with VARGET and checks it. The possibly extended name, or the
// text as entered, is written back with VARPUT. A non-object argument gives false.
Value ValidDeviceFn(Args& a) {
  xb::Object* g = a[0].AsObject();
  if (!g) return Value(false);
  xb::ArgList none;
  xb::Args na = none.View();
  std::string name = g->Send("VARGET", na).AsText();
  std::string entered = name;
  bool ok = ValidDevice(&name);
  xb::ArgList put({Value(ok ? name : entered)});
  xb::Args pa = put.View();
  g->Send("VARPUT", pa);
  return Value(ok);
}

// Registers the functions callable from scripts; some names share one implementation, such as
// CZYT_PAR_DRUK and PRNGETCONFIG, or VSETOUTFILE and VALIDDEVICE.
const xb::FunctionRegistrar kConfig(
    {
        {"CZYT_PAR_DRUK", [](Args&) -> Value { PrnGetConfig(); return Value(); }},
        {"PRNGETCONFIG", [](Args&) -> Value { PrnGetConfig(); return Value(); }},
        {"PRNSGETDEFAULT", [](Args&) -> Value { return Value(PrnsGetDefault()); }},
        {"PRNCONFGET", PrnConfGetFn},
        {"PRNCONFSG", PrnConfSgFn},
        {"PRNLENGTHPRN", [](Args&) -> Value { return PrnField(kPrnPageLength); }},
        {"PRNWIDTHPRN", [](Args&) -> Value { return PrnField(kPrnPageWidth); }},
        {"GETDEFPRINTERNAME", [](Args&) -> Value { return Value(S().name); }},
        {"GETLENPAGEINCH", [](Args&) -> Value { return Value(S().page_inches); }},
        {"HBINT", [](Args& a) -> Value { return Value(std::trunc(a[0].AsNumber()), 0, 0); }},
        {"WINPRNSSCAN", [](Args& a) -> Value { return Value(WinPrnsScan(a[0].AsText())); }},
        {"CHECKNAME", [](Args& a) -> Value { return Value(CheckName(a[0].AsText(), a[1].AsText())); }},
        {"ISPRNDEVICE", [](Args& a) -> Value { return Value(IsPrnDevice(a[0].AsText())); }},
        {"ISPRNINWIN", [](Args& a) -> Value { return Value(IsPrnDevice(a[0].AsText()) > 0 ? "[X]" : "[ ]"); }},
        {"WINISPRNDEFAULT", [](Args&) -> Value { return Value(WinIsPrnDefault()); }},
        {"WINPRNSREADCONFIG", [](Args&) -> Value { ReadPrinterListFromRegistry(); return Value(false); }},
        {"WINPRNSREAD", [](Args&) -> Value { return Value(WinPrnsRead()); }},
        {"WINPRNINITCONFIG", [](Args& a) -> Value {
           // Works on the second argument when it is an array, else on a default record, and
           // writes the filled record back into that same argument slot.
           Value rec = a[1].IsArray() ? a[1] : DefaultPrinterRecord();
           bool ok = WinPrnInitConfig(a[0].AsText(), &rec);
           a.Store(1, rec);
           return Value(ok);
         }},
        {"PRNSSAVECONFIG", [](Args&) -> Value { return Value(PrnsSaveConfig()); }},
        {"WINNEWPRNS", WinNewPrnsFn},
        {"WINPRNADDWIN", [](Args&) -> Value { WinPrnAddWin(); return Value(); }},
        {"WINPRNFROMWIN", [](Args&) -> Value { WinPrnFromWin(); return Value(); }},
        {"WINPRNCLEARDEF", [](Args&) -> Value { WinPrnClearDef(); return Value(); }},
        {"WINPRNSCHECKDEF", [](Args&) -> Value { return Value(WinPrnsCheckDef()); }},
        {"PRNSSETDEFAULT", PrnsSetDefaultFn},
        {"SETDEFPRINTER", [](Args& a) -> Value {
           // The machine's default printer is the administrator's to set; the
           // suite reloads its configuration as Windows would after a change.
           if (a[0].IsText() && WinPrinterExists(a[0].AsText())) PrnGetConfig();
           return Value();
         }},
        {"PRNSLISTCONFIG", PrnsListConfigFn},
        {"PRNSLIST", [](Args& a) -> Value { return Value(PrnsList(a[0].AsLogical())); }},
        {"PRNSCHOICE", [](Args&) -> Value {
           // Gives the default printer's position when there is one, otherwise the user's pick
           // from the unmarked list.
           int n = PrnsGetDefault();
           return Value(n > 0 ? n : PrnsList(false));
         }},
        {"WINCHOICEPRNPROPERTY", WinChoicePrnPropertyFn},
        {"USTAW_SETPRN", [](Args& a) -> Value { return Value(UstawSetPrn(a[0].AsText(), a[1].AsLogical())); }},
        {"PRNSETERR", [](Args& a) -> Value { throw xb::BreakSignal{a[0]}; }},
        {"PRNSETOUTFILE", [](Args&) -> Value { return Value(PrnSetOutFile()); }},
        {"VSETOUTFILE", ValidDeviceFn},
        {"VALIDDEVICE", ValidDeviceFn},
        {"SYSTEMPRNSTORE", SystemPrnStoreFn},
        {"SYSTEMPRNRESTORE", SystemPrnRestoreFn},
        {"SETCHANGEPRN", [](Args& a) -> Value { return FlagFn(a, &S().change_prn); }},
        {"SETCHOICESCRN", [](Args& a) -> Value { return FlagFn(a, &S().choice_scrn); }},
        {"GETCHANGEPRN", [](Args&) -> Value { return Value(S().change_prn); }},
        {"GETCHOICESCRN", [](Args&) -> Value { return Value(S().choice_scrn); }},
        {"TMP", [](Args& a) -> Value {
           // Appends the name field of the first argument to the third argument and the second
           // argument to the fourth, each only when that argument is an array.
           if (xb::Array* names = a[2].AsArray()) names->items.push_back(FieldOf(a[0], kPrnName));
           if (xb::Array* values = a[3].AsArray()) values->items.push_back(a[1]);
           return Value();
         }},
    },
    true);

}  // namespace
}  // namespace qor
