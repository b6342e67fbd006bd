// Helpers the line register's files share.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "registers/line_register.h"
#include "registers/register_vars.h"
#include "ui/text_util.h"
#include "xbase/functions.h"
#include "xbase/value.h"
#include "xbase/workarea.h"

namespace qor::lr {

// The callback cargo of the running register (one per thread), passed by
// reference to every callback.
xb::Value& Cargo();
// Keeps the enclosing register's cargo: the cargo is NIL while this lives
// and the enclosing one is back however it ends.
class CargoKeeper {
 public:
  CargoKeeper();
  ~CargoKeeper();
  CargoKeeper(const CargoKeeper&) = delete;
  CargoKeeper& operator=(const CargoKeeper&) = delete;

 private:
  xb::Value outer_;
};

// EWIDENGR's set-up, shared by the register in a window: declares the
// register's context (the caller holds the private frame) from the twelve
// parameters with their defaults, the item labels as given (the reduced list
// without right 4).
void DeclareContext(xb::Args& a, const std::vector<std::string>& labels);
// STARTEWID with the cargo by reference.
void StartEwid();
// One command 1-9 as the command loop runs it; the command function (FUNC_C)
// decides the codes other than 4-6 only when command_fn is set.
void RunCommand(int mw, int special_key, int* last_special, bool command_fn);

// The table of the current area (EG_NOTABLE when none is open there).
xb::WorkArea& Table();
// A register variable as a number, and a number put into one.
inline int V(rv::Name n) { return rv::Int(n); }
inline void SetInt(rv::Name n, int v) { rv::Set(n, xb::Value(v)); }
// The current record is one of the set (and not the phantom past the end).
inline bool InSet() { return !Table().Eof() && IseF(); }
// The screen row of the current line (PR) of the window.
inline int LineRow() { return V(rv::X_WP) + V(rv::PR) * std::max(1, V(rv::X_LIN)); }
// The page's geometry from the window and the rows per record: X_IL lines
// of records, the last of them ending on row X_WKL. Returns X_IL.
int SetPageLines();
// Keeps the cells beside the window's top and bottom rows (POD_S1, POD_S2)
// where the scroll marks go, when that column is on the screen.
void SaveMarkCells();
// A whole-number argument, or dflt when it is not a number.
inline int IntArg(xb::Args& a, size_t i, int dflt) { return a[i].IsNumber() ? IntOr(a[i], dflt) : dflt; }
// Runs a function of no result for a registered name.
inline xb::Value NoValue(void (*fn)()) {
  fn();
  return xb::Value();
}
// SELECT of a work area given as a number or an alias.
void SelectArea(const xb::Value& area);
// The value of an expression text, compiled once per text (a few texts are
// kept); ok is false when the text does not compile.
xb::Value EvalCached(const std::string& text, bool* ok = nullptr);
// A colour role made the current colour (left as it is when the role is no text).
void UseRole(const char* role);
// The "Koniec zbioru." / "Początek zbioru." warnings on the bottom row.
void AtEndMessage();
void AtStartMessage();
// Saved and restored screen rows (whole width).
std::string SaveRow(int row);
void RestoreRow(int row, const std::string& bytes);
void ClearRow(int row);
// The first character of item n of AM_K, or NIL when that label is no text.
xb::Value ItemLetter(int n);
// REJZMIA_START(@snapshot, mode) before a record is changed, and
// REJZMIA_END(snapshot, @changes) after, for the change register.
void ChangeStart(xb::Value* snapshot, const char* mode);
void ChangeEnd(const xb::Value& snapshot, xb::Value* changes);

}  // namespace qor::lr
