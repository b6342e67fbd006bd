// The parser: expression text to a tree of nodes, by recursive descent with
// the runtime's operator precedence, lowest first:
//   assignment := += -= *= /= %= ^=   (right to left)
//   .OR.   .AND.   .NOT. !
//   = == != <> # < <= > >= $          (left to right, one level)
//   + -   * / %   ** ^ (right to left)
//   unary - + ++ --
//   postfix [i] :msg ++ -- ->
#include <algorithm>

#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/expr_nodes.h"
#include "xbase/ops.h"

namespace xb::expr {
namespace {

// Only the first 63 characters of a name count (see memvar.cpp).
constexpr size_t kNameSignificant = 63;

// Cuts the name to its significant part before upper-casing, so two names that agree in their
// first 63 characters give the same key whatever their case, e.g. a 70-character name and its
// 63-character prefix.
std::string NameKey(std::string_view name) {
  return Upper(name.substr(0, std::min(name.size(), kNameSignificant)));
}

// Thrown only through Fail and caught only in CompileTree; pos is a 0-based offset into the text,
// which CompileTree reports one higher.
struct ParseError {
  int code;
  size_t pos;
  std::string what;
};

// One per code block being parsed: ParseBlock pushes it and ParseName searches these innermost
// first; a name's position in names is its parameter slot.
struct Scope {
  std::vector<std::string> names;  // upper case, significant part
  bool heap = false;      // a block inside captures this frame
  bool captures = false;  // this block reads a parameter of an enclosing block
};

// Words for error messages; the return after the switch covers a value outside the listed
// enumerators.
const char* TokName(Tok k) {
  switch (k) {
    case Tok::kEnd: return "end of text";
    case Tok::kNumber: return "number";
    case Tok::kString: return "text";
    case Tok::kDate: return "date";
    case Tok::kTrue:
    case Tok::kFalse: return "logical";
    case Tok::kIdent: return "name";
    case Tok::kMacro:
    case Tok::kMacroExpr: return "'&'";
    case Tok::kAnd: return "'.AND.'";
    case Tok::kOr: return "'.OR.'";
    case Tok::kNot: return "'.NOT.'";
    case Tok::kLParen: return "'('";
    case Tok::kRParen: return "')'";
    case Tok::kLBracket: return "'['";
    case Tok::kRBracket: return "']'";
    case Tok::kLBrace: return "'{'";
    case Tok::kRBrace: return "'}'";
    case Tok::kPipe: return "'|'";
    case Tok::kComma: return "','";
    case Tok::kColon: return "':'";
    case Tok::kArrow: return "'->'";
    case Tok::kAt: return "'@'";
    case Tok::kPlus: return "'+'";
    case Tok::kMinus: return "'-'";
    case Tok::kStar: return "'*'";
    case Tok::kSlash: return "'/'";
    case Tok::kPercent: return "'%'";
    case Tok::kPower: return "'**'";
    case Tok::kEq: return "'='";
    case Tok::kEqEq: return "'=='";
    case Tok::kNe: return "'<>'";
    case Tok::kLt: return "'<'";
    case Tok::kLe: return "'<='";
    case Tok::kGt: return "'>'";
    case Tok::kGe: return "'>='";
    case Tok::kDollar: return "'$'";
    case Tok::kAssign: return "':='";
    case Tok::kPlusAssign: return "'+='";
    case Tok::kMinusAssign: return "'-='";
    case Tok::kStarAssign: return "'*='";
    case Tok::kSlashAssign: return "'/='";
    case Tok::kPercentAssign: return "'%='";
    case Tok::kPowerAssign: return "'^='";
    case Tok::kInc: return "'++'";
    case Tok::kDec: return "'--'";
    case Tok::kError: return "error";
  }
  return "token";
}

// Whether '[' after this token indexes (an operand ended) rather than opens a text.
bool EndsOperand(Tok k) {
  // Advance feeds this to the lexer: after ')' a '[' is read as indexing, after '+' as the start
  // of a text; '++' and '--' count as closing an operand.
  switch (k) {
    case Tok::kNumber:
    case Tok::kString:
    case Tok::kDate:
    case Tok::kTrue:
    case Tok::kFalse:
    case Tok::kIdent:
    case Tok::kMacro:
    case Tok::kRParen:
    case Tok::kRBracket:
    case Tok::kRBrace:
    case Tok::kInc:
    case Tok::kDec: return true;
    default: return false;
  }
}

// Keeps one token of lookahead in tok_; each Parse method consumes the tokens of its own level and
// leaves tok_ at the first token it does not take, which the caller then inspects.
class Parser {
 public:
  // Reads the first token at once, so ParseAll can tell empty text from a real operand.
  explicit Parser(std::string_view text) : text_(text), lex_(text) { Advance(); }

