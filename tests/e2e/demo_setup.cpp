// The demo installation's contents, made by the program's own functions:
// what scripts/demo.sh puts under the demo root (QORADM_ROOT). Only what is
// missing is added; what is there is left as it is.
//
//   QORADM_ROOT=DIR demo_setup          adds what is missing; 0 when the demo can be used
//   QORADM_ROOT=DIR demo_setup --check  0 when nothing is missing, 1 otherwise
//
// The installation holds:
// - the users table with user " 0" (ADMIN) without a password;
// - the five data-set tables with a template branch WZORZEC (directory
//   \ZQ\WZORZEC\) whose data set "Wzorcowy zestaw danych" lists every module
//   of the suite, each of its data groups complete (empty tables made from
//   their descriptors with the fields their keys use, small stand-ins for
//   the named files), registered by the data-set verification as it
//   registers any complete directory;
// - the help table VEXAHELP with the texts of the screens a newcomer meets,
//   and the same texts in the launcher's own help table BH.DBF;
// - the launcher's menu script wmenu.scr: the administration module
//   (\BIN\QORADM, which the demo script makes), a shell and the end of work.
//
// A program of the suite may be at work on the demo meanwhile: tables are
// opened shared, as the suite's programs open them, and written under the
// suite's locks; the check opens what it looks at without comparing or
// building anything. A piece that cannot be completed because another
// program has its table open is named in one line on stderr and left for a
// later run; the demo still counts as usable then. Any other failure, or a
// missing users table, makes the status 1.
//
// It runs on the headless console: a question of the program ends the piece
// being made, with the screen shown on stderr.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/headless.h"
#include "console/keys.h"
#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "startup/module.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "ui/text_util.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/lock.h"
#include "xbase/paths.h"
#include "xbase/runtime.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace {

using xb::Value;
namespace ds = qor::ds;

constexpr int kHelpArea = 1;
const char* const kBranch = "WZORZEC";
const char* const kBranchPath = "\\ZQ\\WZORZEC\\";
const char* const kSetName = "Wzorcowy zestaw danych";
const char* const kSetSymbol = "WZOR";
// Every module that has data-set types.
const char* const kSystems = "1 2 3 4 5 6 7 8 11 12 13 14 15 17";
const char* const kMenuScript = "\\ZQ\\INSTAL\\wmenu.scr";
const char* const kInstal = "\\ZQ\\INSTAL\\";

// The open modes: adding makes a missing table without asking (P);
// checking shows no error (E) and leaves the structure alone (S), so that
// it only reads.
const char* const kAddMode = "AP";
const char* const kCheckMode = "ES";

// What could not be made, for the message.
std::string detail;

