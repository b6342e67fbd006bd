// The READ's functions by name: field construction (NORMALGET, ALERTGET,
// GETNEW, GETCARGOPREPARE and the cargo messages), the key help texts,
// the context menu of a field.
#include "console/screen.h"
#include "ui/read_fixture.h"
#include "ui/ui_fixture.h"

namespace qor::test {
namespace {

using namespace xb::con;
using xb::Value;

// Packs the arguments into an argument list and sends the named message to the object that obj
// must hold.
Value Send(const Value& obj, const char* msg, std::initializer_list<Value> args = {}) {
  xb::ArgList l(args);
  xb::Args a = l.View();
  return obj.AsObject()->Send(msg, a);
}

TEST_F(ReadTest, NormalGetNamesTheFieldAndMovesTheCursorPastIt) {
  struct Case {
    const char* name;
    const char* expected;
  };
  Value var("abcde");
  for (const Case& c : {Case{"kontr->nazwa", "NAZWA"}, Case{"tab[3]", "TAB"},
                        Case{"a->bardzodlugienazwa[2][1]", "BARDZODLUG"}, Case{"zm", "ZM"}}) {
    // The cursor is set to column 7 before each field, so the picture "@!" over the five-character
    // "abcde" should leave it at column 7 + 5 = 12.
    SetPos(5, 7);
    // The expected names show how the name is formed: the part after "->" is kept, subscripts are
    // dropped, and the result is uppercased and cut to ten characters, so "bardzodlugienazwa"
    // becomes "BARDZODLUG".
    Value g = xb::CallFunction("NORMALGET", {VarBlock(&var), Value(c.name), Value("@!")});
    EXPECT_EQ(g.AsObject()->ClassName(), "BGET");
    EXPECT_EQ(Send(g, "NAME").AsText(), c.expected);
    EXPECT_EQ(Col(), 12) << c.name;
  }
}

TEST_F(ReadTest, AlertGetFillsTheCargoAndThePlace) {
  Value var(12.5);
  Value when(xb::MakeNativeBlock([](xb::Args&) { return Value(true); }));
  // The arguments are positional: the row 3 and column 4 come tenth and eleventh, and the picture
  // "999.99" gives the width of 6 checked below.
  Value g = xb::CallFunction("ALERTGET", {VarBlock(&var), Value("kwota"), Value("999.99"), when, Value(),
                                          Value("Kwota: "), Value("PLN"), Value("POMOC_KW"), Value(),
                                          Value(3), Value(4)});
  EXPECT_EQ(Send(g, "ROW").AsNumber(), 3);
  EXPECT_EQ(Send(g, "COL").AsNumber(), 4);
  EXPECT_EQ(Send(g, "PROMPT").AsText(), "Kwota: ");
  EXPECT_EQ(Send(g, "DESCRIPT").AsText(), "PLN");
  EXPECT_EQ(Send(g, "HELPNAME").AsText(), "POMOC_KW");
  EXPECT_EQ(Send(g, "WIDTH").AsNumber(), 6);
  EXPECT_TRUE(Send(g, "PREBLOCK").IsBlock());
  // The underscore form of a message sets the value that the plain form reads back.
  Send(g, "_DESCRIPT", {Value("EUR")});
  EXPECT_EQ(Send(g, "DESCRIPT").AsText(), "EUR");
  // A field without a cargo gets one with the defaults.
  Value plain = xb::CallFunction("GETNEW", {Value(1), Value(1), VarBlock(&var), Value("X")});
  // Preparing a cargo on a bare field takes the help name from the field's name "X", leaves the
  // prompt empty and turns the help check off.
  xb::CallFunction("GETCARGOPREPARE", {plain});
  EXPECT_EQ(Send(plain, "HELPNAME").AsText(), "X");
  EXPECT_EQ(Send(plain, "PROMPT").AsText(), "");
  EXPECT_FALSE(Send(plain, "HELPCHK").AsLogical());
}

TEST_F(ReadTest, KeyHelpTextsAreRegisteredLineByLine) {
  std::map<std::string, std::string> texts;
  // HLPPUT is replaced for this test, so each registered text is collected by name instead of
  // being stored.
  ScopedFunction hlpput("HLPPUT", [&](xb::Args& a) {
    texts[a[0].AsText()] = a[1].AsText();
    return Value();
  });
  RegisterKeyHelpTexts();
  ASSERT_EQ(texts.size(), 5u);
  std::string rule;
  // The rule is 76 box-drawing characters. The texts are converted to UTF-8 before the comparison.
  for (int i = 0; i < 76; ++i) rule += "─";
  EXPECT_EQ(xb::ToUtf8(texts["KLAWISZERADIO"]), rule + "\r\nNaciśnięcie klawisza spacji na tym polu\r\n"
                                                    "wybierze opcję dotyczącą tego pola.\r\n" + rule + "\r\n");
  std::string geta = xb::ToUtf8(texts["KLAWISZEGETA"]);
  EXPECT_TRUE(geta.ends_with("\r\nCtrl+U    - Odzyskuje początkową wartość pola\r\n"));
  EXPECT_NE(geta.find("\r\n  w górę    - Przejście do poprzedniego pola\r\n"), std::string::npos);
}

TEST_F(ReadTest, ContextMenuOffersCutCopyPasteOnlyWhenThereIsSomethingToOffer) {
  std::vector<std::vector<bool>> offered;
  int choice = 3;
  // Each of the three offered items carries its enabled flag as its third element, and the choice
  // returned picks an item: 3 pastes, 1 cuts.
  ScopedFunction alert("MYALERT", [&](xb::Args& a) {
    std::vector<bool> enabled;
    for (const Value& item : a[1].AsArray()->items) enabled.push_back(item.At(2)->AsLogical());
    offered.push_back(enabled);
    EXPECT_EQ(a[6].AsNumber(), 3);  // one row below the mouse
    EXPECT_EQ(a[7].AsNumber(), 12);
    return Value(choice);
  });
  Field(2, 10, Value("abcdef"));
  SetClipboard("");
  term->Mouse(K_RBUTTONDOWN, 2, 12).Key(K_PGDN);
  Read();
  // With an empty clipboard and nothing selected, the right click shows no menu at all.
  EXPECT_TRUE(offered.empty());
  // With text on the clipboard: "Wklej" pastes it at the cursor.
  SetClipboard("XY\r");
  term->Mouse(K_RBUTTONDOWN, 2, 12).Key(K_PGDN);
  Read();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], (std::vector<bool>{false, false, true}));
  // The right click does not move the cursor, which is still at the start, so "XY" overwrites
  // "ab". The carriage return on the clipboard is not typed.
  EXPECT_EQ(Text(1), "XYcdef");
  // With a selection: "Wytnij" takes it out onto the clipboard.
  choice = 1;
  term->Key(K_RIGHT, kModShift).Key(K_RIGHT, kModShift).Mouse(K_RBUTTONDOWN, 2, 12).Key(K_PGDN);
  Read();
  EXPECT_EQ(offered.back(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Clipboard(), "XY");
  // Cutting the two selected characters shifts the rest left, and the field is padded back to six
  // characters with spaces.
  EXPECT_EQ(Text(1), "cdef  ");
}

}  // namespace
}  // namespace qor::test