  // The whole text must be consumed: "1 2" parses 1 and then fails with "unexpected number" at the
  // second token.
  NodePtr ParseAll() {
    if (tok_.kind == Tok::kEnd) Fail(tok_.pos, "empty expression");
    NodePtr n = ParseList();
    if (tok_.kind != Tok::kEnd) Fail(tok_.pos, std::string("unexpected ") + TokName(tok_.kind));
    return n;
  }

  // Raw pointers to the block nodes of the tree, which owns them; CompileTree sets their owner,
  // and they are only valid while the root lives.
  std::vector<BlockLit*> blocks;
  // Upper-cased names of every function call except IIF and IF, in source order, with duplicates
  // kept.
  std::vector<std::string> called;

 private:
  // Guard on recursion depth: each construction counts one level and fails with a complexity error
  // past kMaxParseDepth; the destructor also runs while a ParseError unwinds, so the counter stays
  // balanced.
  class Depth {
   public:
    explicit Depth(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxParseDepth) p_.Fail(p_.tok_.pos, "nesting too deep", EG_COMPLEXITY);
    }
    ~Depth() { --p_.depth_; }

   private:
    Parser& p_;
  };

  [[noreturn]] void Fail(size_t pos, std::string what, int code = EG_SYNTAX) {
    throw ParseError{code, pos, std::move(what)};
  }

  // When the parser is constructed there is no previous token, so first_ makes the lexer read the
  // first token as the start of an operand; a lexer error token becomes a ParseError carrying the
  // lexer's message.
  void Advance() {
    bool operand = !EndsOperand(tok_.kind) || first_;
    first_ = false;
    tok_ = lex_.Next(operand);
    if (tok_.kind == Tok::kError) Fail(tok_.pos, tok_.text);
  }

  void Expect(Tok k) {
    if (tok_.kind != k)
      Fail(tok_.pos, std::string("expected ") + TokName(k) + ", found " + TokName(tok_.kind));
    Advance();
  }

  template <class T>
  NodePtr Made(std::unique_ptr<T> n) {
    if (n->height > kMaxTreeHeight) Fail(tok_.pos, "expression too complex", EG_COMPLEXITY);
    return n;
  }
  template <class T, class... A>
  NodePtr Make(A&&... a) {
    return Made(std::make_unique<T>(std::forward<A>(a)...));
  }

  // expr {, expr}: the value of the last one.
  NodePtr ParseList() {
    NodePtr first = ParseExpr();
    if (tok_.kind != Tok::kComma) return first;
    std::vector<NodePtr> items;
    items.push_back(std::move(first));
    while (tok_.kind == Tok::kComma) {
      Advance();
      items.push_back(ParseExpr());
    }
    return Make<List>(std::move(items));
  }

  // Assignment is right to left because the right side recurses into ParseExpr: a := b := 1 is a
  // := (b := 1). fn stays null for plain ':=', while each compound form stores its operator.
  NodePtr ParseExpr() {
    Depth d(*this);
    size_t at = tok_.pos;
    NodePtr lhs = ParseOr();
    BinaryFn fn = nullptr;
    switch (tok_.kind) {
      case Tok::kAssign: break;
      // The cast selects the overload of OpAdd that takes two Values.
      case Tok::kPlusAssign: fn = static_cast<Value (*)(const Value&, const Value&)>(&OpAdd); break;
      case Tok::kMinusAssign: fn = &OpSubtract; break;
      case Tok::kStarAssign: fn = &OpMultiply; break;
      case Tok::kSlashAssign: fn = &OpDivide; break;
      case Tok::kPercentAssign: fn = &OpModulus; break;
      case Tok::kPowerAssign: fn = &OpPower; break;
      default: return lhs;
    }
    // Checked before the operator is consumed, and the error points at the start of the left side,
    // not at the operator.
    if (!lhs->Assignable()) Fail(at, "cannot assign to this");
    Advance();
    NodePtr rhs = ParseExpr();
    return Make<Assign>(std::move(lhs), fn, std::move(rhs));
  }

