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
//   of the suite, each of its data groups complete (tables made by the
//   program's own table path: created from their descriptors, or started
//   with the fields a descriptor leaves out and brought up to date by the
//   structure upgrade; small stand-ins for the named files), registered by
//   the data-set verification as it registers any complete directory;
// - the help table VEXAHELP with the texts of the screens a newcomer meets,
//   and the same texts in the launcher's own help table BH.DBF;
// - the launcher's menu script wmenu.scr: the administration module
//   (\BIN\QORADM, which the demo script makes), a shell and the end of work.
//
// A program of the suite may be at work on the demo meanwhile: tables are
// opened shared, as the suite's programs open them, and written under the
// suite's locks; the check only reads (a template table's structure is
// compared in memory), building nothing. A piece that cannot be completed because another
// program has its table open is named in one line on stderr and left for a
// later run; the demo still counts as usable then. So is a template table
// whose DBF is missing while a file of it that a new table would empty is
// there (a memo with notes, an index of another key): the table is not made
// over it, and the rest is. A file is made only where none stands (one
// another program made since the look is taken as it is), and erased only
// while it holds nothing and nobody has it open: an empty template table at
// odds with its descriptor, made again, or what a run made of a table it
// could not complete. Any other failure, or a missing users table, makes
// the status 1.
//
// It runs on the headless console: a question of the program ends the piece
// being made, with the screen shown on stderr.
//
// For the tests: QOR_DEMO_STEP names a command that is run, and waited for,
// before each file of the template or the menu script is made or erased,
// with the word "make" or "erase" and the file's host path as arguments, so
// that a test can act as another station at that moment.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "console/headless.h"
#include "console/keys.h"
#include "datasets/dstables.h"
#include "datasets/settypes.h"
#include "datasets/verify.h"
#include "startup/module.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "tables/swap.h"
#include "ui/text_util.h"
#include "util/guarded.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/files.h"
#include "xbase/fileio.h"
#include "xbase/functions.h"
#include "xbase/lock.h"
#include "xbase/memfile.h"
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

// Whether a make that never puts a file over another was refused because a
// file stands under the name: one another program made since the look.
bool MadeMeanwhile(const xb::Status& st) {
  return st.gen_code() == xb::EG_CREATE && st.os_code() == xb::WE_FILE_EXISTS;
}

// The command of QOR_DEMO_STEP (see above), if any, before a file (a stored
// name) is made or erased.
void Step(const char* what, const std::string& stored) {
  const char* hook = std::getenv("QOR_DEMO_STEP");
  if (!hook || !*hook) return;
  std::string path = "'";
  for (char c : xb::MapPath(stored).value_or(stored)) path += c == '\'' ? std::string("'\\''") : std::string(1, c);
  path += "'";
  std::fflush(nullptr);
  if (std::system((std::string(hook) + " " + what + " " + path).c_str()) != 0) {
    // What the command answers changes nothing here.
  }
}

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

// The stored names of a table's files: its DBF, its memo and its indexes.
std::vector<std::string> TableFiles(const Value& desc) {
  const std::string dir = qor::RTrim(TextOfValue(*desc.At(qor::kDescDirSource)));
  const std::string dbf = dir + xb::Upper(qor::Trim(TextOfValue(*desc.At(qor::kDescDbf))));
  std::vector<std::string> files = {dbf, dbf.substr(0, dbf.size() - 3) + "DBT"};
  const Value* indexes = desc.At(qor::kDescIndexes);
  for (size_t i = 1; indexes && indexes->IsArray() && i <= indexes->Len(); ++i) {
    const Value* e = indexes->At(i);
    if (e->IsArray() && e->At(qor::kIdxFile)->IsText())
      files.push_back(dir + xb::Upper(qor::Trim(e->At(qor::kIdxFile)->AsText())));
  }
  return files;
}

