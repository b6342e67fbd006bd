// The transfer-form exchange file (QOREKSPORT and its steps).
#include "finance/transfer_dta.h"

#include <memory>
#include <vector>

#include "console/get.h"
#include "finance/areas_guard.h"
#include "finance/bank_standards.h"
#include "finance/transfers.h"
#include "reports/report_engine.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "util/inifile.h"
#include "util/smallutil.h"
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

// Converts a UTF-8 literal into the CP852 text the screens use.
std::string T(const char* utf8) { return xb::Cp852(utf8); }
std::string TextOfValue(const Value& v) { return v.IsText() ? v.AsText() : std::string(); }
Value Block(std::function<Value(Args&)> fn) { return Value(xb::MakeNativeBlock(std::move(fn))); }

// A message shown through MYALERT with its text alone.
void Say(const std::string& text) { xb::CallFunction("MYALERT", {Value(text)}); }

// Read from the directory that SETDRVRPAR(23) answers.
constexpr const char* kSettingsFile = "QSPARAM.INI";
constexpr const char* kDirKey = "DirVexa";
constexpr const char* kExtension = "DTA";
// The proposed file name is cut or padded to this width.
constexpr int kNameWidth = 64;
// The picture of the amounts of the attachment list printed beside the file.
constexpr const char* kAttachmentPicture = "9999999999.99";

// The element of a TransferRecord each key "P" + number carries (0: none).
constexpr int kColumnMap[kTransferSize] = {0, 9, 0, 8, 0, 1, 99, 4, 7, 11, 23, 0};

// Labels in the same order as kDtaFormats, so label i offers format i.
const char* const kFormatLabels[] = {"1 odcinek na stronie", "2 odcinki na stronie", "4 odcinki na stronie"};

// Empty until a format is chosen. It is shared by SetFPrz4, ReadFormPrz and QorWriteTo, and
// cleared only by ResetDtaFormat.
std::string& SessionFormat() {
  static std::string format;
  return format;
}

// Requires an exact, case-sensitive match with one of the three names.
bool KnownFormat(const std::string& f) {
  for (const char* k : kDtaFormats)
    if (f == k) return true;
  return false;
}

// A value as the form program reads it: numbers as STR gives them, dates
// under the session's date format, texts as they are.
// A line break inside a text (a title taken from a memo) would end the
// value and start a key or section of its own: it is written as a blank.
std::string DtaText(const Value& v) {
  // Dates follow the session format, which QorWriteTo sets to dd-mm-yyyy while writing. NIL and
  // other values become "".
  if (v.IsNumber()) return xb::StrNumber(v);
  if (v.IsDate()) return xb::DateToText(v.AsDate());
  if (v.IsLogical()) return v.AsLogical() ? "T" : "F";
  std::string t = TextOfValue(v);
  for (char& c : t)
    if (c == '\r' || c == '\n') c = ' ';
  return t;
}

// "BP" + day + minutes + seconds + ".DTA".
std::string DefaultName() {
  // Minutes are secs / 60 % 60 and seconds are secs % 60; the hour is not part of the name. For
  // example, day 5 at 14:07:09 gives "BP050709.DTA".
  xb::ClockNow now = xb::Now();
  int y, m, d;
  xb::DateFromDay(now.day, &y, &m, &d);
  long secs = static_cast<long>(now.seconds);
  char buf[16];
  std::snprintf(buf, sizeof buf, "BP%02d%02ld%02ld.", d, (secs / 60) % 60, secs % 60);
  return std::string(buf) + kExtension;
}

// The session's date format for the length of a scope.
class DateFormatScope {
 public:
  // Saves the current format, and the destructor puts it back on every way out of the scope, the
  // early returns of QorWriteTo included.
  explicit DateFormatScope(const char* format) : saved_(xb::GetSetting(xb::_SET_DATEFORMAT)) {
    xb::SetSetting(xb::_SET_DATEFORMAT, Value(format));
  }
  ~DateFormatScope() { xb::SetSetting(xb::_SET_DATEFORMAT, saved_); }
  // Not copyable, so the saved format is restored exactly once.
  DateFormatScope(const DateFormatScope&) = delete;
  DateFormatScope& operator=(const DateFormatScope&) = delete;

 private:
  Value saved_;
};

}  // namespace