  // The loop makes .OR. left-associative: a .OR. b .OR. c is (a .OR. b) .OR. c; false selects OR
  // in Logical.
  NodePtr ParseOr() {
    NodePtr l = ParseAnd();
    while (tok_.kind == Tok::kOr) {
      Advance();
      l = Make<Logical>(false, std::move(l), ParseAnd());
    }
    return l;
  }

  // Same shape as ParseOr, with true selecting AND.
  NodePtr ParseAnd() {
    NodePtr l = ParseNot();
    while (tok_.kind == Tok::kAnd) {
      Advance();
      l = Make<Logical>(true, std::move(l), ParseNot());
    }
    return l;
  }

  // The operand is ParseNot, so .NOT. .NOT. x nests, and .NOT. binds looser than comparisons:
  // .NOT. a = b is .NOT. (a = b).
  NodePtr ParseNot() {
    if (tok_.kind != Tok::kNot) return ParseRel();
    Depth d(*this);
    Advance();
    return Make<Unary>(Unary::kNot, ParseNot());
  }

  // All comparisons share one level and group left to right: a < b = c is (a < b) = c. Every case
  // sets fn before it is used; any other token ends the loop.
  NodePtr ParseRel() {
    NodePtr l = ParseAdd();
    for (;;) {
      BinaryFn fn;
      switch (tok_.kind) {
        case Tok::kEq: fn = &OpEqual; break;
        case Tok::kEqEq: fn = &OpExactEqual; break;
        case Tok::kNe: fn = &OpNotEqual; break;
        case Tok::kLt: fn = &OpLess; break;
        case Tok::kLe: fn = &OpLessEqual; break;
        case Tok::kGt: fn = &OpGreater; break;
        case Tok::kGe: fn = &OpGreaterEqual; break;
        case Tok::kDollar: fn = &OpContains; break;
        default: return l;
      }
      Advance();
      l = Make<Binary>(fn, std::move(l), ParseAdd());
    }
  }

  // Left-associative: 10 - 3 - 2 is (10 - 3) - 2. '+' builds an AddNode, while '-' builds a Binary
  // with OpSubtract.
  NodePtr ParseAdd() {
    NodePtr l = ParseMul();
    for (;;) {
      if (tok_.kind == Tok::kPlus) {
        Advance();
        l = Make<AddNode>(std::move(l), ParseMul());
      } else if (tok_.kind == Tok::kMinus) {
        Advance();
        l = Make<Binary>(&OpSubtract, std::move(l), ParseMul());
      } else {
        return l;
      }
    }
  }

  // Same left-to-right loop as ParseAdd, one level tighter.
  NodePtr ParseMul() {
    NodePtr l = ParsePow();
    for (;;) {
      BinaryFn fn;
      switch (tok_.kind) {
        case Tok::kStar: fn = &OpMultiply; break;
        case Tok::kSlash: fn = &OpDivide; break;
        case Tok::kPercent: fn = &OpModulus; break;
        default: return l;
      }
      Advance();
      l = Make<Binary>(fn, std::move(l), ParsePow());
    }
  }

  // Right-associative through recursion: 2 ** 3 ** 2 is 2 ** (3 ** 2). The left operand comes from
  // ParseUnary, so -2 ** 2 is (-2) ** 2, which is 4.
  NodePtr ParsePow() {
    NodePtr l = ParseUnary();
    if (tok_.kind != Tok::kPower) return l;
    Depth d(*this);
    Advance();
    return Make<Binary>(&OpPower, std::move(l), ParsePow());
  }

