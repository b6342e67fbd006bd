// The list of logged-in users and the look-ups of users by number.
#include <algorithm>

#include "console/input.h"
#include "tables/descriptors.h"
#include "tables/locking.h"
#include "ui/dialog.h"
#include "users/session_user.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/numfmt.h"
#include "xbase/selected_area.h"
#include "xbase/workarea.h"

namespace qor {
namespace {

using xb::Args;
using xb::Value;

constexpr int kFirstKey = -50, kLastKey = 430;  // every key code a binding may have
constexpr int kOrderByNumber = 3;               // UZYTKALL.NTX: every row by number

Value F(xb::WorkArea* uz, const char* name) {
  int i = uz->FieldIndex(name);
  return i >= 0 ? uz->GetField(i) : Value();
}

}  // namespace

// AKTUZ: the rows of UZ that another session holds locked. Rows this
// session holds already are its own and never released by the probe.
Value AktUz(bool quiet) {
  xb::con::SavedKeys keys = xb::con::SaveKeys(kFirstKey, kLastKey);
  xb::con::ClearKeys(kFirstKey, kLastKey);

  xb::WorkAreas& wa = xb::WorkAreas::Get();
  int selected = wa.Current();
  uint32_t own = 0;
  if (xb::WorkArea* uz = UsersTable()) {
    own = uz->RecNo();
  } else {
    VexaOpen(Value(kUsersArea));
  }
  Value triples = Value::NewArray();
  std::vector<std::string> lines;
  if (xb::WorkArea* uz = UsersTable()) {
    // Every probe tries once, without waiting: PRNTR is 0 while it runs.
    xb::PrivateScope probe;
    xb::DeclarePrivate("PRNTR") = Value(0);
    wa.Select(uz->Number());
    std::vector<uint32_t> held = uz->LockedRecords();
    auto add = [&] {
      Value nrmod = F(uz, "NRMOD");
      lines.push_back(F(uz, "NR_UZYTK").AsText() + " " + F(uz, "IDENT").AsText() + " " + F(uz, "NAZWISKO").AsText() +
                      " " + SysName(static_cast<int>(nrmod.AsNumber())));
      triples.AsArray()->items.push_back(Value::FromItems({F(uz, "NR_UZYTK"), F(uz, "IDENT"), F(uz, "NAZWISKO")}));
    };
    if (own != 0 && !uz->Eof()) add();
    for (uz->GoTop(); !uz->Eof(); uz->Skip(1)) {
      uint32_t row = uz->RecNo();
      bool ours = std::find(held.begin(), held.end(), row) != held.end();
      if (ours) {
        if (row != own) add();  // held by this session: a login of ours
        continue;
      }
      if (LockRec(false, false, true)) {
        if (row != own) uz->UnlockRecord(row);
      } else if (row != own) {
        add();
      }
    }
    if (own != 0) {
      uz->GoTo(own);
    } else {
      uz->GoTop();
    }
  }
  wa.Select(selected);
  if (!quiet) {
    std::string title = xb::Cp852("Lista zalogowanych użytkowników - ") +
                        xb::StrNumber(static_cast<double>(lines.size()), 2, 0);
    MyAlertList(title, lines, 1);
  }
  xb::con::RestoreKeys(keys);
  return triples;
}

// H_LOAD: every row of UZ in its current order as a SessionUser, by number.
Value HLoad() {
  Value list = Value::NewArray();
  xb::WorkArea* uz = UsersTable();
  if (!uz) return list;
  uint32_t back = uz->RecNo();
  for (uz->GoTop(); !uz->Eof(); uz->Skip(1)) list.AsArray()->items.push_back(UserOfRow(6));
  uz->GoTo(back);
  auto& items = list.AsArray()->items;
  std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
    return a.At(kUserNumber)->AsText() < b.At(kUserNumber)->AsText();
  });
  return list;
}

// WEZ_UZYT / WEZ_UZYTN: a field of the user with that number, by the
// order of every row; "" when not found.
std::string UserField(const Value& number, const char* field) {
  const xb::SelectedAreaKeeper keep;
  if (!UsersTable() && !VexaOpen(Value(kUsersArea))) return {};
  xb::WorkArea* uz = UsersTable();
  if (!uz || uz->OrderCount() < kOrderByNumber) return {};
  int order = uz->ControllingOrder();
  uint32_t row = uz->RecNo();
  uz->SetControllingOrder(kOrderByNumber);
  std::string out;
  if (number.IsText() && uz->Seek(number, false)) out = F(uz, field).AsText();
  uz->SetControllingOrder(order);
  uz->GoTo(row);
  return out;
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"AKTUZ", [](Args& a) { return AktUz(a[0].AsLogical()); }},
        {"H_LOAD", [](Args&) { return HLoad(); }},
        {"WEZ_UZYT", [](Args& a) { return Value(UserField(a[0], "IDENT")); }},
        {"WEZ_UZYTN", [](Args& a) { return Value(UserField(a[0], "NAZWISKO")); }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
