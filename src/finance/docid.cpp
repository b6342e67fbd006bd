// Document identifiers and their registry.
#include "finance/docid.h"

#include <vector>

#include "finance/areas_guard.h"
#include "finance/finance_tables.h"
#include "tables/dbfopen.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "xbase/cp852.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/settings.h"

namespace qor {
namespace {

using fin::kDocAlias;
using fin::kDocTable;
using fin::kIdAlias;
using fin::kIdTable;
using fin::kSharedMode;

constexpr int kDigitBase = 128;
// The registry's record whose lock is held while the first identifier is
// taken: the first placeholder ever appended, there as long as the registry is.
constexpr uint32_t kFirstRecord = 1;

// Bytes the increment steps over: they would break the identifier in the
// texts that carry it (blank, double quote, apostrophe).
bool Skipped(unsigned char b) { return b == 32 || b == 34 || b == 39; }

bool OnlyBlankLike(const std::string& id) {
  for (unsigned char b : id)
    if (b != 9 && b != 10 && b != 13 && b != 32) return false;
  return true;
}

std::string Normalised(std::string id) {
  if (id.size() < kDocIdSize) id.insert(0, kDocIdSize - id.size(), '\0');
  if (id.size() > kDocIdSize) id.erase(0, id.size() - kDocIdSize);
  return id;
}

std::string Increment(std::string id) {
  bool carry = true;
  for (size_t i = id.size(); i-- > 0 && carry;) {
    unsigned b = static_cast<unsigned char>(id[i]) + 1;
    if (Skipped(static_cast<unsigned char>(b))) ++b;
    if (b > 127) {
      b = 0;
      carry = true;
    } else {
      carry = false;
    }
    id[i] = static_cast<char>(b);
  }
  return id;
}

// An identifier of a row that counts: not blank and not the one meaning none.
bool RealId(const std::string& id) { return id != NoDocId() && fin::AllTrim(id) != ""; }

}  // namespace

const std::string& NoDocId() {
  static const std::string none(kDocIdSize, '\0');
  return none;
}

std::string NextDocId(std::string id) {
  id = Increment(Normalised(std::move(id)));
  while (OnlyBlankLike(id)) id = Increment(std::move(id));
  return id;
}

double DocIdValue(const std::string& id) {
  double v = 0;
  for (unsigned char b : id) v = v * kDigitBase + b;
  return v;
}

bool NewDocument(bool no_commit) {
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  fin::SelectedAreaKeeper keep;
  xb::WorkArea* dobr = fin::AreaOf(kDocAlias);
  if (!dobr) {
    // The caller fills the new row: the table stays open for it.
    if (!VexaOpen(xb::Value(kDocTable), xb::Value(), xb::Value(kSharedMode)) || !(dobr = fin::AreaOf(kDocAlias)))
      return false;
  }
  fin::TableUse idobr(kIdTable, kIdAlias, kSharedMode);
  if (!idobr.ok()) return false;
  xb::WorkArea& ids = idobr.area();
  std::string next;
  {
    fin::RecordLocks locks(ids);
    idobr.Select();
    fin::OrderKeeper order_back(ids);
    ids.SetControllingOrder(1);

    // The placeholder: five bytes 0, which sorts first.
    if (!AddRecAll(/*ask=*/true, /*keep_others=*/true)) return false;
    const uint32_t placeholder = ids.RecNo();
    locks.Adopt(placeholder);
    fin::Put(ids, "DOKID", xb::Value(NoDocId()));
    ids.Commit();

    // The highest identifier, under its lock: looked at again once locked,
    // since another station may have registered a higher one meanwhile.
    // While none is registered (the last row is a placeholder) there is no
    // such lock: the first identifier is taken under the lock of record 1,
    // the same for every station, and looked for again once that is held.
    // Another station's placeholder found last is waited for first, as it
    // may be about to register the first, except by the holder of record 1,
    // for whom that station may be waiting.
    for (;;) {
      ids.GoBottom();
      uint32_t last = ids.Eof() ? 0 : ids.RecNo();
      bool none = last == 0 || last == placeholder || fin::TextField(ids, "DOKID") == NoDocId();
      if (none && (last == 0 || locks.Holds(last) || locks.Holds(kFirstRecord))) {
        if (locks.Holds(kFirstRecord)) {
          next = NextDocId(NoDocId());
          break;
        }
        ids.GoTo(kFirstRecord);
      } else if (locks.Holds(last)) {
        next = NextDocId(fin::TextField(ids, "DOKID"));
        break;
      }
      if (!locks.LockCurrent(/*ask=*/true)) {
        ids.GoTo(placeholder);
        ids.Delete();
        ids.Commit();
        return false;  // every lock taken here is released by `locks`
      }
    }
    ids.GoTo(placeholder);
    fin::Put(ids, "DOKID", xb::Value(next));
    ids.Commit();
  }

  wa.Select(dobr->Number());
  uint32_t before = dobr->RecNo();
  int doc_order = dobr->ControllingOrder();
  bool added = AddRecAll(/*ask=*/true, /*keep_others=*/true);
  if (added) {
    fin::Put(*dobr, "DOKID", xb::Value(next));
    fin::Put(*dobr, "NDOKID", xb::Value(DocIdValue(next), 13, 0));
    if (!no_commit) dobr->Commit();
  } else {
    dobr->GoTo(before);
  }
  dobr->SetControllingOrder(doc_order);
  return added;
}

bool HasArchive() { return xb::FileExists("\\ZQ\\INSTAL\\ARCDEF.DBF"); }

bool IdRegistryConsistent() {
  fin::SelectedAreaKeeper keep;
  fin::TableUse idobr(kIdTable, kIdAlias, kSharedMode);
  fin::TableUse dobr(kDocTable, kDocAlias, kSharedMode);
  if (!idobr.ok() || !dobr.ok()) return false;
  xb::WorkArea& ids = idobr.area();
  xb::WorkArea& docs = dobr.area();
  xb::Value deleted = xb::GetSetting(xb::_SET_DELETED);
  xb::SetSetting(xb::_SET_DELETED, xb::Value(true));
  bool ok = true;
  {
    fin::PositionKeeper ids_back(ids), docs_back(docs);
    ids.SetControllingOrder(1);
    docs.SetControllingOrder(1);
    auto next_real = [](xb::WorkArea& a) {
      while (!a.Eof() && !RealId(fin::TextField(a, "DOKID"))) a.Skip(1);
    };
    if (HasArchive()) {
      for (docs.GoTop(); ok && !docs.Eof(); docs.Skip(1)) {
        std::string id = fin::TextField(docs, "DOKID");
        if (RealId(id) && !ids.Seek(xb::Value(id), false)) ok = false;
      }
    } else {
      ids.GoTop();
      docs.GoTop();
      for (;;) {
        next_real(ids);
        next_real(docs);
        if (ids.Eof() || docs.Eof()) {
          ok = ids.Eof() && docs.Eof();
          break;
        }
        if (fin::TextField(ids, "DOKID") != fin::TextField(docs, "DOKID")) {
          ok = false;
          break;
        }
        ids.Skip(1);
        docs.Skip(1);
      }
    }
  }
  xb::SetSetting(xb::_SET_DELETED, deleted);
  return ok;
}

int RebuildIdRegistry(const xb::Value& descriptor, bool check) {
  if (HasArchive()) return 1;
  fin::SelectedAreaKeeper keep;
  xb::WorkAreas& wa = xb::WorkAreas::Get();
  bool was_open = fin::AreaOf(kIdAlias) != nullptr;
  if (int n = wa.AreaOfAlias(kIdAlias)) wa.Close(n);
  xb::Value desc = descriptor.IsArray() ? descriptor : VexaPrepare(VexaFile(xb::Value(kIdTable)));
  if (!DbfOpen(desc, "X") || !fin::AreaOf(kIdAlias)) return 2;
  xb::WorkArea& ids = *fin::AreaOf(kIdAlias);
  ids.Zap();
  for (int i = 1; i <= ids.OrderCount(); ++i) ids.OrderAt(i)->Rebuild();
  {
    fin::TableUse dobr(kDocTable, kDocAlias, kSharedMode);
    if (dobr.ok()) {
      xb::WorkArea& docs = dobr.area();
      xb::Value deleted = xb::GetSetting(xb::_SET_DELETED);
      xb::SetSetting(xb::_SET_DELETED, xb::Value(true));
      {
        fin::PositionKeeper back(docs);
        docs.SetControllingOrder(1);
        for (docs.GoTop(); !docs.Eof(); docs.Skip(1)) {
          std::string id = fin::TextField(docs, "DOKID");
          if (!RealId(id)) continue;
          ids.Append();
          fin::Put(ids, "DOKID", xb::Value(id));
        }
        ids.Commit();
      }
      xb::SetSetting(xb::_SET_DELETED, deleted);
    }
  }
  // Exclusive use ends here: other stations number documents again.
  wa.Close(ids.Number());
  if (was_open) VexaOpen(xb::Value(kIdTable), xb::Value(), xb::Value(kSharedMode));
  if (check && !IdRegistryConsistent()) return 2;
  return 0;
}

namespace {

std::string IdArg(const xb::Value& v) { return v.IsText() ? v.AsText() : std::string(); }

// NEXTDOKID(cId): the next identifier; NIL, with the message, while IDOBR is
// not open.
xb::Value NEXTDOKID(xb::Args& a) {
  if (!fin::AreaOf(kIdAlias)) {
    xb::CallFunction("MYALERT", {xb::Value(xb::Cp852("Nie udało się wygenerować identyfikatora."))});
    return xb::Value();
  }
  return xb::Value(NextDocId(IdArg(a[0])));
}

// ADDIDOBR(cId): a DOBR row holding only the identifier, appended under the
// table's file lock; the record locks the caller held are kept.
xb::Value ADDIDOBR(xb::Args& a) {
  xb::WorkArea* dobr = fin::AreaOf(kDocAlias);
  if (!dobr) return xb::Value(false);
  fin::SelectedAreaKeeper keep;
  xb::WorkAreas::Get().Select(dobr->Number());
  std::vector<uint32_t> held = dobr->LockedRecords();
  bool had_file = dobr->FileLocked();
  if (!had_file && !LockFile(/*ask=*/false)) return xb::Value(false);
  uint32_t before = dobr->RecNo();
  bool added = AddRecAll(/*ask=*/false, /*keep_others=*/true);
  if (added) {
    fin::Put(*dobr, "DOKID", xb::Value(IdArg(a[0])));
    dobr->Commit();
  } else {
    dobr->GoTo(before);
  }
  if (!had_file) {
    dobr->FileLockToRecords(held);
  }
  return xb::Value(added);
}

// DELIDOBR(cId): the identifier's IDOBR row blanked, set to none and deleted.
xb::Value DELIDOBR(xb::Args& a) {
  fin::SelectedAreaKeeper keep;
  fin::TableUse idobr(kIdTable, kIdAlias, kSharedMode);
  if (!idobr.ok()) return xb::Value(false);
  xb::WorkArea& ids = idobr.area();
  fin::RecordLocks locks(ids);
  fin::OrderKeeper order(ids);
  ids.SetControllingOrder(1);
  bool found = ids.Seek(xb::Value(IdArg(a[0])), false) && fin::TextField(ids, "DOKID") == IdArg(a[0]);
  bool done = false;
  if (found && locks.LockCurrent(/*ask=*/true)) {
    idobr.Select();
    CzyscRek();
    fin::Put(ids, "DOKID", xb::Value(NoDocId()));
    ids.Delete();
    ids.Commit();
    done = true;
  }
  return xb::Value(done);
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"NEXTDOKID", NEXTDOKID},
        {"KONWERTID", [](xb::Args& a) { return xb::Value(DocIdValue(IdArg(a[0])), 13, 0); }},
        {"DO_NEW", [](xb::Args& a) { return xb::Value(NewDocument(a[0].IsLogical() && a[0].AsLogical())); }},
        {"ADDIDOBR", ADDIDOBR},
        {"DELIDOBR", DELIDOBR},
        {"ISARC", [](xb::Args&) { return xb::Value(HasArchive()); }},
        {"REBUILDID",
         [](xb::Args& a) { return xb::Value(RebuildIdRegistry(a[0], a[1].IsLogical() && a[1].AsLogical())); }},
        {"OBSPRCHECKID", [](xb::Args&) { return xb::Value(IdRegistryConsistent()); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
