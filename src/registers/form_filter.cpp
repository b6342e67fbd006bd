// The filter dialog of the form register and the condition language it
// reads.
//
// The condition a user types is never compiled as code: the expression
// compiler would run any function, assign variables and expand "&name"
// even inside quoted text. The text is read here by a grammar of its own
// into a tree evaluated with the runtime's operators:
//
//   or      := and { .OR. and }
//   and     := not { .AND. not }
//   not     := ( .NOT. | ! ) not | compare
//   compare := sum { ( = | == | != | <> | # | < | <= | > | >= | $ ) sum }
//   sum     := product { ( + | - ) product }
//   product := unary { ( * | / ) unary }
//   unary   := ( - | + ) unary | primary
//   primary := number | "text" | 'text' | .T. | .F. | ( or )
//            | function ( [ or { , or } ] ) | field | FIELD->field | alias->field
//
// Fields are those of the part's table (its own alias or FIELD->); the
// functions are a fixed list of pure text, number and date functions.
// Nothing else is taken: no other function, variable, macro, assignment
// or code block.
#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

#include "console/input.h"
#include "console/keys.h"
#include "registers/form_register.h"
#include "registers/form_register_internal.h"
#include "registers/form_register_ops.h"
#include "ui/text_util.h"
#include "util/errorsys.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/ops.h"
#include "xbase/workarea.h"

namespace qor {

using xb::Args;
using xb::Value;

namespace {

// The only functions a condition may call. Call compares against this list after Name() has
// uppercased the identifier, so "upper(" and "Upper(" both match "UPPER".
constexpr std::array<std::string_view, 20> kFunctions = {
    "UPPER", "LOWER", "TRIM",  "RTRIM", "LTRIM", "ALLTRIM", "LEFT", "RIGHT", "SUBSTR", "AT",
    "LEN",   "EMPTY", "VAL",   "STR",   "DTOS",  "CTOD",    "YEAR", "MONTH", "DAY",    "DATE"};

struct Node;
using NodeRef = std::shared_ptr<const Node>;

// One node of the parsed condition tree. The kind decides which fields count: literal for
// kLiteral; area and field for kField; name for kCall (the function) and kBinary (the operator);
// kids for the operands or arguments. Nodes are const once built and shared by NodeRef, so the
// block made by CompileFilter keeps the whole tree alive.
struct Node {
  enum Kind { kLiteral, kField, kCall, kBinary, kNot, kNegate } kind;
  Value literal;
  int area = 0, field = 0;
  std::string name;  // function, or the operator
  std::vector<NodeRef> kids;
};

// Evaluates the tree on the current record, depth first. The operators go to the runtime's xb::Op
// functions, so a type mismatch raises the same error a compiled expression would. Answers then
// catches that error.
Value Eval(const Node& n) {
  switch (n.kind) {
    case Node::kLiteral: return n.literal;
    case Node::kField: {
      xb::WorkArea* a = xb::WorkAreas::Get().Area(n.area);
      // An area that no longer exists, or a field index at or past the table's field count,
      // answers NIL rather than reading the record.
      return a && n.field < a->FieldCount() ? a->GetField(n.field) : Value();
    }
    // The arguments are evaluated left to right before the call. The name was already checked
    // against kFunctions while parsing.
    case Node::kCall: {
      std::vector<Value> args;
      for (const NodeRef& k : n.kids) args.push_back(Eval(*k));
      xb::ArgList list;
      for (Value& v : args) list.Add(std::move(v));
      Args v = list.View();
      return xb::CallFunction(n.name, v);
    }
    case Node::kNot: {
      Value v = Eval(*n.kids[0]);
      if (!v.IsLogical()) return xb::OpEqual(v, Value(false));  // raises as .NOT. would
      return Value(!v.AsLogical());
    }
    case Node::kNegate: return xb::OpNegate(Eval(*n.kids[0]));
    case Node::kBinary: break;
  }
  const std::string& op = n.name;
  // .AND. and .OR. short-circuit: the right side is evaluated only when the left does not decide.
  // A non-logical operand gives NIL. For example, "X>1 .AND. Y" with X = 0 answers .F. without
  // reading Y.
  if (op == ".AND." || op == ".OR.") {
    Value l = Eval(*n.kids[0]);
    if (!l.IsLogical()) return Value();
    if (op == ".AND." && !l.AsLogical()) return Value(false);
    if (op == ".OR." && l.AsLogical()) return Value(true);
    Value r = Eval(*n.kids[1]);
    return r.IsLogical() ? r : Value();
  }
  Value l = Eval(*n.kids[0]), r = Eval(*n.kids[1]);
  if (op == "+") return xb::OpAdd(l, r);
  if (op == "-") return xb::OpSubtract(l, r);
  if (op == "*") return xb::OpMultiply(l, r);
  if (op == "/") return xb::OpDivide(l, r);
  if (op == "=") return xb::OpEqual(l, r);
  if (op == "==") return xb::OpExactEqual(l, r);
  if (op == "!=" || op == "<>" || op == "#") return xb::OpNotEqual(l, r);
  if (op == "<") return xb::OpLess(l, r);
  if (op == "<=") return xb::OpLessEqual(l, r);
  if (op == ">") return xb::OpGreater(l, r);
  if (op == ">=") return xb::OpGreaterEqual(l, r);
  // Compare builds binary nodes only from its kOps list, so by this point the operator can only be
  // "$".
  return xb::OpContains(l, r);  // "$"
}

// A recursive-descent parser with one method per grammar level. After the first Fail, failed_
// stops every loop and each method returns a placeholder literal so the recursion unwinds. Parse
// then throws the partial tree away and reports error_.
class Parser {
 public:
  Parser(std::string_view text, xb::WorkArea& table) : s_(text), table_(table) {}