  NodePtr ParseUnary() {
    switch (tok_.kind) {
      case Tok::kMinus: {
        Depth d(*this);
        Advance();
        NodePtr e = ParseUnary();
        // Minus on a number literal is folded into a new literal; n == 0.0 turns -0 into 0.0
        // rather than -0.0, and the width passed is 0 while the decimals are kept.
        if (e->IsLiteralNumber()) {
          // A negative literal has the default width for its size and its
          // decimals: STR(-12345678901) is 20 wide.
          const Value& v = static_cast<Literal*>(e.get())->value();
          double n = -v.AsNumber();
          return Make<Literal>(Value(n == 0.0 ? 0.0 : n, 0, v.Decimals()));
        }
        // Minus on anything else stays an operation: -x ** 2 becomes (-x) ** 2, because ParsePow
        // takes this whole unary as its left operand.
        return Make<Unary>(Unary::kNegate, std::move(e));
      }
      case Tok::kPlus: {
        Depth d(*this);
        Advance();
        return Make<Unary>(Unary::kPlus, ParseUnary());
      }
      // Prefix ++ and --: the operand must be assignable, and the error points at the operator.
      // The last IncDec argument is false here and true in ParsePostfix.
      case Tok::kInc:
      case Tok::kDec: {
        Depth d(*this);
        bool inc = tok_.kind == Tok::kInc;
        size_t at = tok_.pos;
        Advance();
        NodePtr e = ParseUnary();
        if (!e->Assignable()) Fail(at, std::string(inc ? "'++'" : "'--'") + " needs a variable");
        return Make<IncDec>(std::move(e), inc, false);
      }
      default: return ParsePostfix();
    }
  }

  // The loop chains suffixes in any order: a[1][2]:b(), x++. a[1,2] builds Index(Index(a,1),2),
  // the same tree as a[1][2].
  NodePtr ParsePostfix() {
    NodePtr n = ParsePrimary();
    for (;;) {
      switch (tok_.kind) {
        case Tok::kLBracket: {
          Advance();
          for (;;) {
            NodePtr i = ParseExpr();
            n = Make<Index>(std::move(n), std::move(i));
            if (tok_.kind != Tok::kComma) break;
            Advance();
          }
          Expect(Tok::kRBracket);
          break;
        }
        case Tok::kColon: {
          Advance();
          if (tok_.kind == Tok::kMacro) {
            n = MacroMessage(std::move(n));
            break;
          }
          if (tok_.kind != Tok::kIdent) Fail(tok_.pos, "expected a message name after ':'");
          std::string msg = Upper(tok_.text);
          Advance();
          ArgNodes args;
          bool has_args = false;
          // has_args keeps obj:msg apart from obj:msg(), which passes zero arguments.
          if (tok_.kind == Tok::kLParen) {
            args = ParseArgs();
            has_args = true;
          }
          n = Make<Send>(std::move(n), std::move(msg), std::move(args), has_args);
          break;
        }
        case Tok::kInc:
        case Tok::kDec: {
          if (!n->Assignable()) Fail(tok_.pos, std::string(TokName(tok_.kind)) + " needs a variable");
          bool inc = tok_.kind == Tok::kInc;
          Advance();
          n = Make<IncDec>(std::move(n), inc, true);
          break;
        }
        case Tok::kArrow: {
          // Only nodes that CanBeAlias accepts take '->'; the node is passed to AliasTail as the
          // dynamic alias, with an empty alias name.
          if (!n->CanBeAlias()) Fail(tok_.pos, "unexpected '->'");
          Advance();
          n = AliasTail(std::string(), std::move(n));
          break;
        }
        default: return n;
      }
    }
  }

  // obj:&msg, obj:&msg(args), with the macro token current.
  NodePtr MacroMessage(NodePtr obj) {
    // The macro parts are moved out before Advance overwrites tok_.
    auto msg = std::make_unique<Macro>(std::move(tok_.parts));
    Advance();
    ArgNodes args;
    bool has_args = false;
    if (tok_.kind == Tok::kLParen) {
      args = ParseArgs();
      has_args = true;
    }
    return Make<MacroSend>(std::move(obj), std::move(msg), std::move(args), has_args);
  }

  // alias->&name, with the macro token current.
  NodePtr MacroField(std::string alias, NodePtr dyn) {
    // alias is empty for FIELD->&x and "M" for M->&x; dyn is set when the alias came from an
    // expression or a macro.
    auto name = std::make_unique<Macro>(std::move(tok_.parts));
    Advance();
    return Make<MacroFieldRef>(std::move(alias), std::move(dyn), std::move(name));
  }