// Whether a table's DBF and its index files are there: the check opens
// only tables that it need neither make nor index.
bool TableFilesThere(int code) {
  const Value d = qor::VexaPrepare(qor::VexaFile(Value(code)));
  if (!d.IsArray() || d.Len() < qor::kDescSize) return false;
  std::vector<std::string> files = TableFiles(d);
  files.erase(files.begin() + 1);  // the memo, which a table without memo fields lacks
  return std::all_of(files.begin(), files.end(), [](const std::string& f) { return xb::FileExists(f); });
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
//
// The template's tables are what an installation of the suite holds, made by
// the program's own path: DBFOPEN creates a table from its descriptor and
// builds its indexes, and its structure check, at any later open, finds
// nothing to do. A descriptor cannot make its table alone when a width is
// given by another field's name (only an existing table gives it), when its
// keys use fields its list leaves out, or when it lists no field at all: the
// suite makes those tables by copying a data group. Such a table starts with
// the fields the descriptor does not give, and DBFOPEN's structure upgrade
// adds every field the descriptor lists and builds the indexes.

// A file that stands for a named member: an empty variable file for ".MEM",
// a table of one text field for ".DBF", an empty file otherwise; a mask
// member gets one file that it matches. It is made only where no file
// stands: one another program made since the look is the member as it is.
bool MakeNamedFile(const std::string& dir, std::string name) {
  for (char& c : name) {
    if (c == '?') c = '1';
    if (c == '*') c = 'X';
  }
  const std::string path = dir + name;
  const std::optional<std::string> host = xb::MapPath(path);
  if (!host) return false;
  Step("make", path);
  std::string ext = name.size() > 4 ? xb::Upper(name.substr(name.size() - 4)) : "";
  xb::Status st;
  if (ext == ".DBF") {
    st = xb::DbfTable::CreateNew(*host, {{"LINIA", 'C', 80, 0}});
  } else {
    std::string bytes, why;
    if (ext == ".MEM" && !xb::EncodeMemFile({}, &bytes, &why)) return false;
    st = xb::CreateWholeNewFile(*host, bytes);
  }
  return (st.ok() || MadeMeanwhile(st)) && xb::FileExists(path);
}

std::string FieldName(const Value& entry) {
  return entry.IsArray() && entry.Len() >= 1 ? xb::Upper(qor::Trim(TextOfValue(*entry.At(qor::kFldName)))) : "";
}

// A field entry as a structure field, when its width and decimals are
// numbers (missing decimals are none).
bool NumericField(const Value& entry, xb::FieldInfo* out) {
  if (!entry.IsArray() || entry.Len() < static_cast<size_t>(qor::kFldWidth)) return false;
  const Value* width = entry.At(qor::kFldWidth);
  const Value* dec = entry.Len() >= static_cast<size_t>(qor::kFldDec) ? entry.At(qor::kFldDec) : nullptr;
  if (!width->IsNumber() || (dec && !dec->IsNil() && !dec->IsNumber())) return false;
  *out = {FieldName(entry), xb::Upper(TextOfValue(*entry.At(qor::kFldType))).c_str()[0],
          static_cast<int>(width->AsNumber()), dec && dec->IsNumber() ? static_cast<int>(dec->AsNumber()) : 0};
  return true;
}

// A field a table needs that its descriptor does not list: its name, the
// type its use asks for and the width it gets when no table of the
// catalogue lists that name; `firm` when the use decides the type (a date,
// a number, a logical, or a width taken by a field of that type), else a
// text is only the likeliest.
struct NeededField {
  std::string name;
  char type;
  bool firm;
  int len, dec;
};

// The fields that the keys and FOR conditions of a descriptor use and its
// list leaves out, typed by where they stand: a date inside DTOS, YEAR or
// MONTH (or a DATA.. or D_.. name inside DESCEND), a number inside STR or SSS
// or compared with a number, a logical as a FOR condition of its own, else a
// text. A field of another alias is not this table's.
void KeyFields(const Value& desc, std::vector<NeededField>* out) {
  const Value* indexes = desc.At(qor::kDescIndexes);
  if (!indexes || !indexes->IsArray()) return;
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
        // Compared with a number: "X>0", "X <= 12".
        size_t op = next;
        while (op < up.size() && (up[op] == '<' || up[op] == '>' || up[op] == '=' || up[op] == '!' || up[op] == '#'))
          ++op;
        size_t operand = op;
        while (operand < up.size() && up[operand] == ' ') ++operand;
        const bool against_number = op > next && operand < up.size() &&
                                    (std::isdigit(static_cast<unsigned char>(up[operand])) || up[operand] == '-');
        const std::string around = calls.empty() ? "" : calls.back();
        const bool date_name = word.rfind("DATA", 0) == 0 || word.rfind("D_", 0) == 0;
        NeededField f{word, 'C', false, 10, 0};
        if (around == "DTOS" || around == "YEAR" || around == "MONTH" || (around == "DESCEND" && date_name)) {
          f = {word, 'D', true, 8, 0};
        } else if (around == "STR" || around == "SSS" || against_number) {
          f = {word, 'N', true, 10, 0};
        } else if (condition && calls.empty() && up.find_first_of("=<>$") == std::string::npos) {
          f = {word, 'L', true, 1, 0};
        }
        out->push_back(f);
      } else {
        if (c == '(') calls.push_back("");
        if (c == ')' && !calls.empty()) calls.pop_back();
        ++i;
      }
    }
  };
  for (size_t i = 1; i <= indexes->Len(); ++i) {
    const Value* e = indexes->At(i);
    if (!e->IsArray()) continue;
    if (e->Len() >= qor::kIdxKey && e->At(qor::kIdxKey)->IsText()) scan(e->At(qor::kIdxKey)->AsText(), false);
    if (e->Len() >= qor::kIdxFor && e->At(qor::kIdxFor)->IsText()) scan(e->At(qor::kIdxFor)->AsText(), true);
  }
}

