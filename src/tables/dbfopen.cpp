#include "tables/dbfopen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "tables/descriptors.h"
#include "tables/indexing.h"
#include "tables/locking.h"
#include "tables/swap.h"
#include "tables/temp_name.h"
#include "ui/text_util.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/dbt.h"
#include "xbase/expr.h"
#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// Work area lent to the copy of a structure upgrade.
constexpr int kUpgradeArea = 8;
constexpr const char* kUpgradeAlias = "S_DBFOPEN";

std::string S(const char* utf8) { return xb::Cp852(utf8); }



std::array<std::string, xb::WorkAreas::kMaxAreas + 1>& Verified() {
  static std::array<std::string, xb::WorkAreas::kMaxAreas + 1> cache;
  return cache;
}

struct Mode {
  bool a = false, c = false, e = false, h = false, x = false, i = false, l = false, n = false, o = false,
       p = false, r = false, s = false, t = false;

  explicit Mode(const std::string& text) {
    for (char ch : xb::Upper(text)) {
      switch (ch) {
        case 'A': a = true; break;
        case 'C': c = true; break;
        case 'E': e = true; break;
        case 'H': h = true; break;
        case 'X': x = true; break;
        case 'I': i = true; break;
        case 'L': l = true; break;
        case 'N': n = true; break;
        case 'O': o = true; break;
        case 'P': p = true; break;
        case 'R': r = true; break;
        case 'S': s = true; break;
        case 'T': t = true; break;
        default: break;
      }
    }
    if (r || i) x = true;
  }
};

int Alert(const std::string& text, std::vector<std::string> buttons = {}) {
  if (buttons.empty()) return static_cast<int>(xb::CallFunction("MYALERT", {Value(text)}).AsNumber());
  std::vector<Value> b;
  for (auto& s : buttons) b.push_back(Value(s));
  return static_cast<int>(xb::CallFunction("MYALERT", {Value(text), Value::FromItems(std::move(b))}).AsNumber());
}

void BottomLine(const Value& v) { xb::CallFunction("CMT", {v}); }

// The error's description and operating-system part as the error report writes them.
std::string ErrorText(const xb::ErrorRef& err) {
  if (!err) return {};
  const Value e{xb::ObjectRef(err)};
  return xb::CallFunction("ERRDESC", {e}).AsText() + xb::CallFunction("ERRDOS", {e}).AsText();
}

xb::ErrorRef StatusError(const xb::Status& st) {
  auto e = xb::MakeError(st.gen_code(), 0, st.description(), "", "DBFNTX");
  e->osCode = st.os_code();
  e->filename = st.filename();
  return e;
}

xb::ErrorRef OsError(const std::string& description, int os_code) {
  auto e = xb::MakeError(xb::EG_OPEN, 0, description, "", "DBFOPEN");
  e->osCode = os_code;
  return e;
}

// Runs body with an error handler that records the error and answers "default".
template <typename F>
xb::ErrorRef Trapped(F&& body) {
  xb::ErrorRef caught;
  Value prev = xb::SetErrorBlock(Value(xb::MakeNativeBlock([&caught](xb::Args& a) {
    caught = std::static_pointer_cast<xb::ErrorObject>(a[0].AsObjectRef());
    throw xb::BreakSignal{a[0]};
    return Value();
  })));
  xb::GuardResult g = xb::Guard([&] {
    body();
    return Value();
  });
  xb::SetErrorBlock(prev);
  if (!g.ok && !caught) {
    if (g.value.IsObject()) caught = std::static_pointer_cast<xb::ErrorObject>(g.value.AsObjectRef());
    if (!caught) caught = xb::MakeError(xb::EG_OPEN, 0, "");
  }
  return caught;
}

