// Screen helpers on the headless console.
#include "ui/screen_helpers.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "console/get.h"
#include "console/input.h"
#include "console/keys.h"
#include "console/screen.h"
#include "ui/ui_fixture.h"
#include "xbase/paths.h"

namespace {

using namespace xb::con;
using xb::Value;

class ScreenHelpersTest : public UiTest {};

TEST_F(ScreenHelpersTest, CmtCentresOnTheBottomRowAndKeepsTheCursor) {
  SetPos(5, 7);
  Call("CMT", {Value("Zapis danych")});
  EXPECT_EQ(Line(24), std::string(34, ' ') + "Zapis danych");
  EXPECT_EQ(term->CellAt(24, 34).attr, AttrOfColourString("W+/B"));
  EXPECT_EQ(xb::con::Row(), 5);
  EXPECT_EQ(Col(), 7);
  Call("CMT", {Value()});  // a non-text clears the row
  EXPECT_EQ(Line(24), "");
  // Without a C_K text the colour is w/n.
  SetPublic("C_K", Value(false));
  Call("CMT", {Value("x")});
  EXPECT_EQ(term->CellAt(24, 40).attr, 0x07);
}

TEST_F(ScreenHelpersTest, KomentStaysWithoutAWaitAndClearsAfterOne) {
  xb::SetSetting(xb::_SET_DEVICE, Value("PRINTER"));
  Value before = Call("KOMENT", {Value("Komunikat")});
  EXPECT_EQ(before.AsText(), "PRINTER");  // the device setting as it was, and put back
  EXPECT_EQ(xb::GetSetting(xb::_SET_DEVICE).AsText(), "PRINTER");
  xb::SetSetting(xb::_SET_DEVICE, Value("SCREEN"));
  EXPECT_EQ(Line(24), std::string(35, ' ') + "Komunikat");
  EXPECT_EQ(Col(), 44);  // the cursor right after the text
  // A numeric wait: a key ends it and the row is cleared; keys typed before are dropped.
  KeyboardStuff("abc");
  term->Key('x');
  Call("KOMENT", {Value("Czekam"), Value(0)});
  EXPECT_EQ(LastKey(), 'x');
  EXPECT_EQ(Line(24), "");
  // A timed wait passes its seconds when no key comes.
  term->Pause(10);
  double t0 = Elapsed();
  Call("KOMENT", {Value("Czekam"), Value(3), Value(true), Value(10), Value(5)});
  EXPECT_NEAR(Elapsed() - t0, 3, 0.2 + 2 / 18.2 + 1 / 18.2);
  EXPECT_EQ(term->Tones(), 1);
}

TEST_F(ScreenHelpersTest, CzekajAddsThePromptAndWaitsForAKey) {
  term->Key('q');
  Call("CZEKAJ", {Value("Koniec")});
  EXPECT_EQ(LastKey(), 'q');
  EXPECT_EQ(Line(24), "");
  // An empty key script ends the wait and leaves the message standing.
  EXPECT_THROW(Call("CZEKAJ", {Value("Koniec")}), ScriptExhausted);
  EXPECT_EQ(Line(24), std::string(22, ' ') + "Koniec - Naciśnij dowolny klawisz...");
  EXPECT_THROW(Call("CZEKAJ", {Value(1)}), ScriptExhausted);
  EXPECT_EQ(Line(24), std::string(26, ' ') + "Naciśnij dowolny klawisz...");
}

TEST_F(ScreenHelpersTest, UwagaAnswersYesOrNo) {
  struct Case {
    const char* current;
    std::vector<int> keys;
    const char* answer;
  } cases[] = {
      {"T", {K_ENTER}, "T"},      // Enter keeps a current T
      {"N", {K_ENTER}, "N"},
      {"", {K_ENTER, 'x', 't'}, "T"},  // no current answer: Enter does nothing
      {"T", {K_ESC}, "N"},
      {"T", {'n'}, "N"},
  };
  WriteAt(24, 0, "stopka", 0x07);
  for (const Case& c : cases) {
    for (int k : c.keys) term->Key(k);
    Value answer(c.current);
    EXPECT_EQ(qor::Uwaga(Value("Usunąć?"), false, &answer), c.answer) << c.current;
    EXPECT_EQ(answer.AsText(), c.answer);
    EXPECT_EQ(Line(24), "stopka");  // the bottom row comes back
  }
}

TEST_F(ScreenHelpersTest, KomUwagaWithATextAloneEndsAboveTheBottomRowAndWaitsThePause) {
  SetPublic("PRNPRZER", Value(4));
  WriteAt(22, 0, "ponad", 0x07);
  std::string before = term->Text();
  term->Pause(10);
  double t0 = Elapsed();
  Call("KOMUWAGA", {Value("Brak miejsca na dysku")});
  EXPECT_NEAR(Elapsed() - t0, 4 + 1 / 18.2 + 2 / 18.2, 0.1);  // the bell, then PRNPRZER seconds
  EXPECT_EQ(term->Text(), before);                             // the band is put back
}

TEST_F(ScreenHelpersTest, KomUwagaBand) {
  // One line of text: the rules on rows 21 and 23 above the bottom row, the text between.
  // An empty key script ends the wait for a key, leaving the band as drawn.
  EXPECT_THROW(qor::KomUwaga(-1, Value("Brak miejsca na dysku"), 0), ScriptExhausted);
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "─";
  EXPECT_EQ(term->Line(21), rule);
  EXPECT_EQ(Line(22), std::string(29, ' ') + "Brak miejsca na dysku");
  EXPECT_EQ(term->Line(23), rule);
}

TEST_F(ScreenHelpersTest, DispBarFillsTheDonePartAndShowsThePercentage) {
  struct Case {
    double total, done;
    const char* text;
    int done_cells;
  } cases[] = {
      {10, 10, "░░░░░100%░", 10},
      {10, 15, "░░░░░100%░", 10},  // more done than total: the same
      {0, 5, "░░░░░0%░░░", 0},     // no total: nothing done
      {10, 5, "░░░░░50%░░", 5},
      {3, 1, "░░░░░33%░░", 3},
      {10, -4, "░░░░░0%░░░", 0},
  };
  for (const Case& c : cases) {
    SetPos(3, 2);
    Call("DISPBAR", {Value(c.total), Value(c.done), Value(10)});
    EXPECT_EQ(term->Span(3, 2, 10), c.text) << c.total << " " << c.done;
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(term->CellAt(3, 2 + i).attr, i < c.done_cells ? AttrOfColourString("GR+/R") : 0x07)
          << c.total << " " << c.done << " cell " << i;
  }
  // C_I stands in for a missing C_I1.
  SetPublic("C_I1", Value());
  SetPos(3, 2);
  Call("DISPBAR", {Value(1), Value(1), Value(10)});
  EXPECT_EQ(term->CellAt(3, 2).attr, AttrOfColourString("N/W"));
}

TEST_F(ScreenHelpersTest, ProgressBoxAtNoneAndAtAll) {
  qor::ResetSpinners();
  Call("ODOMETER1", {Value("Indeksowanie"), Value("KLIENCI.DBF"), Value(200), Value(0), Value(true)});
  // h = 7: the box from row 8, column 9, 61 wide; the double frame inside it.
  EXPECT_EQ(term->Span(9, 11, 57), "╔" + [] { std::string s; for (int i = 0; i < 55; ++i) s += "═"; return s; }() + "╗");
  EXPECT_EQ(term->Span(10, 13, 53), std::string(19, ' ') + "Indeksowanie |" + std::string(20, ' '));
  EXPECT_EQ(term->Span(12, 13, 53), "KLIENCI.DBF" + std::string(42, ' '));
  std::string bar;
  for (int i = 0; i < 53; ++i) bar += i == 26 ? "0" : i == 27 ? "%" : "░";
  EXPECT_EQ(term->Span(13, 13, 53), bar);
  EXPECT_EQ(term->CellAt(13, 13).attr, 0x07);  // nothing done: all in C_S
  Call("ODOMETER1", {Value("Indeksowanie"), Value("KLIENCI.DBF"), Value(200), Value(200), Value(false)});
  EXPECT_EQ(term->Span(10, 13, 53), std::string(20, ' ') + "Indeksowanie" + std::string(21, ' '));
  EXPECT_EQ(term->Span(13, 39, 4), "100%");
  EXPECT_EQ(term->CellAt(13, 13).attr, AttrOfColourString("GR+/R"));
  EXPECT_EQ(term->CellAt(13, 65).attr, AttrOfColourString("GR+/R"));
  EXPECT_EQ(term->CellAt(8, 9).attr, AttrOfColourString("W+/B"));  // the box in C_K
  EXPECT_EQ(Colours().slot[0], 0x07);  // the colour before is back
}

TEST_F(ScreenHelpersTest, SpinnersTurnInOrder) {
  qor::ResetSpinners();
  std::string turns;
  for (int i = 0; i < 5; ++i) turns += Call("WIATRAK").AsText();
  EXPECT_EQ(turns, "|/-\\|");
  for (int i = 0; i < 4; ++i) Call("SMIGLO", {Value(2), Value(i)});
  EXPECT_EQ(term->Span(2, 0, 4), "\\|/─");
}

TEST_F(ScreenHelpersTest, ScrollBar) {
  SetPos(1, 1);
  // 10 items in 10 rows: the column is blanked.
  WriteAt(5, 40, "x", 0x07);
  Call("VSCROLLBAR", {Value(2), Value(40), Value(11), Value(10), Value(1)});
  EXPECT_EQ(term->Span(5, 40, 1), " ");
  // 30 items in 10 rows, at the start: no arrow up, the thumb on the first inner row.
  Call("VSCROLLBAR", {Value(2), Value(40), Value(11), Value(30), Value(1), Value(0)});
  std::string col;
  for (int r = 2; r <= 11; ++r) col += term->Span(r, 40, 1);
  EXPECT_EQ(col, "*█░░░░░░░»");
  // At the end: arrow up, no arrow down, the thumb low.
  Call("VSCROLLBAR", {Value(2), Value(40), Value(11), Value(30), Value(30), Value(9)});
  col.clear();
  for (int r = 2; r <= 11; ++r) col += term->Span(r, 40, 1);
  EXPECT_EQ(col, "«░░░░░░░█*");
  EXPECT_EQ(xb::con::Row(), 1);
  EXPECT_EQ(Col(), 1);
}

TEST_F(ScreenHelpersTest, ScreenRegions) {
  WriteAt(0, 0, "gora", 0x07);
  WriteAt(24, 76, "dol", 0x07);
  Value all = Call("SSCREEN");
  ASSERT_EQ(all.Len(), 5u);
  EXPECT_EQ(all.At(3)->AsNumber(), 24);
  EXPECT_EQ(all.At(4)->AsNumber(), 79);
  std::string before = term->Text();
  Scroll(0, 0, 24, 79);
  EXPECT_TRUE(Call("RSCREEN", {all}).AsLogical());
  EXPECT_EQ(term->Text(), before);
  EXPECT_FALSE(Call("RSCREEN", {Value("x")}).AsLogical());
  EXPECT_FALSE(Call("RSCREEN", {Arr({Value(1), Value(2)})}).AsLogical());
  EXPECT_EQ(term->Text(), before);
}

TEST_F(ScreenHelpersTest, BellRingsPrnBellTimesAndBladFlagsTheCaller) {
  SetPublic("PRNBELL", Value(3));
  Call("BELL");
  EXPECT_EQ(term->Tones(), 3);
  SetPublic("PRNBELL", Value("x"));
  Call("BELL");
  EXPECT_EQ(term->Tones(), 4);
  // PRZERWA waits PRNPRZER seconds for a key, keeps it in ZN and clears the bottom row.
  SetPublic("PRNPRZER", Value(2));
  xb::PrivateScope caller;
  xb::DeclarePrivate("ZN");
  xb::DeclarePrivate("BLAD") = Value(0);
  WriteAt(24, 0, "blad", 0x07);
  term->Key('k');
  Call("BLAD");
  EXPECT_EQ(xb::FindVar("ZN")->AsNumber(), 'k');
  EXPECT_EQ(xb::FindVar("BLAD")->AsNumber(), 1);
  EXPECT_EQ(Line(24), "");
  EXPECT_EQ(xb::con::Row(), 24);
  EXPECT_EQ(Col(), 0);
}

TEST_F(ScreenHelpersTest, SavedKeyBindingsComeBack) {
  Value a = Value(xb::MakeNativeBlock([](xb::Args&) { return Value(1); }));
  Value b = Value(xb::MakeNativeBlock([](xb::Args&) { return Value(2); }));
  SetKey(K_F5, a);
  Value saved = Call("SAVESETKEY", {Arr({Value(K_F5), Value(K_F6)}), b});
  EXPECT_TRUE(GetKeyBlock(K_F5).ExactlyEquals(b));
  EXPECT_TRUE(GetKeyBlock(K_F6).ExactlyEquals(b));
  Call("RESTSETKEY", {saved});
  EXPECT_TRUE(GetKeyBlock(K_F5).ExactlyEquals(a));
  EXPECT_TRUE(GetKeyBlock(K_F6).IsNil());
}

TEST_F(ScreenHelpersTest, GeneratedFileNamesLoseForbiddenCharacters) {
  struct Case {
    Value name, repl;
    const char* expected;
  } cases[] = {
      {Value("C:\\RAPORT"), Value(), "C__RAPORT"},
      {Value("a*b?c/d<e>f|g\"h"), Value("-x"), "a-b-c-d-e-f-g-h"},
      {Value(""), Value(), ""},
      {Value(5), Value(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("CHKGENFNAME", {c.name, c.repl}).AsText(), c.expected);
}

TEST_F(ScreenHelpersTest, FileNameChecks) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("qor_ui_files_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string old_root = xb::RootDir();
  xb::SetRoot(dir.string());
  std::ofstream(dir / "JEST.TXT") << "x";
  struct Case {
    const char* name;
    bool required;
    int mode;
    int code;
    const char* stored;
  } cases[] = {
      {"   ", false, 0, qor::kFileOk, "   "},
      {"   ", true, 0, qor::kFileEmpty, "   "},
      {"A*.TXT", false, 0, qor::kFileWildcard, "A*.TXT"},
      {"\\RAPORT", false, 0, qor::kFileOk, "\\RAPORT.TXT"},           // the extension added
      {"\\RAPORT.PRN      ", false, 2, qor::kFileMissing, "\\RAPORT.PRN      "},
      {"\\JEST", false, 2, qor::kFileOk, "\\JEST.TXT"},
      {"\\NOWY          ", false, 1, qor::kFileOk, "\\NOWY.TXT      "},  // created and removed
      {"\\BRAK\\NOWY", false, 1, qor::kFileCannotCreate, "\\BRAK\\NOWY.TXT"},
      {"\\TRZYMAJ", false, 3, qor::kFileOk, "\\TRZYMAJ.TXT"},  // created and kept
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    std::string original = name;
    int code = qor::CheckFileName(&name, "TXT", c.required, c.mode, original.size());
    EXPECT_EQ(code, c.code) << c.name;
    if (code == qor::kFileOk || code == qor::kFileMissing) {
      EXPECT_EQ(name, c.stored) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "NOWY.TXT"));
  EXPECT_TRUE(fs::exists(dir / "TRZYMAJ.TXT"));
  xb::SetRoot(old_root);
  fs::remove_all(dir);
}

}  // namespace

namespace {

using namespace xb::con;
using xb::Value;

class ValidFileTest : public UiTest {};

TEST_F(ValidFileTest, ChecksTheActiveFieldAndSaysWhy) {
  Value var(std::string(12, ' '));
  Value block(xb::MakeNativeBlock([&](xb::Args& a) {
    if (a.Count() > 0) var = a[0];
    return var;
  }));
  Value get = Value(NewGet(3, 5, block));
  ScopedFunction active("GETACTIVE", [&](xb::Args&) { return get; });
  // Empty and required: refused with the reason on the bottom line.
  EXPECT_FALSE(Call("VALIDFILE", {Value("TXT"), Value(true)}).AsLogical());
  EXPECT_EQ(Line(24), std::string(24, ' ') + "Nazwa zbioru nie może być pusta");
  EXPECT_EQ(term->Tones(), 1);
  // Wildcards.
  var = Value("*.TXT       ");
  EXPECT_FALSE(Call("VALIDFILE", {Value("TXT"), Value(true)}).AsLogical());
  EXPECT_EQ(Line(24), std::string(14, ' ') + "Nazwa zbioru nie może zawierać znaków \"*\" i \"?\" !!!");
  EXPECT_EQ(Call("NEWVALIDFILE", {Value("TXT"), Value(true)}).AsNumber(), 2);
  // A good name gets the extension, padded to the field, and the line is cleared.
  var = Value("RAPORT      ");
  EXPECT_TRUE(Call("VALIDFILE", {Value("TXT"), Value(true)}).AsLogical());
  EXPECT_EQ(var.AsText(), "RAPORT.TXT  ");
  EXPECT_EQ(Line(24), "");
  // A missing file in mode 2.
  var = Value("\\NIE\\MA.TXT ");
  EXPECT_FALSE(Call("VALIDFILE", {Value("TXT"), Value(true), Value(2)}).AsLogical());
  EXPECT_EQ(Line(24), std::string(28, ' ') + "Brak zbioru \\NIE\\MA.TXT");
}

}  // namespace

namespace {

using xb::Value;

class ProgressTest : public UiTest {};

TEST_F(ProgressTest, BoxesOfOneAndTwoBarsAndTheLine) {
  qor::ResetSpinners();
  Call("ODOMETER0", {Value("Czekaj")});
  // h = 4: the box at row 10; the text with the spinner centred on row 12.
  EXPECT_EQ(term->Span(11, 11, 1), "╔");
  EXPECT_EQ(term->Span(12, 13, 53), std::string(22, ' ') + "Czekaj |" + std::string(23, ' '));
  EXPECT_EQ(term->Span(13, 11, 1), "╚");
  Call("ODOMETER2", {Value("Kopia"), Value("Pliki"), Value(4), Value(1), Value("Rekordy"), Value(10), Value(10)});
  // h = 9: the box from row 7; bars on rows 12 and 14.
  EXPECT_EQ(term->Span(9, 13, 5), std::string(5, ' '));
  EXPECT_EQ(term->Span(11, 13, 5), "Pliki");
  EXPECT_EQ(term->Span(12, 39, 3), "25%");
  EXPECT_EQ(term->Span(13, 13, 7), "Rekordy");
  EXPECT_EQ(term->Span(14, 39, 4), "100%");
  EXPECT_EQ(term->Span(15, 11, 1), "╚");
  Call("ODOMETERYY", {Value(20), Value(2), Value(1)});
  EXPECT_EQ(term->Span(20, 0, 13), "Przetwarzanie");
  EXPECT_EQ(term->Span(20, 13 + 26, 3), "50%");
}

}  // namespace

namespace {

using xb::Value;

class HostileArgumentsTest : public UiTest {};

// Arguments of callers by name that make no sense draw nothing or what fits,
// and never take the program down.
TEST_F(HostileArgumentsTest, NothingBreaks) {
  const double nan = std::nan("");
  Call("DISPBAR", {Value(1), Value(1), Value(1e12)});
  Call("DISPBAR", {Value(nan), Value(nan), Value(nan)});
  Call("VSCROLLBAR", {Value(-5), Value(3), Value(1e9), Value(1e300), Value(nan)});
  Call("VSCROLLBAR", {Value(2), Value(3), Value(10), Value(50), Value(-7)});
  Call("VSCROLLBAR", {Value(10), Value(3), Value(2), Value(50), Value(5)});
  Value region = Call("SSCREEN", {Value(10), Value(10), Value(5), Value(5)});
  Call("RSCREEN", {region});
  Call("RSCREEN", {Arr({Value(0), Value(0), Value(24), Value(79), Value("short")})});
  Call("KOMENT", {Value("x"), Value(), Value(false), Value(1e10), Value(-1e10)});
  Call("ODOMETER1", {Value(), Value(), Value(-1), Value(1e300), Value()});
  Call("SMIGLO", {Value(nan), Value(nan)});
  xb::con::SetPos(0, 0);
  // A menu loop over short items made elsewhere.
  term->Key(xb::con::K_ENTER);
  EXPECT_EQ(Call("HANDLEMENU", {Value(1), Value(1), Arr({Value("a"), Arr({Value("b")})}), Value(2)}).AsNumber(), 2);
  EXPECT_FALSE(Call("MOUSEINMENU", {Value(1), Value(1), Value(0), Value(0), Value("x")}).AsLogical());
  // A box asked for negative sizes opens an empty dialog.
  Value t, l, b, r;
  xb::ArgList args;
  args.Add(Value("x"));
  args.Add(Value(false));
  args.Add(Value(-4));
  args.Add(Value(-9));
  args.AddRef(&t);
  args.AddRef(&l);
  args.AddRef(&b);
  args.AddRef(&r);
  xb::Args a = args.View();
  xb::CallFunction("MYALERTBOX", a);
  EXPECT_GE(r.AsNumber() + 1, l.AsNumber());
  Call("DLGALERTEPILOG");
  // A multi-choice callback with a damaged state gives up.
  xb::PrivateScope scope;
  xb::DeclarePrivate("CHPAR") = Arr({Value(1)});
  EXPECT_EQ(Call("_M_A_CHSER", {Value(3), Value(1), Value(0)}).AsNumber(), 0);
}

}  // namespace