std::string SetFPrz4(const std::string& format) {
  std::string before = SessionFormat();
  // An unknown format leaves the session unchanged, but the previous format is still answered.
  if (KnownFormat(format)) SessionFormat() = format;
  return before;
}

void ReadFormPrz() {
  Value dd = xb::CallFunction("DDARNEW", {});
  for (size_t i = 0; i < 3; ++i) xb::CallFunction("DDARADD", {dd, Value(T(kFormatLabels[i])), Value(kDtaFormats[i])});
  // Each choice in the list sets the session format at once. While none is set, the block shows
  // the default.
  Value var = Block([](Args& a) {
    if (a.Count() > 0 && a[0].IsText()) SetFPrz4(a[0].AsText());
    return Value(SessionFormat().empty() ? std::string(kDefaultDtaFormat) : SessionFormat());
  });
  Value caption = Block([dd, var](Args&) { return Value(DdarDisplay(dd, var)); });
  Value action = Block([dd, var](Args& a) {
    if (xb::con::Get* g = xb::con::AsGet(a[0])) DdarEdit(*g, dd, var);
    return Value();
  });
  Value field = ButtonNew(caption, action, Value("RKB_PRZ"), 0, 0, kDropDownList);
  if (xb::con::Get* g = xb::con::AsGet(field)) SetCargo(*g, kCargoPrompt, Value(T("Format wydruku przelewów: ")));
  Value form = Value::FromItems({field});
  bool accepted = xb::CallFunction("MYALERT", {Value(T("Format przelewów")), form}).AsNumber() == 1;
  // On cancel, any choice already made stays. If the dialog is accepted without a choice, the
  // default is stored.
  if (!accepted) Say(T("Zrezygnowano z ustawienia formatu przelewów."));
  else if (SessionFormat().empty()) SessionFormat() = kDefaultDtaFormat;
}

void ResetDtaFormat() { SessionFormat().clear(); }

Value GetDtaPath() {
  // Both directory and data-set number are asked for only when SETDRVRPAR exists.
  std::string dir = util::PathSlash(TextOfValue(xb::CallIfThere("SETDRVRPAR", {Value(23)})));
  util::IniFile ini;
  if (!ini.OpenFile(dir + kSettingsFile, Value(0))) return Value();
  Value set = xb::CallIfThere("SETDRVRPAR", {Value(1)});
  // A numeric set number is converted and trimmed. Set 3, for example, reads section
  // "PARAMS_3_Generator formularzy".
  std::string number = set.IsNumber() ? fin::AllTrim(xb::StrNumber(set)) : fin::AllTrim(TextOfValue(set));
  Value v = ini.GetValue("PARAMS_" + number + "_Generator formularzy", kDirKey, Value(""));
  ini.Close();
  // A missing or non-text key gives "".
  return v.IsText() ? v : Value("");
}

bool CheckFile(std::string* name, bool required, const std::string& extension) {
  std::string checked = *name;
  // The check works on a copy; *name changes only when the code is kFileOk.
  int code = CheckFileName(&checked, extension, required, 1, name->size());
  const std::string shown = fin::AllTrim(checked);
  switch (code) {
    case kFileOk: break;
    case kFileEmpty: Say(T("Nazwa tabeli musi być wypełniona.")); return false;
    case kFileWildcard: Say(T("Błędna nazwa tabeli:;") + shown); return false;
    case kFileCannotCreate: Say(T("Tabela:;") + shown + ";" + T("nie istnieje i nie można jej utworzyć.")); return false;
    default: Say(T("Tabela nie istnieje.")); return false;
  }
  *name = checked;
  // An empty name, possible when the name is not required, or a file that does not exist passes.
  if (shown.empty() || !xb::FileExists(shown)) return true;
  Value r = xb::CallFunction("MYALERT", {Value(T("Zbiór:;") + shown + T(";istnieje.")),
                                         Value::FromItems({Value("Kasowanie"), Value("Rezygnacja")})});
  if (r.IsNumber() && r.AsNumber() == 1) xb::FErase(shown);
  // The answer is whether the file is now gone. Choosing "Rezygnacja" keeps it and so fails the
  // check.
  return !xb::FileExists(shown);
}

