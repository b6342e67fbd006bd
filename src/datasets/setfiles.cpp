// The files of a data group: which are missing, and filling a group from a
// template group.
#include <string>
#include <vector>

#include "console/screen.h"
#include "datasets/dstables.h"
#include "datasets/verify.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Value;

// The size of each read and write when a file is copied.
constexpr size_t kCopyBlock = 2048;
// The fixed work area for the table being created. CreateFiles closes it once more after all
// members.
constexpr int kDestinArea = 251;

std::string Dir(std::string_view dir) { return util::PathSlash(dir); }

bool FileThere(const std::string& stored) {
  // Only an entry without the 'D' attribute counts, so a directory of that name, or a mask
  // matching only directories, is not a file.
  for (const xb::DirEntry& e : xb::Directory(stored))
    if (e.attrs.find('D') == std::string::npos) return true;
  return false;
}

// The DBF name of a table member from its descriptor; "" when it has none.
std::string DbfName(int table, Value* descriptor = nullptr) {
  // Also gives the whole descriptor through descriptor. The name is empty when there is no
  // descriptor or its DBF element is not text.
  Value d = VexaFile(Value(table));
  if (!d.IsArray() || !d.At(kDescDbf)->IsText()) return {};
  if (descriptor) *descriptor = d;
  return Trim(d.At(kDescDbf)->AsText());
}

void Progress(const std::string& title, const std::string& text, int total, int done) {
  if (xb::FindFunction("ODOMETER1")) xb::CallFunction("ODOMETER1", {Value(title), Value(text), Value(total), Value(done)});
}

// The first area counted down from 250 that holds no table.
int FreeArea() {
  // Gives 0 when areas 1-250 are all taken; Table then gives up.
  for (int n = 250; n >= 1; --n)
    if (!ds::AreaOf(n)) return n;
  return 0;
}

std::string OsText(int code) { return ErrDosDesc(code); }

// Keeps the source and target directories and a list of every file it starts to make, so Undo can
// erase them after a failure.
class Filler {
 public:
  Filler(const std::string& source, const std::string& target, const std::string& type_name)
      : src_(Dir(source)), dst_(Dir(target)), title_(ds::T("Tworzenie grupy danych: ") + type_name) {}

  // One table member; false when the copy must end.
  bool Table(int table, int mode, int step, int steps) {
    Value desc;
    std::string dbf = DbfName(table, &desc);
    // A member with no DBF name, no source file or an existing target needs nothing, and the copy
    // goes on.
    if (dbf.empty() || !FileThere(src_ + dbf) || FileThere(dst_ + dbf)) return true;
    Progress(title_, ds::T("Tworzenie  zbioru: ") + dbf, steps, step - 1);
    created_.push_back(dst_ + dbf);
    // The memo companion is noted too, formed by swapping the last three characters; "A.DBF" gives
    // "A.DBT". Undo erases only the names that exist.
    created_.push_back(dst_ + dbf.substr(0, dbf.size() >= 3 ? dbf.size() - 3 : 0) + "DBT");
    ds::KeepSelection keep;
    const int source_area = FreeArea();
    Value s = VexaPrepare(desc.DeepCopy(), Value("SOURCE"), Value(), Value(src_));
    *s.At(kDescCode) = Value(source_area);
    if (source_area == 0 || !DbfOpen(s, "HN")) return false;
    xb::WorkArea* from = ds::AreaOf(source_area);
    // The target is built from the source table's actual fields, not from the descriptor's field
    // list, and is given no indexes.
    std::vector<Value> fields;
    for (int i = 0; i < from->FieldCount(); ++i) {
      const xb::FieldInfo& f = from->Field(i);
      fields.push_back(Value::FromItems({Value(f.name), Value(std::string(1, f.type)), Value(f.len), Value(f.dec)}));
    }
    Value d = VexaPrepare(desc.DeepCopy(), Value("DESTIN"), Value(), Value(dst_));
    *d.At(kDescCode) = Value(kDestinArea);
    *d.At(kDescIndexes) = Value::NewArray();
    *d.At(kDescFields) = Value::FromItems(std::move(fields));
    if (!DbfOpen(d, "XANE")) {
      ds::Say(ds::T("Błąd tworzenia zbioru ") + dst_ + dbf);
      xb::WorkAreas::Get().Close(source_area);
      return false;
    }
    xb::WorkArea* to = ds::AreaOf(kDestinArea);
    bool ok = true;
    // Only mode 5 copies the records; other modes leave the new table empty.
    if (mode == 5) {
      Progress(title_, ds::T("Kopiowanie zbioru: ") + dbf, steps, step);
      // An error raised while copying makes the guarded result fail instead of escaping. An append
      // that fails stops the copy with false.
      xb::GuardResult g = xb::Guard([&] {
        for (from->GoTop(); !from->Eof(); from->Skip(1)) {
          if (!to->Append()) return Value(false);
          for (int i = 0; i < from->FieldCount(); ++i) to->PutField(i, from->GetField(i));
        }
        return Value(true);
      });
      ok = g.ok && g.value.AsLogical();
    }
    to->Commit();
    xb::WorkAreas::Get().Close(kDestinArea);
    xb::WorkAreas::Get().Close(source_area);
    return ok;
  }