  // After "alias->": a field name, a macro naming one, or a parenthesised expression.
  NodePtr AliasTail(std::string alias, NodePtr dyn) {
    if (tok_.kind == Tok::kMacro) return MacroField(std::move(alias), std::move(dyn));
    if (tok_.kind == Tok::kIdent) {
      std::string field = NameKey(tok_.text);
      Advance();
      if (dyn) return Make<DynFieldRef>(std::move(dyn), std::move(field));
      return Make<FieldRef>(std::move(alias), std::move(field));
    }
    if (tok_.kind == Tok::kLParen) {
      Depth d(*this);
      Advance();
      NodePtr body = ParseList();
      Expect(Tok::kRParen);
      return Make<AliasedExpr>(std::move(alias), std::move(dyn), std::move(body));
    }
    // Fail never returns, so the function needs no return here.
    Fail(tok_.pos, "expected a field name, '&' or '(' after '->'");
  }

  // "(" [arg {, arg}] ")" where an arg may be empty or @name.
  ArgNodes ParseArgs() {
    Depth d(*this);
    Expect(Tok::kLParen);
    ArgNodes args;
    if (tok_.kind == Tok::kRParen) {
      Advance();
      return args;
    }
    for (;;) {
      if (tok_.kind == Tok::kComma || tok_.kind == Tok::kRParen) {
        args.nodes.push_back(nullptr);
        args.by_ref.push_back(0);
      } else if (tok_.kind == Tok::kAt) {
        size_t at = tok_.pos;
        Advance();
        // Only a postfix expression follows '@', so f(@x+1) fails at '+' with "expected ')'".
        NodePtr e = ParsePostfix();
        if (!e->Assignable()) Fail(at, "'@' needs a variable");
        args.nodes.push_back(std::move(e));
        args.by_ref.push_back(1);
      } else {
        args.nodes.push_back(ParseExpr());
        args.by_ref.push_back(0);
      }
      if (tok_.kind == Tok::kComma) {
        Advance();
        continue;
      }
      Expect(Tok::kRParen);
      return args;
    }
  }

  NodePtr ParsePrimary() {
    switch (tok_.kind) {
      case Tok::kNumber: {
        Value v(tok_.number, tok_.width, tok_.decimals);
        Advance();
        return Make<Literal>(std::move(v));
      }
      case Tok::kString: {
        // Text becomes a MacroText node only when SplitMacroText finds parts in it, otherwise a
        // plain literal.
        std::vector<MacroPart> parts = SplitMacroText(tok_.text);
        NodePtr n = parts.empty() ? Make<Literal>(Value(tok_.text)) : Make<MacroText>(std::move(parts));
        Advance();
        return n;
      }
      case Tok::kDate: {
        // The date token's number field carries its day number.
        Value v = Value::Date(static_cast<DayNumber>(tok_.number));
        Advance();
        return Make<Literal>(std::move(v));
      }
      case Tok::kTrue:
        Advance();
        return Make<Literal>(Value(true));
      case Tok::kFalse:
        Advance();
        return Make<Literal>(Value(false));
      case Tok::kLParen: {
        Advance();
        NodePtr first = ParseExpr();
        std::vector<NodePtr> items;
        items.push_back(std::move(first));
        while (tok_.kind == Tok::kComma) {
          Advance();
          items.push_back(ParseExpr());
        }
        Expect(Tok::kRParen);
        // A group keeps its parentheses: (alias)->name.
        return Make<List>(std::move(items));
      }
      case Tok::kLBrace: return ParseBrace();
      case Tok::kIdent: return ParseName();
      case Tok::kMacro: return ParseMacro();
      // '&' must be followed by a parenthesised list here; the list's value is what the MacroExpr
      // node receives.
      case Tok::kMacroExpr: {
        Depth d(*this);
        Advance();
        Expect(Tok::kLParen);
        NodePtr e = ParseList();
        Expect(Tok::kRParen);
        return Make<MacroExpr>(std::move(e));
      }
      // No return is needed because Fail throws; the kEnd case gives a clearer message than the
      // default one.
      case Tok::kEnd: Fail(tok_.pos, "missing operand at end of text");
      default: Fail(tok_.pos, std::string("unexpected ") + TokName(tok_.kind));
    }
  }