bool ReadFileName(std::string* name, const std::string& bank) {
  Value dir = GetDtaPath();
  std::string d = TextOfValue(dir);
  // An empty or NIL form-program directory falls back to the bank's export directory.
  if (d.empty()) d = TextOfValue(BankPathScan(bank));
  std::string proposed = util::PathSlash(d) + DefaultName();
  // A longer path is cut to 64 characters; a shorter one is padded with blanks.
  proposed.resize(kNameWidth, ' ');
  auto var = std::make_shared<Value>(Value(proposed));
  Value block = Block([var](Args& a) {
    if (a.Count() > 0 && !a[0].IsNil()) *var = a[0];
    return *var;
  });
  // Checks the text as typed. On success it keeps the checked name, which has the extension added,
  // and redraws the field.
  Value valid = Block([var](Args& a) {
    std::string n = TextOfValue(*var);
    if (xb::con::Get* g = xb::con::AsGet(a[0])) n = TextOfValue(g->UnTransform());
    bool ok = CheckFile(&n, true, kExtension);
    if (ok) {
      *var = Value(n);
      if (xb::con::Get* g = xb::con::AsGet(a[0])) g->UpdateBuffer();
    }
    return Value(ok);
  });
  Value field = xb::CallFunction("ALERTGET", {block, Value("CPLIK"), Value("@!S48"), Value(), valid,
                                              Value(T("Nazwa zbioru: ")), Value(), Value(), Value(), Value(0), Value(1)});
  if (xb::con::Get* g = xb::con::AsGet(field)) {
    SetCargo(*g, kCargoValue, Block([var](Args& a) {
               // A true second argument turns the pick off.
               if (a[1].AsLogical()) return Value(false);
               xb::con::Get* f = xb::con::AsGet(a[0]);
               std::string typed = f ? TextOfValue(f->UnTransform()) : TextOfValue(*var);
               std::string folder = fin::AllTrim(typed);
               // The folder is the text up to the last "\" or ":", so "C:\EXP\BP01.DTA" browses
               // "C:\EXP\". Without either character the folder is empty.
               size_t slash = folder.find_last_of("\\:");
               folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
               std::string picked = TextOfValue(xb::CallFunction("SZPERACZ", {Value(std::string("*.") + kExtension),
                                                                               Value(folder), Value(false)}));
               // An empty answer from the browser leaves the field as it was.
               if (picked.empty()) return Value(false);
               picked.resize(std::max(picked.size(), static_cast<size_t>(kNameWidth)), ' ');
               *var = Value(picked);
               if (f) {
                 f->VarPut(*var);
                 f->UpdateBuffer();
                 f->Display();
               }
               return Value(true);
             }));
  }
  bool accepted = xb::CallFunction("MYALERT", {Value(T("Plik eksportu")), Value::FromItems({field})}).AsNumber() == 1;
  if (accepted) *name = fin::AllTrim(TextOfValue(*var));
  return accepted;
}

