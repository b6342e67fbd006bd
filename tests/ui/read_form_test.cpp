// The READ engine over forms of several plain fields: navigation, WHEN and
// VALID, the check of every field on leaving, Esc, nested READs.
#include "ui/read_fixture.h"

namespace qor::test {
namespace {

using xb::Value;

struct NavCase {
  const char* script;
  bool exit_at_borders;
  const char* v1;
  const char* v2;
  const char* v3;
  bool updated;
};

class ReadNavigation : public ReadTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(ReadNavigation, KeysMoveBetweenFieldsAndEndTheRead) {
  const NavCase& c = GetParam();
  xb::SetSetting(xb::_SET_EXIT, Value(c.exit_at_borders));
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def"));
  Field(4, 10, Value("ghi"));
  Script(c.script);
  EXPECT_EQ(Read(), c.updated);
  EXPECT_EQ(Text(1), c.v1);
  EXPECT_EQ(Text(2), c.v2);
  EXPECT_EQ(Text(3), c.v3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNavigation,
    ::testing::Values(
        // Up on the first field keeps the focus there.
        NavCase{"{Up}X{PgDn}", false, "Xbc", "def", "ghi", true},
        // ... and leaves the READ when exit at the borders is on.
        NavCase{"{Up}", true, "abc", "def", "ghi", false},
        // Enter on the last field leaves the READ (exit at the borders off).
        NavCase{"{Enter}{Enter}Z{Enter}", false, "abc", "def", "Zhi", true},
        // Down on the last field stays there.
        NavCase{"{Down}{Down}{Down}Z{PgDn}", false, "abc", "def", "Zhi", true},
        // Typing past the end of a field moves on to the next.
        NavCase{"XYZQ{PgDn}", false, "XYZ", "Qef", "ghi", true},
        // PgUp and PgDn end the READ with what was typed.
        NavCase{"{Down}Q{PgUp}", false, "abc", "Qef", "ghi", true},
        // Esc undoes the field being edited; fields already left keep theirs.
        NavCase{"X{Enter}YY{Esc}", false, "Xbc", "def", "ghi", true},
        NavCase{"XY{Esc}", false, "abc", "def", "ghi", false},
        // Ctrl+End to the last field, Ctrl+Home back to the first.
        NavCase{"{^End}L{^Home}F{PgDn}", false, "Fbc", "def", "Lhi", true},
        // Up from the middle field.
        NavCase{"{Down}{Up}U{PgDn}", false, "Ubc", "def", "ghi", true}));

TEST_F(ReadTest, WhenRefusedFieldIsPassedInTheDirectionOfTravel) {
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def")).pre_block() = FieldBlock([](auto&, bool) { return false; });
  Field(4, 10, Value("ghi"));
  Script("{Enter}Z{Up}A{PgDn}");
  Read();
  EXPECT_EQ(Text(1), "Abc");
  EXPECT_EQ(Text(2), "def");
  EXPECT_EQ(Text(3), "Zhi");
}

TEST_F(ReadTest, CtrlHomeToARefusingFirstFieldGoesDownToOneThatAccepts) {
  Field(2, 10, Value("abc")).pre_block() = FieldBlock([](auto&, bool) { return false; });
  Field(3, 10, Value("def"));
  Field(4, 10, Value("ghi"));
  Script("{Down}{^Home}Q{PgDn}");
  Read();
  EXPECT_EQ(Text(1), "abc");
  EXPECT_EQ(Text(2), "Qef");
  EXPECT_EQ(Text(3), "ghi");
}

TEST_F(ReadTest, RefusingValidKeepsTheFocusAndARetypedValueIsCheckedAndAssigned) {
  // The VALID refuses values that start with "x" or "w".
  std::vector<std::pair<std::string, bool>> calls;
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def")).post_block() = FieldBlock([&](xb::con::Get& g, bool all) {
    std::string v = g.VarGet().AsText();
    calls.emplace_back(v, all);
    return v[0] != 'x' && v[0] != 'w';
  });
  Field(4, 10, Value("ghi"));
  // Refused, then retyped to another bad value: asked again and refused again,
  // then corrected: asked, accepted and assigned, although the READ does not
  // check every field on leaving.
  Script("{Enter}x{Enter}{Home}w{Enter}{Home}k{Enter}Z{PgDn}");
  Read();
  EXPECT_EQ(Text(2), "kef");
  EXPECT_EQ(Text(3), "Zhi");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::pair<std::string, bool>{"xef", false}));
  EXPECT_EQ(calls[1], (std::pair<std::string, bool>{"wef", false}));
  EXPECT_EQ(calls[2], (std::pair<std::string, bool>{"kef", false}));
}

