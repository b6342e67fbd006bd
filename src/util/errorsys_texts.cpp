// The error texts that callers showing an error themselves use, the table of
// operating-system error texts and the call-stack texts.
#include <array>
#include <optional>
#include <string_view>

#include "util/errorsys.h"
#include "xbase/cp852.h"
#include "xbase/paths.h"

namespace qor {
namespace {

// Codes above 88 that the runtime gives (its one table from the operating
// system's errors, files.h, and the file functions' own codes).
const char* LaterDosText(int code) {
  // Any code not listed gives nullptr, and ErrDosDesc then shows its general unrecognised-error
  // text. A code above kLastDosCode gets a text of its own only through a case here.
  switch (code) {
    case 112: return "Brak miejsca na dysku.";
    case 131: return "Próba ustawienia pozycji przed początkiem zbioru.";
    case 145: return "Katalog nie jest pusty.";
    case 206: return "Zbyt długa nazwa zbioru lub ścieżki.";
    default: return nullptr;
  }
}

// Codes 1..88; nullptr where the code has no text of its own.
constexpr int kLastDosCode = 88;
// The table is built once, on the first call, by the lambda. Because of `a{}`, every slot not
// assigned below holds nullptr: 0, 14, 37..49, 73..79 and 81. The index is the code itself, so the
// array has kLastDosCode + 1 slots and slot 0 stays unused.
const std::array<const char*, kLastDosCode + 1>& DosTexts() {
  static const std::array<const char*, kLastDosCode + 1> t = [] {
    std::array<const char*, kLastDosCode + 1> a{};
    a[1] = "Niepoprawny numer funkcji.";
    a[2] = "Nie znaleziono zbioru.";
    a[3] = "Błędna scieżka dostępu.";
    a[4] = "Zbyt dużo otwartych zbiorów.";
    a[5] = "Zabroniony dostęp (np. atrybut read-only).";
    a[6] = "Nieprawidłowa procedura obsługi.";
    a[7] = "Zniszczony Memory Control Block.";
    a[8] = "Zbyt mało pamięci.";
    a[9] = "Nieprawidłowy Memory Block Adress.";
    a[10] = "Wadliwe środowisko.";
    a[11] = "Wadliwy format.";
    a[12] = "Niewłaściwy kod dostępu.";
    a[13] = "Niepoprawne dane.";
    a[15] = "Błednie wskazano napęd.";
    a[16] = "Próba usunięcia bieżącego katalogu.";
    a[17] = "Urządzenie nieidentyczne.";
    a[18] = "Nie ma więcej zbiorów.";
    a[19] = "Próba zapisu na dyskietce zabezpieczonej.";
    a[20] = "Nieznany moduł.";
    a[21] = "Napęd nie jest gotowy.";
    a[22] = "Nierozpoznana komenda.";
    a[23] = "Błąd sumy kontrolnej danych - (CRC).";
    a[24] = "Niepoprawna długość wymaganej struktury.";
    a[25] = "Błąd wyszukania na dysku - (seek).";
    a[26] = "Nieznany typ nośnika.";
    a[27] = "Nie znaleziono sektora.";
    a[28] = "Brak papieru w drukarce.";
    a[29] = "Błąd zapisu.";
    a[30] = "Błąd odczytu.";
    a[31] = "Ogólne błędy systemu.";
    a[32] = "Zbiór w użyciu z innego stanowiska (sharing).";
    a[33] = "Dane w użyciu z innego stanowiska (lock).";
    a[34] = "Nieprawidłowości zmiany dysku.";
    a[35] = "Niedostępne FCB.";
    a[36] = "Przepełnienie bufora podziału zbiorów - (sharing).";
    a[50] = "Nieobsłużone żądanie sieciowe.";
    a[51] = "Brak kontaktu ze zdalnym komputerem.";
    a[52] = "Powtórzony identyfikator sieciowy.";
    a[53] = "Nieznaleziony identyfikator sieciowy.";
    a[54] = "Sieć zajęta.";
    a[55] = "Urządzenie sieciowe nie istnieje.";
    a[56] = "Przekroczone ograniczenie rozkazu Net BIOS.";
    a[57] = "Błąd sprzętowy adaptera sieci.";
    a[58] = "Niepoprawna odpowiedź sieci.";
    a[59] = "Nierozpoznany błąd sieci.";
    a[60] = "Niezgodny zdalny adapter.";
    a[61] = "Przepełnienie kolejki wydruków.";
    a[62] = "Brak miejsca na zbiór wydruku.";
    a[63] = "Zbiór wydruku został skasowany.";
    a[64] = "Identyfikator sieciowy został usunięty.";
    a[65] = "Brak dostępu.";
    a[66] = "Niepoprawny typ urządzenia sieciowego.";
    a[67] = "Nieznaleziony identyfikator sieciowy.";
    a[68] = "Przekroczone ograniczenie identyfikatora sieciowego.";
    a[69] = "Przekroczone ograniczenie sesji Net BIOS.";
    a[70] = "Chwilowo wstrzymane.";
    a[71] = "Nieakceptowane żądanie sieciowe.";
    a[72] = "Skierowanie drukarki lub dysku wstrzymane.";
    a[80] = "Zbiór istnieje.";
    a[82] = "Błąd dostępu do katalogu.";
    a[83] = "Błąd przerwania 24.";
    a[84] = "Zbyt dużo skierowań.";
    a[85] = "Powtórzone skierowanie.";
    a[86] = "Błędne hasło.";
    a[87] = "Błędny parametr.";
    a[88] = "Błędne dane sieci.";
    return a;
  }();
  return t;
}

// resize pads with blanks and also cuts longer text, so the result is always exactly n characters.
// With n 4, "ab" becomes "ab  " and "abcdef" becomes "abcd".
std::string PadRight(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

// The order of the tests matters. Zero means no error and gives an empty string. Codes above 88
// are checked before the negative test, so the table is only indexed with 1..88. For example, 112
// gives LaterDosText's text, 14 hits a null slot and gives the reserved text, and -5 gives the
// unrecognised text.
std::string ErrDosDesc(int code) {
  if (code == 0) return {};
  if (code > kLastDosCode) {
    const char* t = LaterDosText(code);
    return xb::Cp852(t ? t : "Nierozpoznany błąd.");
  }
  // Negative codes are no code of the operating system either.
  if (code < 0) return xb::Cp852("Nierozpoznany błąd.");
  const char* t = DosTexts()[static_cast<size_t>(code)];
  return xb::Cp852(t ? t : "; Zarezerwowane.");
}

// Any severity outside the three listed gets the general word. The result is the word, a blank,
// the subsystem, '/' and the subcode; subSystem "BASE" with subCode 1003 gives "<word> BASE/1003".
std::string ErrType(const xb::ErrorObject& e) {
  const char* kind;
  switch (e.severity) {
    case xb::ES_WARNING: kind = "Ostrzeżenie"; break;
    case xb::ES_ERROR: kind = "Błąd"; break;
    case xb::ES_CATASTROPHIC: kind = "Błąd krytyczny"; break;
    default: kind = "Sytuacja"; break;
  }
  return xb::Cp852(kind) + " " + e.subSystem + "/" + std::to_string(e.subCode);
}

namespace {

// A file as the error names it: a Linux path under the root in the
// installation's form (without the drive letter of the current drive), with
// the Linux path beside it; any other name as it is.
std::string FileNameText(const std::string& name) {
  // Only names starting with '/' are taken as Linux paths. Empty or relative names are returned
  // unchanged, and so is a path for which ToStoredPath finds no stored form.
  if (name.empty() || name[0] != '/') return name;
  std::optional<std::string> stored = xb::ToStoredPath(name);
  if (!stored) return name;
  std::string form = *stored;
  // The first two characters are dropped only when the stored form starts with a letter and ':'
  // and that letter equals CurrentDrive() exactly; the comparison is case-sensitive. A form on
  // another drive keeps its "X:" prefix.
  if (form.size() >= 2 && form[1] == ':' && form[0] == xb::CurrentDrive()) form.erase(0, 2);
  return form + LinuxPathNote(name);
}

}  // namespace

// The note starts with a blank, so callers can append it directly to a name.
std::string LinuxPathNote(std::string_view linux_path) { return " (" + xb::Cp852(linux_path) + ")"; }

// Returns an empty string when MapPath gives no path, so callers can append the result
// unconditionally.
std::string HostPathNote(std::string_view stored) {
  std::optional<std::string> path = xb::MapPath(stored);
  return path ? LinuxPathNote(*path) : std::string();
}

// The file name and the operation are each added with a leading blank only when they are
// non-empty. An error with neither gives its bare description.
std::string ErrDesc(const xb::ErrorObject& e) {
  std::string s = e.description;
  if (!e.filename.empty()) s += " " + FileNameText(e.filename);
  if (!e.operation.empty()) s += " " + e.operation;
  return s;
}

// Code 0 gives ";" followed by " (DOS 0)", because ErrDosDesc(0) is empty.
std::string ErrDos(const xb::ErrorObject& e) {
  return ";" + ErrDosDesc(e.osCode) + " (DOS " + std::to_string(e.osCode) + ")";
}

// The walk stops at the first level whose ProcName is empty, so the frames found are consecutive
// from level 0.
std::vector<StackFrame> CurrentStack() {
  std::vector<StackFrame> frames;
  for (int level = 0;; ++level) {
    std::string name = xb::ProcName(level);
    if (name.empty()) break;
    frames.push_back({std::move(name), xb::ProcLine(level)});
  }
  return frames;
}

// Only the first 10 frames are used. Each frame's name is padded or cut to 22 characters and
// "(line)" to 6. A five-digit line, "(12345)", is 7 characters, so it loses its ')'.
std::string CallStackText(const std::vector<StackFrame>& frames) {
  std::string s;
  for (size_t i = 0; i < frames.size() && i < 10; ++i)
    s += ";" + PadRight(frames[i].name, 22) + PadRight("(" + std::to_string(frames[i].line) + ")", 6);
  return s;
}

namespace {

// The start-up library's own call-stack texts: from the caller, at most 10
// frames, name padded to 12, separated by sep.
std::string LibraryStack(std::string_view sep) {
  std::string s;
  std::vector<StackFrame> frames = CurrentStack();
  // Names longer than 12 characters are cut: a 15-character name loses its last 3.
  for (size_t i = 0; i < frames.size() && i < 10; ++i)
    s += std::string(sep) + PadRight(frames[i].name, 12) +
         PadRight("(" + std::to_string(frames[i].line) + ")", 6);
  return s;
}

// A value that is not an object, or an object of another class, gives nullptr. The registered
// functions then answer "" instead of failing.
const xb::ErrorObject* ErrorArg(const xb::Value& v) {
  return v.IsObject() ? dynamic_cast<const xb::ErrorObject*>(v.AsObject()) : nullptr;
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"ERRDOSDESC",
         [](xb::Args& a) {
           // A non-number argument gives an empty text. A number is truncated by the cast, so 2.7
           // is looked up as 2.
           return xb::Value(a[0].IsNumber() ? ErrDosDesc(static_cast<int>(a[0].AsNumber())) : std::string());
         }},
        {"ERRTYPE",
         [](xb::Args& a) {
           const xb::ErrorObject* e = ErrorArg(a[0]);
           return e ? xb::Value(ErrType(*e)) : xb::Value("");
         }},
        {"ERRDESC",
         [](xb::Args& a) {
           const xb::ErrorObject* e = ErrorArg(a[0]);
           return e ? xb::Value(ErrDesc(*e)) : xb::Value("");
         }},
        {"ERRDOS",
         [](xb::Args& a) {
           const xb::ErrorObject* e = ErrorArg(a[0]);
           return e ? xb::Value(ErrDos(*e)) : xb::Value("");
         }},
        {"FRMCALLSTACK", [](xb::Args&) { return xb::Value(LibraryStack("\r\n")); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