  // Checked in this order: a call when '(' follows, an alias when '->' follows, then NIL, then
  // block parameters from the innermost block out, and last a NameRef. Since calls come first,
  // NIL() is a call.
  NodePtr ParseName() {
    std::string name = tok_.text;
    std::string upper = Upper(name);
    size_t at = tok_.pos;
    Advance();
    if (tok_.kind == Tok::kLParen) return ParseCall(upper, at);
    if (tok_.kind == Tok::kArrow) {
      Advance();
      // FIELD and _FIELD give an empty alias, meaning the current area; M and MEMVAR give "M".
      if ((upper == "FIELD" || upper == "_FIELD") && tok_.kind == Tok::kMacro) return MacroField(std::string(), nullptr);
      if ((upper == "M" || upper == "MEMVAR") && tok_.kind == Tok::kMacro) return MacroField("M", nullptr);
      if (upper == "FIELD" || upper == "_FIELD") {
        if (tok_.kind != Tok::kIdent) Fail(tok_.pos, "expected a field name after FIELD->");
        std::string field = NameKey(tok_.text);
        Advance();
        return Make<FieldRef>(std::string(), std::move(field));
      }
      if (upper == "M" || upper == "MEMVAR") {
        if (tok_.kind != Tok::kIdent) Fail(tok_.pos, "expected a variable name after M->");
        Symbol* sym = Intern(tok_.text);
        Advance();
        return Make<MemvarRef>(sym);
      }
      return AliasTail(upper, nullptr);
    }
    if (upper == "NIL") return Make<Literal>(Value());
    std::string key = NameKey(name);
    // depth counts how many blocks outward the parameter lives. In {|a| {|b| {|| a}}} the name a
    // is found in scope 0 of 3, so depth is 2: the inner block and the middle block are marked
    // captures, and the middle and outer blocks are marked heap.
    for (size_t s = scopes_.size(); s-- > 0;) {
      auto& names = scopes_[s].names;
      auto it = std::find(names.begin(), names.end(), key);
      if (it == names.end()) continue;
      int depth = static_cast<int>(scopes_.size() - 1 - s);
      for (int j = 0; j < depth; ++j) {
        scopes_[scopes_.size() - 1 - j].captures = true;
        scopes_[scopes_.size() - 2 - j].heap = true;
      }
      return Make<LocalRef>(depth, static_cast<int>(it - names.begin()));
    }
    return Make<NameRef>(Intern(name), key);
  }

  // IIF and IF become an Iif node rather than a call: two or three arguments, none by reference,
  // and the condition may not be empty, though a value may be, as in IIF(c,,x). With two arguments
  // the third branch is null.
  NodePtr ParseCall(const std::string& upper, size_t at) {
    ArgNodes args = ParseArgs();
    if (upper == "IIF" || upper == "IF") {
      size_t n = args.nodes.size();
      if (n < 2 || n > 3) Fail(at, upper + "() needs a condition and two values");
      for (size_t i = 0; i < n; ++i)
        if (args.by_ref[i]) Fail(at, upper + "() takes no references");
      if (!args.nodes[0]) Fail(at, upper + "() without a condition");
      NodePtr c = std::move(args.nodes[0]);
      NodePtr a = std::move(args.nodes[1]);
      NodePtr b = n > 2 ? std::move(args.nodes[2]) : nullptr;
      return Make<Iif>(std::move(c), std::move(a), std::move(b));
    }
    called.push_back(upper);
    // MakeCall's node gets the same height check as those built through Make.
    return Made(MakeCall(upper, std::move(args)));
  }

  // A macro followed by '(' is a call, by '->' a dynamic alias wrapped in MacroName, and otherwise
  // a value.
  NodePtr ParseMacro() {
    Depth d(*this);
    std::vector<MacroPart> parts = std::move(tok_.parts);
    Advance();
    if (tok_.kind == Tok::kLParen) {
      ArgNodes args = ParseArgs();
      return Make<MacroCall>(std::move(parts), std::move(args));
    }
    if (tok_.kind == Tok::kArrow) {
      Advance();
      NodePtr alias = Make<MacroName>(std::make_unique<Macro>(std::move(parts)));
      return AliasTail(std::string(), std::move(alias));
    }
    return Make<Macro>(std::move(parts));
  }

