// Names given by macros inside compound forms: alias->&name (and its
// (expr)->, &alias->, FIELD-> and M-> kinds) and obj:&msg / obj:&msg(args):
// what they read and write, the errors they raise (the same as the written
// forms), and TYPE() answering for them without raising.
#include <gtest/gtest.h>

#include "dbf_test_util.h"
#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace xb {
namespace {

using testing::TempDir;

// Answers every message with "MSG/argument count/first argument", and keeps the last answer.
struct Echo : Object {
  std::string ClassName() const override { return "ECHO"; }
  Value Send(std::string_view message, Args& args) override {
    // The first argument shows only when there is at least one and it is a number, cut to an
    // integer; so O:&CM(4, 5) answers "HELLO/2/4" and O:&CM answers "HELLO/0/".
    std::string first = args.Count() > 0 && args[0].IsNumber() ? std::to_string(static_cast<int>(args[0].AsNumber())) : "";
    last = std::string(message) + "/" + std::to_string(args.Count()) + "/" + first;
    return Value(last);
  }
  std::string last;
};

// Either value or error is filled, never both: value stays NIL when the evaluation raised.
struct Outcome {
  Value value;
  ErrorRef error;
};

// Installs an error block that throws the error object as a BreakSignal, so any raised error
// unwinds out of Guard instead of reaching the default handler. The broken value is then cast back
// to an ErrorObject.
Outcome Evaluate(const std::string& text) {
  Value prev = SetErrorBlock(Value(MakeNativeBlock([](Args& a) -> Value { throw BreakSignal{a[0]}; })));
  GuardResult g = Guard([&] { return EvalText(text); });
  // Put back before the result is looked at, so later evaluations and tests run under the handler
  // they started with.
  SetErrorBlock(prev);
  Outcome o;
  if (g.ok)
    o.value = g.value;
  else
    o.error = std::dynamic_pointer_cast<ErrorObject>(g.value.AsObjectRef());
  return o;
}

// One record (NAME "abc", N 1) in table T, plus privates that hold a field name, a field name with
// spaces, the alias, an unknown field, a variable name, a number, a message name and the Echo
// object.
class MacroNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string file = dir_ / "t.dbf";
    ASSERT_TRUE(DbfTable::Create(file, {{"NAME", 'C', 3, 0}, {"N", 'N', 3, 0}}).ok());
    ASSERT_TRUE(WorkAreas::Get().Use(true, file, "T", false, false));
    WorkArea& w = CurrentTable();
    ASSERT_TRUE(w.Append());
    w.PutField(0, Value("abc"));
    w.PutField(1, Value(1));
    w.Commit();
    DeclarePrivate("CF") = Value("name");
    DeclarePrivate("CN") = Value(" n ");
    DeclarePrivate("CAL") = Value("t");
    DeclarePrivate("CBAD") = Value("nosuch");
    DeclarePrivate("CV") = Value("myvar");
    DeclarePrivate("MYVAR") = Value(5);
    DeclarePrivate("CNUM") = Value(12);
    DeclarePrivate("CM") = Value("hello");
    echo_ = std::make_shared<Echo>();
    DeclarePrivate("O") = Value(ObjectRef(echo_));
  }
  void TearDown() override { WorkAreas::Get().CloseAll(); }

  // The privates declared in SetUp belong to this scope and go with it.
  PrivateScope scope_;
  TempDir dir_;
  std::shared_ptr<Echo> echo_;
};

// Later cases read what earlier ones wrote: N becomes 7, then 10 after += 3, and 'zz' reads back
// as "zz " because NAME is three wide. " n " with its spaces still names field N.
TEST_F(MacroNames, ReadAndWrite) {
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"T->&CF", Value("abc")},
      {"T->&CN + 1", Value(2)},
      {"(CAL)->&CF", Value("abc")},
      {"&CAL->&CF", Value("abc")},
      {"(SELECT('T'))->&CN", Value(1)},
      {"FIELD->&CF", Value("abc")},
      {"M->&CV", Value(5)},
      {"T->&CN := 7", Value(7)},
      {"T->N", Value(7)},
      {"(CAL)->&CF := 'zz'", Value("zz")},
      {"T->NAME", Value("zz ")},
      {"T->&CN += 3", Value(10)},
      {"M->&CV := 6", Value(6)},
      {"MYVAR", Value(6)},
      {"O:&CM", Value("HELLO/0/")},
      {"O:&CM(4, 5)", Value("HELLO/2/4")},
      {"O:&CM := 9", Value(9)},
  };
  // ASSERT ends the loop at the first error, since every later case depends on the state left by
  // the earlier ones.
  for (const Case& c : cases) {
    Outcome o = Evaluate(c.text);
    ASSERT_FALSE(o.error) << c.text << ": " << o.error->description;
    EXPECT_TRUE(o.value.ExactlyEquals(c.want)) << c.text << " gave " << o.value.AsText();
  }
  // The last case's assignment reached Echo as message "_HELLO" with the one argument 9.
  EXPECT_EQ(echo_->last, "_HELLO/1/9");
}