  // One named file (a mask gives every file it matches); false when the copy must end.
  bool File(const std::string& member, int step, int steps) {
    std::vector<std::string> names;
    // A name without '*' or '?' is copied as it stands. A mask copies each non-directory file it
    // matches in the source.
    if (member.find_first_of("*?") == std::string::npos) {
      names.push_back(member);
    } else {
      for (const xb::DirEntry& e : xb::Directory(src_ + member))
        if (e.attrs.find('D') == std::string::npos) names.push_back(e.name);
    }
    for (const std::string& name : names)
      if (!CopyOne(name, step, steps)) return false;
    return true;
  }

  // After a failure: every file this copy made is erased.
  void Undo() {
    for (const std::string& f : created_)
      if (FileThere(f)) xb::FErase(f);
  }

 private:
  bool CopyOne(const std::string& name, int step, int steps) {
    // A missing source or an existing target is skipped as success, so a file already in the
    // target is never overwritten.
    if (!FileThere(src_ + name) || FileThere(dst_ + name)) return true;
    Progress(title_, ds::T("Tworzenie  zbioru: ") + name, steps, step - 1);
    created_.push_back(dst_ + name);
    int in = xb::FOpen(src_ + name, xb::FO_READ | xb::FO_SHARED);
    // The size comes from seeking to the end and back. A failed open or seek stops the copy with
    // the system's error text.
    int64_t size = in < 0 ? -1 : xb::FSeek(in, 0, xb::FS_END);
    if (in < 0 || size < 0 || xb::FSeek(in, 0, xb::FS_SET) < 0) {
      int err = xb::FError();
      if (in >= 0) xb::FClose(in);
      ds::Say(ds::T("Brak dostępu;do zbioru źródłowego: ") + src_ + name + ";" + OsText(err));
      return false;
    }
    int out = xb::FCreate(dst_ + name);
    if (out < 0) {
      int err = xb::FError();
      xb::FClose(in);
      ds::Say(ds::T("Brak dostępu;do zbioru docelowego: ") + dst_ + name + ";" + OsText(err));
      return false;
    }
    std::string buf(kCopyBlock, '\0');
    bool ok = true;
    std::string why;
    for (;;) {
      int64_t got = xb::FRead(in, buf.data(), buf.size());
      // Zero bytes read ends the copy; only a set error code makes that a failure.
      if (got <= 0) {
        if (xb::FError() != 0) {
          ok = false;
          why = OsText(xb::FError());
        }
        break;
      }
      int64_t put = xb::FWrite(out, std::string_view(buf.data(), static_cast<size_t>(got)));
      Progress(title_, ds::T("Kopiowanie zbioru: ") + name, steps, step);
      if (put != got) {
        // A short write is a failed copy even when the system names no error.
        ok = false;
        why = xb::FError() != 0 ? OsText(xb::FError()) : ds::T("Zapisano mniej bajtów, niż odczytano.");
        break;
      }
    }
    xb::FClose(in);
    // A failed close of the target also fails a copy that went well until then.
    if (!xb::FClose(out) && ok) {
      ok = false;
      why = OsText(xb::FError());
    }
    if (!ok) ds::Say(ds::T("Błąd kopiowania zbioru: ") + src_ + name + ";" + why);
    return ok;
  }

  std::string src_, dst_, title_;
  std::vector<std::string> created_;
};

}  // namespace