// How the catalogue lists a field of this name, with a width of its own, of
// the type asked (0: any): in a table of the same data-set type first, else
// in any table.
bool CatalogueField(const std::string& name, char type, const std::string& set_type, xb::FieldInfo* out) {
  auto number = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  for (bool same_type : {true, false}) {
    for (const qor::catalogue::TableEntry& t : qor::catalogue::Entries()) {
      if (t.shadowed || (same_type && t.type != set_type)) continue;
      for (const qor::catalogue::FieldEntry& f : t.fields) {
        if (xb::Upper(f.name) != name || (type && f.type != type) || !number(f.width)) continue;
        if (!f.decimals.empty() && !number(f.decimals)) continue;
        *out = {name, f.type, std::stoi(f.width), f.decimals.empty() ? 0 : std::stoi(f.decimals)};
        return true;
      }
    }
  }
  return false;
}

// A needed field defined as the catalogue lists a field of that name and
// type, else by its use alone.
xb::FieldInfo Defined(const NeededField& n, const std::string& set_type) {
  xb::FieldInfo f;
  if (CatalogueField(n.name, n.type, set_type, &f)) return f;
  return {n.name, n.type, n.len, n.dec};
}

bool WidthsByName(const Value& desc) {
  const Value* fields = desc.At(qor::kDescFields);
  for (size_t i = 1; fields && fields->IsArray() && i <= fields->Len(); ++i) {
    const Value* f = fields->At(i);
    if (f->IsArray() && ((f->Len() >= qor::kFldWidth && f->At(qor::kFldWidth)->IsText()) ||
                         (f->Len() >= qor::kFldDec && f->At(qor::kFldDec)->IsText())))
      return true;
  }
  return false;
}

// The fields a table starts with when its descriptor cannot make it alone:
// those whose widths its entries take by name and that no earlier entry
// gives (as a later entry lists them, else as the catalogue lists that name),
// and those its keys use that the list leaves out. Empty when the descriptor
// gives every one.
std::vector<xb::FieldInfo> FieldsNotGiven(const Value& desc) {
  const Value* fields = desc.At(qor::kDescFields);
  const std::string set_type = TextOfValue(*desc.At(qor::kDescDataSet));
  std::vector<std::string> listed;
  for (size_t i = 1; fields && fields->IsArray() && i <= fields->Len(); ++i)
    listed.push_back(FieldName(*fields->At(i)));
  std::vector<xb::FieldInfo> out;
  auto has = [&](const std::string& name) {
    for (const xb::FieldInfo& f : out)
      if (f.name == name) return true;
    return false;
  };
  std::vector<NeededField> needed;
  for (size_t i = 1; i <= listed.size(); ++i) {
    const Value& e = *fields->At(i);
    const char type = xb::Upper(TextOfValue(*e.At(qor::kFldType))).c_str()[0];
    for (int element : {qor::kFldWidth, qor::kFldDec}) {
      if (e.Len() < static_cast<size_t>(element) || !e.At(element)->IsText()) continue;
      const std::string name = xb::Upper(qor::Trim(e.At(element)->AsText()));
      auto at = std::find(listed.begin(), listed.end(), name);
      if (at < listed.begin() + static_cast<long>(i) - 1 || has(name)) continue;  // an earlier entry gives it
      xb::FieldInfo later;
      if (at != listed.end() && NumericField(*fields->At(static_cast<size_t>(at - listed.begin()) + 1), &later)) {
        out.push_back(later);
      } else {
        needed.push_back({name, type, true, 14, type == 'N' ? 3 : 0});
      }
    }
  }
  KeyFields(desc, &needed);
  // One definition a name: the first firm type its uses ask for.
  std::vector<NeededField> merged;
  for (const NeededField& n : needed) {
    if (std::find(listed.begin(), listed.end(), n.name) != listed.end() || has(n.name)) continue;
    auto same = std::find_if(merged.begin(), merged.end(), [&](const NeededField& m) { return m.name == n.name; });
    if (same == merged.end()) merged.push_back(n);
    else if (!same->firm && n.firm) *same = n;
  }
  for (const NeededField& n : merged) out.push_back(Defined(n, set_type));
  return out;
}

