// The operators of the runtime on values: arithmetic, comparison, substring.
// The expression evaluator uses them, and so may builtins and table code that
// must compare or combine values exactly as expressions do (ASCAN, MAX, keys).
//
// A type mismatch raises EG_ARG through the error system with the operator as
// operation, the operands as args and the runtime's subcode (1081 for +, 1082
// for -, ...); the handler may substitute a result, which is returned. Division
// by zero raises EG_ZERODIV the same way, and a text longer than 16 MB
// EG_STROVERFLOW.
#pragma once

#include <string_view>

#include "xbase/value.h"

namespace xb {

// Subcodes of the argument errors of the operators.
enum OpSubCode : int {
  kSubArrayAccess = 1068,
  kSubArrayAssign = 1069,
  kSubExactEqual = 1070,
  kSubEqual = 1071,
  kSubNotEqual = 1072,
  kSubLess = 1073,
  kSubLessEqual = 1074,
  kSubGreater = 1075,
  kSubGreaterEqual = 1076,
  kSubNot = 1077,
  kSubAnd = 1078,
  kSubOr = 1079,
  kSubNegate = 1080,
  kSubAdd = 1081,
  kSubSubtract = 1082,
  kSubMultiply = 1083,
  kSubDivide = 1084,
  kSubModulus = 1085,
  kSubIncrement = 1086,
  kSubDecrement = 1087,
  kSubPower = 1088,
  kSubConditional = 1066,
  kSubContains = 1109,
  kSubBoundAccess = 1132,
  kSubBoundAssign = 1133,
  kSubZeroDivide = 1340,
  kSubZeroModulus = 1341,
};

// Arithmetic. + concatenates texts, adds days to dates; - on texts moves the
// trailing blanks of the left to the end of the result, date - date is a
// number of days. Decimals: + - % keep the larger of the operands', * adds
// them, / and ** take SET DECIMALS.
Value OpAdd(const Value& a, const Value& b);
Value OpAdd(Value&& a, const Value& b);  // appends in place when a is a text
// a + b for two texts within the length limit, done in a itself; false
// (a untouched) for anything else, which OpAdd decides.
bool OpAppendText(Value& a, const Value& b);
Value OpSubtract(const Value& a, const Value& b);
Value OpMultiply(const Value& a, const Value& b);
Value OpDivide(const Value& a, const Value& b);
Value OpModulus(const Value& a, const Value& b);
Value OpPower(const Value& a, const Value& b);
Value OpNegate(const Value& a);
Value OpIncrement(const Value& a);  // ++: numbers and dates
Value OpDecrement(const Value& a);

// Comparisons; the result is a logical unless the handler substituted
// something else. = and != on texts follow SET EXACT (see CompareTextOp); ==
// compares texts byte for byte and arrays, blocks and objects by identity.
// NIL equals only NIL; ordering NIL raises.
Value OpEqual(const Value& a, const Value& b);
Value OpExactEqual(const Value& a, const Value& b);
Value OpNotEqual(const Value& a, const Value& b);
Value OpLess(const Value& a, const Value& b);
Value OpLessEqual(const Value& a, const Value& b);
Value OpGreater(const Value& a, const Value& b);
Value OpGreaterEqual(const Value& a, const Value& b);
// a $ b: whether text a occurs in text b ("" occurs nowhere).
Value OpContains(const Value& a, const Value& b);

// How the relational operators compare texts (<0, 0, >0) in code page order.
// With exact false the left side counts only up to the length of the right
// (an empty right side equals everything); with exact true trailing blanks of
// both sides are ignored.
int CompareTextOp(std::string_view a, std::string_view b, bool exact) noexcept;

}  // namespace xb