int QorWriteTo(const Value& transfers_in, const std::string& file, bool collective, const Value& attachment) {
  // CZYM_DRUK and CZYM_PRZEG exist only until this function returns; they are set before Wydruk is
  // called.
  xb::PrivateScope scope;
  xb::DeclarePrivate("CZYM_DRUK") = Value();
  xb::DeclarePrivate("CZYM_PRZEG") = Value();
  // The format is asked for once per session. If that is cancelled, the default is written.
  if (SessionFormat().empty()) ReadFormPrz();
  const std::string format = SessionFormat().empty() ? std::string(kDefaultDtaFormat) : SessionFormat();
  // Works on a deep copy, so PrepSerial's changes never reach the caller.
  Value transfers = transfers_in.IsArray() ? transfers_in.DeepCopy() : Value::NewArray();
  if (collective) PrepSerial(transfers, attachment);
  // A collective export writes at most one section, or none for an empty list; otherwise one
  // section per transfer.
  const size_t count = collective ? std::min<size_t>(1, transfers.Len()) : transfers.Len();
  {
    // The date format holds only while the file is written, and is back before printing.
    DateFormatScope dates("dd-mm-yyyy");
    // Recorded before opening, so that a failed close erases only a file this call created.
    const bool existed = xb::FileExists(file);
    util::IniFile ini;
    if (!ini.OpenFile(file, Value(2))) {
      Say(T("Nie można utworzyć zbioru ") + file);
      return 0;
    }
    ini.SetValue("formularze", "count", Value(std::to_string(count)));
    for (size_t i = 1; i <= count; ++i) {
      const Value& t = *transfers.At(i);
      const std::string section = "form_" + std::to_string(i);
      // The payee's name, trimmed and with line breaks turned into blanks.
      ini.SetValue(section, "qor_ident", Value(DtaText(Value(fin::AllTrim(TransferText(t, kTrPayeeName))))));
      ini.SetValue(section, "symbol", Value(format));
      ini.SetValue(section, "edit", Value("1"));
      ini.SetValue(section, "calc", Value("1"));
      ini.SetValue(section, "CodePage", Value("CP852"));
      for (size_t e = 1; e <= kTransferSize; ++e) {
        if (kColumnMap[e - 1] <= 0) continue;
        const Value* v = t.At(e);
        // An element missing from the record is written as an empty value.
        ini.SetValue(section, "P" + std::to_string(kColumnMap[e - 1]), Value(DtaText(v ? *v : Value())));
      }
    }
    if (!ini.Close()) {
      // Nothing half written stays behind under the name.
      if (!existed) xb::FErase(file);
      Say(T("Błąd zapisu zbioru ") + file + T(";eksport przelewów nie został wykonany."));
      return 0;
    }
  }
  if (collective) {
    // Printing and preview run the same attachment-list body, differing only in the preview flag
    // passed to CALLPRINT.
    auto print = [transfers, attachment](bool preview) {
      Value body = Block([transfers, attachment](Args&) {
        PrzDrukZal(transfers, kAttachmentPicture, false, attachment);
        return Value(1);
      });
      return Block([body, preview](Args&) { return xb::CallFunction("CALLPRINT", {body, Value(preview)}); });
    };
    *xb::FindVar("CZYM_DRUK") = print(false);
    *xb::FindVar("CZYM_PRZEG") = print(true);
    Wydruk();
  }
  // A collective export answers 1 here, or 0 for an empty list.
  return static_cast<int>(count);
}

bool QorEksport(const Value& transfers, int* count, bool collective, const Value& attachment) {
  *count = 0;
  const Value* first = transfers.IsArray() ? transfers.At(1) : nullptr;
  // The first six characters of the first transfer's payer account, used only to find the bank's
  // export directory.
  std::string bank = first ? TransferText(*first, kTrPayerAccount).substr(0, 6) : std::string();
  std::string name;
  // A cancelled name leaves count at 0. The answer is true in every case, including a failed
  // write.
  if (ReadFileName(&name, bank)) *count = QorWriteTo(transfers, name, collective, attachment);
  else Say("Rezygnacja z eksportu");
  return true;
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"QOREKSPORT",
         [](Args& a) {
           int count = 0;
           // Only a numeric 1 in the third argument means collective. The count goes back through
           // argument slot 1.
           bool ok = QorEksport(a[0], &count, a[2].IsNumber() && a[2].AsNumber() == 1, a[3]);
           a.Store(1, Value(count));
           return Value(ok);
         }},
        {"QORWRITETO",
         [](Args& a) {
           return Value(QorWriteTo(a[0], TextOfValue(a[1]), a[2].IsNumber() && a[2].AsNumber() == 1, a[3]));
         }},
        {"READFILENAME",
         [](Args& a) {
           std::string name = TextOfValue(a[0]);
           bool ok = ReadFileName(&name, TextOfValue(a[1]));
           // The caller's name is replaced only when the dialog is accepted.
           if (ok) a.Store(0, Value(name));
           return Value(ok);
         }},
        {"CHECKFILE",
         [](Args& a) {
           // In a VALID the first argument is the field; its value is checked and kept.
           xb::con::Get* g = xb::con::AsGet(a[0]);
           std::string name = g ? TextOfValue(g->UnTransform()) : TextOfValue(a[0]);
           // required defaults to true when the second argument is not logical.
           bool ok = CheckFile(&name, a[1].IsLogical() ? a[1].AsLogical() : true, TextOfValue(a[2]));
           if (ok && g) {
             g->VarPut(Value(name));
             g->UpdateBuffer();
           }
           return Value(ok);
         }},
        {"READFORMPRZ",
         [](Args&) {
           ReadFormPrz();
           return Value();
         }},
        {"SETFPRZ4",
         [](Args& a) {
           std::string before = SetFPrz4(TextOfValue(a[0]));
           // An empty previous format is answered as NIL.
           return before.empty() ? Value() : Value(before);
         }},
        {"GETDTAPATH", [](Args&) { return GetDtaPath(); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