std::string TextOfValue(const xb::Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// The help of the screens a newcomer meets (the main menu, the user
// register and its form, the module chooser and the other multi-choice
// lists, the branch form, the four registers of the data sets and their
// forms): key, module (0: every module), hint line and text (UTF-8 here,
// code page 852 on disk; lines of at most 79 columns). A field's key is its
// name; the forms of the data sets name their fields "F" and the number of
// the value in the form's buffer, so one key may serve fields of several
// forms and its text names each.
struct HelpText {
  const char* key;
  int system;
  const char* line;
  const char* text;
};

const HelpText kHelp[] = {
    {"__KONIEC", 9, "Zakończenie pracy modułu administracyjnego",
     "Kończy pracę modułu Qor Adm (po potwierdzeniu).\n"
     "Esc w menu głównym wybiera tę samą pozycję."},
    {"ADM_SOU", 9, "Użytkownicy: identyfikatory, hasła, uprawnienia do modułów",
     "Ewidencja użytkowników pakietu.\n"
     "Każdy użytkownik ma numer, identyfikator, hasło i poziom uprawnień\n"
     "do każdego modułu: 0 - najwyższy, 6 - brak dostępu.\n"
     "Użytkownik 0 bez hasła loguje się bez pytania: nadaj mu hasło,\n"
     "gdy pakiet ma być chroniony."},
    {"ADM_CREINT", 9, "Dane wybranych modułów pakietu (z integracją z ZQ VEXA)",
     "Zaznacz moduły spacją i zatwierdź Enter.\n"
     "Moduł trafia do zestawu danych oddziału głównego (katalog \\ZQ\\);\n"
     "gdy go nie ma, program zakłada oddział i zestaw danych.\n"
     "Brakujące grupy danych powstają z wzorcowego zestawu danych:\n"
     "wybierz \"Wybierz\", wskaż zestaw WZORZEC, potem \"Wszystkie\"."},
    {"ADM_CREAUT", 9, "Dane wybranych modułów pakietu (instalacja autonomiczna)",
     "Jak instalacja z integracją:\n"
     "#ADM_CREINT"},
    {"ADM_SET", 9, "Oddziały, zestawy danych i grupy danych",
     "Oddział ma katalog główny i zestawy danych; zestaw danych wymienia\n"
     "moduły, a jego składowe wskazują grupy danych (katalogi z tabelami).\n"
     "D - dopisanie, S - zestawy oddziału, w zestawach S - składowe,\n"
     "w składowych L - lista grup danych, a tam D - nowa grupa danych\n"
     "(jej zbiory powstają z grupy wzorcowej). W - weryfikacja zestawów.\n"
     "Zestaw WZORZEC to wzorzec dla nowych grup danych."},
    {"__INFO", 9, "Wersja modułu i zalogowany użytkownik",
     "Pokazuje wersję modułu, producenta, użytkownika\n"
     "i jego poziom uprawnień."},
    // The user register ("1"): its menu bar, then the fields of its form.
    {"AD_SZUKAJ", 9, "Szukanie użytkownika: identyfikator, nazwisko lub katalog",
     "Wybierz klucz przeszukiwania: identyfikator, nazwisko albo katalog,\n"
     "potem wpisz początek szukanego tekstu (wielkość liter bez znaczenia).\n"
     "Kursor staje na pierwszym pasującym użytkowniku."},
    {"AD_NASTEPN", 9, "Przewijanie listy: strzałki, PgUp, PgDn",
     "Listę użytkowników przewijają strzałki oraz klawisze PgUp i PgDn."},
    {"AD_POPRZED", 9, "Przewijanie listy: strzałki, PgUp, PgDn",
     "Listę użytkowników przewijają strzałki oraz klawisze PgUp i PgDn."},
    {"AD_DOPISZ", 9, "Dopisanie nowego użytkownika",
     "Nowy użytkownik w wierszu listy: numer (proponowany pierwszy wolny),\n"
     "identyfikator do logowania, nazwisko i katalog domowy (proponowany\n"
     "z identyfikatora). Esc - rezygnacja.\n"
     "Po zapisie program zakłada katalog domowy z podkatalogiem EXPL i pyta\n"
     "o poziomy uprawnień do modułów, potem o oddziały i zestawy danych.\n"
     "Nowy użytkownik nie ma hasła: nadaj je w F-spec, \"Zmiana hasła\"."},
    {"AD_AKTUALI", 9, "Zmiana danych wskazanego użytkownika",
     "Poprawia identyfikator, nazwisko i katalog domowy użytkownika.\n"
     "Zmiana numeru nie jest zalecana: zapisy dokumentów odwołują się do\n"
     "numeru użytkownika, a po zmianie numeru hasło trzeba nadać na nowo."},
    {"AD_KASUJ", 9, "Usunięcie wskazanego użytkownika",
     "Usuwa użytkownika po potwierdzeniu. Użytkownika 0 ani ostatniego\n"
     "użytkownika usunąć nie można. Zapisy dokumentów z numerem usuniętego\n"
     "użytkownika zostają bez opisu."},
    {"AD_WYDRUKU", 9, "Wydruk listy użytkowników",
     "Drukuje listę użytkowników: numer, identyfikator, nazwisko i katalog."},
    {"AD_FUNSPEC", 9, "Hasło, uprawnienia do modułów i do zestawów danych",
     "Funkcje specjalne wskazanego użytkownika:\n"
     "1 - zmiana hasła (puste hasło - logowanie bez pytania o hasło),\n"
     "2 - poziomy uprawnień do modułów: 0 - najwyższy, 6 - brak dostępu,\n"
     "3 - oddziały i zestawy danych, które użytkownik może otwierać."},
    {"AD_ZAKONCZ", 9, "Powrót do menu głównego",
     "Kończy obsługę użytkowników (także Esc)."},
    {"R_NR_UZYTK", 9, "Numer użytkownika: dwie cyfry, niepowtarzalny",
     "Numer użytkownika od 1 do 98, inny niż numery pozostałych.\n"
     "Dokumenty zapisują numer użytkownika, który je wprowadził."},
    {"R_IDENT", 9, "Identyfikator użytkownika do logowania",
     "Identyfikator, którym użytkownik loguje się do pakietu (wielkie\n"
     "litery), inny niż identyfikatory pozostałych. Przy dopisywaniu\n"
     "podpowiada katalog domowy: \\HOME\\ i identyfikator."},
    {"R_NAZWISKO", 9, "Nazwisko (albo imię i nazwisko) użytkownika",
     "Nazwisko pokazywane na listach i w informacji o module."},
    {"R_KATALOG", 9, "Katalog domowy użytkownika",
     "Pełna ścieżka katalogu domowego, od \\ (np. \\HOME\\JAN\\).\n"
     "Brakujący katalog program zakłada po zapisie, z podkatalogiem EXPL."},
    // Every multi-choice list: the modules of "2" and "3", a data set's
    // modules, a user's branches and data sets.
    {"___CHOOSER", 0, "Spacja - zaznaczenie, Enter - zatwierdzenie, Esc - rezygnacja",
     "Lista wielokrotnego wyboru: spacja zaznacza pozycję albo zdejmuje\n"
     "zaznaczenie (znak >), pozycja z » na początku listy (np. »Wszystkie)\n"
     "oznacza wszystkie pozycje naraz.\n"
     "Enter zatwierdza wybór, Esc rezygnuje bez zmian."},
    // The data sets ("5"): branches, their data sets, a set's items and the
    // data groups of an item's type.
    {"__ODSKLADO", 9, "Zestawy danych wskazanego oddziału",
     "Lista zestawów danych oddziału: tam S - składowe zestawu (jego grupy\n"
     "danych), D - nowy zestaw danych."},
    {"__ODDOPISZ", 9, "Dopisanie nowego oddziału",
     "Formularz oddziału: identyfikator, główny katalog (proponowany \\ZQ\\\n"
     "i identyfikator), nazwa, adres i nagłówek formularzy. Po zapisie program\n"
     "proponuje założenie zestawu danych oddziału z wybranymi modułami."},
    {"__ODAKTUAL", 9, "Zmiana danych wskazanego oddziału",
     "Formularz oddziału jak przy dopisywaniu. Zmiana identyfikatora\n"
     "przenosi zestawy danych oddziału na nowy identyfikator."},
    {"__ODKASUJ", 9, "Usunięcie wskazanego oddziału",
     "Usuwa oddział wraz z jego zestawami danych i ich składowymi.\n"
     "Grupy danych (katalogi ze zbiorami) zostają."},
    {"__ODWYDRUK", 9, "Raport oddziałów, zestawów danych i grup danych",
     "Drukuje definicję oddziałów: ich zestawy danych i grupy danych."},
    {"__ODQUIT", 9, "Powrót do menu głównego",
     "Kończy obsługę zestawów danych (także Esc)."},
    {"__ZDSKLADO", 9, "Składowe zestawu: grupy danych jego modułów",
     "Lista składowych zestawu: każdy typ danych jego modułów z przypisaną\n"
     "grupą danych (katalogiem ze zbiorami). Tam L - grupy danych typu."},
    {"__ZDDOPISZ", 9, "Dopisanie nowego zestawu danych oddziału",
     "Podaj symbol i nazwę zestawu, potem zaznacz jego moduły spacją.\n"
     "Weryfikacja zestawu dobiera grupy danych; brakujące można utworzyć\n"
     "z wzorcowego zestawu danych (WZORZEC)."},
    {"__ZDAKTUAL", 9, "Zmiana symbolu, nazwy i modułów zestawu danych",
     "Jak przy dopisywaniu; po zmianie modułów weryfikacja uzupełnia składowe."},
    {"__ZDKASUJ", 9, "Usunięcie wskazanego zestawu danych",
     "Usuwa zestaw wraz z jego składowymi. Grupy danych zostają."},
    {"__ZDWERYFI", 9, "Weryfikacja wskazanego zestawu danych",
     "Sprawdza, czy każdy moduł zestawu ma kompletną grupę danych. Brakującą\n"
     "grupę można wskazać albo utworzyć z wzorcowego zestawu danych:\n"
     "\"Wybierz\", zestaw WZORZEC, potem \"Wszystkie\"."},
    {"__ZDQUIT", 9, "Powrót do listy oddziałów",
     "Wraca do listy oddziałów (także Esc)."},
    {"__GDLISTAG", 9, "Grupy danych typu wskazanej składowej",
     "Lista grup danych typu wskazanej składowej: tam W - przypisanie grupy\n"
     "do składowej, D - nowa grupa w nowym katalogu, ze zbiorami z wybranej\n"
     "grupy wzorcowej."},
    {"__GDNASPEP", 9, "Składowe następnego zestawu danych oddziału",
     "Przechodzi do następnego zestawu danych tego samego oddziału."},
    {"__GDPOPRZE", 9, "Składowe poprzedniego zestawu danych oddziału",
     "Przechodzi do poprzedniego zestawu danych tego samego oddziału."},
    {"__GDWYDRUK", 9, "Wydruk składowych zestawu danych",
     "Drukuje składowe zestawu: typy danych z ich grupami i katalogami."},
    {"__GDQUIT", 9, "Powrót do listy zestawów danych",
     "Wraca do listy zestawów danych oddziału (także Esc)."},
    {"__LGQUIT", 9, "Powrót do składowych zestawu bez zmiany grupy",
     "Wraca do składowych zestawu; przypisana grupa zostaje (także Esc)."},
    {"__LGDOPISZ", 9, "Nowa grupa danych w nowym katalogu",
     "Podaj nazwę grupy i jej katalog. Brakujący katalog i zbiory program\n"
     "zakłada po potwierdzeniu: zbiory powstają z wybranej grupy wzorcowej\n"
     "(np. WZORZEC). Kompletny istniejący katalog zostaje tylko zapisany."},
    {"__LGAKTUAL", 9, "Zmiana nazwy albo katalogu grupy danych",
     "Nazwa i katalog jak przy dopisywaniu; brakujące zbiory w nowym\n"
     "katalogu powstają z wybranej grupy wzorcowej."},
    {"__LGKASUJ", 9, "Usunięcie grupy danych z rejestru",
     "Usuwa grupę z rejestru; składowe, które ją wskazywały, zostają bez\n"
     "grupy. Katalog i zbiory zostają na dysku."},
    {"__LGWYBIER", 9, "Przypisanie wskazanej grupy do składowej",
     "Wskazana grupa staje się grupą składowej zestawu; powrót do składowych.\n"
     "Znak > oznacza grupę przypisaną obecnie."},
    // The fields of the branch form, of a data set's and a data group's line
    // and of the form header's lines (the button of the branch form).
    {"F1", 9, "Identyfikator oddziału",
     "Identyfikator oddziału: krótka nazwa wielkimi literami, inna niż\n"
     "identyfikatory pozostałych oddziałów; z niego powstaje proponowany\n"
     "główny katalog \\ZQ\\ i identyfikator.\n"
     "W nagłówku formularza: pierwszy wiersz nagłówka."},
    {"F2", 9, "Nazwa zestawu danych albo grupy danych",
     "W zestawach danych: nazwa zestawu.\n"
     "W grupach danych: nazwa grupy, inna niż nazwy grup tego samego typu.\n"
     "W nagłówku formularza: drugi wiersz nagłówka."},
    {"F3", 9, "Trzeci wiersz nagłówka formularza",
     "Trzeci wiersz nagłówka formularzy oddziału."},
    {"F4", 9, "Katalog grupy danych",
     "Katalog grupy danych, pełna ścieżka od \\. Brakujący katalog i zbiory\n"
     "program zakłada po potwierdzeniu, z wybranej grupy wzorcowej.\n"
     "W nagłówku formularza: czwarty wiersz nagłówka."},
    {"F5", 9, "Główny katalog oddziału",
     "Główny katalog oddziału: w nim powstają katalogi jego grup danych\n"
     "(np. \\ZQ\\CENNIK\\). Brakujący katalog program zakłada po potwierdzeniu.\n"
     "W nagłówku formularza: piąty wiersz nagłówka."},
    {"F6", 9, "Nazwa oddziału albo symbol zestawu danych",
     "W oddziale: pierwszy wiersz nazwy, wymagany.\n"
     "W zestawach danych: symbol zestawu.\n"
     "W nagłówku formularza: szósty wiersz nagłówka."},
    {"F7", 9, "Drugi wiersz nazwy oddziału",
     "Drugi wiersz nazwy oddziału, nieobowiązkowy.\n"
     "W nagłówku formularza: siódmy wiersz nagłówka."},
    {"F8", 9, "Trzeci wiersz nazwy oddziału",
     "Trzeci wiersz nazwy oddziału, nieobowiązkowy."},
    {"F9", 9, "Kod pocztowy oddziału",
     "Kod pocztowy adresu oddziału. \"Pobierz nazwę\" w nagłówku formularza\n"
     "przepisuje nazwę i adres do nagłówka."},
    {"F10", 9, "Miasto oddziału",
     "Miasto adresu oddziału. \"Pobierz nazwę\" w nagłówku formularza\n"
     "przepisuje nazwę i adres do nagłówka."},
    {"F11", 9, "Ulica i numer domu oddziału",
     "Ulica adresu oddziału. \"Pobierz nazwę\" w nagłówku formularza\n"
     "przepisuje nazwę i adres do nagłówka."},
    {"F12", 9, "Telefon oddziału",
     "Telefon oddziału; \"Pobierz nazwę\" przepisuje go do nagłówka formularza."},
    {"F13", 9, "Faks oddziału",
     "Faks oddziału; \"Pobierz nazwę\" przepisuje go do nagłówka formularza."},
    {"F14", 9, "NIP oddziału",
     "Numer identyfikacji podatkowej oddziału."},
    {"F21", 9, "REGON oddziału",
     "Numer REGON oddziału."},
    {"WM_QORADM", 0, "Moduł administracyjny: użytkownicy, oddziały, zestawy danych",
     "Uruchamia moduł administracyjny Qor Adm."},
    {"WM_POWLOKA", 0, "Powłoka systemu; exit - powrót do menu",
     "Uruchamia powłokę systemu w katalogu roboczym.\n"
     "Polecenie exit wraca do menu."},
};

// The menu script (UTF-8 here, code page 852 on disk, CR LF).
const char* const kMenuText =
    "# Menu pakietu w instalacji demonstracyjnej.\n"
    "ACTION;Administracja (Qor Adm);A;9;WM_QORADM\n"
    "\\WORK;\\BIN\\QORADM;Nie;Nie;Nie\n"
    "SHELL;Powłoka systemu;P;0;WM_POWLOKA\n"
    "\\WORK;exec \"${SHELL:-/bin/sh}\";Nie;Tak;Nie\n"
    "FUNCTION;;;ENDMENU\n";

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Pad(const std::string& s, size_t width) { return ds::PadRight(s, width); }

// --- The help table --------------------------------------------------------------

std::string HelpKey(const HelpText& h) {
  char sys[8];
  std::snprintf(sys, sizeof sys, "%2d", h.system);
  return Pad(h.key, 10) + sys;
}

// The help records missing from the help table open in `area`, added
// unless only looked for; true when none is missing (or all were added).
// Each is appended and written under its record's lock, as the help editor
// adds a text, so that the table may be open in a program meanwhile.
bool HelpRecordsComplete(int area, bool add) {
  ds::Table help(area);
  ds::KeepSelection select(area);
  bool complete = true;
  for (const HelpText& h : kHelp) {
    help.Order(1);
    if (help.Seek(HelpKey(h))) continue;
    complete = false;
    if (!add) break;
    if (!qor::AddRec(/*ask=*/false, /*keep_others=*/false)) {
      detail = "a new help record could not be locked";
      return false;
    }
    help.Put("POLE", Value(Pad(h.key, 10)));
    help.Put("SYSTEM", Value(h.system));
    help.Put("LINIA", Value(xb::Cp852(h.line)));
    help.Put("TEKST", Value(Crlf(xb::Cp852(h.text))));
    help.W().Commit();
    help.W().Unlock();
  }
  return add || complete;
}

// Whether a table's DBF and its index files are there: the check opens
// only tables that it need neither make nor index.
bool TableFilesThere(int code) {
  const Value d = qor::VexaPrepare(qor::VexaFile(Value(code)));
  if (!d.IsArray() || d.Len() < qor::kDescSize) return false;
  const std::string dir = qor::RTrim(TextOfValue(*d.At(qor::kDescDirSource)));
  auto there = [&](const Value& name) { return xb::FileExists(dir + xb::Upper(qor::Trim(TextOfValue(name)))); };
  if (!there(*d.At(qor::kDescDbf))) return false;
  const Value& indexes = *d.At(qor::kDescIndexes);
  for (size_t i = 1; indexes.IsArray() && i <= indexes.Len(); ++i) {
    const Value& e = *indexes.At(i);
    if (e.IsArray() && e.Len() >= qor::kIdxFile && !there(*e.At(qor::kIdxFile))) return false;
  }
  return true;
}

// The suite's help table (VEXAHELP.DBF, which context help opens when no
// help table is open: the administration module's).
bool HelpComplete(bool add) {
  if (!add && !TableFilesThere(kHelpArea)) return false;
  if (!qor::VexaOpen(Value(kHelpArea), Value(), Value(add ? kAddMode : kCheckMode))) return false;
  bool ok = HelpRecordsComplete(kHelpArea, add);
  xb::WorkAreas::Get().Close(kHelpArea);
  return ok;
}

// The launcher's own help table, which the environment start-up opens for a
// module without the flag "I" (launcher_demo has no short name: BH.DBF with
// the indexes H1.NTX .. H4.NTX); made by that start-up itself, the question
// whether to create it answered yes.
bool LauncherHelpComplete(xb::con::HeadlessBackend& screen, bool add) {
  const bool there = xb::FileExists("\\ZQ\\INSTAL\\BH.DBF");
  if (!add) {
    if (!there) return false;
    for (const char* index : {"H1.NTX", "H2.NTX", "H3.NTX", "H4.NTX"})
      if (!xb::FileExists(std::string(kInstal) + index)) return false;
  }
  xb::CallFunction("ALWORKINIT", {});
  if (!there) screen.Key(xb::con::K_ENTER);
  xb::CallFunction("INITMODULE", {Value(""), Value("")});
  const int n = xb::WorkAreas::Get().AreaOfAlias("VEXAHELP");
  if (n <= 0) return false;
  bool ok = HelpRecordsComplete(n, add);
  xb::WorkAreas::Get().Close(n);
  return ok;
}

// --- The template data set -------------------------------------------------------

// A file that stands for a named member: an empty variable file for ".MEM",
// a table of one text field for ".DBF", an empty file otherwise; a mask
// member gets one file that it matches.
bool MakeNamedFile(const std::string& dir, std::string name) {
  for (char& c : name) {
    if (c == '?') c = '1';
    if (c == '*') c = 'X';
  }
  const std::string path = dir + name;
  std::string ext = name.size() > 4 ? xb::Upper(name.substr(name.size() - 4)) : "";
  if (ext == ".DBF") {
    Value field = Value::FromItems({Value("LINIA"), Value("C"), Value(80), Value(0)});
    xb::CallFunction("DBCREATE", {Value(path), Value::FromItems({field})});
    return xb::FileExists(path);
  }
  if (ext == ".MEM") {
    xb::CallFunction("__MVSAVE", {Value(path), Value("QORDEMO_NONE*"), Value(true)});
    return xb::FileExists(path);
  }
  int h = xb::FCreate(path);
  if (h < 0) return false;
  xb::FClose(h);
  return true;
}

// The catalogue's field lists leave out many fields that the index keys use
// (the suite makes such tables by copying a data group): a template table
// gets them too, typed by where they stand in the key: a date inside DTOS
// (or a DATA.. or D_.. name inside DESCEND), a number inside STR or SSS, a logical as a FOR condition of its own, else
// a text.
void AddKeyFields(Value* desc) {
  Value* fields = desc->At(qor::kDescFields);
  Value* indexes = desc->At(qor::kDescIndexes);
  if (!fields || !fields->IsArray() || !indexes || !indexes->IsArray()) return;
  auto has = [&](const std::string& name) {
    for (size_t i = 1; i <= fields->Len(); ++i) {
      const Value* f = fields->At(i);
      if (f->IsArray() && f->Len() >= 1 && xb::Upper(qor::Trim(TextOfValue(*f->At(1)))) == name) return true;
    }
    return false;
  };
  auto add = [&](const std::string& name, const char* type, int width) {
    if (has(name)) return;
    fields->AsArray()->items.push_back(Value::FromItems({Value(name), Value(type), Value(width), Value(0)}));
  };
  auto scan = [&](const std::string& text, bool condition) {
    std::vector<std::string> calls;  // the functions around the current position
    const std::string up = xb::Upper(text);
    for (size_t i = 0; i < up.size();) {
      char c = up[i];
      if (c == '"' || c == '\'') {
        size_t end = up.find(c, i + 1);
        i = end == std::string::npos ? up.size() : end + 1;
      } else if (c == '.') {
        size_t end = up.find('.', i + 1);  // .T., .AND. and the like
        i = end == std::string::npos ? up.size() : end + 1;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t end = i;
        while (end < up.size() && (std::isalnum(static_cast<unsigned char>(up[end])) || up[end] == '_')) ++end;
        std::string word = up.substr(i, end - i);
        size_t next = end;
        while (next < up.size() && up[next] == ' ') ++next;
        if (next < up.size() && up[next] == '(') {
          calls.push_back(word);
          i = next + 1;
          continue;
        }
        i = end;
        if (up.compare(next, 2, "->") == 0) {
          i = next + 2;
          if (word != "FIELD" && word != "_FIELD") {  // another alias: its field is not this table's
            while (i < up.size() && (std::isalnum(static_cast<unsigned char>(up[i])) || up[i] == '_')) ++i;
          }
          continue;
        }
        const std::string around = calls.empty() ? "" : calls.back();
        const bool date_name = word.rfind("DATA", 0) == 0 || word.rfind("D_", 0) == 0;
        if (around == "DTOS" || around == "YEAR" || around == "MONTH" || (around == "DESCEND" && date_name)) {
          add(word, "D", 8);
        } else if (around == "STR" || around == "SSS") {
          add(word, "N", 10);
        } else if (condition && calls.empty() && up.find_first_of("=<>$") == std::string::npos) {
          add(word, "L", 1);
        } else {
          add(word, "C", 10);
        }
      } else {
        if (c == '(') calls.push_back("");
        if (c == ')' && !calls.empty()) calls.pop_back();
        ++i;
      }
    }
  };
  // A width or decimals given by another field's name (an upgrade takes
  // that field's): a table made new takes 14 and 3.
  for (size_t i = 1; i <= fields->Len(); ++i) {
    Value* f = fields->At(i);
    if (!f->IsArray() || f->Len() < 3) continue;
    if (f->At(3)->IsText()) *f->At(3) = Value(14);
    if (f->Len() >= 4 && f->At(4)->IsText()) *f->At(4) = Value(3);
  }
  for (size_t i = 1; i <= indexes->Len(); ++i) {
    const Value* e = indexes->At(i);
    if (!e->IsArray()) continue;
    if (e->Len() >= 2 && e->At(2)->IsText()) scan(e->At(2)->AsText(), false);
    if (e->Len() >= 4 && e->At(4)->IsText()) scan(e->At(4)->AsText(), true);
  }
  if (fields->Len() == 0) add("UWAGI", "C", 10);  // a table has one field at least
}

// One table of a template group: the descriptor's fields and those its keys
// use; when the keys still cannot be built the table stays without its
// indexes (a copy of a group takes the tables alone).
bool MakeTable(int code, const std::string& dir) {
  Value d = qor::VexaFile(Value(code));
  if (!d.IsArray()) return true;
  d = qor::VexaPrepare(d, Value(), Value(), Value(dir));
  AddKeyFields(&d);
  bool ok = qor::DbfOpen(d, "PAN");
  xb::WorkAreas::Get().Close(code);
  if (ok) qor::DbfOpen(d, "E");
  xb::WorkAreas::Get().Close(code);
  if (!ok) detail = "table " + std::to_string(code) + ": ";
  return ok;
}

// Makes the missing required members of a type in dir (created first).
bool CompleteGroup(const qor::SetType& type, const std::string& dir) {
  if (!util::PathPrepare(dir)) return false;
  std::vector<std::string> missing;
  if (qor::FindFiles(dir, type.members, &missing)) return true;
  for (const qor::SetTypeMember& m : type.members) {
    if (!m.Required()) continue;
    if (m.table) {
      if (!qor::FindFiles(dir, {m}) && !MakeTable(m.table, dir)) return false;
    } else if (!qor::FindFiles(dir, {m}) && !MakeNamedFile(dir, m.file)) {
      return false;
    }
  }
  return qor::FindFiles(dir, type.members);
}

// The directories of the template branch's groups, complete; with add
// false only looked at.
bool TemplateDirsComplete(bool add) {
  for (const std::string& code : qor::RequiredTypes(kSystems)) {
    const qor::SetType* type = qor::FindSetType(code);
    if (!type || !type->has_subdir) continue;
    const std::string dir = qor::RTrim(qor::DefaultGroupDir(kBranchPath, *type));
    if (add ? !CompleteGroup(*type, dir) : !qor::FindFiles(dir, type->members)) {
      detail += "group " + code + " in " + dir;
      return false;
    }
  }
  return true;
}

// Positions GROUP on the template branch and HEAD on its data set.
bool FindTemplate(bool* branch, bool* set) {
  ds::Table group(ds::kGroup), head(ds::kHead);
  group.Order(1);
  *branch = group.Seek(Pad(kBranch, static_cast<size_t>(group.Width("SETGROUP"))), true) &&
            qor::RTrim(group.Text("SETGROUP")) == kBranch;
  head.Order(1);
  *set = head.Seek(xb::Upper(Pad(kBranch, static_cast<size_t>(head.Width("SETGROUP")))), true) &&
         qor::RTrim(head.Text("SETGROUP")) == kBranch;
  return *branch && *set;
}

bool DataSetTablesThere() {
  for (const char* f : {"SETHEADS", "SETITEMS", "SETCLASS", "SETGROUP", "SETDEPTS"}) {
    if (!xb::FileExists(std::string("\\ZQ\\INSTAL\\") + f + ".DBF")) return false;
  }
  return true;
}

bool TemplateComplete(bool add) {
  if (!add && !DataSetTablesThere()) return false;
  if (!TemplateDirsComplete(add)) return false;
  for (int code : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup, ds::kDepts}) {
    if (!qor::VexaOpen(Value(code), Value(), Value(add ? kAddMode : kCheckMode))) return false;
  }
  bool branch = false, set = false;
  FindTemplate(&branch, &set);
  bool ok = true;
  if (add && !branch) {
    double number = 0;
    ok = ds::AppendNumbered(ds::kGroup, 2, "GROUP", &number);
    if (ok) {
      ds::Table g(ds::kGroup);
      g.Put("SETGROUP", Value(kBranch));
      g.Put("NAME", Value(kBranch));
      g.Put("PATH", Value(kBranchPath));
      g.Put("NAZWA1", Value(xb::Cp852("Oddział wzorcowy (dane demonstracyjne)")));
      g.Put("WALUTA", Value("ZLN"));
      g.W().Commit();
      ds::UnlockOf(ds::kGroup);
    }
  }
  if (ok && add && !set) {
    double number = 0;
    ok = ds::AppendNumbered(ds::kHead, 2, "SET", &number);
    if (ok) {
      ds::Table h(ds::kHead);
      h.Put("NAME", Value(kSetName));
      h.Put("SYSTEMS", Value(kSystems));
      h.Put("SYMBOL", Value(kSetSymbol));
      h.Put("SETGROUP", Value(kBranch));
      h.W().Commit();
      ds::UnlockOf(ds::kHead);
    }
  }
  if (ok) ok = FindTemplate(&branch, &set);
  // Every item of the set has a complete group: the verification registers
  // the complete directories without a question and adds the department
  // registers; a set already sound is left as it is.
  if (ok) {
    ds::Table it(ds::kItem), cls(ds::kClass), head(ds::kHead);
    const double number = head.Num("SET");
    for (const std::string& code : qor::RequiredTypes(kSystems)) {
      it.Order(1);
      bool sound = it.Seek(ds::Key(number) + code);
      if (sound) {
        cls.Order(1);
        sound = it.Num("CLASS") != 0 && cls.Seek(ds::Key(it.Num("CLASS"))) && cls.Text("TYPE") == code;
      }
      if (sound) continue;
      if (!add) {
        ok = false;
        break;
      }
      xb::WorkAreas::Get().Select(ds::kHead);
      ok = qor::VerifySet();
      break;
    }
  }
  for (int code : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup, ds::kDepts}) xb::WorkAreas::Get().Close(code);
  return ok;
}

