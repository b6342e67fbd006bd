// User directories: the home-directory check of the user form, the creation
// of a user's directories, the register of a user's work directories (UZP,
// table UZYTKP.DBF) with its callbacks and clean-up routines, and a few small
// functions of the user module that the suite's other programs call.
//
// Every directory reaches the disk through the path mapping (confined to the
// mapped root); the table keeps the text as typed.
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "tables/descriptors.h"
#include "tables/dbfopen.h"
#include "tables/locking.h"
#include "ui/read.h"
#include "ui/screen_helpers.h"
#include "ui/text_util.h"
#include "users/user_register.h"
#include "util/errorsys.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using namespace uz;
using xb::Args;
using xb::Value;
namespace con = xb::con;

// Also the length to which R_KATALOG is padded back after a failed check, so the field shows its
// full width again.
constexpr int kFieldWidth = 40;  // UZ->KATALOG
// Work area in which AdHocUzp opens UZP and which its destructor closes again.
constexpr int kAdHocArea = 251;

// Only an ASCII letter followed by ":" counts, e.g. "C:\ZQ" or "d:". Nothing after the colon is
// looked at.
bool IsDrive(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Whether a part of the path between its separators is "..".
bool HasParentStep(std::string_view dir) {
  // The loop runs while start <= size, so the empty part after a trailing separator is visited
  // too. When the last part ends at size, start becomes size + 1 and the loop stops. For example,
  // "\A\..\B" yields the parts "", "A" and ".." and returns true; "..." is not a parent step.
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = dir.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dir.size();
    if (dir.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The home directory of the current UZ row with one "\" at its end.
std::string HomeDir() { return util::PathSlash(Trim(AliasField("UZ", "KATALOG").AsText())); }

// SPRKU: the second stage of the home-directory check.
bool SprKu() {
  // Reads R_KATALOG as SprDir left it: trimmed and ending in "\".
  const std::string dir = Trim(Buffer("R_KATALOG").AsText());
  // NormalDir upper-cases, trims, drops the current drive's prefix and adds a final "\", so
  // "c:\zq" on drive C also matches. Any number other than 0, including a non-numeric one
  // (NumberOf gives -1), is refused.
  if (NormalDir(dir) == "\\ZQ\\" && NumberOf(Buffer("R_NR_UZYTK").AsText()) != 0) {
    Message(T("Instalowanie użytkownika na katalogu \\ZQ\\ ; jest niedozwolone !"));
    return false;
  }
  if (util::PathExists(dir)) {
    // Under command letter "A", an existing directory equal to the row's stored KATALOG is
    // accepted without a question. Any other existing directory needs the first button.
    if (CommandLetter() == "A" && NormalDir(dir) == NormalDir(AliasField("UZ", "KATALOG").AsText())) return true;
    return Ask(T("Na bieżącym dysku istnieje już katalog;") + dir + " ! ;", {"Akceptacja", "Poprawianie"}) == 1;
  }
  return true;
}

}  // namespace

// With always_check false, leaving the field with Up skips the check. The SPRDIR entry passes
// false; the user form passes true and handles Up itself.
bool uz::SprDir(bool always_check) {
  // Held by reference, so the normalised text written at the end replaces what was typed.
  Value& buffer = Buffer("R_KATALOG");
  if (!always_check && con::LastKey() == con::K_UP) return true;
  std::string dir = Trim(buffer.AsText());
  if (dir.empty()) {
    Message(T("Nazwa katalogu nie może być pusta !"));
    return false;
  }
  // Only a leading "\" or a drive letter is accepted as a full path; "ZQ\A" is refused.
  if (dir[0] != '\\' && !IsDrive(dir)) {
    Message(T("Podaj pełną ścieżkę dostępu do katalogu użytkownika !"));
    return false;
  }
  // MapPath gives no value for a path it cannot place under the mapped root, and such a path is
  // refused like one containing "..".
  if (HasParentStep(dir) || !xb::MapPath(dir)) {
    // The directory is stored as typed and read by every program: it names
    // its place from the top, never by stepping back up.
    Message(T("Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;") + dir);
    return false;
  }
  // "\HOME\JAN" becomes "\HOME\JAN\"; a lone "\" is refused.
  if (dir.back() == '\\') {
    if (dir == "\\") {
      Message(T("Katalog główny nie może być katalogiem użytkownika !"));
      return false;
    }
  } else {
    dir += '\\';
  }
  // Measured after the "\" is added, so 40 typed characters without one (41 with it) are refused.
  if (static_cast<int>(dir.size()) > kFieldWidth) {
    // Cut to the field, another directory would be stored than the one checked.
    Message(T("Ścieżka katalogu jest dłuższa niż 40 znaków !"));
    return false;
  }
  // Written before SprKu because SprKu reads the directory from the buffer, not from a parameter.
  buffer = Value(dir);
  if (!SprKu()) {
    dir.resize(kFieldWidth, ' ');
    buffer = Value(dir);
    return false;
  }
  return true;
}

namespace {

// A function-local static, built on first use. It stays empty until SetDirectoryCheckHook sets it,
// and TworzKat skips the hook while it is empty.
std::function<void(const std::string&)>& DirectoryCheckHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

// Replaces any earlier hook; an empty function switches the host-side check off again.
void uz::SetDirectoryCheckHook(std::function<void(const std::string&)> hook) { DirectoryCheckHook() = std::move(hook); }

// For KATALOG "\HOME\JAN" and name "EXPL", dir is "\HOME\JAN\EXPL" and path "\HOME\JAN\EXPL\". The
// "please wait" line set here is cleared with nil at the end on every path.
bool uz::TworzKat(std::string_view name) {
  xb::CallFunction("CMT", {Value(T("Proszę czekać"))});
  // Both messages name the directory as stored and the Linux path tried.
  const std::string dir = HomeDir() + std::string(name);
  const std::string path = dir + "\\";
  bool ok = util::PathPrepare(path);
  if (!ok) {
    Message(T("Błąd w tworzeniu katalogu ") + dir + HostPathNote(dir) + T(" !;Instalacja nie powiodła się !"));
  } else {
    // The hook receives the host path only when MapPath can give one. The second PathPrepare alone
    // decides the result.
    if (DirectoryCheckHook())
      if (std::optional<std::string> host = xb::MapPath(path)) DirectoryCheckHook()(*host);
    // The directory prepared once more: it must be there now.
    ok = util::PathPrepare(path);
    if (!ok) Message(T("Nie został stworzony katalog ") + dir + HostPathNote(dir) + T(" !;Instalacja nie powiodła się !"));
  }
  xb::CallFunction("CMT", {Value()});
  return ok;
}

namespace {

// --- The work-directory register ---------------------------------------------------

const char* const kUzpBuffers[] = {"R_NR_UZYTK", "R_KATEX", "R_UWAGI"};

// Declares the public buffers that UsUzp, RpUzp and GtUzp read and write. The register buttons are
// then set as for the user register.
Value StrUzp(Args&) {
  for (const char* b : kUzpBuffers) xb::DeclarePublic(b);
  SetRegisterButtons();
  return Value();
}

Value DsUzp(Args& a) {
  // Columns follow the search keys: KATEX from column 2, 15 wide, plus one space puts UWAGI at
  // column 18.
  Out(IntOr(a[0], 0), 2, FieldText("KATEX") + " " + FieldText("UWAGI"));
  return Value();
}

Value NagUzp(Args&) {
  xb::CallFunction("RAMA0", {Value(T("LISTA KATALOGÓW EKSPLOATACYJNYCH"))});
  return Value();
}

Value UsUzp(Args&) {
  // The number comes from the current UZ row, not the UZP row, so a new UZP row belongs to the
  // user whose line is current.
  Buffer("R_NR_UZYTK") = AliasField("UZ", "NR_UZYTK");
  Buffer("R_KATEX") = Field("KATEX");
  Buffer("R_UWAGI") = Field("UWAGI");
  return Value();
}

Value RpUzp(Args&) {
  // PutField skips names the current table lacks, so writing into another table changes only the
  // matching fields.
  PutField("NR_UZYTK", Buffer("R_NR_UZYTK"));
  PutField("KATEX", Buffer("R_KATEX"));
  PutField("UWAGI", Buffer("R_UWAGI"));
  return Value();
}

// LOOK_KATEX: another row of the user with that directory name.
bool LookKatex(const Value& number, const Value& name) {
  // Scans the current table from the top and compares the number as exact text and the name
  // trimmed and upper-cased. While adding (command "D") every row counts; otherwise the edited
  // record is skipped. The position is put back afterwards, and true means no duplicate, as a
  // VALID block expects.
  xb::WorkArea& t = xb::CurrentTable();
  const uint32_t here = t.RecNo();
  const bool adding = CommandLetter() == "D";
  const std::string want = Upper(Trim(name.AsText()));
  bool found = false;
  for (t.GoTop(); !t.Eof() && !found; t.Skip(1))
    if ((adding || t.RecNo() != here) && FieldText("NR_UZYTK") == number.AsText() &&
        Upper(Trim(FieldText("KATEX"))) == want)
      found = true;
  t.GoTo(here);
  if (found) Message(T(";Katalog ") + Trim(name.AsText()) + T(" już jest !"));
  return !found;
}

// On "D" the buffers are blanked to 15 and 40 characters, the widths FunExp gives KATEX and UWAGI.
Value GtUzp(Args& a) {
  const int row = IntOr(a[0], 0);
  if (a[1].AsText() == "D") {
    Buffer("R_KATEX") = Value(std::string(15, ' '));
    Buffer("R_UWAGI") = Value(std::string(40, ' '));
  }
  Value katex = FormField(row, 2, "R_KATEX", "@!", Value(xb::MakeNativeBlock([](Args&) {
                             return Value(LookKatex(Buffer("R_NR_UZYTK"), Buffer("R_KATEX")));
                           })));
  Value remark = FormField(row, 18, "R_UWAGI", "");
  // When either get cannot be built nothing is read, and the buffers keep their values.
  if (katex.IsNil() || remark.IsNil()) return Value();
  Value fields = Value::FromItems({katex, remark});
  ReadModal(fields, 0, 0, Value(), true);
  return Value();
}

Value KasUzp(Args&) {
  // For KATALOG "\HOME\JAN" and KATEX "EXPL", the directory checked is "\HOME\JAN\EXPL". When it
  // does not exist, deletion goes ahead without a question.
  const std::string dir = HomeDir() + Trim(FieldText("KATEX"));
  if (!util::PathExists(dir)) return Value(true);
  return Value(Ask(T("Na dysku istnieje katalog ") + dir + " !;" +
                       T("Czy usunąć go z ewidencji katalogów eksploatacyjnych; bieżącego użytkownika ?;"),
                   {"Tak", "Nie"}) == 1);
}

Value SzukUzp(Args&) {
  SearchRows({{"Katalog", "KATEX", 2, 15}, {"Uwagi", "UWAGI", 18, 40}});
  return Value();
}

// Makes sure UZYTKP.DBF exists in the install directory, offering to create it empty, then opens
// UZP and runs the nested register in a framed window. Screen, table and selected area are
// restored afterwards.
Value FunExp(Args&) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const std::string inst = InstallDir();
  if (!xb::FileExists(inst + "UZYTKP.DBF")) {
    int choice = Ask(T("Brak zbioru ") + inst + "UZYTKP.DBF !;" +
                         T("Ewidencja katalogów eksploatacyjnych wymaga istnienia tego zbioru.;") +
                         T("Stworzyć pusty zbiór o takiej nazwie ?"),
                     {"Tak", "Nie"});
    if (choice != 1) return Value();
    std::optional<std::string> path = xb::MapPath(inst + "UZYTKP.DBF");
    // Field widths 2, 15 and 40 match the buffers and the print and screen columns.
    if (!path || !xb::DbfTable::Create(*path, {{"NR_UZYTK", 'C', 2, 0}, {"KATEX", 'C', 15, 0}, {"UWAGI", 'C', 40, 0}})
                      .ok()) {
      Message(T("Nie udane otwarcie zbioru ") + inst + "UZYTKP.DBF !");
      return Value();
    }
  }
  // Kept so the user register's area is selected again at the end, after VEXACLOSE.
  const int previous = wa.Current();
  if (!xb::CallFunction("VEXAOPEN", {Value(4)}).AsLogical()) {
    Message(T("Nie udane otwarcie zbioru ") + inst + "UZYTKP.DBF !");
    return Value();
  }
  // Under the user list: below the current line when it stands high, above it otherwise.
  const Value* wp = xb::FindVar("X_WP");
  const Value* pr = xb::FindVar("PR");
  const Value* lin = xb::FindVar("X_LIN");
  // line = X_WP + PR * X_LIN, with defaults 5, 0 and 1 and X_LIN at least 1. With X_WP 5, PR 3 and
  // X_LIN 1, line is 8, so the window takes rows 9–23. With PR 10, line is 15, so it takes rows
  // 4–14.
  const int line = (wp ? IntOr(*wp, 5) : 5) + (pr ? IntOr(*pr, 0) : 0) * (lin ? std::max(1, IntOr(*lin, 1)) : 1);
  const int top = line <= 11 ? line + 1 : 4;
  const int bottom = line <= 11 ? 23 : line - 1;
  const std::string region = con::SaveScreen(top, 0, bottom, 79);
  // Rows 20–22 are kept and put back on their own as well, also when the window ends above them.
  const std::string rows = con::SaveScreen(20, 0, 22, 79);
  con::Scroll(top, 0, bottom, 79);
  const con::Attr frame = RoleAttr("C_1", "n/w");
  con::DispBox(top, 0, bottom, 79, con::FrameDouble(), frame);
  const std::string title = T(" Katalogi eksploatacyjne ");
  // Centred on 80 columns: a 25-character title starts at column 27.
  con::WriteAt(top, (80 - static_cast<int>(title.size())) / 2, title, frame);
  con::WriteAt(top + 1, 2, "Katalog         Uwagi", RoleAttr("C_S", "w/n"));
  Value help = Value::FromItems({Value("AP_SZUKAJ"), Value("AP_NASTEPN"), Value("AP_POPRZED"), Value("AP_DOPISZ"),
                                 Value("AP_AKTUALI"), Value("AP_KASUJ"), Value(""), Value("AP_WYDRUKU"),
                                 Value("AP_FUNSPEC"), Value("AP_ZAKONCZ")});
  // The register runs inside the frame (top+2..bottom-1, columns 1..78). It is given the
  // expressions that tie UZP rows to the current UZ row's number.
  xb::CallFunction("EWIDENGR", {Value(top + 2), Value(1), Value(bottom - 1), Value(78), Value("UZP"),
                                Value("UZ->nr_uzytk"), Value("UZ->nr_uzytk==UZP->nr_uzytk"), Value("UZP"), Value(),
                                Value(), Value(1), help});
  // Redraws the user register's title after the nested register.
  xb::CallFunction("RAMA0", {Value(T("LISTA UŻYTKOWNIKÓW"))});
  con::RestScreen(top, 0, bottom, 79, region);
  con::RestScreen(20, 0, 22, 79, rows);
  // Code 4 is the same descriptor AdHocUzp reads with BuiltinDescriptor(4).
  xb::CallFunction("VEXACLOSE", {Value(4)});
  wa.Select(previous);
  return Value();
}

// VA_KAT: the user's number and directory name sought in UZP.
Value VaKat(Args&) {
  // With UZP not open the check passes. The seek key joins the untrimmed buffers, e.g. " 3"
  // followed by the 15-character KATEX.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::WorkArea* t = wa.Area(wa.AreaOfAlias("UZP"));
  if (!t) return Value(true);
  const uint32_t here = t->RecNo();
  const bool found = t->Seek(Value(Buffer("R_NR_UZYTK").AsText() + Buffer("R_KATEX").AsText()), false);
  const bool other = found && (CommandLetter() == "D" || t->RecNo() != here);
  t->GoTo(here);
  if (other) {
    Message("Istnieje już taki katalog w ewidencji !");
    return Value(false);
  }
  return Value(true);
}

// --- Clean-up routines over UZP opened on its own -------------------------------

// UZP in work area 251 from an ad hoc descriptor, closed again (with the
// previous area selected) however the routine ends. The index is described
// with the key text of UZP's own descriptor, so that whoever opens the table
// finds the index current and nobody rebuilds it.
class AdHocUzp {
 public:
  // previous_ is taken before anything is opened. The destructor re-selects that area whether or
  // not the open succeeded.
  AdHocUzp() : previous_(xb::WorkAreas::Get().Current()) {
    Value own = BuiltinDescriptor(4);
    const Value* indexes = own.At(kDescIndexes);
    const Value* entry = indexes ? indexes->At(1) : nullptr;
    // The index key is read from entry 1 of the own descriptor's index list, falling back to the
    // literal expression when the descriptor lacks it.
    const Value key = entry && entry->At(kIdxKey) ? *entry->At(kIdxKey) : Value("FIELD->NR_UZYTK+FIELD->KATEX");
    Value desc = Value::FromItems({Value(kAdHocArea), Value("UZP"), Value(InstallDir()), Value(""),
                                   Value("uzytkp.dbf"), Value(), Value(),
                                   Value::FromItems({Value::FromItems({Value("uzytkp.ntx"), key})}),
                                   Value::NewArray()});
    open_ = DbfOpen(desc, "EH");
    // The ad hoc area is selected only after a successful open, so the routines work on the
    // current table.
    if (open_) xb::WorkAreas::Get().Select(kAdHocArea);
  }
  ~AdHocUzp() {
    xb::ClosesWithoutRaising in_a_destructor;
    if (open_) xb::WorkAreas::Get().Close(kAdHocArea);
    xb::WorkAreas::Get().Select(previous_);
  }
  AdHocUzp(const AdHocUzp&) = delete;
  AdHocUzp& operator=(const AdHocUzp&) = delete;
  bool open() const { return open_; }

 private:
  int previous_;
  bool open_ = false;
};

// LIKWID: the current row blanked and deleted under its lock.
bool Likwid() {
  // HeldLocks keeps the area's other locks; ReleaseTaken gives up only the lock taken here. When
  // locking fails the row is left untouched.
  HeldLocks held;
  if (!LockRec(false, false, true)) return false;
  CzyscRek();
  xb::CurrentTable().Delete();
  xb::CurrentTable().Commit();
  held.ReleaseTaken();
  return true;
}

// Every row of the user removed (numbers compared by their value).
void RemoveRows(int number) {
  // Numbers are compared as values, so " 3" and "03" both match 3. A row whose Likwid fails stays,
  // and the walk goes on.
  xb::WorkArea& t = xb::CurrentTable();
  for (t.GoTop(); !t.Eof(); t.Skip(1))
    if (NumberOf(FieldText("NR_UZYTK")) == number) Likwid();
}

Value KasujKex(Args& a) {
  const std::string number = a[0].AsText();
  AdHocUzp uzp;
  if (!uzp.open()) {
    Message(T("Operacja będzie możliwa po skasowaniu katalogów eksploatacyjnych użytkownika."));
    return Value(false);
  }
  // The seek uses the number alone, the leading part of the NR_UZYTK+KATEX key. With no row for
  // the user, the caller may go on without a question.
  if (!xb::CurrentTable().Seek(Value(number), false)) return Value(true);
  if (Ask(T("Istnieją zaewidencjonowane katalogi eksploatacyjne tego użytkownika.;Kontynuować ?"), {"Tak", "Nie"}) !=
      1)
    return Value(false);
  RemoveRows(NumberOf(number));
  return Value(true);
}

// When ZM_KAT is true (set by the user form for a new user or a changed directory), the user's
// rows are removed first. The directory's subdirectories are then registered, each name cut to 15.
// For dir "\HOME\JAN", the pattern is "\HOME\JAN\*.*".
Value UaktualEx(Args& a) {
  const std::string number = a[0].AsText();
  const std::string dir = Trim(a[1].AsText());
  // A function-local static, built on first call and reused for both failures.
  static const std::string kNotNow = T("Uaktualnienie katalogów eksploatacyjnych chwilowo nie jest możliwe !");
  AdHocUzp uzp;
  if (!uzp.open()) {
    Message(kNotNow);
    return Value(false);
  }
  if (const Value* changed = xb::FindVar("ZM_KAT"); changed && changed->AsLogical()) RemoveRows(NumberOf(number));
  std::vector<std::string> names;
  for (const xb::DirEntry& e : xb::Directory(util::PathSlash(dir) + "*.*", "D"))
    if (e.attrs == "D" && !e.name.empty() && e.name[0] != '.') names.push_back(e.name);
  if (names.empty()) {
    Message(T("Na katalogu ") + dir + "\\" + T(";nie ma katalogów eksploatacyjnych !"));
    return Value(false);
  }
  // The file lock is taken only once there is something to add, and it is released by Unlock after
  // the loop.
  if (!LockFile(false)) {
    Message(kNotNow);
    return Value(false);
  }
  xb::WorkArea& t = xb::CurrentTable();
  for (const std::string& name : names) {
    if (t.Seek(Value(number + name), false)) continue;
    // A name whose row DODAJREK cannot add is skipped, and the rest still go in.
    if (!xb::CallFunction("DODAJREK", {Value(true)}).AsLogical()) continue;
    PutField("NR_UZYTK", Value(number));
    PutField("KATEX", Value(name.substr(0, std::min<size_t>(15, name.size()))));
    t.Commit();
  }
  t.Unlock();
  return Value(true);
}

// --- Small functions for the suite's other programs --------------------------------

Value WpiszIdAd(Args&) {
  // Writes the IDENT of user " 0" to LAST_ID.CFG, truncating the file. The UZ position and the
  // selected area are put back.
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  if (!wa.AreaOfAlias("UZ") && !xb::CallFunction("VEXAOPEN", {Value(3)}).AsLogical()) {
    wa.Select(previous);
    return Value();
  }
  wa.Select(wa.AreaOfAlias("UZ"));
  xb::WorkArea& t = xb::CurrentTable();
  const uint32_t here = t.RecNo();
  // " 0" is the two-character, space-padded form of number 0, the form TwoDigits gives.
  if (t.Seek(Value(" 0"), false)) {
    if (std::optional<std::string> path = xb::MapPath("LAST_ID.CFG")) {
      std::ofstream out(*path, std::ios::binary | std::ios::trunc);
      out << FieldText("IDENT");
    }
  }
  t.GoTo(here);
  wa.Select(previous);
  return Value();
}

// For each kind whose type is in CLASS (under order 4), adds a DEPTS row unless code+kind is
// there. GROUP's SETGROUP "AB" gives code "AB 001" and seek key "AB 001Z". The order and selected
// area are restored.
Value CrtReg(Args&) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int previous = wa.Current();
  xb::WorkArea* classes = wa.Area(wa.AreaOfAlias("CLASS"));
  xb::WorkArea* depts = wa.Area(wa.AreaOfAlias("DEPTS"));
  if (!classes || !depts) return Value(false);
  const int order = classes->ControllingOrder();
  classes->SetControllingOrder(4);
  struct Kind {
    const char* type;
    const char* kind;
    const char* account;
  };
  static const Kind kKinds[] = {{"03_BA2", "Z", "202  "}, {"03_BA1", "S", "201  "}};
  const std::string setgroup = AliasField("GROUP", "SETGROUP").AsText();
  std::string code = setgroup.substr(0, std::min<size_t>(3, setgroup.size()));
  code.resize(3, ' ');
  code += "001";
  for (const Kind& k : kKinds) {
    if (!classes->Seek(Value(k.type), false)) continue;
    if (depts->Seek(Value(Upper(code) + k.kind), false)) continue;
    wa.Select(wa.AreaOfAlias("DEPTS"));
    // When AddRecAll fails the kind is skipped. Each added row is committed and its record lock
    // released.
    if (!AddRecAll(false, true)) continue;
    PutField("DEPT", Value(code));
    PutField("TYPE", Value(k.kind));
    PutField("STATE", Value("O"));
    std::string name = AliasField("CLASS", "NAME").AsText();
    PutField("NAME", Value(name.substr(0, std::min<size_t>(20, name.size()))));
    PutField("CLASS", AliasField("CLASS", "CLASS"));
    PutField("BACCOUNT", Value(k.account));
    xb::CurrentTable().Commit();
    xb::CurrentTable().UnlockRecord(xb::CurrentTable().RecNo());
  }
  classes->SetControllingOrder(order);
  wa.Select(previous);
  return Value(true);
}

// The key joins Sss of driver parameter 1, the UZ number and a[0]. The rows after the seek are
// walked while their SET+NR_UZYTK+KODF equals that key. A match counts when adding or when it is
// another record, and with AKASA not open the check passes.
Value DupKas(Args& a) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  xb::WorkArea* t = wa.Area(wa.AreaOfAlias("AKASA"));
  if (!t) return Value(true);
  const std::string key = Sss(xb::CallFunction("SETDRVRPAR", {Value(1)}).AsNumber()) +
                          AliasField("UZ", "NR_UZYTK").AsText() + a[0].AsText();
  const uint32_t here = t->RecNo();
  const bool adding = CommandLetter() == "D";
  bool duplicate = false;
  if (t->Seek(Value(key), false)) {
    // Relies on equal keys lying together in the index order, so the walk stops at the first
    // different key.
    for (; !t->Eof() && !duplicate; t->Skip(1)) {
      const std::string row = Sss(t->GetField(t->FieldIndex("SET")).AsNumber()) +
                              t->GetField(t->FieldIndex("NR_UZYTK")).AsText() +
                              t->GetField(t->FieldIndex("KODF")).AsText();
      if (row != key) break;
      if (adding || t->RecNo() != here) duplicate = true;
    }
  }
  t->GoTo(here);
  if (duplicate) {
    Message("Duplikat");
    return Value(false);
  }
  return Value(true);
}

Value HSysRead(Args&) {
  Value list = Value::NewArray();
  const Value* name = xb::FindVar("LISTASYS");
  if (!name) {
    xb::RaiseSubstitute(xb::EG_NOVAR, 1003, "Variable does not exist", "LISTASYS", {Value("LISTASYS")});
    return list;
  }
  std::optional<std::string> path = xb::MapPath(InstallDir() + Trim(name->AsText()));
  // An unmapped path, like an unreadable file, yields an empty array.
  if (!path) return list;
  std::ifstream in(*path, std::ios::binary);
  std::string line;
  for (int n = 1; n <= 20 && std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 17) line.resize(17);
    if (line.empty() || !xb::IsAlphaByte(static_cast<unsigned char>(line[0]))) continue;
    list.AsArray()->items.push_back(Value::FromItems({Value(Trim(line)), Value(n)}));
  }
  return list;
}