// What keeps a table from standing as its descriptor has it: "" when a
// structure check would change nothing, else what the check would say or do.
// `records` receives the table's record count.
std::string StructureProblem(const Value& desc, uint32_t* records) {
  const int code = static_cast<int>(desc.At(qor::kDescCode)->AsNumber());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  std::string problem;
  xb::GuardResult g = util::RunGuarded([&] {
    wa.Select(code);
    if (!wa.Use(false, TableFiles(desc)[0], "", /*shared=*/true, /*readonly=*/true) || !wa.Area(code))
      return Value(false);
    xb::WorkArea& a = *wa.Area(code);
    *records = a.LastRec();
    qor::StructureChange change = qor::CompareStructure(qor::FileStructure(a), *desc.At(qor::kDescFields), false);
    problem = !change.error.empty() ? change.error : change.changed ? "its structure is out of date" : "";
    return Value(true);
  });
  wa.Close(code);
  if (!g.ok || !g.value.AsLogical()) return "it cannot be opened" + (g.ok ? "" : ": " + util::ErrorText(g.value));
  return problem;
}

// Why a table could not be made: its structure, or the first key that its
// fields cannot give.
std::string WhyNotMade(const Value& desc) {
  if (!xb::FileExists(TableFiles(desc)[0])) return "it could not be created";
  uint32_t records = 0;
  if (std::string p = StructureProblem(desc, &records); !p.empty()) return p;
  const int code = static_cast<int>(desc.At(qor::kDescCode)->AsNumber());
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  std::string why = "its indexes could not be built";
  util::RunGuarded([&] {
    wa.Select(code);
    wa.Use(false, TableFiles(desc)[0], "", true, true);
    const Value* indexes = desc.At(qor::kDescIndexes);
    for (size_t i = 1; i <= indexes->Len(); ++i) {
      const Value* e = indexes->At(i);
      for (int element : {qor::kIdxKey, qor::kIdxFor}) {
        if (e->Len() < static_cast<size_t>(element) || !e->At(element)->IsText() || e->At(element)->AsText().empty())
          continue;
        std::string problem;
        util::ExpressionType(*e->At(element), &problem);
        if (!problem.empty()) {
          why = "the key " + e->At(element)->AsText() + ": " + problem;
          return Value();
        }
      }
    }
    return Value();
  });
  wa.Close(code);
  return why;
}

// The files of a table whose DBF is missing that a new table would empty,
// as host paths: those that keep the suite's open from creating it.
std::vector<std::string> LeftWithoutTable(const Value& desc) {
  std::vector<std::string> out;
  if (xb::FileExists(TableFiles(desc)[0])) return out;
  for (const std::string& f : qor::FilesWithData(desc)) out.push_back(xb::MapPath(f).value_or(f));
  return out;
}

// Why qor::EraseIfEmpty left a file, in detail's words; "" when it is gone.
std::string WhyKept(const std::string& file, bool memo, qor::EraseOutcome outcome) {
  switch (outcome) {
    case qor::EraseOutcome::kErased:
    case qor::EraseOutcome::kGone: return "";
    case qor::EraseOutcome::kData: return file + (memo ? " holds notes" : " holds records") + " and was kept; ";
    case qor::EraseOutcome::kHeld: return file + " is in use and was kept; ";
    default: return file + " could not be erased; ";
  }
}

// The memo of a table (files[1]) as it is before its DBF is erased: the
// one file of that name EraseTheRest may erase. None when there is none.
std::optional<xb::FileIdentity> MemoBeforeTheErase(const std::vector<std::string>& files) {
  struct stat sb;
  const std::optional<std::string> host = files.size() > 1 ? xb::MapPath(files[1]) : std::nullopt;
  if (!host || ::stat(host->c_str(), &sb) != 0) return std::nullopt;
  return xb::FileIdentity{sb.st_dev, sb.st_ino};
}