// Whether a live upgrade holds the journal at host path (it is swapping the
// table's files). Asked only while the table's file is held open: an upgrade
// takes its journal holding the table exclusively, so none can be taking it
// then, and the shared lock of the question never stands in its way.
bool JournalHeld(const std::string& path) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int r;
  while ((r = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = r != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Whether a journal stands at host path, and whether anything was written
// into it: an upgrade writes its journal only once it holds it, so one still
// empty may be an upgrade's that is being taken at this moment (locked then
// by another, the upgrade would fail). A look that fails otherwise than for
// no file there (EIO: a network file system that did not answer) says yes:
// what stands is not known, and taking the journal then fails with the
// error, every file kept, where "no journal" would have the open make a
// table over one left aside.
bool JournalThere(const std::string& path, bool written) {
  struct stat sb;
  if (path.empty()) return false;
  if (::lstat(path.c_str(), &sb) != 0) return errno != ENOENT && errno != ENOTDIR;
  return !written || sb.st_size > 0;
}

// The name (no directory) of an existing file as it is spelled on disk, in
// the stored form; "" when there is none.
std::string SpelledName(const std::string& stored) {
  std::optional<std::string> path = xb::MapPath(stored);
  struct stat sb;
  if (!path || ::stat(path->c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return {};
  return xb::Cp852(std::filesystem::path(*path).filename().string());
}

std::vector<xb::FieldInfo> ToFieldInfo(const std::vector<StructField>& fields) {
  std::vector<xb::FieldInfo> out;
  for (const StructField& f : fields) out.push_back({f.name, f.type, f.len, f.dec});
  return out;
}

// One call of DBFOPEN: its working state lives here, so nested calls (an
// initialiser or a catalogue function that opens another table) leave the
// outer call intact.
class OpenCall {
 public:
  OpenCall(const Value& desc, const std::string& mode) : mode_(mode), desc_(desc.DeepCopy()) {}

  bool Run();
  // FilesWithData of the call's descriptor.
  std::vector<std::string> FilesWithData();

 private:
  Value& El(int i) { return *desc_.At(i); }
  int Area() { return static_cast<int>(El(kDescCode).AsNumber()); }
  std::string Alias() { return El(kDescAlias).IsText() ? El(kDescAlias).AsText() : std::string(); }
  std::string Dir() { return El(kDescDirSource).IsText() ? RTrim(El(kDescDirSource).AsText()) : std::string(); }
  std::string DbfName() { return Dir() + xb::Upper(Trim(El(kDescDbf).AsText())); }
  std::string DbtName() {
    std::string d = DbfName();
    return d.size() >= 3 ? d.substr(0, d.size() - 3) + "DBT" : d;
  }
  std::string IndexName(const Value& entry) { return Dir() + xb::Upper(Trim(entry.At(kIdxFile)->AsText())); }
  // The directory the DBF stands in, with its separator ("" for a bare name).
  std::string TableDir() {
    std::string dir, name;
    xb::SplitStoredPath(DbfName(), &dir, &name);
    return dir;
  }
  // The stored names an upgrade's swap works on: its scratch base t and the
  // table's DBF and memo as the journal spells them. t stands beside the
  // table, in the directory of its DBF name (which may be given with the
  // table's file name rather than as the table's directory), so that
  // whichever program finishes the swap, working in whatever directory,
  // finds it. The new files take the names of the old ones as they are
  // spelled on disk: a table kept as "REJ.dbf" is not renamed to "REJ.DBF".
  SwapFiles NamesOf(const SwapPlan& plan) {
    return {(plan.beside ? TableDir() : Dir()) + plan.temp,
            plan.dbf_name.empty() ? DbfName() : TableDir() + plan.dbf_name,
            plan.dbt_name.empty() ? DbtName() : TableDir() + plan.dbt_name};
  }

  bool Fail(const std::string& heading, const xb::ErrorRef& err, bool show = true);
  bool CreateTable();
  bool OpenTable(bool exclusive = false, const std::string& heading = "");
  bool Upgrade(const StructureChange& change);
  // The upgrade's files: false with *failure (nullptr for none) once what
  // it held is let go.
  bool UpgradeFiles(const StructureChange& change, xb::ErrorRef* failure);
  std::string FileName() { return xb::Upper(Trim(El(kDescDbf).AsText())); }
  std::string JournalPath(bool earlier);
  // JournalPath, worked out once a call.
  const std::string& Journal() {
    if (!journal_known_) journal_ = JournalPath(false), journal_known_ = true;
    return journal_;
  }
  const std::string& EarlierJournal() {
    if (!earlier_journal_known_) earlier_journal_ = JournalPath(true), earlier_journal_known_ = true;
    return earlier_journal_;
  }
  bool FinishInterruptedSwap() { return FinishInterruptedSwap(Journal()); }
  bool FinishInterruptedSwap(const std::string& path);
  // Whether a journal of this table from which no state can be read may be
  // dropped (MayDropUnread, beside the table).
  bool UnreadJournalMayGo(const std::string& text);
  bool BuildIndexes(const std::string& suffix);
  bool OpenIndexes(const std::string& suffix, xb::ErrorRef* err);
  bool IndexesMatch();

  Mode mode_;
  Value desc_;
  bool is_new_ = false;
  std::string journal_, earlier_journal_;
  bool journal_known_ = false, earlier_journal_known_ = false;
};

bool OpenCall::Fail(const std::string& heading, const xb::ErrorRef& err, bool show) {
  if (show && !mode_.e) Alert(heading + ErrorText(err), {S("   Naciśnij ENTER lub ESC   ")});
  xb::WorkAreas::Get().Close(Area());
  if (Value* blad = xb::FindVar("BLAD"); blad && !blad->IsNil()) *blad = Value(1);
  return false;
}

// The files a new table would replace that hold data (see FilesWithData).
std::vector<std::string> OpenCall::FilesWithData() {
  auto read = [](const std::string& stored, size_t n, long long* size) {
    *size = -1;
    std::optional<std::string> path = xb::MapPath(stored);
    struct stat sb;
    if (!path || ::stat(path->c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return std::string();
    *size = static_cast<long long>(sb.st_size);
    std::string bytes(n, '\0');
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? ::pread(fd, bytes.data(), n, 0) : -1;
    if (fd >= 0) ::close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  };
  std::vector<std::string> out;
  long long size = -1;
  read(DbtName(), 0, &size);
  if (size > static_cast<long long>(xb::kDbtBlockSize)) out.push_back(DbtName());
  const Value& indexes = El(kDescIndexes);
  for (size_t i = 1; indexes.IsArray() && i <= indexes.Len(); ++i) {
    const Value& e = *indexes.At(i);
    if (!e.IsArray() || !e.At(kIdxFile) || !e.At(kIdxFile)->IsText()) continue;
    constexpr size_t kKeyAt = 22, kKeyMax = 256;  // the key text in an index header
    std::string head = read(IndexName(e), kKeyAt + kKeyMax, &size);
    if (size <= 0) continue;
    bool index = head.size() > kKeyAt && (head[0] == 6 || head[0] == 7) && head[1] == 0;
    std::string key = index ? head.substr(kKeyAt, head.find('\0', kKeyAt) - kKeyAt) : std::string();
    std::string want = e.At(kIdxKey) && e.At(kIdxKey)->IsText() ? e.At(kIdxKey)->AsText() : std::string();
    if (!index || xb::Upper(Trim(key)) != xb::Upper(Trim(want))) out.push_back(IndexName(e));
  }
  return out;
}

bool OpenCall::CreateTable() {
  // A probe: can anything be created in the table's directory?
  std::string probe = Dir() + "$" + std::to_string(std::lround(xb::Now().seconds));
  int h = xb::FCreate(probe);
  if (h < 0) return Fail(S("Błąd tworzenia zbioru roboczego ") + DbfName(), nullptr);
  xb::FClose(h);
  xb::FErase(probe);

  // The field list; a field listed twice takes its last definition.
  std::vector<xb::FieldInfo> fields;
  const Value& list = El(kDescFields);
  for (size_t i = 1; i <= list.Len(); ++i) {
    const Value& e = *list.At(i);
    std::string name = xb::Upper(Trim(e.At(kFldName)->AsText()));
    const Value* w = e.At(kFldWidth);
    const Value* d = e.At(kFldDec);
    if (!w || !w->IsNumber() || (d && !d->IsNil() && !d->IsNumber()))
      return Fail(S("Błąd tworzenia zbioru ") + DbfName() + ";",
                  xb::MakeError(xb::EG_CREATE, 1, S("Błędne odwołanie do pola ") + (w ? w->AsText() : "") + " (LEN)"));
    xb::FieldInfo f{name, xb::Upper(e.At(kFldType)->AsText()).c_str()[0], static_cast<int>(w->AsNumber()),
                    d && d->IsNumber() ? static_cast<int>(d->AsNumber()) : 0};
    bool replaced = false;
    for (auto& g : fields)
      if (g.name == name) g = f, replaced = true;
    if (!replaced) fields.push_back(f);
  }
  // Made only where no file stands: one made since the name was looked at
  // (by another station, or by the swap of an upgrade) is opened as it is.
  std::optional<std::string> path = xb::MapPath(DbfName());
  xb::DbfTable::Made made;
  UpgradeStep("create " + DbfName());
  xb::Status st = path ? xb::DbfTable::CreateNew(*path, fields, &made)
                       : xb::Status::Error(xb::EG_CREATE, "Invalid path", xb::WE_PATH_NOT_FOUND);
  if (!st.ok() && st.gen_code() == xb::EG_CREATE && st.os_code() == xb::WE_FILE_EXISTS) return true;
  if (!st.ok()) {
    auto err = StatusError(st);
    err->filename = DbfName();
    return Fail(S("Błąd tworzenia zbioru ") + DbfName() + ";", err);
  }
  // Made in the moment of an upgrade's swap (its journal written since the
  // look above): the new files, empty, give way again, and the open waits
  // for the swap.
  if (JournalThere(Journal(), /*written=*/true)) {
    UpgradeStep("give way " + DbfName());
    EraseIfEmpty(DbfName(), /*memo=*/false, &made.table);
    if (made.memo.ino) EraseIfEmpty(DbtName(), /*memo=*/true, &made.memo);
    return true;
  }
  is_new_ = true;
  return true;
}

// Opens the table in its area (exclusively: whatever the mode says), waiting
// out sharing violations and the swap of another station's upgrade. Once an
// upgrade has made its copy, the file under the table's name (held by the
// upgrade, so refused here) is about to be renamed away, and for a moment
// no file has the name: a swap under way is waited for (one that died is
// finished) before the table is touched, the file opened is given up while
// a swap begun meanwhile holds its journal, and a file renamed away since it
// was opened, or a name missing for the moment of a swap, is opened again
// under the name (a record written into a file renamed away would be lost
// with it).
bool OpenCall::OpenTable(bool exclusive, const std::string& heading) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  wa.Select(Area());
  wa.Close(Area());
  Value saved_exclusive = xb::GetSetting(xb::_SET_EXCLUSIVE);
  bool shared = exclusive || mode_.x ? false : mode_.h ? true : !xb::SetExclusive();
  double t = WaitSeconds("PRNTF");
  std::string wait_text = S("Proszę czekać na dostęp do zbioru ") + DbfName() + " ...";
  const std::string& journal = Journal();
  xb::ErrorRef err;
  bool shown = false, finished = true;
  int renamed = 0;  // times the table's name came to lead to another file
  for (;;) {
    if (JournalThere(journal, /*written=*/true)) {
      if (shown) BottomLine(Value());
      shown = false;
      if (!(finished = FinishInterruptedSwap())) break;
    }
    bool opened = false;
    err = Trapped([&] { opened = wa.Use(false, DbfName(), Alias(), shared, false); });
    if (opened && !err && wa.Area(Area())) {
      if (!wa.Area(Area())->table().AtItsPath() && ++renamed < 10) {
        wa.Close(Area());
        continue;
      }
      if (!JournalThere(journal, /*written=*/false)) break;
      if (!JournalHeld(journal)) {
        // One left by an upgrade that died before it wrote it (or since the
        // look above) is finished now: with the table held, no upgrade can
        // be taking it.
        finished = FinishInterruptedSwap();
        break;
      }
      wa.Close(Area());
      err = OsError("Open error", xb::WE_SHARING_VIOLATION);
    }
    if (!err) err = OsError("Open error", 0);
    bool sharing = err->genCode == xb::EG_OPEN && err->osCode == xb::WE_SHARING_VIOLATION;
    // No file under the name: a swap is under way while its journal stands
    // written beside it (waited for, or finished above if it died); without
    // one a swap may have ended since (its journal goes once the new file
    // has the name).
    if (!sharing && err->osCode == xb::WE_FILE_NOT_FOUND) {
      if (JournalThere(journal, /*written=*/true)) sharing = true;
      else if (xb::FileExists(DbfName()) && ++renamed < 10) continue;
    }
    if (!sharing) break;
    BottomLine(Value(wait_text));
    shown = true;
    int key = xb::con::Inkey(0.5);
    if (key == xb::con::K_ESC) break;
    t -= 0.5;
    if (t < 0) break;
  }
  if (shown) BottomLine(Value());
  xb::SetSetting(xb::_SET_EXCLUSIVE, saved_exclusive);
  if (!finished) return false;
  if (wa.Area(Area()) && !err) return true;
  if (!err) err = OsError("Open error", 0);
  return Fail(heading, err);
}

bool OpenCall::Run() {
  std::string saved_row = xb::con::SaveScreen(xb::con::MaxRow(), 0, xb::con::MaxRow(), xb::con::MaxCol());
  struct RestoreRow {
    std::string& row;
    ~RestoreRow() { xb::con::RestScreen(xb::con::MaxRow(), 0, xb::con::MaxRow(), xb::con::MaxCol(), row); }
  } restore{saved_row};

  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int area = Area();
  if (area < 1 || area > xb::WorkAreas::kMaxAreas) return Fail("", OsError("Bad work area", 0), false);
  wa.Select(area);

  if (mode_.o) {
    xb::WorkArea* open = wa.Area(area);
    if (open && open->Alias() == Alias() && Verified()[area] == DbfName()) return true;
  }

  Value& indexes = El(kDescIndexes);
  if (!indexes.IsArray()) indexes = Value::NewArray();
  for (size_t i = 1; i <= indexes.Len(); ++i) {
    Value& e = *indexes.At(i);
    if (e.IsArray())
      while (e.Len() < 4) e.AsArray()->items.push_back(Value());
  }
  if (!Alias().empty())
    if (int twin = wa.AreaOfAlias(Alias()); twin) wa.Close(twin);

  if (!mode_.l) {
    while (!IsPathFree(Dir())) {
      if (mode_.e) return Fail("", nullptr, false);
      if (Alert(S("Brak dostępu do katalogu zbioru: ") + DbfName(), {S("Powtórz"), S("Przerwij")}) != 1)
        return Fail("", nullptr, false);
    }
  }

  // An upgrade that died in its swap is finished (or undone) before anything
  // looks at the table's files; one under way is waited for. A journal not
  // yet written is left to the open while the table stands (see OpenTable).
  // One an upgrade of an earlier version left under the name it gave its
  // journal is finished first where it is this table's.
  if (JournalThere(EarlierJournal(), /*written=*/false) && !FinishInterruptedSwap(EarlierJournal())) return false;
  if (JournalThere(Journal(), /*written=*/false) &&
      (JournalThere(Journal(), /*written=*/true) || !xb::FileExists(DbfName())) && !FinishInterruptedSwap())
    return false;

  const Value& fields = El(kDescFields);
  bool has_fields = fields.IsArray() && fields.Len() > 0;
  // No file under the name may be the moment of another station's swap,
  // whose journal stands written by then even where it did not a moment
  // ago: the swap is waited for (one that died is finished), never created
  // over.
  UpgradeStep("look for " + DbfName());
  if (!xb::FileExists(DbfName()) && has_fields && mode_.a && JournalThere(Journal(), /*written=*/true) &&
      !FinishInterruptedSwap())
    return false;
  if (!xb::FileExists(DbfName()) && has_fields && mode_.a) {
    // A memo or an index without its table is what is left of a table lost
    // or moved away: a new table would empty them.
    if (std::vector<std::string> held = FilesWithData(); !held.empty())
      return Fail(S("Brak zbioru ") + DbfName() + S(" przy istniejącym zbiorze ") + held[0], nullptr);
    bool go = mode_.p || mode_.e ||
              Alert(S("Stworzyć brakujący zbiór ") + DbfName(), {S("Tak"), S("Nie")}) == 1;
    if (go && !CreateTable()) return false;
  }

  if (!OpenTable()) return false;

  bool compared = false;
  if (Verified()[area] != DbfName() || mode_.r || mode_.t) {
    StructureChange change;
    if (!mode_.s) {
      change = CompareStructure(FileStructure(*wa.Area(area)), fields, mode_.t);
      if (!change.error.empty())
        return Fail(S("Błąd kontroli struktury zbioru ") + DbfName() + ";",
                    xb::MakeError(xb::EG_CORRUPTION, 0, change.error, "", "DBFOPEN"));
      compared = true;
    }
    if (mode_.r && !change.changed) {
      change.changed = true;
      change.fields = FileStructure(*wa.Area(area));
      change.initialisers.clear();
    }
    if (change.changed) {
      if (!mode_.e && !mode_.r && !mode_.p &&
          Alert(S("Nieaktualna struktura zbioru ") + DbfName(), {S("Aktualizacja"), S("Rezygnacja")}) != 1) {
        wa.Close(area);
        return false;
      }
      // The copy is made with the table open exclusively, so no other
      // program writes a record while it is copied (the write would be
      // lost). Other stations holding it meanwhile, each perhaps about to
      // upgrade it too, are waited for as for any table in use; once it is
      // had, its structure is compared again, as one of them may have
      // brought it up to date meanwhile.
      if (wa.Area(area)->Shared()) {
        const std::string heading = S("Błąd aktualizacj zbioru ") + DbfName() + ";";
        UpgradeStep("open exclusively");
        if (!OpenTable(/*exclusive=*/true, heading)) return false;
        change = CompareStructure(FileStructure(*wa.Area(area)), fields, mode_.t);
        if (!change.error.empty())
          return Fail(S("Błąd kontroli struktury zbioru ") + DbfName() + ";",
                      xb::MakeError(xb::EG_CORRUPTION, 0, change.error, "", "DBFOPEN"));
      }
      if (change.changed) {
        if (!Upgrade(change)) return false;
        is_new_ = true;
      }
      if (!OpenTable()) return false;
    }
  }

  if (!mode_.n && indexes.Len() > 0) {
    bool missing = false;
    // An index whose header cannot be read is built again as a missing one is.
    for (size_t i = 1; i <= indexes.Len(); ++i) {
      const std::string file = IndexName(*indexes.At(i));
      if (!xb::FileExists(file) || IndexHeaderUnreadable(file)) missing = true;
    }
    if (mode_.i || is_new_ || missing) {
      if (!BuildIndexes(";")) return false;
    }
    xb::ErrorRef err;
    if (!OpenIndexes(";", &err)) return false;
    if (!IndexesMatch()) {
      if (!BuildIndexes(" (KLUCZ);")) return false;
      if (!OpenIndexes(" (KLUCZ);", &err)) return false;
    }
  }

  if (compared) Verified()[area] = DbfName();
  if (mode_.c) wa.Close(area);
  return true;
}

// The upgrade, with its message shown once the table, its copy and the
// journal are let go: another station waits for none of them while the
// message waits for a key.
bool OpenCall::Upgrade(const StructureChange& change) {
  xb::ErrorRef err;
  if (UpgradeFiles(change, &err)) return true;
  xb::WorkAreas::Get().Close(Area());
  return Fail(S("Błąd aktualizacj zbioru ") + DbfName() + ";", err);
}

bool OpenCall::UpgradeFiles(const StructureChange& change, xb::ErrorRef* failure) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  const int area = Area();
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  auto restore_screen = [&] { xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen); };

  // The table is open exclusively here (see Run).
  if (wa.Area(area)->Shared()) return *failure = OsError("Open error", xb::WE_SHARING_VIOLATION), false;
  wa.Area(area)->ClearOrders();

  // The journal first (see tables/swap.h); one an upgrade left since this
  // open looked is finished before this one begins.
  SwapJournal journal;
  const std::string& journal_path = Journal();
  UpgradeStep("take journal");
  SwapJournal::Taken taken = journal_path.empty() ? SwapJournal::kError : journal.Take(journal_path, true);
  if (taken == SwapJournal::kHeld) return *failure = SwapError(xb::WE_SHARING_VIOLATION), false;
  if (taken != SwapJournal::kOurs) return *failure = SwapError(xb::WinErrorFromErrno(errno)), false;
  bool keep_journal = false;
  struct DropJournal {
    SwapJournal& journal;
    bool& keep;
    ~DropJournal() {
      if (!keep) {
        UpgradeStep("erase journal");
        journal.Remove();
      }
    }
  } drop_journal{journal, keep_journal};
  // What a journal left under this name holds: another table's is never
  // written over; one that says nothing while the old table may be aside
  // stays, with every file, as the open that finds it leaves it; and so does
  // one that cannot be read (EIO), which may say anything.
  std::string left_text;
  if (!journal.Read(&left_text)) {
    const int e = errno;
    keep_journal = true;
    return *failure = SwapError(xb::WinErrorFromErrno(e)), false;
  }
  if (const std::string whose = SwapPlan::TableNamed(left_text); !whose.empty() && whose != FileName()) {
    keep_journal = true;
    return *failure = SwapError(xb::WE_FILE_EXISTS), false;
  }
  if (SwapPlan left; left.Decode(left_text)) {
    if (xb::ErrorRef e = RecoverSwap(left, NamesOf(left))) {
      keep_journal = true;
      return *failure = e, false;
    }
  } else if (!UnreadJournalMayGo(left_text)) {
    keep_journal = true;
    return *failure = SwapError(xb::WE_INVALID_DATA), false;
  }

  SwapPlan plan;
  plan.table = FileName();
  plan.dbf_name = SpelledName(DbfName());
  plan.dbt_name = SpelledName(DbtName());
  // An old memo only where the table's header says there is one (memo
  // fields, or the memo flag): a file of the memo's name may be another
  // table's, of the same stem (RAP.DBT of RAP.DBF beside RAP.EDY).
  xb::DbfTable& table = wa.Area(area)->table();
  plan.old_memo = (table.memo_file() || table.memo_flag()) && xb::FileExists(DbtName());
  for (const StructField& f : change.fields)
    if (f.type == 'M') plan.new_memo = true;
  // A memo under a name that another table of the stem says in its header
  // is its own (RAP.DBT of RAP.DBF beside RAP.EDY) is never taken, whatever
  // it holds (a memo of its header alone too): the upgrade is refused before
  // anything is copied or moved, its message naming the memo and that table.
  if (plan.old_memo || plan.new_memo)
    if (xb::ErrorRef e = MemoNameHeld(NamesOf(plan))) return *failure = e, false;
  // The old table as the copy is to read it, noted now under the exclusive
  // lock (see tables/swap.h): every later look compares with this, and the
  // journal names its files by it. A record another program appended
  // without a lock since the open counted the records would not be copied.
  CopiedTable old;
  const std::optional<std::string> memo_host = plan.old_memo ? xb::MapPath(NamesOf(plan).dbt) : std::nullopt;
  old.Hold(table.ShareLockHolder(), memo_host ? *memo_host : std::string());
  plan.identified = true;
  plan.old_dbf = old.Table();
  plan.old_dbt = old.Memo();
  plan.old_dbf_born = old.TableBorn();
  plan.old_dbt_born = old.MemoBorn();
  if (!old.Holds(wa.Area(area)->LastRec(), table.header_length(), table.record_length()) ||
      (plan.old_memo && plan.old_dbt == xb::FileIdentity{}))
    return *failure = SwapError(xb::WE_SHARING_VIOLATION), false;
  // The scratch copy's base t: the names tables::ClaimTempName gives ("$" +
  // seconds, then "_k" while taken), passing over those another journal in
  // the directory names, each written into the journal before its .DBF (and
  // .DBT) are claimed, and their identity once they are, before they are
  // used. The new table is written into the claimed files themselves.
  std::string t, claimed, claimed_memo;
  const std::optional<std::string> table_dir = xb::MapPath(TableDir().empty() ? "." : TableDir());
  std::set<std::string> named;
  if (table_dir && !TempsOfJournals(*table_dir, &named))
    return *failure = SwapError(xb::WinErrorFromErrno(errno)), false;
  const std::string base = "$" + std::to_string(std::lround(xb::Now().seconds));
  for (int k = 0; k < 1000 && t.empty(); ++k) {
    const std::string name = k == 0 ? base : base + "_" + std::to_string(k);
    bool taken_name = named.count(name) > 0;
    for (const char* ext : {".DBF", ".DBT", ".$$F", ".$$T"})
      if (xb::FileExists(TableDir() + name + ext)) taken_name = true;
    if (taken_name) continue;
    plan.temp = name;
    UpgradeStep("write journal");
    if (!journal.Write(plan.Encode())) return *failure = SwapError(xb::WinErrorFromErrno(errno)), false;
    UpgradeStep("claim " + name);
    if (!tables::CreateExclusive(TableDir() + name + ".DBF", &claimed, &plan.copy_dbf, &plan.copy_dbf_born)) {
      if (!xb::MapPath(TableDir() + name + ".DBF")) break;
      continue;
    }
    if (plan.new_memo &&
        !tables::CreateExclusive(TableDir() + name + ".DBT", &claimed_memo, &plan.copy_dbt, &plan.copy_dbt_born)) {
      // The memo's name taken since it was looked at: give this name up.
      const int e = errno;
      UpgradeStep("erase " + TableDir() + name + ".DBF");
      xb::FErase(TableDir() + name + ".DBF");
      if (e != EEXIST) return *failure = SwapError(xb::WinErrorFromErrno(e)), false;
      continue;
    }
    t = TableDir() + name;
  }
  if (t.empty()) return *failure = SwapError(xb::WE_ACCESS_DENIED), false;
  // Only files this upgrade made are ever erased.
  std::vector<std::string> ours = {t + ".DBF"};
  if (plan.new_memo) ours.push_back(t + ".DBT");
  auto erase_ours = [&] {
    wa.Close(kUpgradeArea);
    for (const std::string& f : ours)
      if (xb::FileExists(f)) {
        UpgradeStep("erase " + f);
        xb::FErase(f);
      }
  };
  plan.claimed = true;
  const bool known = plan.copy_dbf != xb::FileIdentity{} && (!plan.new_memo || plan.copy_dbt != xb::FileIdentity{});
  if (known) UpgradeStep("write journal");
  if (!known || !journal.Write(plan.Encode())) {
    xb::ErrorRef e = SwapError(known ? xb::WinErrorFromErrno(errno) : xb::WE_ACCESS_DENIED);
    erase_ours();
    return *failure = e, false;
  }

  UpgradeStep("create " + t);
  // Written into the claimed files themselves: the driver's own creation
  // passes through a name no journal knows.
  xb::Status st = xb::DbfTable::CreateIn(claimed, claimed_memo, ToFieldInfo(change.fields));
  xb::ErrorRef err;
  if (st.ok()) {
    int prev = wa.Select(kUpgradeArea);
    wa.Close(kUpgradeArea);
    UpgradeStep("open " + t);
    err = Trapped([&] { wa.Use(false, t + ".DBF", kUpgradeAlias, false, false); });
    wa.Select(prev);
  } else {
    err = StatusError(st);
  }
  if (err || !wa.Area(kUpgradeArea)) {
    erase_ours();
    restore_screen();
    return *failure = err, false;
  }

  // Copy every live record in record order, then run the initialisers with
  // the new record current.
  UpgradeStep("copy");
  err = Trapped([&] {
    xb::WorkArea& from = *wa.Area(area);
    xb::WorkArea& to = *wa.Area(kUpgradeArea);
    std::vector<int> target(from.FieldCount());
    for (int i = 0; i < from.FieldCount(); ++i) target[i] = to.FieldIndex(from.Field(i).name);
    uint32_t total = from.LastRec();
    uint32_t step = std::max<uint32_t>(1, total / 40), next = step;
    bool progress = xb::FindFunction("ODOMETER1") != nullptr;
    for (uint32_t r = 1; r <= total; ++r) {
      from.GoTo(r);
      if (from.Deleted()) continue;
      to.Append();
      for (int i = 0; i < from.FieldCount(); ++i)
        if (target[i] >= 0) to.PutField(target[i], from.GetField(i));
      int prev = wa.Select(kUpgradeArea);
      // An initialiser that gives no value (NIL) leaves the field as copied.
      for (const auto& [pos, block] : change.initialisers) {
        Value v = xb::EvalBlock(block);
        if (!v.IsNil()) to.PutField(pos, v);
      }
      wa.Select(prev);
      if (progress && (r == total || r >= next)) {
        xb::CallFunction("ODOMETER1", {Value(S("Reorganizacja zbioru.")), Value(DbfName()), Value(static_cast<double>(total)),
                                       Value(static_cast<double>(r))});
        while (next <= r) next += step;
      }
    }
    to.Commit();
  });
  // The old table stays held under the lock it was copied under until the
  // swap is over (see tables/swap.h). A write that fails as the copy (or the
  // old table) is closed fails the upgrade as one in the copy does.
  UpgradeStep("close");
  xb::ErrorRef closed = Trapped([&] { wa.Close(area); });
  if (xb::ErrorRef e = Trapped([&] { wa.Close(kUpgradeArea); }); !closed) closed = e;
  restore_screen();
  if (!err) err = closed;
  if (err) {
    erase_ours();
    return *failure = err, false;
  }

  // The swap. The indexes of the old records go first: over the copy they
  // would lead to the wrong records (the next open builds them).
  const Value& indexes = El(kDescIndexes);
  for (size_t i = 1; i <= indexes.Len(); ++i) {
    const Value& e = *indexes.At(i);
    if (!e.IsArray() || !e.At(kIdxFile)->IsText() || !xb::FileExists(IndexName(e))) continue;
    UpgradeStep("erase " + IndexName(e));
    if (!xb::FErase(IndexName(e))) {
      xb::ErrorRef e2 = SwapError(xb::FError());
      erase_ours();
      return *failure = e2, false;
    }
  }
  if (xb::ErrorRef e = SwapIn(plan, NamesOf(plan), old, journal, &keep_journal)) return *failure = e, false;
  return true;
}

// The journal's host path: the table's file name with ".$$J" after it, in
// the table's directory ("" when the directory cannot be mapped), so that
// tables of one stem (RAP.RIF, RAP.EDY) each have their own; earlier: the
// name an earlier version gave it (EarlierJournalName).
std::string OpenCall::JournalPath(bool earlier) {
  std::string name = FileName();
  name = !earlier ? name + ".$$J" : EarlierJournalName(name);
  std::optional<std::string> dir = xb::MapPath(Dir().empty() ? "." : Dir());
  if (!dir || name.find_first_of("\\/:") != std::string::npos) {
    std::optional<std::string> whole = xb::MapPath(Dir() + name);
    return whole ? *whole : std::string();
  }
  return *dir + (dir->empty() || dir->back() != '/' ? "/" : "") + xb::ToUtf8(name);
}

// Finishes the swap of an upgrade that died (see tables/swap.h), holding
// its journal at path; true when there was none, it is another table's, or
// it is done.
bool OpenCall::FinishInterruptedSwap(const std::string& path) {
  // None there; a look that fails otherwise goes on to the take, which
  // then fails with its error (see JournalThere).
  if (!JournalThere(path, /*written=*/false)) return true;
  SwapJournal journal;
  double t = WaitSeconds("PRNTF");
  bool shown = false;
  SwapJournal::Taken taken;
  while ((taken = journal.Take(path, false)) == SwapJournal::kHeld) {
    BottomLine(Value(S("Proszę czekać na dostęp do zbioru ") + DbfName() + " ..."));
    shown = true;
    if (xb::con::Inkey(0.5) == xb::con::K_ESC) break;
    t -= 0.5;
    if (t < 0) break;
  }
  if (shown) BottomLine(Value());
  const std::string heading = S("Błąd aktualizacj zbioru ") + DbfName() + ";";
  if (taken == SwapJournal::kNone) return true;
  // A message waits for a key: nobody waits for the journal, or for the
  // table where the open has it already, meanwhile.
  auto fail = [&](const std::string& text, const xb::ErrorRef& err) {
    journal.Release();
    xb::WorkAreas::Get().Close(Area());
    return Fail(text, err);
  };
  if (taken == SwapJournal::kHeld) return fail("", OsError("Open error", xb::WE_SHARING_VIOLATION));
  if (taken == SwapJournal::kError) return fail(heading, SwapError(xb::WinErrorFromErrno(errno)));
  // A read that fails (EIO) tells nothing of the journal, least of all that
  // nothing was written into it: every file stays, the journal too (rule 5).
  std::string text;
  if (!journal.Read(&text)) return fail(heading, SwapError(xb::WinErrorFromErrno(errno)));
  // Another table's of the same stem (under the name an earlier version
  // gave the journal): left as it is, for that table's open.
  if (const std::string whose = SwapPlan::TableNamed(text); !whose.empty() && whose != FileName()) return true;
  SwapPlan plan;
  if (plan.Decode(text)) {
    if (xb::ErrorRef err = RecoverSwap(plan, NamesOf(plan))) return fail(heading, err);
  } else if (!UnreadJournalMayGo(text)) {
    // Nothing can be read of it while the old table may be aside: every
    // file stays as it is, the journal too, and the message says the
    // journal's data is not valid.
    return fail(heading, SwapError(xb::WE_INVALID_DATA));
  }
  UpgradeStep("erase journal");
  journal.Remove();
  return true;
}

bool OpenCall::UnreadJournalMayGo(const std::string& text) {
  // t stands beside the table, or for a journal of an early version in the
  // table's directory as the descriptor gives it.
  for (const std::string& dir : {TableDir(), Dir()}) {
    const std::optional<std::string> host = xb::MapPath(dir.empty() ? "." : dir);
    if (!host || !MayDropUnread(text, *host)) return false;
  }
  return true;
}

bool OpenCall::BuildIndexes(const std::string& suffix) {
  xb::WorkArea* area = xb::WorkAreas::Get().Area(Area());
  area->ClearOrders();
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  const Value& indexes = El(kDescIndexes);
  const std::string heading = S("Błąd tworzenia indeksów zbioru ") + DbfName() + suffix;
  uint32_t per_index = area->LastRec();
  double total = static_cast<double>(per_index) * static_cast<double>(indexes.Len());
  // A build that stops part way leaves no index of the table behind: the set
  // is built whole or not at all (the next open builds every index anyway).
  std::vector<std::string> built;
  auto drop_built = [&] {
    for (const std::string& f : built) xb::FErase(f);
  };
  for (size_t i = 1; i <= indexes.Len(); ++i) {
    const Value& e = *indexes.At(i);
    std::string file = IndexName(e);
    BottomLine(Value());
    if (xb::FileExists(file) && !xb::FErase(file)) {
      auto err = OsError(S("Skasowanie starego zbioru indeksowego;") + file +
                             S(" nie jest możliwe;Prawdopodobnie zbiór w użyciu;z innego stanowiska."),
                         xb::FError());
      drop_built();
      return Fail(heading, err);
    }
    built.push_back(file);
    IndexBuild build;
    build.file = file;
    build.key = e.At(kIdxKey)->AsText();
    build.for_text = e.At(kIdxFor)->IsText() ? e.At(kIdxFor)->AsText() : std::string();
    build.unique = e.At(kIdxUnique)->AsLogical();
    const double done_before = static_cast<double>(per_index) * static_cast<double>(i - 1);
    if (xb::FindFunction("ODOMETER1")) {
      std::string title = S("Indeksowanie zbioru: ") + DbfName(), text = S("Indeks: ") + file;
      build.progress = [=](uint32_t done) {
        xb::CallFunction("ODOMETER1", {Value(title), Value(text), Value(total), Value(done_before + done)});
      };
    }
    xb::ErrorRef err = BuildIndex(*area, build);
    if (err) {
      // The error names the index it stopped at (a key naming a field the
      // table lacks says which field in its operation).
      if (err->filename.empty()) err->filename = file;
      if (xb::FileExists(file)) xb::FErase(file);
      built.pop_back();
      drop_built();
      xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
      return Fail(heading, err);
    }
  }
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
  return true;
}

bool OpenCall::OpenIndexes(const std::string& suffix, xb::ErrorRef* err) {
  xb::WorkArea* area = xb::WorkAreas::Get().Area(Area());
  std::vector<std::string> files;
  const Value& indexes = El(kDescIndexes);
  for (size_t i = 1; i <= indexes.Len(); ++i) files.push_back(IndexName(*indexes.At(i)));
  *err = OpenIndexFiles(*area, files);
  if (*err) return Fail(S("Błąd otwierania indeksów zbioru ") + DbfName() + suffix, *err);
  if (area->OrderCount() > 0) area->SetControllingOrder(1);
  area->GoTop();
  return true;
}

bool OpenCall::IndexesMatch() {
  xb::WorkArea* area = xb::WorkAreas::Get().Area(Area());
  const Value& indexes = El(kDescIndexes);
  for (size_t i = 1; i <= indexes.Len(); ++i) {
    const Value& e = *indexes.At(i);
    xb::Order* order = area->OrderAt(static_cast<int>(i));
    if (!order) return false;
    if (xb::Upper(order->KeyText()) != xb::Upper(e.At(kIdxKey)->AsText())) return false;
    const Value& for_text = *e.At(kIdxFor);
    if (for_text.IsText() && !for_text.AsText().empty() &&
        xb::Upper(order->ForText()) != xb::Upper(for_text.AsText()))
      return false;
  }
  return true;
}

std::string NumberOrName(const Value& v) {
  if (v.IsText()) return v.AsText();
  return std::to_string(static_cast<long>(v.AsNumber()));
}

}  // namespace

std::vector<StructField> FileStructure(xb::WorkArea& area) {
  std::vector<StructField> out;
  for (int i = 0; i < area.FieldCount(); ++i) {
    const xb::FieldInfo& f = area.Field(i);
    out.push_back({f.name, f.type, f.len, f.dec});
  }
  return out;
}

StructureChange CompareStructure(const std::vector<StructField>& file, const Value& entries, bool strict) {
  StructureChange out;
  out.fields = file;
  if (!entries.IsArray()) return out;
  auto find = [&](const std::string& name) -> int {
    for (size_t i = 0; i < out.fields.size(); ++i)
      if (out.fields[i].name == name) return static_cast<int>(i);
    return -1;
  };
  for (size_t n = 1; n <= entries.Len(); ++n) {
    const Value& e = *entries.At(n);
    if (!e.IsArray()) continue;
    std::string name = xb::Upper(Trim(e.At(kFldName) ? e.At(kFldName)->AsText() : ""));
    char type = e.At(kFldType) && !e.At(kFldType)->AsText().empty() ? xb::Upper(e.At(kFldType)->AsText())[0] : 'C';
    const Value width = e.At(kFldWidth) ? *e.At(kFldWidth) : Value(0);
    const Value decimals = e.At(kFldDec) ? *e.At(kFldDec) : Value(0);
    int len = 0, dec = 0;
    if (width.IsText()) {
      int at = find(xb::Upper(Trim(width.AsText())));
      if (at < 0) {
        out.error = xb::Cp852("Błędne odwołanie do pola ") + width.AsText() + " (LEN)";
        return out;
      }
      len = out.fields[at].len;
    } else {
      len = static_cast<int>(width.AsNumber());
    }
    if (decimals.IsText()) {
      int at = find(xb::Upper(Trim(decimals.AsText())));
      if (at < 0) {
        out.error = xb::Cp852("Błędne odwołanie do pola ") + decimals.AsText() + " (DEC)";
        return out;
      }
      dec = out.fields[at].dec;
    } else {
      dec = static_cast<int>(decimals.AsNumber());
    }
    const Value* init = e.Len() >= 5 ? e.At(kFldInit) : nullptr;
    int at = find(name);
    if (at < 0) {
      out.fields.push_back({name, type, len, dec});
      out.changed = true;
      if (init && init->IsBlock()) out.initialisers.emplace_back(static_cast<int>(out.fields.size()) - 1, *init);
      continue;
    }
    StructField& f = out.fields[at];
    if (f.type != type) {
      out.error = xb::Cp852("Niezgodność typu pola ") + f.name + xb::Cp852(" z wzorcem");
      return out;
    }
    if (strict) {
      if (f.len != len || f.dec != dec) {
        f.len = len;
        f.dec = dec;
        out.changed = true;
      }
    } else if (f.len < len || f.dec < dec) {
      f.len = len;
      f.dec = dec;
      out.changed = true;
      if (init && init->IsBlock()) out.initialisers.emplace_back(at, *init);
    }
  }
  (void)NumberOrName;
  return out;
}

bool DbfOpen(const Value& desc, const std::string& mode) {
  if (!desc.IsArray() || desc.Len() < kDescSize) {
    if (xb::Upper(mode).find('E') == std::string::npos) Alert(S("Próba otwarcia nieznanego zbioru !"));
    return false;
  }
  OpenCall call(desc, mode);
  return call.Run();
}

std::vector<std::string> FilesWithData(const Value& desc) {
  if (!desc.IsArray() || desc.Len() < kDescSize) return {};
  return OpenCall(desc, "").FilesWithData();
}

bool DbfOpenAll(const Value& descs, const std::string& mode) {
  if (!descs.IsArray()) return false;
  for (size_t i = 1; i <= descs.Len(); ++i)
    if (!DbfOpen(*descs.At(i), mode)) return false;
  return true;
}

Value ErrRetFile(const Value& area) {
  if (!area.IsNumber()) return Value();
  int n = static_cast<int>(area.AsNumber());
  if (n < 1 || n > 254) return Value();
  return Value(Verified()[n]);
}

void EraseChecked() {
  for (auto& s : Verified()) s.clear();
}

void ForgetChecked(int area) {
  if (area >= 0 && area <= xb::WorkAreas::kMaxAreas) Verified()[static_cast<size_t>(area)].clear();
}

bool IsPathFree(const std::string& dir) {
  std::string lock = dir + "PATHLOCK.$$$";
  if (!xb::FileExists(lock)) return true;
  return xb::FErase(lock);
}

bool LockPath(const std::string& dir, Value* info) {
  std::string lock = dir + "PATHLOCK.$$$";
  int h = xb::FCreate(lock);
  if (info) *info = Value::FromItems({Value(h), Value(lock)});
  return h >= 0;
}

namespace {

xb::FunctionRegistrar registrar(
    {
        {"DBFOPEN", [](xb::Args& a) { return Value(DbfOpen(a[0], a[1].IsText() ? a[1].AsText() : "")); }},
        {"DBFOPENALL", [](xb::Args& a) { return Value(DbfOpenAll(a[0], a[1].IsText() ? a[1].AsText() : "")); }},
        {"ERRRETFILE", [](xb::Args& a) { return ErrRetFile(a[0]); }},
        {"ERASECHECKED",
         [](xb::Args&) {
           EraseChecked();
           return Value();
         }},
        {"ISPATHFREE", [](xb::Args& a) { return Value(IsPathFree(a[0].AsText())); }},
        {"LOCKPATH",
         [](xb::Args& a) {
           Value info;
           bool ok = LockPath(a[0].AsText(), &info);
           a.Store(1, info);
           return Value(ok);
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