// SPRDIR runs the check that honours Up, and SP_UZP always accepts.
const xb::FunctionRegistrar kRegistrar(
    {
        {"SPRDIR", [](Args&) { return Value(SprDir(false)); }},
        {"SPRKU", [](Args&) { return Value(SprKu()); }},
        {"TWORZ_KAT", [](Args& a) { return Value(TworzKat(Trim(a[0].AsText()))); }},
        {"FUNEXP", FunExp},
        {"STR_UZP", StrUzp},
        {"DS_UZP", DsUzp},
        {"NAGUZP", NagUzp},
        {"US_UZP", UsUzp},
        {"RP_UZP", RpUzp},
        {"GT_UZP", GtUzp},
        {"SP_UZP", [](Args&) { return Value(true); }},
        {"KAS_UZP", KasUzp},
        {"SZUKUZP", SzukUzp},
        {"LOOK_KATEX", [](Args& a) { return Value(LookKatex(a[0], a[1])); }},
        {"VA_KAT", VaKat},
        {"KASUJ_KEX", KasujKex},
        {"LIKWID", [](Args&) { return Value(Likwid()); }},
        {"UAKTUAL_EX", UaktualEx},
        {"WPISZIDAD", WpiszIdAd},
        {"CRTREG", CrtReg},
        {"DUPKAS", DupKas},
        {"H_SYS_READ", HSysRead},
    },
    true);

}  // namespace
}  // namespace qor