// The files of a table after its DBF (files[0]) was erased, but those
// marked in `leave`: its memo, the one that stood beside the DBF (memo),
// unless it holds notes (a memo made under the name since is another
// station's, of a table made anew), its indexes (built from the table, so
// holding nothing of value) unless another program holds them open. What
// stays, in detail's words; "" when nothing.
std::string EraseTheRest(const std::vector<std::string>& files, const std::optional<xb::FileIdentity>& memo,
                         const std::vector<bool>& leave = {}) {
  std::string kept;
  for (size_t i = 1; i < files.size(); ++i) {
    if ((i < leave.size() && leave[i]) || !xb::FileExists(files[i])) continue;
    if (i == 1 && !memo) continue;
    Step("erase", files[i]);
    if (i == 1) kept += WhyKept(files[i], /*memo=*/true, qor::EraseIfEmpty(files[i], /*memo=*/true, &*memo));
    else if (!xb::FErase(files[i])) kept += files[i] + " could not be erased; ";
  }
  return kept;
}

// What became of a table to be made.
enum class Made { kYes, kNo, kLeft };

// One table of a template group, by the program's own path (see above).
// kLeft when its DBF is missing while files of it that a new table would
// empty are there: they are named in one line and left as they are, and
// the table is not made. The table started here is made only where no file
// stands: one another station made since the look is gone on with as it
// is. kNo when it could not be made: the table of this run is erased while
// it holds no record and nobody has it open, and after it the other files
// of it that were missing; a table another station made stays, with its
// files.
Made MakeTable(int code, const std::string& dir) {
  Value d = qor::VexaFile(Value(code));
  if (!d.IsArray()) return Made::kYes;  // a member without a descriptor is passed over
  d = qor::VexaPrepare(d, Value(), Value(), Value(dir));
  const std::vector<std::string> files = TableFiles(d);
  if (const std::vector<std::string> left = LeftWithoutTable(d); !left.empty()) {
    std::string names;
    for (const std::string& f : left) names += (names.empty() ? "" : ", ") + f;
    const bool one = left.size() == 1;
    std::fprintf(stderr,
                 "demo_setup: table %d (%s) was left as it is: %s %s there without the table"
                 " (bring the table back or move %s away, then run scripts/demo.sh again)\n",
                 code, xb::MapPath(files[0]).value_or(files[0]).c_str(), names.c_str(), one ? "is" : "are",
                 one ? "the file" : "the files");
    return Made::kLeft;
  }
  std::vector<bool> there;
  for (const std::string& f : files) there.push_back(xb::FileExists(f));
  std::vector<xb::FieldInfo> start = FieldsNotGiven(d);
  const Value* fields = d.At(qor::kDescFields);
  bool ok;
  bool own;  // the table under the name is this run's
  if (start.empty() && !WidthsByName(d) && fields->Len() > 0) {
    Step("make", files[0]);
    // DBFOPEN makes the table only where no file stands, but does not say
    // whether it made it: one another station made in the moment before
    // counts as this run's, and so it too goes again only while it holds
    // no record and nobody has it open.
    own = !there[0];
    ok = qor::DbfOpen(d, "PAE");
  } else {
    xb::FieldInfo first;
    for (size_t i = 1; start.empty() && i <= fields->Len(); ++i)
      if (NumericField(*fields->At(i), &first)) start.push_back(first);
    if (start.empty()) start.push_back({"UWAGI", 'C', 10, 0});  // a table has one field at least
    const std::optional<std::string> host = xb::MapPath(files[0]);
    Step("make", files[0]);
    const xb::Status made = host ? xb::DbfTable::CreateNew(*host, start)
                                 : xb::Status::Error(xb::EG_CREATE, "Create error", xb::WE_PATH_NOT_FOUND, files[0]);
    own = made.ok();
    ok = (own || MadeMeanwhile(made)) && qor::DbfOpen(d, "PE");
  }
  xb::WorkAreas::Get().Close(code);
  if (ok) return Made::kYes;
  detail = "table " + std::to_string(code) + " (" + files[0] + "): " + WhyNotMade(d) + "; ";
  if (!own) return Made::kNo;
  Step("erase", files[0]);
  const std::optional<xb::FileIdentity> memo = MemoBeforeTheErase(files);
  const qor::EraseOutcome erased = qor::EraseIfEmpty(files[0], /*memo=*/false);
  detail += erased == qor::EraseOutcome::kErased ? EraseTheRest(files, memo, there) : WhyKept(files[0], false, erased);
  return Made::kNo;
}

