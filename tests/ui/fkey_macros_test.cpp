// Function-key macros: the file, the bindings typing into a field, the editor.
#include "ui/fkey_macros.h"

#include "console/input.h"
#include "console/keys.h"
#include "ui/workdir_fixture.h"
#include "xbase/clock.h"
#include "xbase/memfile.h"

namespace {

using namespace xb::con;
using xb::Value;

class MacroTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    module_ = std::make_unique<ScopedFunction>("TCFGNS", [](xb::Args&) { return Value("Qor"); });
    for (const char* n : {"TKLAWSTRING", "TKLAWBLOCK", "TKLAWEVAL"}) xb::ReleaseVar(n);
    qor::CreateMacroVariables();
  }
  void TearDown() override {
    module_.reset();
    WorkDirTest::TearDown();
  }

  // The macro file as another program writes it: DEFMEM2 .. DEFMEM12.
  void WriteMacros(std::map<int, std::string> texts) {
    std::vector<xb::MemVariable> vars;
    for (int n = 2; n <= 12; ++n) vars.push_back({"DEFMEM" + std::to_string(n), Value(texts[n])});
    std::string bytes, error;
    ASSERT_TRUE(xb::EncodeMemFile(vars, &bytes, &error));
    WriteFile(Work("QorDEF.MEM"), bytes);
  }

  // What a READ of one empty field gets after the keys (Enter appended).
  std::string Typed(std::initializer_list<int> keys) {
    Value var = Value(std::string(20, ' '));
    Value block = Value(xb::MakeNativeBlock([&var](xb::Args& a) {
      if (a.Count() > 0) var = a[0];
      return var;
    }));
    for (int k : keys) term->Key(k);
    term->Key(K_ENTER);
    Call("READMODAL", {Arr({Call("ALERTGET", {block, Value("X")})})});
    std::string s = var.AsText();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  static std::string Slot(int n) { return xb::FindVar("TKLAWSTRING")->At(static_cast<size_t>(n))->AsText(); }

  std::unique_ptr<ScopedFunction> module_;
};

TEST_F(MacroTest, KeysTypeTheirTextsOrTheResultsOfTheirBlocks) {
  WriteMacros({{2, "ABC"}, {5, "{|| DTOC(DATE())}"}, {6, "{|| 1 + }"}, {12, "dwunasty   "}});
  Call("READTKLAW");
  Call("CZYT_DEF_KLAW");
  xb::SetSetting(xb::_SET_DATEFORMAT, Value("yyyy.mm.dd"));
  struct Case {
    int key;
    std::string typed;
  } cases[] = {
      {K_F2, "ABC"},
      {K_F5, "2026.01.05"},    // the block's result
      {K_F6, "{|| 1 + }"},     // a block that does not compile is typed as text
      {K_F12, "dwunasty"},     // trailing blanks are not typed
      {K_F3, ""},              // an empty macro types nothing
  };
  for (const Case& c : cases) EXPECT_EQ(Typed({c.key}), c.typed) << c.key;
  // Unbound: F2 does nothing until the bindings come back.
  Call("ZER_DEF_KLAW");
  EXPECT_EQ(Typed({K_F2, 'x'}), "x");
  Call("CZYT_DEF_KLAW");
  EXPECT_EQ(Typed({K_F2}), "ABC");
}

TEST_F(MacroTest, MissingOrDamagedFileLeavesTheMacrosEmpty) {
  Call("READTKLAW");
  for (int n = 2; n <= 12; ++n) EXPECT_EQ(Slot(n), "") << n;
  WriteFile(Work("QorDEF.MEM"), "DEFMEM2\0\0\0\xC3 damaged");
  Call("READTKLAW");
  for (int n = 2; n <= 12; ++n) EXPECT_EQ(Slot(n), "") << n;
  EXPECT_TRUE(xb::FindVar("TKLAWSTRING")->At(1)->IsNil());
  EXPECT_EQ(xb::FindVar("DEFMEM2"), nullptr);  // the file's variables do not stay behind
}

TEST_F(MacroTest, SavedFileHoldsTheElevenTexts) {
  Call("READTKLAW");
  *xb::FindVar("TKLAWSTRING")->At(4) = Value("czwarty");
  EXPECT_TRUE(Call("SAVETKLAW").AsLogical());
  std::vector<xb::MemVariable> vars;
  std::string error;
  ASSERT_TRUE(xb::DecodeMemFile(ReadFile(Work("QorDEF.MEM")), &vars, &error)) << error;
  ASSERT_EQ(vars.size(), 11u);
  for (int n = 2; n <= 12; ++n) EXPECT_EQ(vars[static_cast<size_t>(n - 2)].name, "DEFMEM" + std::to_string(n));
  EXPECT_EQ(vars[2].value.AsText(), "czwarty");
  *xb::FindVar("TKLAWSTRING")->At(4) = Value("");
  Call("READTKLAW");
  EXPECT_EQ(Slot(4), "czwarty");
}

TEST_F(MacroTest, EditorEscKeepsTheEditedTextsButCompilesAndSavesNothing) {
  WriteMacros({{3, "stary"}, {4, "{|| \"blok\"}"}});
  Call("READTKLAW");
  Call("CZYT_DEF_KLAW");
  std::string file = ReadFile(Work("QorDEF.MEM"));
  // F3's field: overwrite with "nowy", on to F4, change it, then Esc.
  term->Keys({K_DOWN});
  term->Keys({K_CTRL_Y});
  term->Type("nowy");
  term->Keys({K_DOWN, K_CTRL_Y});
  term->Type("{|| \"inny\"}");
  term->Keys({K_DOWN, K_ESC});
  Call("DEFF");
  EXPECT_EQ(Slot(3), "nowy");
  EXPECT_EQ(Slot(4), "{|| \"inny\"}");
  EXPECT_EQ(Slot(2), "");  // padded for the form, trimmed again
  EXPECT_EQ(ReadFile(Work("QorDEF.MEM")), file);
  EXPECT_EQ(Typed({K_F3}), "nowy");  // a plain text's block reads the slot
  EXPECT_EQ(Typed({K_F4}), "blok");  // a block keeps the one compiled before
  // Accepted: compiled and saved.
  term->Keys({K_DOWN, K_DOWN, K_CTRL_Y});
  term->Type("{|| \"trzeci\"}");
  term->Keys({K_PGDN});
  Call("DEFF");
  EXPECT_EQ(Typed({K_F4}), "trzeci");
  Call("READTKLAW");
  EXPECT_EQ(Slot(4), "{|| \"trzeci\"}");
  EXPECT_EQ(Slot(3), "nowy");
}

}  // namespace