TEST_F(ReadTest, ACorrectedValueIsAssignedWhenTheReadEndsOnTheField) {
  int calls = 0;
  Field(2, 10, Value("abc")).post_block() = FieldBlock([&](xb::con::Get& g, bool) {
    ++calls;
    return g.VarGet().AsText()[0] != 'x';
  });
  Script("x{PgDn}{Home}k{PgDn}");
  EXPECT_TRUE(Read());
  EXPECT_EQ(Text(1), "kbc");
  EXPECT_EQ(calls, 2);
}

TEST_F(ReadTest, AnUnchangedRefusedFieldMayBeLeftOnce) {
  int calls = 0;
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def")).post_block() = FieldBlock([&](auto&, bool) {
    ++calls;
    return false;
  });
  Field(4, 10, Value("ghi"));
  Script("{Enter}{Enter}{Enter}Z{PgDn}");
  Read();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Text(3), "Zhi");
}

TEST_F(ReadTest, CheckOfEveryFieldOnLeavingStopsOnTheFirstRefusal) {
  std::vector<bool> flags;
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def")).pre_block() = FieldBlock([](auto&, bool) { return true; });
  Field(4, 10, Value("bad")).post_block() = FieldBlock([&](xb::con::Get& g, bool all) {
    flags.push_back(all);
    return g.VarGet().AsText() != "bad";
  });
  // PgDn on the first field: the third refuses and gets the focus.
  Script("{PgDn}ok{PgDn}");
  Read(/*valid_all=*/true);
  EXPECT_EQ(Text(3), "okd");
  ASSERT_GE(flags.size(), 2u);
  EXPECT_TRUE(flags[0]);   // the check before leaving
  EXPECT_FALSE(flags[1]);  // the field's own reading
}

TEST_F(ReadTest, EscLeavesWithoutAnyValid) {
  int calls = 0;
  Field(2, 10, Value("abc")).post_block() = FieldBlock([&](auto&, bool) {
    ++calls;
    return false;
  });
  Script("xy{Esc}");
  EXPECT_FALSE(Read(/*valid_all=*/true));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Text(1), "abc");
  EXPECT_EQ(xb::con::LastKey(), xb::con::K_ESC);
}

TEST_F(ReadTest, NestedReadInsideValidKeepsTheOuterRead) {
  Value inner_var("in");
  Value outer_active_seen;
  xb::con::Get& first = Field(2, 10, Value("abc"));
  Field(3, 10, Value("def"));
  first.post_block() = FieldBlock([&](xb::con::Get&, bool) {
    xb::con::GetRef g = xb::con::NewGet(10, 10, VarBlock(&inner_var), "INNER");
    PrepareCargo(*g, Value(), Value(), Value(), Value(), Value());
    ReadModal(Value::FromItems({Value(xb::ObjectRef(g))}));
    return true;
  });
  xb::con::Get& second = *xb::con::AsGet(fields.AsArray()->items[1]);
  second.pre_block() = FieldBlock([&](xb::con::Get&, bool) {
    outer_active_seen = GetActive();
    return true;
  });
  Script("X{Enter}Q{Enter}Y{Enter}");
  EXPECT_TRUE(Read());
  EXPECT_EQ(inner_var.AsText(), "Qn");
  EXPECT_EQ(Text(1), "Xbc");
  EXPECT_EQ(Text(2), "Yef");
  EXPECT_EQ(xb::con::AsGet(outer_active_seen), &second);
  EXPECT_EQ(FieldCount(), 0);  // the READ state is given back after the READ
}

