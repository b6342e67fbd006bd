// Print files: the manager, page-range printing, whole-file printing, direct
// writing, and the comma-separated text-file reader.
#include "printing/print_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/printdev.h"
#include "platform/printers.h"
#include "printing/control_codes.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "ui/bget.h"
#include "ui/ctl_button.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"
#include "util/text_trim.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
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

// Turns a UTF-8 literal into CP852 text for the screen and files.
std::string C(const char* utf8) { return xb::Cp852(utf8); }

int IntOf(const Value& v, int def) { return v.IsNumber() ? static_cast<int>(v.AsNumber()) : def; }

// The system's text for an error number of the runtime (FERROR()).
std::string ErrorText(int code) {
  // SYSERRTEXT is used only when registered and returning text; otherwise a generic message ending
  // in the number is built.
  if (xb::FindFunction("SYSERRTEXT")) {
    Value v = xb::CallFunction("SYSERRTEXT", {Value(code)});
    if (v.IsText()) return v.AsText();
  }
  return C("błąd systemu ") + std::to_string(code);
}

// The block returns the variable when called with no argument and assigns its first argument
// otherwise; it holds a raw pointer, so the variable must outlive every use of the block.
Value VarBlockOf(Value* var) {
  return Value(xb::MakeNativeBlock([var](Args& a) {
    if (a.Count() > 0) *var = a[0];
    return *var;
  }));
}

void SendMessage(const Value& obj, const char* msg, Value arg) {
  if (xb::Object* o = obj.AsObject()) {
    xb::ArgList l({std::move(arg)});
    xb::Args a = l.View();
    o->Send(msg, a);
  }
}

}  // namespace

Value DropDownField(Value* var, const Value& choices, int row, int col, const std::string& prompt) {
  Value bvar = VarBlockOf(var);
  // The caption is recomputed from the current value each time it is shown, so it follows edits
  // made through the action.
  Value caption(xb::MakeNativeBlock([choices, bvar](Args&) { return Value(DdarDisplay(choices, bvar)); }));
  Value action(xb::MakeNativeBlock([choices, bvar](Args& a) {
    if (xb::con::Get* g = xb::con::AsGet(a[0])) DdarEdit(*g, choices, bvar);
    return Value();
  }));
  Value f = ButtonNew(caption, action, Value(""), row, col, kDropDownList);
  // SendMessage does nothing when ButtonNew did not return an object.
  SendMessage(f, "_PROMPT", Value(prompt));
  return f;
}

Value FormField(Value* var, const std::string& picture, const std::string& prompt, int row, int col,
                const Value& valid, const std::string& help) {
  return xb::CallFunction("ALERTGET", {VarBlockOf(var), Value("xVar"), Value(picture), Value(), valid, Value(prompt),
                                       Value(""), Value(help), Value(), Value(row), Value(col)});
}

// --- Text files --------------------------------------------------------------------

int FReadLine(int handle, Value* line, int length, std::string_view separator) {
  // Reads up to length + 1 bytes from the current position; when the separator is found, the file
  // is seeked to just past it, so the next call starts on the next line. For "ab\r\ncd", the line
  // is "ab" and the position moves on by 4.
  std::string buf(static_cast<size_t>(length) + 1, '\0');
  // The start is kept so that the seek past the separator can be absolute.
  int64_t pos = xb::FSeek(handle, 0, xb::FS_RELATIVE);
  int64_t n = xb::FRead(handle, buf.data(), buf.size());
  int err = xb::FError();
  // End of file, a read error, or a leading byte 26 gives a NIL line; the error number is
  // returned, 0 at a plain end.
  if (n <= 0 || err != 0 || buf[0] == 26) {
    *line = Value();
    return err;
  }
  buf.resize(static_cast<size_t>(n));
  size_t at = separator.empty() ? std::string::npos : buf.find(separator);
  if (at != std::string::npos) {
    xb::FSeek(handle, pos + static_cast<int64_t>(at + separator.size()), xb::FS_SET);
    buf.resize(at);
  } else if (!buf.empty() && buf.back() == 26) {
    buf.pop_back();
  }
  *line = Value(std::move(buf));
  return 0;
}

