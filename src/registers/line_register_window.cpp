// The line register in a window of its own (MTEWIDENGR): the register's
// context and commands as EWIDENGR sets them up and runs them, with a menu
// bar in place of the command bar and a key loop in place of its menu.
#include <string>
#include <vector>

#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "registers/form_register_internal.h"
#include "registers/line_register.h"
#include "registers/line_register_internal.h"
#include "registers/menu_bar.h"
#include "registers/register_groups.h"
#include "registers/register_state.h"
#include "registers/register_vars.h"
#include "registers/register_windows.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"

namespace qor {

using xb::Args;
using xb::Value;
namespace con = xb::con;

namespace {

const std::vector<std::string>& WindowLabels() {
  static const std::vector<std::string> labels = {
      "~Szukaj", xb::Cp852("~Następny"), "~Poprzedni", "Dopisz",   "Aktualizuj",
      "Kasuj",   "Grupa",                "Wydrukuj",   "F-spec",   xb::Cp852("Zakończ")};
  return labels;
}

// The special functions' last choice of the register in front.
thread_local int g_last_special = 1;

}  // namespace

void MtEwidengr(Args& a) {
  lr::CargoKeeper cargo;
  xb::PrivateScope frame;
  if (!xb::FindVar("C_S")) xb::DeclarePublic("C_S");
  lr::DeclareContext(a, WindowLabels());
  const int cursor = con::CursorShapeNow();
  const bool submenu = !a[12].IsLogical() || a[12].AsLogical();
  WindowBar bar(submenu, false, [] { Sett(); }, [] { Unsett(); });

  lr::StartEwid();
  // The cargo is the form register's active field list while this runs.
  Value& active = fr::S().active_list;
  const Value former_list = active;
  active = lr::Cargo();
  const int last_special = std::exchange(g_last_special, 1);
  StartGrEwid();
  UstZero();
  Control(5, Value("M"));
  rv::Set(rv::WSK_KON, Value(true));
  bar.Bind();
  SetExit(kExitEscape);
  ZaplRek();
  RunWindowKeys([&] { bar.Unbind(); }, [&] { bar.Bind(); });
  bar.Unbind();
  lr::SetInt(rv::MW_K, 0);
  fr::S().active_list = former_list;
  g_last_special = last_special;
  con::SetCursor(cursor);
}

void LineMtDoEwid(int command) {
  const Value* labels = rv::Find(rv::AM_K);
  if (!labels || !rv::Exists(rv::AM_P)) return;
  // An item the owner hid after the bar was built runs nothing.
  if (command >= 1 && command <= 10) {
    const Value* label = labels->At(static_cast<size_t>(command));
    if (!label || !label->IsText()) return;
  }
  ZgasRek();
  lr::ClearRow(MwLinia());
  lr::SetInt(rv::MW_K, command);
  rv::Set(rv::WSK_REPL, Value(false));
  lr::RunCommand(command, 0, &g_last_special, false);
  ZaplRek();
}

namespace {

const xb::FunctionRegistrar kRegistrar(
    {
        {"MTEWIDENGR",
         [](Args& a) {
           MtEwidengr(a);
           return Value();
         }},
        {"MTAEWIDENGR",
         [](Args& a) {
           if (FlagMtEwid()) {
             MtEwidengr(a);
           } else {
             // The twelve parameters alone.
             xb::ArgList twelve;
             for (size_t i = 0; i < 12; ++i) twelve.Add(a[i]);
             Args v = twelve.View();
             Ewidengr(v);
           }
           return Value();
         }},
    },
    /*system=*/true);

}  // namespace
}  // namespace qor
