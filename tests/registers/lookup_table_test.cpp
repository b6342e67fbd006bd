#include <gtest/gtest.h>

#include "registers/register_fixture.h"

namespace qor::testing {
namespace {

using con::K_BS;
using con::K_ENTER;
using con::K_ESC;

class LookupTableTest : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    // The list line: the code from the window's left column.
    stand.Put("Ds_T", [](xb::Args& a) {
      con::SetPos(static_cast<int>(a[0].AsNumber()), static_cast<int>(xb::FindVar("X_KP")->AsNumber()));
      con::DispOut(xb::CurrentTable().GetField(0).AsText());
      return Value();
    });
  }
  // EWIDTAB over T in rows 5-14, columns 10-40, framed, with a header and,
  // when asked, the search field of 6 characters at column 10.
  int Lookup(const Value& scope = Value(""), bool search = false) {
    int r = static_cast<int>(
        xb::CallFunction("EWIDTAB",
                         {Value(5), Value(10), Value(14), Value(40), scope, Value(), Value("T"), Value(), Value(),
                          Value(true), Value(xb::Cp852("Wybór")), Value(false), Value(search), Value(6), Value(10),
                          Value(1), Value(), Value(), Value(false)})
            .AsNumber());
    EXPECT_EQ(term->Pending(), 0u) << "keys left unread";
    return r;
  }
};

TEST_F(LookupTableTest, ArrowsMoveAndEnterChoosesTheRecord) {
  MakeTable(3);
  term->Keys({con::K_DOWN, con::K_DOWN, K_ENTER});
  EXPECT_EQ(Lookup(), 1);
  EXPECT_EQ(Table().RecNo(), 3u);
  term->Keys({con::K_UP, K_ESC});
  EXPECT_EQ(Lookup(), 0);
}

TEST_F(LookupTableTest, SmallSetFrameIsDrawnAroundThreeRows) {
  MakeTable(3);
  std::string box_bottom, header;
  stand.Put("Szuklit", [&](xb::Args&) {
    box_bottom = term->Span(8, 9, 3);
    header = term->Span(4, 10, 5);
    return Value(1);
  });
  term->Key('x');
  xb::CallFunction("EWIDTAB", {Value(5), Value(10), Value(14), Value(40), Value(""), Value(), Value("T"),
                               Value("Szuklit"), Value(), Value(true), Value(xb::Cp852("Wybór")), Value(false),
                               Value(false)});
  EXPECT_EQ(box_bottom, "└──");
  EXPECT_EQ(header, "Wybór");
}

TEST_F(LookupTableTest, SearchMovesToTheKeyTypedAndRefusesAPrefixThatMatchesNothing) {
  MakeTable(20);
  int tones = term->Tones();
  // "K" matches the first line; "9" makes "K9", which no key begins with.
  // Backspace twice empties the text; then "K00012" moves to that record.
  term->Keys({'k', '9', K_BS, K_BS, 'K', '0', '0', '0', '1', '2', K_ENTER});
  int r = Lookup(Value(""), true);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Table().RecNo(), 12u);
  EXPECT_EQ(term->Tones(), tones + 1);
  // The search field was put back when the text was emptied, and shows
  // nothing after the list ended.
  EXPECT_EQ(term->Span(16, 11, 6), "      ");
}

TEST_F(LookupTableTest, SearchTextAfterAToneKeepsWhatWasTyped) {
  MakeTable(20);
  std::string shown;
  // The key function sees the field after each key: wrap SZUKLIT.
  const xb::FunctionEntry* real = xb::FindFunction("SZUKLIT");
  xb::NativeFunction szuklit = real->fn;
  stand.Put("SZUKLIT", [&](xb::Args& a) {
    Value r = szuklit(a);
    shown = term->Span(16, 11, 6);
    return r;
  });
  term->Keys({'K', '0', '9', K_ESC});
  EXPECT_EQ(Lookup(Value(""), true), 0);
  // Esc ends the list; before it the field held "K0" (the "9" was dropped).
  EXPECT_EQ(shown, "K0    ");
}

TEST_F(LookupTableTest, AnEmptyScopeShowsNoItems) {
  MakeTable(3);
  Value scope(xb::MakeNativeBlock([](xb::Args&) { return Value("X"); }));
  EXPECT_EQ(Lookup(scope), 0);
  EXPECT_EQ(warnings, std::vector<std::string>{"Brak pozycji."});
}

}  // namespace
}  // namespace qor::testing