// Returns false only when the file cannot be opened. Lines starting with ';' go to the callback
// whole with number 0; other lines go as arrays of trimmed comma fields, numbered 1, 2 and so on
// over data lines only; a true callback result stops reading.
bool ReadTextFile(const std::string& file, const TextFileLine& callback) {
  int h = xb::FOpen(file, xb::FO_READ | xb::FO_SHARED);
  if (h < 0) return false;
  int n = 0;
  for (;;) {
    Value line;
    // Lines are read in pieces of at most 3073 bytes, and a read error ends the loop like the end
    // of the file.
    if (FReadLine(h, &line, 3072) != 0 || line.IsNil()) break;
    std::string t = TrimBlanksAndTabs(line.AsText());
    bool stop;
    if (!t.empty() && t[0] == ';') {
      stop = callback(Value(t), 0);
    } else {
      std::vector<Value> fields;
      if (!t.empty()) {
        size_t start = 0;
        for (;;) {
          size_t comma = t.find(',', start);
          std::string f =
              TrimBlanksAndTabs(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (comma == std::string::npos) {
            // An empty field after the last comma is dropped, so "a, b ," gives "a" and "b", while
            // "a,,b" keeps its empty middle field and a blank line gives an empty array.
            if (!f.empty() || start == 0) fields.emplace_back(f);
            break;
          }
          fields.emplace_back(f);
          start = comma + 1;
        }
      }
      stop = callback(Value::FromItems(std::move(fields)), ++n);
    }
    if (stop) break;
  }
  xb::FClose(h);
  return true;
}

// --- The manager -----------------------------------------------------------------------

std::string FileListLine(std::string_view name, long long size, xb::DayNumber date, std::string_view time) {
  std::string n(name);
  // Names are padded to 12 characters but never cut.
  n.resize(std::max<size_t>(n.size(), 12), ' ');
  std::string s;
  // Sizes are divided down with whole numbers and right-aligned in 6 columns: 1536 gives "   1kB",
  // 2621440 gives "   2MB", and 500 gives " 500B ".
  if (size >= 1048576) s = std::to_string(size / 1048576) + "MB";
  else if (size >= 1024) s = std::to_string(size / 1024) + "kB";
  else s = std::to_string(size) + "B ";
  if (s.size() < 6) s = std::string(6 - s.size(), ' ') + s;
  return n + " " + s + " " + xb::DateToText(date) + " " + std::string(time);
}

namespace {

// The directory part of a mask, up to its last "\".
std::string DirOf(std::string_view mask) {
  // Both separators count; a mask with neither gives an empty directory, so chosen names are used
  // as they stand.
  size_t p = mask.find_last_of("\\/");
  return p == std::string_view::npos ? std::string() : std::string(mask.substr(0, p + 1));
}

}  // namespace

// The directory is listed again after every action, so a deleted file leaves the list and the
// cursor stays on the file chosen last; the no-files alert appears only on the first pass, so
// deleting the last file just ends the loop.
void PrnViewPrn(std::string_view mask) {
  std::string m(mask.empty() ? "*.prn" : mask);
  std::string dir = DirOf(m);
  std::string previous;
  bool first = true;
  for (;;) {
    std::vector<xb::DirEntry> files = xb::Directory(m);
    if (files.empty()) {
      if (first) MyAlert(C("Brak zbiorów: ") + m);
      return;
    }
    first = false;
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::string> lines;
    int current = 1;
    for (size_t i = 0; i < files.size(); ++i) {
      lines.push_back(FileListLine(files[i].name, files[i].size, files[i].date, files[i].time));
      if (files[i].name == previous) current = static_cast<int>(i) + 1;
    }
    int chosen = MyAlertList(C("Wybierz zbiór:"), lines, current);
    // Zero or less means the list was left without a choice.
    if (chosen <= 0) return;
    const xb::DirEntry& f = files[static_cast<size_t>(chosen - 1)];
    previous = f.name;
    std::string file = dir + f.name;
    int action = MyAlertButtons(C("Wybrany zbiór: ") + f.name + C(";rozmiar: ") + std::to_string(f.size) +
                                    C(";data: ") + xb::DateToText(f.date) + " " + f.time,
                                {C("Przeglądaj"), C("Usuń"), C("Drukuj strony"), C("Przerwij")});
    // Any other answer, the fourth button included, shows the list again.
    if (action == 1) {
      // The text viewer of the report engine.
      if (xb::FindFunction("VIEWFILE")) xb::CallFunction("VIEWFILE", {Value(file)});
    } else if (action == 2) {
      if (!xb::FErase(file)) MyAlert(C("Nieudane usunięcie zbioru: ") + file + ";" + ErrorText(xb::FError()));
    } else if (action == 3) {
      PrnPages(file);
    }
  }
}

// --- Printing print files -------------------------------------------------------------------

void FileDevOut(std::string_view text) {
  // Splits the text at CR LF and FF CR and replaces each with the new-line or new-page token;
  // "ab\r\n\f\rcd" is sent as "ab~~NL    ", "~~NP    " and "cd", the last piece without a token.
  const PrinterRef& obj = LocalPrinter();
  while (!text.empty()) {
    size_t nl = text.find("\r\n"), np = text.find("\f\r");
    size_t cut = std::min(nl, np);
    std::string piece;
    if (cut == std::string_view::npos) {
      piece = std::string(text);
      text = {};
    } else {
      piece = std::string(text.substr(0, cut)) + (cut == np ? "~~NP    " : "~~NL    ");
      text.remove_prefix(cut + 2);
    }
    // When the attached object is past its last row and the piece does not start a page itself, a
    // page break and a new line come first.
    if (obj && obj->PRow() > obj->MaxRow() && piece.rfind("~~NP    ", 0) != 0) {
      obj->NewPage();
      obj->NewLine();
    }
    WinDevOut(Value(piece));
  }
}

namespace {

// Needs an open handle at the start of the file. Pages are counted from 1 at each FF CR, and lines
// outside from to to are still read so that the count stays right; Esc, checked before each line,
// ends printing and is consumed.
void PrnPagesP(int handle, int from, int to, const std::string& doc) {
  if (!WinInitPrn()) {
    MyAlert(C("Błąd podczas przygotowania drukarki do wydruku."));
    return;
  }
  StartPrintDoc(doc.empty() ? C("Plik wydrukowy") : doc);
  xb::con::SetDevicePrinter(true);
  // PrinterSink tests this setting for exactly "PRINTER", so without it output would not reach the
  // printer object.
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  int page = 1;
  bool started = false;
  for (;;) {
    if (xb::con::NextKey() == xb::con::K_ESC) {
      xb::con::Inkey();
      break;
    }
    Value line;
    int err = FReadLine(handle, &line, 1024);
    if (err != 0) {
      MyAlert(C("Błąd odczytu: ") + ErrorText(err));
      break;
    }
    if (line.IsNil()) break;
    std::string text = line.AsText();
    // The first non-blank line without a form feed sets the start position and the pitch; a first
    // line of 132 characters asks PrnWidth(132).
    if (!started && !TrimBlanksAndTabs(text).empty() && text.find('\f') == std::string::npos) {
      started = true;
      WinSetPrc(1, 0);
      std::string code = PrnWidth(static_cast<int>(text.size()));
      if (!code.empty()) WinDevOut(Value(code));
    }
    size_t start = 0;
    for (;;) {
      size_t ff = text.find("\f\r", start);
      bool last = ff == std::string::npos;
      std::string part = text.substr(start, last ? std::string::npos : ff - start);
      bool in_range = page >= from && page <= to;
      Cmt(Value((in_range ? C("Drukowana strona: ") : C("Przeglądana strona: ")) + std::to_string(page) +
                C(", Esc-przerwanie")));
      // For "x\f\ry", "x" prints on page p and "y" on page p + 1; an empty part before a form feed
      // is skipped, while the last part is always sent with CR LF added.
      if (in_range && (last || !part.empty())) FileDevOut(part + "\r\n");
      if (last) break;
      ++page;
      start = ff + 2;
    }
  }
  // The document is ended before the printer is released, and the console device is turned off
  // only after both.
  EndPrintDoc();
  WinEndPrn();
  xb::con::SetDevicePrinter(false);
  Cmt(Value());
}

}  // namespace

void PrnPages(std::string_view file, bool no_question) {
  xb::PrivateScope scope;
  // These privates are visible to the code called below and released when the scope ends.
  xb::DeclarePrivate("NIEDRUKKOM") = Value(true);
  xb::DeclarePrivate("LW") = Value(1);
  std::string f(file);
  int h = xb::FOpen(f, xb::FO_READ | xb::FO_SHARED);
  // Every return after a successful open closes the handle first.
  if (h < 0) {
    MyAlert(C("Brak dostępu do zbioru: ") + f + ";" + ErrorText(xb::FError()));
    return;
  }
  Value from(1), to(9999);
  if (!no_question) {
    Value fields = Value::FromItems({FormField(&from, "9999", C("od strony "), 0, 0),
                                     FormField(&to, "9999", C("do strony "), 1, 0)});
    Value r = xb::CallFunction("MYALERT", {Value(C("Wydruk stron zbioru: ") + f), fields});
    if (r.AsNumber() != 1) {
      xb::FClose(h);
      return;
    }
    // POCZDR, when registered, can still cancel the print by returning false.
    if (xb::FindFunction("POCZDR") && !xb::CallFunction("POCZDR").AsLogical()) {
      xb::FClose(h);
      return;
    }
  }
  // Fields left without a number fall back to pages 1 to 9999.
  PrnPagesP(h, IntOf(from, 1), IntOf(to, 9999), f);
  xb::FClose(h);
}

namespace {

// Offers the system printers with the default one preselected, makes the choice the current
// printer, and initialises it; false means nothing is ready to print.
bool StartWinPrn() {
  RefreshSystemPrinters();
  const auto& names = SystemPrinterNames();
  if (names.empty()) {
    MyAlert(C("Brak możliwości wykonania wydruku - brak zainstalowanych drukarek."));
    return false;
  }
  Value dd = xb::CallFunction("DDARNEW", {});
  int def = 1;
  for (size_t i = 0; i < names.size(); ++i) {
    xb::CallFunction("DDARADD", {dd, Value(names[i]), Value(names[i])});
    // When the default is not among the names, the first printer stays preselected.
    if (names[i] == SystemDefaultPrinter()) def = static_cast<int>(i) + 1;
  }
  Value chosen(names[static_cast<size_t>(def - 1)]);
  Value r = xb::CallFunction("MYALERT", {Value(C("Wybór drukarki")),
                                         Value::FromItems({DropDownField(&chosen, dd, 0, 0, C("Drukarka: "))})});
  if (r.AsNumber() != 1) {
    MyAlert(C("Rezygnacja z wydruku."));
    return false;
  }
  SetCurrentPrinterName(chosen.AsText());
  // The record is reset to the defaults before the name and output are set, so nothing from the
  // previous printer carries over.
  CurrentPrinterRecord() = DefaultPrinterRecord();
  SetPrnField(kPrnName, chosen);
  SetPrnField(kPrnOutput, chosen);
  if (!WinInitPrn()) {
    MyAlert(C("Błąd podczas przygotowania drukarki do wydruku."));
    return false;
  }
  return true;
}

}  // namespace

void PrintWholeFile(std::string_view file) {
  std::string f(file);
  int h = xb::FOpen(f, xb::FO_READ | xb::FO_SHARED);
  if (h < 0) {
    MyAlert(C("Brak zbioru: ") + f);
    return;
  }
  // The printer is chosen before the document starts, and a failed start releases it again.
  if (!StartWinPrn()) {
    xb::FClose(h);
    return;
  }
  if (!StartPrintDoc(f)) {
    MyAlert(C("Błąd podczas przygotowania wydruku pliku: ") + f);
    WinEndPrn();
    xb::FClose(h);
    return;
  }
  Value device = xb::GetSetting(xb::_SET_DEVICE);
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  char buf[32768];
  std::string text;
  // The whole file is read into memory in 32 KiB chunks; a read error ends the loop like the end
  // of the file.
  for (;;) {
    int64_t n = xb::FRead(h, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  FileDevOut(text);
  EndPrintDoc();
  WinEndPrn();
  // The device setting saved above is restored once printing is done.
  xb::SetSetting(xb::_SET_DEVICE, device);
  xb::FClose(h);
}

namespace {

// OPENPRNFILE: the print file of field 1 opened for appending.
int OpenPrnFile(const std::string& prefix) {
  // Loops until the output field names something usable: refused files and existing files ask the
  // user first, and "Inny" runs PRNSETCONFIG and tries again. Returns a handle positioned at the
  // end for appending, or -1.
  for (;;) {
    std::string f = TrimBlanksAndTabs(PrnFieldText(kPrnOutput));
    // A table, memo, index, .MEM or .CFG file, or one held locked, is no print file.
    auto path = WinPrinterExists(f) ? std::nullopt : xb::MapPath(f);
    if (path && xb::CheckOutputFile(*path) != xb::OutputRefusal::kNone) {
      int c = MyAlertButtons(prefix + xb::OutputRefusalText(f), {C("Inny"), C("Zaniechać")});
      if (c == 1 && xb::CallFunction("PRNSETCONFIG").AsLogical()) continue;
      return -1;
    }
    if (!WinPrinterExists(f) && xb::FileExists(f)) {
      int c = MyAlertButtons(prefix + C("Zbiór ") + f + C(" istnieje."),
                             {C("Skasować"), C("Dopisać"), C("Inny"), C("Zaniechać")});
      if (c == 1) xb::FErase(f);
      else if (c == 3) {
        // Here the loop repeats whatever PRNSETCONFIG returns.
        xb::CallFunction("PRNSETCONFIG");
        continue;
      } else if (c != 2) {
        return -1;
      }
    }
    for (;;) {
      int h = xb::FileExists(f) ? xb::FOpen(f, xb::FO_READWRITE | xb::FO_SHARED) : xb::FCreate(f);
      if (h >= 0) {
        xb::FSeek(h, 0, xb::FS_END);
        return h;
      }
      int c = MyAlertButtons(prefix + C("Brak dostępu do: ") + f + ErrorText(xb::FError()),
                             {C("Powtórzyć"), C("Inny"), C("Zaniechać")});
      if (c == 1) continue;
      // Breaking out goes back to the outer loop, which reads the output field again.
      if (c == 2 && xb::CallFunction("PRNSETCONFIG").AsLogical()) break;
      return -1;
    }
  }
}

// Writes until all text is gone, keeping the rest after a short write; an invalid handle counts as
// nothing written and leads to the prompt. "Inny" closes the handle, sets it to -1 and returns
// PRNSETCONFIG's result, so the caller must open the file again.
bool WriteTo(int* handle, std::string_view text, const std::string& prefix) {
  while (!text.empty()) {
    int64_t n = *handle >= 0 ? xb::FWrite(*handle, text) : 0;
    if (n > 0) text.remove_prefix(static_cast<size_t>(n));
    if (text.empty()) break;
    int c = MyAlertButtons(prefix + C("Błąd zapisu do: "), {C("Powtórzyć"), C("Inny"), C("Zaniechać")});
    if (c == 1) continue;
    if (c == 2) {
      if (*handle >= 0) xb::FClose(*handle);
      *handle = -1;
      return xb::CallFunction("PRNSETCONFIG").AsLogical();
    }
    return false;
  }
  return true;
}

Value FReadLineFn(Args& a) {
  Value line;
  // Slot 1 receives the line by reference, slot 2 is the length (default 1024), slot 4 the
  // separator (default CR LF), and slot 3 is not read.
  std::string sep = a[4].IsText() ? a[4].AsText() : std::string("\r\n");
  int err = FReadLine(IntOf(a[0], -1), &line, IntOf(a[2], 1024), sep);
  a.Store(1, line);
  return Value(err);
}

Value ReadTextFileFn(Args& a) {
  std::string file = a[0].AsText();
  Value cb = a[1];
  bool ok = ReadTextFile(file, [&](const Value& line, int n) {
              Value r = cb.IsBlock() ? xb::EvalBlock(cb, {line, Value(n)})
                                     : cb.IsText() ? xb::CallFunction(cb.AsText(), {line, Value(n)}) : Value();
              // Reading stops on any result that is not NIL, false or an empty string, so a
              // callback returning nothing reads on.
              return !r.IsNil() && !(r.IsLogical() && !r.AsLogical()) && !(r.IsText() && r.AsText().empty());
            });
  if (!ok && a[2].AsLogical()) MyAlert(C("Brak dostępu do zbioru ") + file + ";" + ErrorText(xb::FError()));
  return Value(ok);
}

Value OpenTextFileFn(Args& a) {
  int h = xb::FOpen(a[0].AsText(), xb::FO_READ | xb::FO_SHARED);
  // The handle is returned even when negative; the alert appears only when asked for in the second
  // argument.
  if (h < 0 && a[1].AsLogical()) MyAlert(C("Brak dostępu do zbioru ") + a[0].AsText() + ";" + ErrorText(xb::FError()));
  return Value(h);
}

const xb::FunctionRegistrar kFiles(
    {
        {"PRNVIEWPRN", [](Args& a) -> Value { PrnViewPrn(a[0].IsText() ? a[0].AsText() : "*.prn"); return Value(); }},
        {"FILELINE", [](Args& a) -> Value {
           const Value& e = a[0];
           // Items missing from the entry become NIL.
           auto at = [&](size_t i) { const Value* v = e.At(i); return v ? *v : Value(); };
           return Value(FileListLine(at(1).AsText(), static_cast<long long>(at(2).AsNumber()), at(3).AsDate(),
                                     at(4).AsText()));
         }},
        {"PRNPAGES", [](Args& a) -> Value { PrnPages(a[0].AsText(), a[1].AsLogical()); return Value(); }},
        {"PRNPAGESP", [](Args& a) -> Value {
           PrnPagesP(IntOf(a[0], -1), IntOf(a[1], 1), IntOf(a[2], 9999), a[3].AsText());
           return Value();
         }},
        {"FILEDEVOUT", [](Args& a) -> Value { FileDevOut(a[0].AsText()); return Value(); }},
        {"PRINTFILE", [](Args& a) -> Value { PrintWholeFile(a[0].AsText()); return Value(); }},
        {"STARTWINPRN", [](Args&) -> Value { return Value(StartWinPrn()); }},
        {"OPENPRNFILE", [](Args& a) -> Value { return Value(OpenPrnFile(a[0].AsText())); }},
        {"WRITETO", [](Args& a) -> Value {
           int h = IntOf(a[0], -1);
           bool ok = WriteTo(&h, a[1].AsText(), a[2].AsText());
           // The new handle is written back only when it was passed by reference, so that caller
           // sees -1 after a switch of output.
           if (a.ByRef(0)) a.Store(0, Value(h));
           return Value(ok);
         }},
        {"READTEXTFILE", ReadTextFileFn},
        {"OPENTEXTFILE", OpenTextFileFn},
        {"FREADLINE", FReadLineFn},
    },
    true);

}  // namespace
}  // namespace qor