// What became of an empty table to be erased.
enum class Erased { kAll, kNone, kPart };

// Erases a table that holds no record, with its memo and indexes. The DBF
// goes by the suite's erase of an empty file, which holds it exclusively
// while it finds that nobody has it open, that it is still the file under
// the name and that it holds no record, and only then erases it: a record
// another program appended since the table was looked at keeps it. The
// rest follows only the DBF (EraseTheRest). kNone when the table was not
// erased; kPart when a file of it stays (named in detail).
Erased EraseEmptyTable(const Value& desc) {
  const int code = static_cast<int>(desc.At(qor::kDescCode)->AsNumber());
  const std::vector<std::string> files = TableFiles(desc);
  Step("erase", files[0]);
  const std::optional<xb::FileIdentity> memo = MemoBeforeTheErase(files);
  if (qor::EraseIfEmpty(files[0], /*memo=*/false) != qor::EraseOutcome::kErased) return Erased::kNone;
  const std::string kept = EraseTheRest(files, memo);
  if (kept.empty()) return Erased::kAll;
  detail = "table " + std::to_string(code) + " (" + files[0] + "): " + kept;
  return Erased::kPart;
}

// A table of the template that is there: one whose structure a check would
// change is made again when it holds no record, else brought up to date by
// DBFOPEN; with add false only looked at.
bool TableSound(int code, const std::string& dir, bool add) {
  Value d = qor::VexaFile(Value(code));
  if (!d.IsArray()) return true;
  d = qor::VexaPrepare(d, Value(), Value(), Value(dir));
  uint32_t records = 0;
  const std::string problem = StructureProblem(d, &records);
  if (problem.empty()) return true;
  if (add && records == 0) {
    const Erased erased = EraseEmptyTable(d);
    if (erased == Erased::kAll) return MakeTable(code, dir) == Made::kYes;
    if (erased == Erased::kPart) return false;
  }
  bool ok = add && qor::DbfOpen(d, "PE");
  xb::WorkAreas::Get().Close(code);
  if (!ok) detail = "table " + std::to_string(code) + " (" + TableFiles(d)[0] + "): " + problem + "; ";
  return ok;
}

// The required members of a type in dir (made first when add), each table
// as its descriptor has it; with add false only looked at. A table that
// MakeTable leaves (files of it without its DBF) is named there, and the
// group counts as complete without it.
bool CompleteGroup(const qor::SetType& type, const std::string& dir, bool add) {
  if (add && !util::PathPrepare(dir)) return false;
  std::vector<qor::SetTypeMember> wanted;
  for (const qor::SetTypeMember& m : type.members) {
    if (!m.Required()) continue;
    const bool there = qor::FindFiles(dir, {m});
    if (m.table) {
      const Made made = there ? (TableSound(m.table, dir, add) ? Made::kYes : Made::kNo)
                        : add ? MakeTable(m.table, dir)
                              : Made::kNo;
      if (made == Made::kNo) return false;
      if (made == Made::kLeft) continue;
    } else if (!there && (!add || !MakeNamedFile(dir, m.file))) {
      return false;
    }
    wanted.push_back(m);
  }
  return qor::FindFiles(dir, wanted);
}

// The directories of the template branch's groups, complete; with add
// false only looked at.
bool TemplateDirsComplete(bool add) {
  for (const std::string& code : qor::RequiredTypes(kSystems)) {
    const qor::SetType* type = qor::FindSetType(code);
    if (!type || !type->has_subdir) continue;
    const std::string dir = qor::RTrim(qor::DefaultGroupDir(kBranchPath, *type));
    if (!CompleteGroup(*type, dir, add)) {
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

// Made only where no file stands: one another program made since the look
// is the script as it is.
bool MenuComplete(bool add) {
  if (xb::FileExists(kMenuScript)) return true;
  if (!add) return false;
  const std::optional<std::string> host = xb::MapPath(kMenuScript);
  if (!host) return false;
  Step("make", kMenuScript);
  const xb::Status st = xb::CreateWholeNewFile(*host, Crlf(xb::Cp852(kMenuText)));
  return st.ok() || MadeMeanwhile(st);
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
