// The expression compiler: xBase expression text (index keys, FOR
// conditions, filters, menu and report entries, macros) compiled once into a
// tree that is evaluated many times.
//
// Compile errors come back as an error object, never as a crash. Evaluation
// raises runtime errors through the error system (error.h).
//
// Names: a bare name is a field of the current work area first, then a
// memory variable (assignment to an unknown name creates a private of the
// current scope); FIELD->, M->/MEMVAR-> and alias-> say which. Parameters of
// code blocks are the blocks' own, shadow everything else, and are captured by
// blocks created inside them. Only the first 63 characters of a name count.
// Operators follow ops.h. Macros (&name, &name.suffix, &(expr), "&name" in a
// text) compile at run time through a cache of compiled texts.
// Limits: nesting in a text is bounded (EG_COMPLEXITY at compile time), and so
// is the nesting of block calls and macros at run time (EG_COMPLEXITY raised
// well before the stack runs out).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "xbase/error.h"
#include "xbase/value.h"

namespace xb {

class Expression {
 public:
  virtual ~Expression() = default;
  virtual Value Eval() const = 0;
  // The text it was compiled from.
  virtual const std::string& Text() const = 0;
  // Whether it calls a function of the system, or one not registered at all
  // (TYPE() answers "UI" for those).
  virtual bool CallsSystemFunction() const = 0;
};
using ExpressionRef = std::shared_ptr<const Expression>;

struct CompileResult {
  ExpressionRef expr;  // null on a compile error
  ErrorRef error;      // EG_SYNTAX with a description naming what is wrong
  explicit operator bool() const noexcept { return expr != nullptr; }
};

// Compiles an expression text ("UPPER(NAZWA)+DTOS(DATA)", "{|x| x+1}").
CompileResult Compile(std::string_view text);

// Compiles text and evaluates it; a compile error is raised through the error
// system (as the runtime's macro operator does).
Value EvalText(std::string_view text);

// The code block for "{|| text}" (filters, FOR conditions kept as text): a
// block whose Text() is text. Null with error set on a compile error.
BlockRef CompileBlock(std::string_view text, ErrorRef* error = nullptr);

// TYPE(text): never raises. "U" unknown name, "UE" a text that does not
// compile, "UI" a text that would call a function of the system (registered
// with system=true) or one registered nowhere, else the type letter of the
// value. Functions of the runtime (registered with system=false) are
// evaluated; an error while evaluating gives "U".
std::string TypeOfText(std::string_view text);

}  // namespace xb