// --- The menu script ---------------------------------------------------------------

bool MenuComplete(bool add) {
  if (xb::FileExists(kMenuScript)) return true;
  if (!add) return false;
  int h = xb::FCreate(kMenuScript);
  if (h < 0) return false;
  const std::string text = Crlf(xb::Cp852(kMenuText));
  bool ok = xb::FWrite(h, text) == static_cast<int64_t>(text.size());
  return xb::FClose(h) && ok;
}

// --- The pieces -----------------------------------------------------------------

// A piece of the installation: its name in messages, the tables (in the
// installation directory) by which a program may hold it, and the function
// that looks at it (add false) or completes it (add true).
struct Piece {
  const char* name;
  std::vector<const char*> tables;
  std::function<bool(bool add)> complete;
};

bool UsersComplete(bool add) {
  return add ? qor::NewInstallation() : xb::FileExists(std::string(kInstal) + "UZYTK.DBF");
}

bool TemplateSetComplete(bool add) {
  if (!add) {
    for (int code : {ds::kHead, ds::kItem, ds::kClass, ds::kGroup, ds::kDepts})
      if (!TableFilesThere(code)) return false;
  }
  return TemplateComplete(add);
}

// The first of the tables that another program has open, as a host path;
// "" when none is. The table layer refuses an exclusive open of a table
// open anywhere else (this program's own tables must be closed first).
std::string HeldElsewhere(const std::vector<const char*>& tables) {
  for (const char* name : tables) {
    const std::string stored = std::string(kInstal) + name;
    std::optional<std::string> path = xb::MapPath(stored);
    if (!path || !xb::FileExists(stored)) continue;
    std::unique_ptr<xb::DbfTable> table;
    const xb::Status st = xb::DbfTable::Open(*path, /*shared=*/false, /*readonly=*/true, &table);
    if (st.gen_code() == xb::EG_OPEN && st.os_code() == xb::kSharingViolation) return *path;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  if (argc > 2 || (argc == 2 && !check)) {
    std::fprintf(stderr, "usage: QORADM_ROOT=DIR demo_setup [--check]\n");
    return 2;
  }
  const char* root = std::getenv("QORADM_ROOT");
  if (!root || !*root) {
    std::fprintf(stderr, "demo_setup: QORADM_ROOT names the demo root\n");
    return 2;
  }
  xb::con::HeadlessBackend& screen = xb::con::UseHeadless();
  // The users table first: without it the demo cannot be used at all.
  const std::vector<Piece> pieces = {
      {"the users table", {"UZYTK.DBF"}, UsersComplete},
      {"the help table", {"VEXAHELP.DBF"}, HelpComplete},
      {"the launcher's help table", {"BH.DBF"}, [&screen](bool add) { return LauncherHelpComplete(screen, add); }},
      {"the template data set",
       {"SETHEADS.DBF", "SETITEMS.DBF", "SETCLASS.DBF", "SETGROUP.DBF", "SETDEPTS.DBF"},
       TemplateSetComplete},
      {"the menu script", {}, MenuComplete},
  };
  bool missing = false, failed = false;
  xb::RunProgram([&] {
    xb::SetSetting(xb::_SET_DELETED, Value(true));
    // Shared, as the suite's programs open their tables.
    xb::SetSetting(xb::_SET_EXCLUSIVE, Value(false));
    for (const Piece& piece : pieces) {
      detail.clear();
      std::string question;  // the screen of a question that ended the piece
      bool done = false;
      try {
        done = piece.complete(!check);
      } catch (const xb::con::ScriptExhausted&) {
        question = screen.Text();
      }
      xb::WorkAreas::Get().CloseAll();
      if (done) continue;
      missing = true;
      if (check) return;
      const std::string held = HeldElsewhere(piece.tables);
      if (!held.empty()) {
        std::fprintf(stderr,
                     "demo_setup: %s was left as it is: %s is in use by another program"
                     " (run scripts/demo.sh again when it has ended)\n",
                     piece.name, held.c_str());
      } else {
        std::fprintf(stderr, "demo_setup: %s could not be made under %s %s\n%s", piece.name, root, detail.c_str(),
                     question.empty() ? "" : (question + "\n").c_str());
      }
      if (held.empty() || &piece == &pieces.front()) failed = true;
    }
  });
  return (check ? missing : failed) ? 1 : 0;
}