TEST_F(ReadTest, PromptAndDescriptionAreDrawnAndOffsetsGiveWayAfterTheRead) {
  xb::con::Get& g = Field(1, 2, Value("abc"), "", "Nazwa: ", "opis");
  Script("{PgDn}");
  Read(false, 3, 4);
  EXPECT_EQ(term->Line(4).substr(0, 20), "      Nazwa: abcopis");
  EXPECT_EQ(g.row(), 1);
  EXPECT_EQ(g.col(), 2);
}

TEST_F(ReadTest, SetKeyBlockRunsWithTheChangedValueAssigned) {
  Field(2, 10, Value("abc"));
  std::string seen, readvar;
  Value old = xb::con::SetKey(xb::con::K_F2, Value(xb::MakeNativeBlock([&](xb::Args& a) {
                                seen = Var(1).AsText();
                                readvar = a[2].AsText();
                                Var(1) = Value("zzz");
                                return Value();
                              })));
  term->Key('Q').Key(xb::con::K_F2).Key(xb::con::K_PGDN);
  Read();
  xb::con::SetKey(xb::con::K_F2, old);
  EXPECT_EQ(seen, "Qbc");
  EXPECT_EQ(readvar, "V1");
  EXPECT_EQ(Text(1), "zzz");
}

TEST_F(ReadTest, UpdatedFlagIsKeptAcrossValidBlocks) {
  // A VALID that runs a READ of its own which changes nothing does not
  // clear the outer READ's flag.
  Value inner("x");
  Field(2, 10, Value("abc")).post_block() = FieldBlock([&](auto&, bool) {
    xb::con::GetRef g = xb::con::NewGet(10, 10, VarBlock(&inner), "I");
    PrepareCargo(*g, Value(), Value(), Value(), Value(), Value());
    ReadModal(Value::FromItems({Value(xb::ObjectRef(g))}));
    return true;
  });
  Script("Q{Enter}{Enter}");
  EXPECT_TRUE(Read());
  EXPECT_TRUE(Updated());
}

TEST_F(ReadTest, InvalidDateKeepsTheCursorInTheFieldUntilMended) {
  Value old_format = xb::SetSetting(xb::_SET_DATEFORMAT, Value("dd.mm.yyyy"));
  Field(2, 10, Value::Date(0));
  Field(3, 10, Value("abc"));
  // 31.02 is no date: Enter twice stays; Ctrl+U puts the empty date back.
  Script("31022026{Enter}{Enter}{Home}{^U}{Enter}Z{PgDn}");
  Read();
  xb::SetSetting(xb::_SET_DATEFORMAT, old_format);
  EXPECT_EQ(Var(1).AsDate(), 0);
  EXPECT_EQ(Text(2), "Zbc");
}

TEST_F(ReadTest, KillFromAKeyBlockEndsTheReadAsEsc) {
  Field(2, 10, Value("abc"));
  Field(3, 10, Value("def"));
  Value old = xb::con::SetKey(xb::con::K_F2, Value(xb::MakeNativeBlock([](xb::Args&) {
                                return xb::CallFunction("READKILL", {});
                              })));
  Script("X{Enter}Y{F2}");
  Read();
  xb::con::SetKey(xb::con::K_F2, old);
  EXPECT_EQ(Text(1), "Xbc");
  EXPECT_EQ(Text(2), "Yef");  // a key block sees the edit assigned
}

TEST_F(ReadTest, AnErrorLeavingTheReadGivesBackTheOuterState) {
  Field(2, 10, Value("abc")).post_block() = FieldBlock([](auto&, bool) -> bool {
    throw std::runtime_error("break");
  });
  Script("{Enter}");
  EXPECT_THROW(ReadModal(fields), std::runtime_error);
  EXPECT_EQ(FieldCount(), 0);
  EXPECT_TRUE(GetActive().IsNil());
  EXPECT_TRUE(xb::con::GetKeyBlock(xb::con::K_CTRL_V).IsNil());
  // The fields have their own places back.
  EXPECT_EQ(xb::con::AsGet(fields.AsArray()->items[0])->col(), 10);
}

}  // namespace
}  // namespace qor::test