  // '{' followed by '|' opens a block. For arrays, empty slots are null: {1,,3} has a null middle
  // item, {,} has two null items, and {} has none.
  NodePtr ParseBrace() {
    Depth d(*this);
    size_t start = tok_.pos;
    Advance();
    if (tok_.kind == Tok::kPipe || tok_.kind == Tok::kOr) return ParseBlock(start);
    std::vector<NodePtr> items;
    if (tok_.kind == Tok::kRBrace) {
      Advance();
      return Make<ArrayLit>(std::move(items));
    }
    for (;;) {
      if (tok_.kind == Tok::kComma || tok_.kind == Tok::kRBrace) items.push_back(nullptr);
      else items.push_back(ParseExpr());
      if (tok_.kind == Tok::kComma) {
        Advance();
        continue;
      }
      Expect(Tok::kRBrace);
      return Make<ArrayLit>(std::move(items));
    }
  }

  // Duplicate parameters are compared by key, so |a,A| fails. A trailing comma such as |a,| fails,
  // and an empty body {||} is allowed. The scope is pushed only after the parameters are read, so
  // the body's names find them.
  NodePtr ParseBlock(size_t start) {
    Scope scope;
    Expect(Tok::kPipe);
    while (tok_.kind == Tok::kIdent) {
      std::string key = NameKey(tok_.text);
      if (std::find(scope.names.begin(), scope.names.end(), key) != scope.names.end())
        Fail(tok_.pos, "parameter " + key + " named twice");
      scope.names.push_back(std::move(key));
      Advance();
      if (tok_.kind != Tok::kComma) break;
      Advance();
      if (tok_.kind != Tok::kIdent) Fail(tok_.pos, "expected a parameter name");
    }
    Expect(Tok::kPipe);
    int params = static_cast<int>(scope.names.size());
    scopes_.push_back(std::move(scope));
    std::vector<NodePtr> body;
    if (tok_.kind != Tok::kRBrace) {
      body.push_back(ParseExpr());
      while (tok_.kind == Tok::kComma) {
        Advance();
        body.push_back(ParseExpr());
      }
    }
    // This checks rather than calls Expect, because the position of '}' is needed before
    // advancing, to cut the block's source text from '{' to '}' inclusive.
    if (tok_.kind != Tok::kRBrace) Fail(tok_.pos, std::string("expected '}', found ") + TokName(tok_.kind));
    size_t end = tok_.pos + 1;
    // The scope is popped before the closing Advance so its heap and captures flags, set while the
    // body was parsed, can be copied to the block.
    Scope done = std::move(scopes_.back());
    scopes_.pop_back();
    auto block = std::make_unique<BlockLit>(params, std::move(body), std::string(text_.substr(start, end - start)));
    block->heap_frame = done.heap;
    block->captures = done.captures;
    // The pointer is recorded before ownership moves into the tree; it stays valid because the
    // node itself does not move.
    blocks.push_back(block.get());
    Advance();
    return Made(std::move(block));
  }

  // A view into CompiledExpr::text, which outlives the parser.
  std::string_view text_;
  Lexer lex_;
  Token tok_;
  bool first_ = true;
  int depth_ = 0;
  // The blocks enclosing the current token, outermost first.
  std::vector<Scope> scopes_;
};

}  // namespace

// The text is copied into the result first so the lexer's view has storage that lasts. On a
// ParseError the result is nullptr, and *error, when given, gets a message with a 1-based
// position: an error at offset 0 reads "at position 1". Blocks get their owner only after a
// successful parse.
std::shared_ptr<CompiledExpr> CompileTree(std::string_view text, ErrorRef* error) {
  auto compiled = std::make_shared<CompiledExpr>();
  compiled->text = std::string(text);
  try {
    Parser p(compiled->text);
    compiled->root = p.ParseAll();
    for (BlockLit* b : p.blocks) b->owner = compiled.get();
    compiled->called = std::move(p.called);
  } catch (const ParseError& e) {
    if (error) {
      std::string desc = e.code == EG_COMPLEXITY ? "Expression too complex" : "Syntax error";
      desc += ": " + e.what + " at position " + std::to_string(e.pos + 1);
      *error = MakeError(e.code, e.code == EG_COMPLEXITY ? 0 : 1449, std::move(desc), compiled->text);
      (*error)->args = Value::FromItems({Value(compiled->text)});
    }
    return nullptr;
  }
  return compiled;
}

}  // namespace xb::expr
