// A small code table for the controls over a table: SLOW.DBF with the codes
// "B01", "A02", "A01", "A03" (in that record order) and their names, opened
// with its index on KOD as the controlling order.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include "xbase/dbf_test_util.h"
#include "xbase/functions.h"

namespace qor::test {

inline xb::Value Call(const char* name, std::initializer_list<xb::Value> args = {}) {
  return xb::CallFunction(name, args);
}
inline xb::Value Fn(std::function<xb::Value()> f) {
  return xb::Value(xb::MakeNativeBlock([f](xb::Args&) { return f(); }));
}

inline void OpenCodeTable(const xb::testing::TempDir& dir) {
  using xb::Value;
  Value structure = Value::FromItems({Value::FromItems({Value("KOD"), Value("C"), Value(3), Value(0)}),
                                      Value::FromItems({Value("NAZWA"), Value("C"), Value(6), Value(0)})});
  Call("DBCREATE", {Value(dir / "SLOW.DBF"), structure, Value(), Value(true), Value("SLOW")});
  for (auto [k, n] : {std::pair{"B01", "Inny"}, {"A02", "Beta"}, {"A01", "Alfa"}, {"A03", "Gamma"}}) {
    Call("DBAPPEND");
    Call("FIELDPUT", {Value(1), Value(k)});
    Call("FIELDPUT", {Value(2), Value(n)});
    Call("DBCOMMIT");
  }
  Call("ORDCREATE", {Value(dir / "SLOWKOD.NTX"), Value(), Value("KOD")});
  Call("DBSETORDER", {Value(1)});
}

}  // namespace qor::test