  NodeRef Parse(std::string* error) {
    NodeRef n = Or();
    Skip();
    // The whole text must be used. For "A=1 B", parsing stops after "A=1" and fails here at the
    // position of "B".
    if (!failed_ && pos_ < s_.size()) Fail("unexpected text");
    if (failed_) {
      *error = error_;
      return nullptr;
    }
    return n;
  }

 private:
  void Fail(const std::string& why) {
    // Only the first failure is kept. Its position is 1-based, so a failure at pos_ 4 reads "...
    // at 5".
    if (!failed_) error_ = why + " at " + std::to_string(pos_ + 1);
    failed_ = true;
  }
  void Skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // The next text (case ignored) when it stands here; taken when take.
  bool Peek(std::string_view word, bool take = true) {
    Skip();
    // This guards against reading past the end. The word must be given in upper case, because only
    // the text side is uppercased in the loop.
    if (s_.size() - pos_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(s_[pos_ + i])) != word[i]) return false;
    if (take) pos_ += word.size();
    return true;
  }
  static NodeRef Binary(std::string op, NodeRef l, NodeRef r) {
    auto n = std::make_shared<Node>(Node{Node::kBinary, Value(), 0, 0, std::move(op), {}});
    n->kids = {std::move(l), std::move(r)};
    return n;
  }
  static NodeRef Unary(Node::Kind k, NodeRef a) {
    auto n = std::make_shared<Node>(Node{k, Value(), 0, 0, "", {}});
    n->kids = {std::move(a)};
    return n;
  }
  static NodeRef Literal(Value v) { return std::make_shared<Node>(Node{Node::kLiteral, std::move(v), 0, 0, "", {}}); }

