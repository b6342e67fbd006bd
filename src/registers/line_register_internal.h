// Helpers the line register's files share.
#pragma once

#include <string>
#include <string_view>

#include "registers/line_register.h"
#include "registers/register_vars.h"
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

// The table of the current area (EG_NOTABLE when none is open there).
xb::WorkArea& Table();
// A register variable as a number, and a number put into one.
inline int V(rv::Name n) { return rv::Int(n); }
inline void SetInt(rv::Name n, int v) { rv::Set(n, xb::Value(v)); }
// The current record is one of the set (and not the phantom past the end).
inline bool InSet() { return !Table().Eof() && IseF(); }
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
// Calls a function by name when it is registered; NIL otherwise.
xb::Value CallIfPresent(std::string_view name, std::initializer_list<xb::Value> args = {});
// The first character of item n of AM_K, or NIL when that label is no text.
xb::Value ItemLetter(int n);

}  // namespace qor::lr
