// Type tests on one value.
#include "util/guarded.h"
#include "util/smallutil.h"
#include "xbase/cp852.h"
#include "xbase/expr.h"
#include "xbase/functions.h"

namespace util {

// EMPTY's test: NIL, false, zero, day 0, a text of only spaces, tabs, CR and LF (the empty text
// included) and an empty array are empty; objects, blocks and any other type never are.
bool IsEmptyValue(const xb::Value& v) {
  switch (v.type()) {
    case xb::Type::kNil: return true;
    case xb::Type::kLogical: return !v.AsLogical();
    case xb::Type::kNumber: return v.AsNumber() == 0;
    case xb::Type::kDate: return v.AsDate() == 0;
    case xb::Type::kText:
      for (char c : v.AsText())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    case xb::Type::kArray: return v.Len() == 0;
    default: return false;
  }
}

// problem must point to a string; it is set only when the result is "U". The text is compiled and
// evaluated, so its side effects happen.
std::string ExpressionType(const xb::Value& text, std::string* problem) {
  if (!text.IsText()) {
    *problem = xb::Cp852("Błąd typu wyrażenia !");
    return "U";
  }
  if (IsEmptyValue(text)) {
    *problem = xb::Cp852("Wyrażenie puste !");
    return "U";
  }
  xb::GuardResult r = RunGuarded([&]() -> xb::Value {
    xb::CompileResult c = xb::Compile(text.AsText());
    // A compile failure is thrown as a break carrying the error object, so it reaches the same
    // !r.ok path as an error raised during evaluation.
    if (!c) throw xb::BreakSignal{xb::Value(xb::ObjectRef(c.error))};
    return c.expr->Eval();
  });
  if (!r.ok) {
    *problem = ErrorText(r.value);
    return "U";
  }
  // The evaluated result's type letter, such as "N" for an expression giving a number.
  return std::string(1, r.value.TypeLetter());
}

namespace {

// XTYPE(cExpression, lShowErrors)
xb::Value XTYPE(xb::Args& a) {
  std::string problem;
  std::string type = ExpressionType(a[0], &problem);
  // The problem is shown only when the second argument is true and a MYALERT function is
  // registered; the type letter is returned either way.
  if (a[1].AsLogical() && !problem.empty() && xb::FindFunction("MYALERT")) xb::CallFunction("MYALERT", {xb::Value(problem)});
  return xb::Value(type);
}

// One template serves each test that is a plain comparison of the argument's type with T.
template <xb::Type T>
xb::Value Is(xb::Args& a) {
  return xb::Value(a[0].type() == T);
}

xb::Value ISGET(xb::Args& a) {
  xb::Object* o = a[0].AsObject();
  if (!o) return xb::Value(false);
  std::string name = o->ClassName();
  // Only objects whose class name is exactly GET or BGET count; non-objects give false.
  return xb::Value(name == "GET" || name == "BGET");
}

const xb::FunctionRegistrar kRegistrar(
    {
        {"ISCHAR", [](xb::Args& a) { return xb::Value(a[0].TypeLetter() == 'C'); }},
        {"ISNUM", Is<xb::Type::kNumber>},
        {"ISDATE", Is<xb::Type::kDate>},
        {"ISARRAY", Is<xb::Type::kArray>},
        {"ISOBJECT", Is<xb::Type::kObject>},
        {"ISBLOCK", Is<xb::Type::kBlock>},
        {"ISLOGIC", Is<xb::Type::kLogical>},
        {"ISUNDEFINED", [](xb::Args& a) { return xb::Value(a[0].TypeLetter() == 'U'); }},
        {"ISNIL", Is<xb::Type::kNil>},
        {"ISGET", ISGET},
        {"XTYPE", XTYPE},
    },
    /*system=*/true);

}  // namespace
}  // namespace util