// The alias expression of an assigned field runs once per assignment, as
// the assignment is written once: a side effect in it happens once.
TEST_F(MacroNames, AliasExpressionRunsOncePerAssignment) {
  // K counts how often the alias expression ran; each case must raise it by exactly one.
  DeclarePrivate("K") = Value(0);
  struct Case {
    const char* text;
    Value field;
  } cases[] = {
      {"(K := K + 1, CAL)->N := 20", Value(20)},
      {"(K := K + 1, CAL)->N += 2", Value(22)},
      {"(K := K + 1, CAL)->N++", Value(23)},
      {"(K := K + 1, CAL)->&CN := 30", Value(30)},
      {"(K := K + 1, CAL)->&CN -= 5", Value(25)},
  };
  // The field follows the assignments in turn: 20, +2 gives 22, ++ gives 23, then 30, and -5 gives
  // 25.
  int k = 0;
  for (const Case& c : cases) {
    Outcome o = Evaluate(c.text);
    ASSERT_FALSE(o.error) << c.text << ": " << o.error->description;
    EXPECT_EQ(EvalText("K").AsNumber(), ++k) << c.text;
    EXPECT_TRUE(EvalText("T->N").ExactlyEquals(c.field)) << c.text;
  }
}

// Each macro form must raise exactly what its written form raises, all four error fields alike.
TEST_F(MacroNames, ErrorsAsTheWrittenForms) {
  struct Case {
    const char* macro;
    const char* written;
  } cases[] = {
      {"T->&CBAD", "T->NOSUCH"},
      {"T->&CBAD := 1", "T->NOSUCH := 1"},
      {"Q->&CF", "Q->NAME"},
      {"(CNUM + 1000)->&CF", "(CNUM + 1000)->NAME"},
      {"CNUM:&CF", "CNUM:NAME"},
      {"CNUM:&CF := 1", "CNUM:NAME := 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    Outcome m = Evaluate(c.macro), w = Evaluate(c.written);
    ASSERT_TRUE(m.error && w.error);
    EXPECT_EQ(m.error->genCode, w.error->genCode);
    EXPECT_EQ(m.error->subCode, w.error->subCode);
    EXPECT_EQ(m.error->description, w.error->description);
    EXPECT_EQ(m.error->operation, w.error->operation);
  }
  // The macro's own faults: an unknown variable, one that is not text.
  Outcome undef = Evaluate("T->&CUNDEF");
  ASSERT_TRUE(undef.error);
  // CUNDEF is never declared; CNUM holds 12, which is not text.
  EXPECT_EQ(undef.error->genCode, EG_NOVAR);
  Outcome num = Evaluate("T->&CNUM");
  ASSERT_TRUE(num.error);
  EXPECT_EQ(num.error->genCode, EG_ARG);
}

// "U" where evaluating would raise, "UE" where the text does not compile, such as an unclosed call
// or a bare &.
TEST_F(MacroNames, TypeNeverRaises) {
  Value marker = Value(MakeNativeBlock([](Args&) { return Value(); }));
  Value prev = SetErrorBlock(marker);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"T->&CF", "C"},   {"&CAL->&CN", "N"}, {"T->&CBAD", "U"}, {"Q->&CF", "U"},  {"T->&CUNDEF", "U"},
      {"T->&CNUM", "U"}, {"O:&CM", "C"},     {"CNUM:&CF", "U"}, {"O:&CUNDEF", "U"}, {"T->&CF(", "UE"},
      {"O:&", "UE"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOfText(c.text), c.want) << c.text;
  // The marker is still the error block, so TypeOfText left the installed handler as it found it.
  EXPECT_TRUE(ErrorBlock().ExactlyEquals(marker));
  SetErrorBlock(prev);
}

}  // namespace
}  // namespace xb