  NodeRef Or() {
    NodeRef l = And();
    while (!failed_ && Peek(".OR.")) l = Binary(".OR.", l, And());
    return l;
  }
  NodeRef And() {
    NodeRef l = Not();
    while (!failed_ && Peek(".AND.")) l = Binary(".AND.", l, Not());
    return l;
  }
  NodeRef Not() {
    if (Peek(".NOT.")) return Unary(Node::kNot, Not());
    Skip();
    // A "!" directly followed by "=" is the "!=" operator and is left for Compare. Any other "!"
    // negates, the same as .NOT.
    if (pos_ < s_.size() && s_[pos_] == '!' && !(pos_ + 1 < s_.size() && s_[pos_ + 1] == '=')) {
      ++pos_;
      return Unary(Node::kNot, Not());
    }
    return Compare();
  }
  NodeRef Compare() {
    NodeRef l = Sum();
    // Two-character operators come before their one-character prefixes, so "<=" is not read as "<"
    // followed by a stray "=".
    static constexpr std::string_view kOps[] = {"==", "!=", "<>", "<=", ">=", "=", "#", "<", ">", "$"};
    for (;;) {
      if (failed_) return l;
      std::string_view found;
      for (std::string_view op : kOps)
        if (Peek(op, false)) {
          found = op;
          break;
        }
      if (found.empty()) return l;
      // ":=" is an assignment, never a comparison.
      pos_ += found.size();
      l = Binary(std::string(found), l, Sum());
    }
  }
  NodeRef Sum() {
    NodeRef l = Product();
    for (;;) {
      if (failed_) return l;
      // The loop builds left-associative trees: "1-2-3" becomes ((1-2)-3). Product does the same
      // for * and /.
      if (Peek("+")) l = Binary("+", l, Product());
      else if (Peek("-") ) l = Binary("-", l, Product());
      else return l;
    }
  }
  NodeRef Product() {
    NodeRef l = UnaryOp();
    for (;;) {
      if (failed_) return l;
      if (Peek("*")) l = Binary("*", l, UnaryOp());
      else if (Peek("/")) l = Binary("/", l, UnaryOp());
      else return l;
    }
  }
  NodeRef UnaryOp() {
    // Unary minus nests, so "--5" is negate(negate(5)). A unary plus adds no node.
    if (Peek("-")) return Unary(Node::kNegate, UnaryOp());
    if (Peek("+")) return UnaryOp();
    return Primary();
  }
  NodeRef Primary() {
    Skip();
    if (failed_) return Literal(Value());
    if (pos_ >= s_.size()) {
      Fail("condition incomplete");
      return Literal(Value());
    }
    const char c = s_[pos_];
    if (c == '"' || c == '\'') {
      // Text has no escape. It ends at the next quote of the same kind, so 'a"b' holds a double
      // quote, but a text cannot hold its own delimiter.
      size_t end = s_.find(c, pos_ + 1);
      if (end == std::string_view::npos) {
        Fail("text not closed");
        return Literal(Value());
      }
      // Taken as typed: "&" stays an ampersand.
      Value v(std::string(s_.substr(pos_ + 1, end - pos_ - 1)));
      pos_ = end + 1;
      return Literal(v);
    }
    // A number is digits with an optional fraction, or a leading "." followed by a digit, as in
    // ".5". The fraction's digit count is passed to the Value: "12.50" gives 12.5 with 2 decimals.
    // In "12." the "." is left unread.
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      size_t start = pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      int decimals = 0;
      if (pos_ < s_.size() && s_[pos_] == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
        ++pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
          ++pos_;
          ++decimals;
        }
      }
      double d = std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr);
      return Literal(Value(d, 0, decimals));
    }
    // This is tried after the number case, so ".5" never reaches here, while ".T." does.
    if (Peek(".T.")) return Literal(Value(true));
    if (Peek(".F.")) return Literal(Value(false));
    if (c == '(') {
      ++pos_;
      NodeRef n = Or();
      if (!Peek(")")) Fail("\")\" expected");
      return n;
    }
    // An identifier followed by "(" is a call. Otherwise it is a field, optionally prefixed by
    // "alias->". The alias must be FIELD or the table's own alias, compared in upper case.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string name = Name();
      if (Peek("(")) return Call(name);
      if (Peek("->")) {
        std::string alias = name;
        Skip();
        name = Name();
        if (alias != "FIELD" && alias != xb::Upper(table_.Alias())) {
          Fail("alias " + alias + " not allowed");
          return Literal(Value());
        }
      }
      // An empty name, as in "FIELD->1", fails as "no field".
      int i = name.empty() ? -1 : table_.FieldIndex(name);
      if (i < 0) {
        Fail("no field " + name);
        return Literal(Value());
      }
      // The node stores the table's area number and field index, so Eval reads that area whichever
      // area is current at the time.
      return std::make_shared<Node>(Node{Node::kField, Value(), table_.Number(), i, name, {}});
    }
    Fail(std::string("\"") + c + "\" not allowed");
    return Literal(Value());
  }
  std::string Name() {
    size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return xb::Upper(std::string(s_.substr(start, pos_ - start)));
  }
  NodeRef Call(const std::string& name) {
    if (std::find(kFunctions.begin(), kFunctions.end(), name) == kFunctions.end()) {
      Fail("function " + name + " not allowed");
      return Literal(Value());
    }
    auto n = std::make_shared<Node>(Node{Node::kCall, Value(), 0, 0, name, {}});
    // An empty list such as "DATE()" is accepted. Otherwise each argument is a full or-expression,
    // and the arguments are separated by commas.
    if (!Peek(")")) {
      do n->kids.push_back(Or());
      while (!failed_ && Peek(","));
      if (!Peek(")")) Fail("\")\" expected");
    }
    return n;
  }

  std::string_view s_;
  size_t pos_ = 0;
  xb::WorkArea& table_;
  bool failed_ = false;
  std::string error_;
};