std::vector<SetTypeMember> MembersFromValue(const Value& members) {
  std::vector<SetTypeMember> out;
  for (size_t i = 1; i <= members.Len(); ++i) {
    const Value* m = members.At(i);
    // Entries that are not arrays of at least two elements, or whose name is neither a number nor
    // text, are skipped. A number names a table and text names a file.
    if (!m->IsArray() || m->Len() < 2) continue;
    SetTypeMember s;
    if (m->At(kMemberName)->IsNumber()) s.table = static_cast<int>(m->At(kMemberName)->AsNumber());
    else if (m->At(kMemberName)->IsText()) s.file = m->At(kMemberName)->AsText();
    else continue;
    s.mode = static_cast<int>(m->At(kMemberMode)->AsNumber());
    out.push_back(s);
  }
  return out;
}

bool FindFiles(std::string_view dir, const std::vector<SetTypeMember>& members, std::vector<std::string>* missing) {
  const std::string d = Dir(dir);
  if (missing) missing->clear();
  bool complete = true;
  for (const SetTypeMember& m : members) {
    // Only required members are checked. With no list wanted, the first missing file ends the
    // search; with a list, every missing path is collected.
    if (!m.Required()) continue;
    std::string name = m.table ? DbfName(m.table) : m.file;
    if (name.empty()) continue;  // a table without a descriptor is passed over
    if (FileThere(d + name)) continue;
    complete = false;
    if (!missing) return false;
    missing->push_back(d + name);
  }
  return complete;
}

bool CreateFiles(const std::string& source, const std::string& target, const std::vector<SetTypeMember>& members,
                 const std::string& type_name) {
  // The whole screen is saved before the progress display and restored on every outcome.
  const std::string screen = xb::con::SaveScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol());
  ds::KeepSelection keep;
  Filler filler(source, target, type_name);
  const int steps = 2 * static_cast<int>(members.size());
  bool ok = true;
  // Members that are not to be copied are passed over, and the first failure ends the loop.
  for (size_t i = 0; i < members.size() && ok; ++i) {
    const SetTypeMember& m = members[i];
    if (!m.Copied()) continue;
    // Progress counts two steps per member against 2n steps. With three members, the second one (i
    // = 1) shows step 1 of 6 while its file is created and step 2 of 6 while it is copied.
    const int step = 2 * static_cast<int>(i);  // 2(i - 1) for member i counted from 1
    ok = m.table ? filler.Table(m.table, m.mode, step, steps) : filler.File(m.file, step, steps);
  }
  xb::WorkAreas::Get().Close(kDestinArea);
  // After a failure, files made earlier in this run are erased too.
  if (!ok) filler.Undo();
  xb::con::RestScreen(0, 0, xb::con::MaxRow(), xb::con::MaxCol(), screen);
  return ok;
}

std::string UsableDir(std::string_view dir, int width) {
  std::string d = ds::AbsoluteDir(dir);
  // An empty result from AbsoluteDir means the directory is not rooted; a message says so and ""
  // comes back.
  if (d.empty()) {
    ds::Say(ds::T("Katalog musi być podany od katalogu głównego (np. \\ZQ\\):;") + Trim(dir));
    return {};
  }
  // A width of 0 or less skips the length check.
  if (width > 0 && d.size() > static_cast<size_t>(width)) {
    ds::Say(ds::T("Ścieżka dłuższa niż ") + std::to_string(width) + ds::T(" znaków:;") + d);
    return {};
  }
  return d;
}

namespace {

Value FindFilesFn(xb::Args& a) {
  std::vector<std::string> missing;
  // The list of missing files is built and stored only when the third argument is passed by
  // reference.
  const bool want = a.ByRef(2);
  bool ok = FindFiles(a[0].AsText(), MembersFromValue(a[1]), want ? &missing : nullptr);
  if (want) {
    std::vector<Value> list;
    for (const std::string& m : missing) list.push_back(Value(m));
    a.Store(2, Value::FromItems(std::move(list)));
  }
  return Value(ok);
}

const xb::FunctionRegistrar registrar(
    {
        {"FINDFILES", FindFilesFn},
        {"CREATEFILES",
         [](xb::Args& a) {
           return Value(CreateFiles(a[0].AsText(), a[1].AsText(), MembersFromValue(a[2]), a[3].AsText()));
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