// Pads with spaces to n characters. Longer text is kept whole.
std::string PadTo(std::string s, size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

// The condition answers a logical on the current record without an error.
bool Answers(const Value& block) {
  // ErrExecute runs the block and catches its error. A non-NIL error, or a result that is not
  // logical, counts as not answering.
  Value result;
  Args none;
  Value error = ErrExecute(&result, block, none);
  return error.IsNil() && result.IsLogical();
}

}  // namespace

// Turns typed text into a native block that evaluates the parsed tree. Blank text gives a block
// that is always .T.. A parse failure gives NIL, with the reason in *error when error is given.
// The tree is bound to fr::Tab(), the table current at compile time, and the block's source text
// is "{||" plus the trimmed condition.
Value CompileFilter(const std::string& text, std::string* error) {
  std::string why;
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return Value(xb::MakeNativeBlock([](Args&) { return Value(true); }, "{||.T.}"));
  NodeRef tree = Parser(trimmed, fr::Tab()).Parse(&why);
  if (!tree) {
    if (error) *error = why;
    return Value();
  }
  return Value(xb::MakeNativeBlock([tree](Args&) { return Eval(*tree); }, "{||" + trimmed + "}"));
}

// Edits the active part's condition in an ALERTGET field. The field's get/set block and its valid
// block share text and accepted. accepted is set only when the valid block has compiled the
// condition and tried it on the current record. Once accepted, the condition becomes the part's
// scope, the part returns to the scope's first record and its first line, and it is redisplayed.
bool fr::FilterDialog(Value* f) {
  FormState& s = S();
  const int part = s.active;
  // The remembered text is padded to 254 characters so the field has room to edit.
  auto text = std::make_shared<Value>(Value(PadTo(s.filter_text[part], 254)));
  auto accepted = std::make_shared<Value>();
  Value block(xb::MakeNativeBlock([text](Args& a) {
    if (a.Count() > 0 && !a[0].IsNil()) *text = a[0];
    return *text;
  }));
  // The field stays open on a condition that does not read, fails or answers no logical.
  Value valid(xb::MakeNativeBlock([text, accepted](Args&) {
    std::string error;
    Value cond = CompileFilter(text->AsText(), &error);
    if (!cond.IsBlock() || !Answers(cond)) {
      xb::CallFunction("MYALERT", {Value(T("Błędny warunek filtru."))});
      return Value(false);
    }
    *accepted = cond;
    return Value(true);
  }));
  Value field = xb::CallFunction("ALERTGET", {block, Value("NewS_F"), Value("@S60"), Value(), valid});
  int answer = IntOr(xb::CallFunction("MYALERT", {Value(T("Wprowadź warunek filtru")), Value::FromItems({field})}), 0);
  // An Esc as the last key cancels even when a condition was already accepted.
  if (answer == 0 || xb::con::LastKey() == xb::con::K_ESC || !accepted->IsBlock()) return false;
  s.filter_text[part] = Trim(text->AsText());
  Act().scope = *accepted;
  FScopeHome(Act().scope);
  Act().line = 0;
  Event(kEvRedisp, f);
  return true;
}

}  // namespace qor
